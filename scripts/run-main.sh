#!/usr/bin/env bash
# The main job. Installs what the build needs, builds the system into build/
# (laid out like an installation) and runs vexa in silent mode on the bundled
# sample photos with the sample music, under a title. The disc goes to the
# simulated recorder, a blank CD-R in build/cdrsim/, unless a real writer is
# configured (VEXA_SCSI_TRANSPORT, or SCSI_TRANSPORT under the product key;
# see the README). The discs of earlier runs stay in build/cdrsim/ beside it.
# Ends with vexa's exit status, or 1 when vexa made no disc image.
#
#   bash scripts/run-main.sh [more vexa switches, e.g. /f:PAL /l:A4]
#
# VEXA_JOBS sets the number of parallel build jobs (default: all processors);
# vexa reads it too, as the number of threads that work on photos.
# VEXA_MAIN_BUILD_DIR=DIR runs the programs of a tree built already in DIR
# (bin/, lib/ and share/ as the build lays them out) instead: nothing is
# installed or built, and the simulated recorder is DIR/cdrsim.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
if [[ -n ${VEXA_MAIN_BUILD_DIR:-} ]]; then
  build="$(cd "$VEXA_MAIN_BUILD_DIR" && pwd)"
else
  bash scripts/install-packages.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXA_BUILD_TESTS=OFF >/dev/null
  jobs="$(nproc)"
  if [[ -n ${VEXA_JOBS:-} ]]; then
    # The same numbers vexa takes (1 to 256); another value is said, with
    # what is used instead.
    if [[ $VEXA_JOBS =~ ^0*[0-9]{1,3}$ ]] && ((10#$VEXA_JOBS >= 1 && 10#$VEXA_JOBS <= 256)); then
      jobs=$((10#$VEXA_JOBS))
    else
      echo "run-main.sh: VEXA_JOBS=\"$VEXA_JOBS\" is not taken (it takes a number from 1 to 256): the build runs $jobs jobs, one for each processor" >&2
    fi
  fi
  cmake --build build -j "$jobs"
  build="$root/build"
fi
bin="$build/bin"

product_key='HKLM\SOFTWARE\Tervane\Kv Orlune Disc\CurrentVersion'
configured="${VEXA_SCSI_TRANSPORT:-}"
# The shipped defaults name "sg" too; only the user's own registry layer
# (where vexa-reg add writes) says that a real writer was chosen.
user_registry="${VEXA_REGISTRY_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/vexa/registry}"
if [[ -z $configured ]] && grep -qis '^"SCSI_TRANSPORT"=' "$user_registry/HKLM.reg"; then
  configured="$("$bin/vexa-reg" query "$product_key" /v SCSI_TRANSPORT 2>/dev/null |
    sed -n 's/^ *SCSI_TRANSPORT *REG_[A-Z_]* *//p')" || true
fi
sim=""
if [[ -z $configured ]]; then
  # A blank CD-R for every run. The recorder keeps each disc written in it
  # as disc-NNNN.bin with its .cue, so earlier runs' discs stay.
  sim="$build/cdrsim"
  "$bin/cdrsim" create "$sim" --media cdr >/dev/null
  export VEXA_SCSI_TRANSPORT="sim:$sim"
  echo "recorder: the simulated CD-R writer in $sim"
else
  echo "recorder: $configured"
fi

samples="$root/data/samples"
status=0
"$bin/vexa" /r:silent "/t1:Sample photos" "/t2:Made with vexa" \
  "/d:$samples/photos" "/m:$samples/music/theme.mp3" "$@" || status=$?

echo "log: $("$bin/vexalog-send" --path 2>/dev/null || echo 'vexalog.txt in APP_PATH_DATA')"
if ((status != 0)); then
  echo "vexa ended with status $status; the log says why." >&2
  exit "$status"
fi
if [[ -n $sim ]]; then
  # The disc in the tray is the one this run was given: it names its image
  # only when something was written to it.
  image="$("$bin/cdrsim" disc "$sim" 2>/dev/null | sed -n 's/^image \(.*\) ([^()]*)$/\1/p')" || true
  if [[ -z $image || ! -f $image.cue ]]; then
    echo "no disc image was written to $sim" >&2
    exit 1
  fi
  cue="$image.cue"
  echo "disc image: $image.bin with its table of contents $cue"
  echo "look at it:    vcd-info --cue-file=\"$cue\""
  echo "play a track:  (d=\"\$(mktemp -d)\" && trap 'rm -rf \"\$d\"' EXIT && cd \"\$d\" && vcdxrip -q --cue-file=\"$cue\" --nofiles --nosegments && ffplay avseq01.mpg)"
fi
