#!/usr/bin/env bash
# Installs what the build needs, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test; beside those tests, builds
# with ThreadSanitizer and makes a short fuzzing run of the MPEG-1 readers,
# the ISO name rules and the audio parsers; then runs the tests of threaded
# code again under ThreadSanitizer. The independent checkers are required here
# (VEXA_REQUIRE_CHECKERS=1): a test that needs one fails instead of skipping.
# Each stage's time is printed as it ends, and all of them at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# The processors this run may use (nproc follows the affinity mask, so
# `taskset -c 0,1 bash scripts/test.sh` builds and tests on two).
jobs="$(nproc)"
stages=()
started=$SECONDS
stage_start=$SECONDS
stage() {
  local took=$((SECONDS - stage_start))
  stages+=("$(printf '%-34s %4d:%02d' "$1" $((took / 60)) $((took % 60)))")
  printf '== stage "%s" took %d:%02d\n' "$1" $((took / 60)) $((took % 60))
  stage_start=$SECONDS
}
summary() {
  local status=$?
  printf '\n== stage times (%s processors)\n' "$jobs"
  printf '   %s\n' "${stages[@]}"
  local all=$((SECONDS - started))
  printf '   %-34s %4d:%02d\n' "in all" $((all / 60)) $((all % 60))
  return $status
}
trap summary EXIT

bash scripts/install-packages.sh
stage "install packages"

export VEXA_REQUIRE_CHECKERS=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_SANITIZE=ON
cmake --build build-asan -j "$jobs"
stage "build (ASan+UBSan)"
# Every header and CMake package the build read, and every program the tests
# and scripts run, comes from a package the install list installs.
python3 scripts/check-packages.py build-asan
stage "package check"
# The ThreadSanitizer build and the short fuzzing runs (clang's libFuzzer:
# the MPEG-1 stream reader and decoder, the ISO name rules, and the audio
# plug-in's WAV and MP3 parsers) go on beside the ASan+UBSan tests, at the
# lowest priority: the tests spend much of their time waiting on the
# programs they start, on windows and on the simulated recorder, and the
# builds take the processors the tests leave idle, never those the tests
# are using. Their output is kept in a file and shown once they end; in a
# process group of their own, so that a stage that fails meanwhile ends them
# too. The ThreadSanitizer build makes only the tests labelled "threaded"
# (and what they depend on, including the modules and programs they start).
beside_log="$(mktemp "${TMPDIR:-/tmp}/vexa-beside.XXXXXX")"
beside() {
  set -euo pipefail
  # Where the kernel groups the processes of a session for the processor
  # (autogroup scheduling), the new session's group is lowered as a whole:
  # nice alone would rank it only within the group.
  echo 19 2>/dev/null >/proc/self/autogroup || true
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_TSAN=ON
  local tsan_targets
  mapfile -t tsan_targets < <(ctest --test-dir build-tsan -N -L threaded --show-only=json-v1 |
    python3 -c 'import json,sys; print("\n".join(sorted({t["name"] for t in json.load(sys.stdin)["tests"]})))')
  cmake --build build-tsan -j "$jobs" --target "${tsan_targets[@]}"
  echo "== the TSan build ended"
  export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"
  bash scripts/fuzz-vidlathe.sh 30
  bash scripts/fuzz-isofs.sh 30
  bash scripts/fuzz-discpakb.sh 15
}
export -f beside
export jobs
setsid nice -n 19 bash -c beside >"$beside_log" 2>&1 </dev/null &
beside_pid=$!
trap 'status=$?; [[ -z "${beside_pid:-}" ]] || kill -TERM -- "-$beside_pid" 2>/dev/null; rm -f "$beside_log"; (exit $status); summary' EXIT

ctest --test-dir build-asan --output-on-failure -j "$jobs"
stage "tests (ASan+UBSan), TSan build and fuzzing beside them"

beside_status=0
wait "$beside_pid" || beside_status=$?
beside_pid=""
echo "== the TSan build and the fuzzing (beside the ASan+UBSan tests)"
cat "$beside_log"
if ((beside_status != 0)); then
  echo "the TSan build or the fuzzing failed with status $beside_status" >&2
  exit "$beside_status"
fi
stage "TSan build and fuzzing (what outlasted the tests)"

TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threaded
stage "tests (TSan)"
