#!/usr/bin/env bash
# Tries a build made with DRALUN_WITH_POSTGRESQL=OFF, DRALUN_WITH_ODBC=OFF and
# DRALUN_WITH_OPENSSL=OFF, as a machine with only SQLite's development files
# builds it (scripts/test.sh makes one): its programs link neither libpq nor
# unixODBC nor libcrypto, refuse the two server forms of NET8 with -12154
# and the reason, in the run and in `dralun-ini check`, and still import on
# SQLite files, saying that reruns are not protected.
#
#   scripts/sqlite-only-build-test.sh BUILD_DIR
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/dralun-sqlite-only.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "$0: $*" >&2
  exit 1
}

# Fails, showing FILE, unless a line of it holds PATTERN.
expect_line() {
  local file=$1 pattern=$2
  grep -qF -- "$pattern" "$file" || fail "no line with \"$pattern\" in:"$'\n'"$(cat "$file")"
}

for program in dralun dralun-ini; do
  if ldd "$build/$program" | grep -E 'libpq|libodbc|libcrypto'; then
    fail "$program links a client library it was built without"
  fi
done

: >"$work/bookings.dat"
while read -r service backend option; do
  ini=$work/$backend.ini
  "$build/dralun-ini" set "$ini" NET8 "$service"
  "$build/dralun-ini" set "$ini" SCHEMA ZIRODORO
  "$build/dralun-ini" set "$ini" LOGIN dralun
  printf 'secret\n' | "$build/dralun-ini" set "$ini" PASS

  status=0
  "$build/dralun-ini" check "$ini" >"$work/check.out" || status=$?
  ((status == 1)) || fail "dralun-ini check with NET8 $service: exit code $status, not 1"
  expect_line "$work/check.out" "FAIL  NET8 form: "
  expect_line "$work/check.out" "but this build has no $backend backend ($option=OFF). To do: "

  status=0
  DRALUN_REPORT=$work/report.json "$build/dralun" "$ini" "$work/bookings.dat" "$work/plq.parm" \
    >"$work/run.out" || status=$?
  ((status == 1)) || fail "dralun with NET8 $service: exit code $status, not 1"
  expect_line "$work/run.out" "dbConnect_Error: -12154"
  expect_line "$work/report.json" "ORA-12154: TNS:could not resolve the connect identifier specified; this build has no $backend backend ($option=OFF)"
done <<EOF
postgresql:///zeit?host=/run/postgresql PostgreSQL DRALUN_WITH_POSTGRESQL
postgres://localhost/zeit PostgreSQL DRALUN_WITH_POSTGRESQL
odbc:DSN=zeit ODBC DRALUN_WITH_ODBC
EOF

# The embedded default imports as in a whole build, each run saying that
# reruns are not protected: a second run of the file stores nothing new,
# its bookings refused as duplicates.
mkdir "$work/db"
sqlite3 "$work/db/ZIRODORO.db" <"$root/sql/sqlite/zirodoro.sql"
sqlite3 "$work/db/WERK_NORD.db" <"$root/sql/sqlite/client.sql"
sqlite3 "$work/db/ZIRODORO.db" \
  "INSERT INTO Vrs112Mnd (MndLiz, MndNum, MndKon, MndSta, MndSch)
   VALUES ('00001', '001', 0, 0, 'WERK_NORD');
   INSERT INTO Vrs301Asw (AswNum, AswGVo, AswGbi, AswSta, AswPnr, AswLiz, AswMnd)
   VALUES ('100001', '2024-06-01 00:00:00', NULL, 0, '4711', '00001', '001');"
sqlite3 "$work/db/WERK_NORD.db" \
  "INSERT INTO O1003KSTSTELLE (KstApz, KstNum, KstSta) VALUES ('11', 'KST-4100', 0);"
ini=$work/VORANTIUM.INI
"$build/dralun-ini" set "$ini" NET8 "sqlite:$work/db"
"$build/dralun-ini" set "$ini" SCHEMA ZIRODORO
"$build/dralun-ini" set "$ini" LOGIN zeit
printf 'unused-by-sqlite\n' | "$build/dralun-ini" set "$ini" PASS
"$build/dralun-ini" check "$ini" >"$work/check.out" ||
  fail "dralun-ini check failed on SQLite files:"$'\n'"$(cat "$work/check.out")"
expect_line "$work/check.out" "WARN  ZIRODORO.DRALUN_IMPORT: this build identifies no source file (DRALUN_WITH_OPENSSL=OFF); reruns are not protected. To do: build with OpenSSL's libcrypto."
printf '%s%s%-13s%s' 150624 073012 100001 0000011 150624 121545 100001 0000011 \
  >"$work/bookings.dat"
for run in first second; do
  "$build/dralun" "$ini" "$work/bookings.dat" "$work/plq.parm" >"$work/$run.out" ||
    fail "the $run run on SQLite files failed:"$'\n'"$(cat "$work/$run.out")"
  expect_line "$work/$run.out" "dralun: Wiederholungsschutz aus: ohne SHA-256 gebaut (DRALUN_WITH_OPENSSL=OFF)."
done
expect_line "$work/second.out" "Fehler beim Einfuegen der Buchung in Vrs321Bch (-1)"
stored=$(sqlite3 "$work/db/WERK_NORD.db" "SELECT count(*) FROM VRS321BCH")
((stored == 2)) || fail "$stored bookings stored, not 2"
echo "--- the build with only SQLite refuses the server forms, imports, and says reruns are unprotected"
