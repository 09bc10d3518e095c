#!/usr/bin/env bash
# Benchmark: imports RECORDS booking records (default 100000) into a fresh
# SQLite installation with CLIENTS client schemas (default 12) and prints the
# wall time and peak memory of the run. The installation and files go to a temporary
# directory that is removed afterwards.
#   bench/run.sh [RECORDS] [CLIENTS]
set -euo pipefail
cd "$(dirname "$0")/.."
records=${1:-100000}
clients=${2:-12}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/make_installation.py "$work" "$records" "$clients"
sqlite3 "$work/ZIRODORO.db" < sql/sqlite/zirodoro.sql >/dev/null # it prints the journal mode
sqlite3 "$work/ZIRODORO.db" < "$work/zirodoro-data.sql"
while read -r name; do
  sqlite3 "$work/$name.db" < sql/sqlite/client.sql >/dev/null
  sqlite3 "$work/$name.db" < "$work/client-$name-data.sql"
done < "$work/clients.txt"

ini="$work/settings.ini"
build/dralun-ini set "$ini" NET8 "sqlite:$work" >/dev/null
build/dralun-ini set "$ini" SCHEMA ZIRODORO >/dev/null
echo bench | build/dralun-ini set "$ini" LOGIN >/dev/null
echo bench | build/dralun-ini set "$ini" PASS >/dev/null

echo "records: $records, clients: $clients"
python3 bench/measure.py "$work/console.txt" \
  build/dralun "$ini" "$work/bookings.dat" "$work/plq.txt" || true
stored=$(for name in $(cat "$work/clients.txt"); do sqlite3 "$work/$name.db" 'select count(*) from VRS321BCH'; done | awk '{ sum += $1 } END { print sum }')
echo "bookings stored: $stored, parameter file lines: $(wc -l < "$work/plq.txt"), console lines: $(wc -l < "$work/console.txt")"
