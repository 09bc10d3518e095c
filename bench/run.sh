#!/usr/bin/env bash
# Benchmark on SQLite: the import against its floor (bench/bench.py), on a
# generated installation of CLIENTS client files in a temporary directory.
#   bench/run.sh [PROFILE] [RECORDS] [CLIENTS] [SAMPLES]
# PROFILE realistic (default) or stress; RECORDS default 100000.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target dralun dralun-ini dralun-floor >/dev/null
exec python3 bench/bench.py sqlite "${1:-realistic}" "${2:-100000}" "${3:-12}" "${4:-3}"
