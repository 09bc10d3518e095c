#!/usr/bin/env bash
# Builds the project twice (Release, and Debug with AddressSanitizer and
# UndefinedBehaviorSanitizer) and the programs once more without the server
# backends, runs every test of both builds against the embedded SQLite
# default and a throwaway PostgreSQL server, then fuzzes each fuzz target
# for DRALUN_FUZZ_SECONDS (default here 30) with libFuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's start, in seconds since the script began: where the time goes.
step() { echo "== $* (at ${SECONDS} s)"; }

step installing what is missing
scripts/install-deps.sh

step building Release
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j2
step building with the sanitizers
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DDRALUN_SANITIZE=ON
cmake --build build-asan -j2

# A build with only SQLite (only the programs, unoptimised to build
# quickly): it must build and link without libpq, unixODBC and libcrypto,
# refuse the server forms with the reason, and import without the rerun
# protection, saying so.
step building with only SQLite
cmake -S . -B build-sqlite-only -DCMAKE_BUILD_TYPE=Debug -DDRALUN_TESTS=OFF \
  -DDRALUN_WITH_POSTGRESQL=OFF -DDRALUN_WITH_ODBC=OFF -DDRALUN_WITH_OPENSSL=OFF
cmake --build build-sqlite-only -j2 --target dralun dralun-ini
scripts/sqlite-only-build-test.sh build-sqlite-only

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
step testing
scripts/with-postgres.sh bash -c '
  ctest --test-dir build --output-on-failure -j2 &&
  ctest --test-dir build-asan --output-on-failure -j2'

# On top of the saved inputs replayed above, each fuzz target runs under
# libFuzzer for DRALUN_FUZZ_SECONDS (30 here, to keep the whole under a
# quarter of an hour; scripts/fuzz.sh alone takes 60); any finding fails.
step fuzzing
DRALUN_FUZZ_SECONDS=${DRALUN_FUZZ_SECONDS:-30} scripts/fuzz.sh
step done
