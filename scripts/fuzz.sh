#!/usr/bin/env bash
# Fuzzes the file readers and the deciphering with libFuzzer (clang), each
# target for DRALUN_FUZZ_SECONDS (default 60), all side by side, starting
# from the saved corpus in tests/fuzz/corpus (which also replays under CTest
# in every build). scripts/test.sh runs it after the tests. Exits non-zero
# on any finding: a crash, a failed check, a sanitizer report, a leak or a
# timeout.
# Inputs found on the way collect in build-libfuzzer/corpus, failing ones in
# build-libfuzzer/crashes (add a fixed one to tests/fuzz/corpus).
#   scripts/fuzz.sh [target...]   targets: booking_source settings_reader decrypt_setting
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${DRALUN_FUZZ_SECONDS:-60}
build=build-libfuzzer
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(booking_source settings_reader decrypt_setting)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -Wno-dev \
  -DCMAKE_C_COMPILER="${CC:-clang}" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DDRALUN_SANITIZE=ON -DDRALUN_LIBFUZZER=ON
cmake --build "$build" -j2 --target "${targets[@]/%/_fuzzer}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One target: its log goes to $build/<target>.log.
fuzz() {
  local target=$1
  local corpus=$build/corpus/$target
  local crashes=$build/crashes/$target
  mkdir -p "$corpus" "$crashes"
  # The values and settings lines that matter are a few hundred bytes long;
  # one input taking seconds is a finding too.
  "$build/tests/fuzz/${target}_fuzzer" -max_total_time="$seconds" -max_len=4096 \
    -timeout=10 -artifact_prefix="$crashes/" -print_final_stats=1 \
    "$corpus" "tests/fuzz/corpus/$target" >"$build/$target.log" 2>&1
}

# The targets side by side: the time limit is wall time, so the whole takes
# DRALUN_FUZZ_SECONDS and a little more, whatever the number of targets.
echo "Fuzzing ${targets[*]} for $seconds s"
pids=()
for target in "${targets[@]}"; do
  fuzz "$target" &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "$target: $(grep -E '^stat::number_of_executed_units' "$build/$target.log" || true)"
  else
    tail -n 60 "$build/$target.log" >&2
    echo "$0: $target: a finding; the input is in $build/crashes/$target/" >&2
    failed=1
  fi
done
exit "$failed"
