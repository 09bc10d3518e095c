#!/usr/bin/env bash
# Benchmark on PostgreSQL: the data of bench/run.sh in a database of a
# throwaway server (scripts/with-postgres.sh), imported over its Unix socket.
#   bench/run-postgres.sh [RECORDS] [CLIENTS]
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z ${DRALUN_TEST_PG_URI:-} ]]; then
  exec scripts/with-postgres.sh "$0" "$@"
fi
source bench/common.sh
prepare_bench "${1:-100000}" "${2:-12}"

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

write_bench_settings "postgresql:///$database?host=$socket_dir" "$login" \
  "$DRALUN_TEST_PG_PASSWORD"

count_bookings() {
  psql -X -At "$admin" -c "select count(*) from ${1,,}.vrs321bch"
}
run_bench count_bookings
