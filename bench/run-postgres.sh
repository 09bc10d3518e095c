#!/usr/bin/env bash
# Benchmark on PostgreSQL: the import against its floors (bench/bench.py) in
# a database of a throwaway server (scripts/with-postgres.sh), over its Unix
# socket, or with --rtt MS over TCP through a delay proxy adding MS to every
# round trip. Round trips are counted with strace.
#   bench/run-postgres.sh [--rtt MS] [PROFILE] [RECORDS] [CLIENTS] [SAMPLES]
# PROFILE realistic (default), stress, many-badges, many-clients or
# all-failing; RECORDS default 100000.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z ${DRALUN_TEST_PG_URI:-} ]]; then
  exec scripts/with-postgres.sh "$0" "$@"
fi
exec python3 bench/bench.py postgresql "$@"
