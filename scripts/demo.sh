#!/usr/bin/env bash
# Runs the main job on the embedded default: builds dralun, creates a small
# installation in SQLite files under demo/ (two clients, their people and
# cost centres), imports a booking file that shows the normal path and every
# kind of failure, and shows the parameter file and the stored bookings.
# Rerunnable: demo/ is created anew each time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j2 --target dralun dralun-ini

demo="$root/demo"
db="$demo/db"
ini="$demo/VORANTIUM.INI"
source_file="$demo/ksw_buchungen.dat"
parm_file="$demo/plq.parm"
clients=(WERK_NORD WERK_SUED)

rm -rf "$demo"
mkdir -p "$db"

# --- The installation ------------------------------------------------------
sqlite3 "$db/ZIRODORO.db" <sql/sqlite/zirodoro.sql
sqlite3 "$db/ZIRODORO.db" <scripts/demo/master_data.sql
sqlite3 "$db/WERK_NORD.db" <sql/sqlite/client.sql
sqlite3 "$db/WERK_NORD.db" <scripts/demo/werk_nord.sql
sqlite3 "$db/WERK_SUED.db" <sql/sqlite/client.sql
sqlite3 "$db/WERK_SUED.db" <scripts/demo/werk_sued.sql

# --- The settings file ---------------------------------------------------------
# The tool appends to SCHEMA the blank that the batch drops.
build/dralun-ini set "$ini" NET8 "sqlite:$db"
build/dralun-ini set "$ini" SCHEMA ZIRODORO
printf 'demo\n' | build/dralun-ini set "$ini" LOGIN
printf 'demo-passwort\n' | build/dralun-ini set "$ini" PASS
chmod 600 "$ini"

# --- The booking source file -----------------------------------------------------
# Lines of 31 characters with CR LF, as the terminals write them: date DDMMYY,
# time HHMMSS, badge (13), workplace (6 here; the line end is its 7th byte).
record() { printf '%s%s%-13s%s\r\n' "$1" "$2" "$3" "$4"; }
{
  for day in 100624 110624 120624; do
    record "$day" 065812 100001 000011
    record "$day" 070304 100002 000011
    record "$day" 071530 200001 000021
    record "$day" 072045 200002 000022
    record "$day" 100000 100001 000012
    record "$day" 113012 200001 000022
    record "$day" 123000 100002 000013
    record "$day" 133541 200002 000021
  done
  record 130624 064501 100003 000011   # a newcomer
  record 130624 080000 100003 000013
  record 130624 070000 999999 000011   # a badge nobody holds
  record 130624 071000 100009 000012   # a badge handed back in May
  record 130624 090000 100001 000077   # a workplace without cost centre
  record 130624 101510 200002 000022   # two swipes in one minute: the
  record 130624 101548 200002 000022   # second breaks the unique key
} >"$source_file"

# --- The run ---------------------------------------------------------------------
echo
echo "=== dralun $ini $source_file $parm_file"
set +e
build/dralun "$ini" "$source_file" "$parm_file"
exit_code=$?
set -e
echo "=== exit code: $exit_code"

echo
echo "=== Parameter file for PLQ ($parm_file)"
cat "$parm_file"

for client in "${clients[@]}"; do
  echo
  echo "=== Stored bookings of $client"
  sqlite3 -header -column "$db/$client.db" \
    "select BchPnr, substr(BchVon, 1, 10) as BchVon, substr(BchUhr, 12) as BchUhr,
            BchFkt, BchFcd, BchKst
       from VRS321BCH order by BchPnr, BchVon, BchUhr"
done

echo
echo "=== Run log (ZIRODORO.Vrs001Log)"
sqlite3 -header -column "$db/ZIRODORO.db" \
  "select LogStz, LogPnr, substr(LogDtm, 1, 10) as LogDtm, LogFkt, LogTTxt, LogSErr, LogSTxt
     from Vrs001Log order by LogDat"
