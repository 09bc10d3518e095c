#!/usr/bin/env bash
# Builds the project twice (Release, and Debug with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test of both builds against the
# embedded SQLite default and a throwaway PostgreSQL server, then fuzzes each
# fuzz target for DRALUN_FUZZ_SECONDS (default 60) with libFuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j2
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DDRALUN_SANITIZE=ON
cmake --build build-asan -j2

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scripts/with-postgres.sh bash -c '
  ctest --test-dir build --output-on-failure -j2 &&
  ctest --test-dir build-asan --output-on-failure -j2'

# On top of the saved inputs replayed above, each fuzz target runs under
# libFuzzer for DRALUN_FUZZ_SECONDS (default 60); any finding fails.
scripts/fuzz.sh
