# Sourced by the benchmark scripts. release_build makes sure BUILD holds
# vexa, configuring and building a Release tree there when it does not (extra
# arguments go to cmake), and warns when BUILD is another kind of build,
# whose figures are not the ones to compare. Needs /usr/bin/time, which the
# scripts use for peak memory.
release_build() {
  local root="$1" build="$2"
  shift 2
  [[ -x /usr/bin/time ]] || { echo "/usr/bin/time missing (package time, see scripts/packages.txt)" >&2; exit 1; }
  if [[ ! -x "$build/bin/vexa" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXA_BUILD_TESTS=OFF "$@" >/dev/null
    cmake --build "$build" -j "${VEXA_JOBS:-4}" >/dev/null
  fi
  if grep -qs '^CMAKE_BUILD_TYPE:STRING=' "$build/CMakeCache.txt" &&
     ! grep -qs '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt"; then
    echo "warning: $build is not a Release build; its figures are not the ones to compare" >&2
  fi
}

# Points HOME, TMPDIR and the XDG folders into a fresh folder, $work, removed
# when the script ends, so a benchmark never reads or leaves anything in the
# caller's own folders.
private_environment() {
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  export HOME="$work/home" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$HOME" "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
}
