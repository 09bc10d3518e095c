#!/usr/bin/env bash
# Benchmark on PostgreSQL: the import against its floor (bench/bench.py) in
# a database of a throwaway server (scripts/with-postgres.sh), over its Unix
# socket. Round trips are counted with strace.
#   bench/run-postgres.sh [PROFILE] [RECORDS] [CLIENTS] [SAMPLES]
# PROFILE realistic (default) or stress; RECORDS default 100000.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z ${DRALUN_TEST_PG_URI:-} ]]; then
  exec scripts/with-postgres.sh "$0" "$@"
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target dralun dralun-ini dralun-floor >/dev/null
exec python3 bench/bench.py postgresql "${1:-realistic}" "${2:-100000}" "${3:-12}" "${4:-3}"
