#!/usr/bin/env bash
# Benchmark on PostgreSQL: the data of bench/run.sh in a database of a
# throwaway server (scripts/with-postgres.sh), imported over its Unix socket.
#   bench/run-postgres.sh [RECORDS] [CLIENTS]
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z ${DRALUN_TEST_PG_URI:-} ]]; then
  exec scripts/with-postgres.sh "$0" "$@"
fi
records=${1:-100000}
clients=${2:-12}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/make_installation.py "$work" "$records" "$clients"

login=$DRALUN_TEST_PG_LOGIN
socket_dir=${DRALUN_TEST_PG_URI#*host=}
socket_dir=${socket_dir%%&*}
database=dralun_bench
admin="postgresql:///$database?host=$socket_dir&user=postgres"
psql -X -q -v ON_ERROR_STOP=1 "$DRALUN_TEST_PG_URI" \
  -c "CREATE DATABASE $database OWNER \"$login\" ENCODING 'UTF8'"

# Schema S of the program is the PostgreSQL schema lower(S).
load_schema() {
  local schema=$1 script=$2 data=$3
  {
    echo "SET ROLE \"$login\"; CREATE SCHEMA $schema; SET search_path TO $schema;"
    cat "$script" "$data"
  } | psql -X -q -v ON_ERROR_STOP=1 "$admin" >/dev/null
}
load_schema zirodoro sql/postgresql/zirodoro.sql "$work/zirodoro-data.sql"
while read -r name; do
  load_schema "${name,,}" sql/postgresql/client.sql "$work/client-$name-data.sql"
done < "$work/clients.txt"

ini="$work/settings.ini"
build/dralun-ini set "$ini" NET8 "postgresql:///$database?host=$socket_dir" >/dev/null
build/dralun-ini set "$ini" SCHEMA ZIRODORO >/dev/null
printf '%s' "$login" | build/dralun-ini set "$ini" LOGIN >/dev/null
printf '%s' "$DRALUN_TEST_PG_PASSWORD" | build/dralun-ini set "$ini" PASS >/dev/null

echo "records: $records, clients: $clients"
python3 bench/measure.py "$work/console.txt" \
  build/dralun "$ini" "$work/bookings.dat" "$work/plq.txt" || true
stored=0
while read -r name; do
  count=$(psql -X -At "$admin" -c "select count(*) from ${name,,}.vrs321bch")
  stored=$((stored + count))
done < "$work/clients.txt"
echo "bookings stored: $stored, parameter file lines: $(wc -l < "$work/plq.txt"), console lines: $(wc -l < "$work/console.txt")"
