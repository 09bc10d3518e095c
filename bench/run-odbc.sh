#!/usr/bin/env bash
# Benchmark through PostgreSQL's ODBC driver: the PostgreSQL backend, the
# same server through the driver (a data source of the bench's own) and the
# floors, alternately (bench/bench.py), as bench/run-postgres.sh. The last
# line: "odbc/native R, odbc/floor F, odbc round trips per record T".
#   bench/run-odbc.sh [--rtt MS] [PROFILE] [RECORDS] [CLIENTS] [SAMPLES]
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z ${DRALUN_TEST_PG_URI:-} ]]; then
  exec scripts/with-postgres.sh "$0" "$@"
fi
exec python3 bench/bench.py odbc "$@"
