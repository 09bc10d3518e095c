#!/usr/bin/env bash
# Benchmark: imports RECORDS booking records (default 100000) into a fresh
# SQLite installation with CLIENTS client schemas (default 12) and prints the
# wall time and peak memory of the run. The installation and files go to a
# temporary directory that is removed afterwards.
#   bench/run.sh [RECORDS] [CLIENTS]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
prepare_bench "${1:-100000}" "${2:-12}"

sqlite3 "$work/ZIRODORO.db" < sql/sqlite/zirodoro.sql >/dev/null # it prints the journal mode
sqlite3 "$work/ZIRODORO.db" < "$work/zirodoro-data.sql"
while read -r name; do
  sqlite3 "$work/$name.db" < sql/sqlite/client.sql >/dev/null
  sqlite3 "$work/$name.db" < "$work/client-$name-data.sql"
done < "$work/clients.txt"

write_bench_settings "sqlite:$work" bench bench

count_bookings() {
  sqlite3 "$work/$1.db" 'select count(*) from VRS321BCH'
}
run_bench count_bookings
