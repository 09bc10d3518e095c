#!/usr/bin/env bash
# Benchmark on SQLite: the import against its floors (bench/bench.py), on a
# generated installation of CLIENTS client files in a temporary directory.
#   bench/run.sh [PROFILE] [RECORDS] [CLIENTS] [SAMPLES]
# PROFILE realistic (default), stress, many-badges, many-clients or
# all-failing; RECORDS default 100000.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 bench/bench.py sqlite "$@"
