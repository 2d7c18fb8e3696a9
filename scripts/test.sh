#!/usr/bin/env bash
# Installs what the build needs, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test, building with
# ThreadSanitizer beside them; then runs the tests of threaded code again
# under ThreadSanitizer, making a short fuzzing run of the MPEG-1 readers, the
# ISO name rules and the audio parsers beside them. The independent checkers
# are required here (VEXA_REQUIRE_CHECKERS=1): a test that needs one fails
# instead of skipping. Each stage's time is printed as it ends, and all of
# them at the end.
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
# Work that goes on beside a stage of tests, at the lowest priority: the
# tests spend much of their time waiting on the programs they start, on
# windows and on the simulated recorder, and what runs beside them takes the
# processors they leave idle, never those they are using. Its output is kept
# in a file and shown once it ends; it runs in a session of its own, so that
# a stage that fails meanwhile ends it too.
beside_pid=""
beside_log=""
beside_start() {
  beside_log="$(mktemp "${TMPDIR:-/tmp}/vexa-beside.XXXXXX")"
  setsid nice -n 19 bash -c "$1" >"$beside_log" 2>&1 </dev/null &
  beside_pid=$!
}
beside_wait() {
  local status=0
  wait "$beside_pid" || status=$?
  beside_pid=""
  echo "== $1 (beside the tests)"
  cat "$beside_log"
  rm -f "$beside_log"
  if ((status != 0)); then
    echo "$1 failed with status $status" >&2
    exit "$status"
  fi
}
trap 'status=$?; [[ -z "${beside_pid:-}" ]] || kill -TERM -- "-$beside_pid" 2>/dev/null; rm -f "${beside_log:-}"; (exit $status); summary' EXIT

lowered() {
  set -euo pipefail
  # Where the kernel groups the processes of a session for the processor
  # (autogroup scheduling), the new session's group is lowered as a whole:
  # nice alone would rank it only within the group.
  echo 19 2>/dev/null >/proc/self/autogroup || true
}
# The ThreadSanitizer build, of only the tests labelled "threaded" (and what
# they depend on, including the modules and programs they start).
tsan_build() {
  lowered
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_TSAN=ON
  local targets
  mapfile -t targets < <(ctest --test-dir build-tsan -N -L threaded --show-only=json-v1 |
    python3 -c 'import json,sys; print("\n".join(sorted({t["name"] for t in json.load(sys.stdin)["tests"]})))')
  cmake --build build-tsan -j "$jobs" --target "${targets[@]}"
}
# Short fuzzing runs (clang's libFuzzer, built into build-fuzz/): the MPEG-1
# stream reader and decoder, the ISO name rules, and the audio plug-in's WAV
# and MP3 parsers.
fuzzing() {
  lowered
  export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"
  bash scripts/fuzz-vidlathe.sh 20
  bash scripts/fuzz-isofs.sh 20
  bash scripts/fuzz-discpakb.sh 10
}
export -f lowered tsan_build fuzzing
export jobs

beside_start tsan_build
# One test more than processors: the long tests spend about half their time
# waiting on the programs and windows they start, and once the TSan build
# beside them ends, that waiting would leave a processor idle.
ctest --test-dir build-asan --output-on-failure -j "$((jobs + 1))"
stage "tests (ASan+UBSan), TSan build beside them"
beside_wait "the TSan build"
stage "TSan build (what outlasted the tests)"

beside_start fuzzing
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threaded
stage "tests (TSan), fuzzing beside them"
beside_wait "the fuzzing"
stage "fuzzing (what outlasted the tests)"
