#!/usr/bin/env bash
# scripts/run-main.sh run over the tree built already, in a private
# environment of its own: a run that makes no disc (vexa --help) says so and
# ends with 1; a run that makes one keeps the discs of earlier runs, names the
# new one, which vcd-info reads, and ends with 0; a run in which vexa fails
# ends with vexa's status and says so. Nothing is left in the temporary
# folder, by the script or by the play command it prints.
#
#   RunMainTest.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir="$1"
build_dir="$(cd "$2" && pwd)"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
checker() {
  command -v "$1" >/dev/null && return 0
  if [[ ${VEXA_REQUIRE_CHECKERS:-} == 1 ]]; then
    fail "$1 is not installed (VEXA_REQUIRE_CHECKERS=1)"
  else
    echo "$1 is not installed: its checks are skipped" >&2
  fi
  return 1
}

# Every folder a program may write to is private; the caller's settings
# never reach the script.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/vexa-test-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
while IFS='=' read -r name _; do
  case $name in
    VEXA_REQUIRE_CHECKERS) ;;
    VEXA_* | XDG_*) unset "$name" ;;
  esac
done < <(env)
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export HOME="$scratch/home" TMPDIR="$scratch/tmp" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# The script runs the build tree's programs through a folder of its own, so
# its simulated recorder lies in the scratch folder, not in the build tree.
build="$scratch/build"
mkdir "$build"
for d in bin lib share; do ln -s "$build_dir/$d" "$build/$d"; done
sim="$build/cdrsim"
export VEXA_MAIN_BUILD_DIR="$build"

run() {  # run NAME ARGS...: the script's output in $scratch/NAME.out and .err, its status in $status
  local name=$1
  shift
  bash "$source_dir/scripts/run-main.sh" "$@" >"$scratch/$name.out" 2>"$scratch/$name.err"
  status=$?
}
said() {  # said NAME STREAM TEXT
  grep -qF -- "$3" "$scratch/$1.$2" || fail "$1: '$3' not on standard ${2/err/error}; it says: $(cat "$scratch/$1.$2")"
}

# vexa makes no disc: the script says so and ends with 1.
run help --help
((status == 1)) || fail "help: status $status, not 1"
said help err "no disc image was written to $sim"
said help out "Usage: vexa"

# A disc an earlier run made stays; the new one gets the next name.
printf 'earlier disc' >"$sim/disc-0001.bin"
printf 'FILE "disc-0001.bin" BINARY\n' >"$sim/disc-0001.cue"
run made
((status == 0)) || fail "made: status $status, not 0: $(cat "$scratch/made.err")"
cue="$sim/disc-0002.cue"
said made out "disc image: $sim/disc-0002.bin with its table of contents $cue"
[[ $(cat "$sim/disc-0001.bin") == 'earlier disc' ]] || fail "made: the earlier disc image is gone or changed"
[[ -f $sim/disc-0001.cue ]] || fail "made: the earlier disc's cue sheet is gone"
if checker vcd-info; then
  info="$(vcd-info --no-banner --cue-file="$cue" 2>&1)" || fail "made: vcd-info cannot read $cue: $info"
  grep -q 'VCD 2.0' <<<"$info" || fail "made: vcd-info does not read a Video CD 2.0: $info"
fi
# The play command as printed, with the player standing aside: it rips the
# track into a folder of its own and removes that folder.
if checker vcdxrip; then
  play="$(sed -n 's/^play a track:  //p' "$scratch/made.out")"
  [[ $play == *'ffplay avseq01.mpg)' ]] || fail "made: no play command: $(cat "$scratch/made.out")"
  bash -c "${play/ffplay avseq01.mpg/test -s avseq01.mpg}" >"$scratch/play.err" 2>&1 ||
    fail "made: the play command did not rip a track: $(cat "$scratch/play.err")"
fi

# vexa fails (an album file that is not there): its status, said.
run failed /q "$scratch/no-such-album.xml"
((status == 1)) || fail "failed: status $status, not 1"
said failed err "vexa ended with status 1; the log says why."

left="$(ls -A "$TMPDIR")"
[[ -z $left ]] || fail "left in the temporary folder: $left"

((failures == 0)) || exit 1
echo "run-main.sh: every check passed"
