#!/usr/bin/env bash
# Times captions of one unbroken word of several lengths, each the title of
# the first picture of a two-picture album:
#  - through the whole disc road: vexa /r:silent on the album (the album
#    read, the slide show with the caption drawn on its picture, pages,
#    PDFs, manifests, the image burned to a fresh simulated CD-R);
#  - through the narrowest tool that draws a caption: vcd-encode video with
#    PICTURE::CAPTION, for the lengths one command-line argument can hold
#    (a caption of 128 KiB or more cannot be passed to a program that way).
# Each run is stopped after VEXA_BENCH_LIMIT seconds (default 300) and may
# take at most VEXA_BENCH_MEMORY KiB of address space (default 4 GiB), so a
# run that would not end, or would take the machine's memory, is reported
# as such instead. Printed for each: wall and CPU time, peak memory, how the
# run ended, and whether the log of the disc library names the picture whose
# caption was cut.
#
#   bench/caption-length.sh [BUILD_DIR] [LETTERS...]
#
# LETTERS default to 2000 20000 100000 50000000. BUILD_DIR defaults to
# build-bench, configured (Release) and built here when vexa is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench}"
shift || true
lengths=("$@")
[ ${#lengths[@]} -gt 0 ] || lengths=(2000 20000 100000 50000000)
limit="${VEXA_BENCH_LIMIT:-300}"
memory="${VEXA_BENCH_MEMORY:-4194304}"
source "$root/bench/release-build.sh"
release_build "$root" "$build"
build="$(cd "$build" && pwd)"

private_environment
cp "$root/data/samples/photos/arrival.jpg" "$root/data/samples/photos/boats.jpg" "$work/"
comslog="$XDG_DATA_HOME/vexa/comslog.txt"

# Runs a command under the limits; prints "wall cpu peakMiB ending".
measure() {
  local status=0
  ( ulimit -v "$memory"; exec /usr/bin/time -o "$work/time.txt" -f '%e %U %S %M' \
      timeout -k 10 "$limit" "$@" ) > "$work/out.txt" 2>&1 || status=$?
  local wall=- cpu=- peak=- ending
  if [[ -s "$work/time.txt" ]] && read -r wall user sys peak < <(tail -1 "$work/time.txt") 2>/dev/null &&
     [[ $wall =~ ^[0-9.]+$ ]]; then
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    peak=$((peak / 1024))
  else
    wall=- cpu=- peak=-
  fi
  case $status in
    0) ending=ended ;;
    124|137) ending="did not end in ${limit} s" ;;
    *) ending="failed ($status: $(grep -a -m1 -o 'GLib-ERROR[^"]*\|terminated by signal [0-9]*' "$work/out.txt" ||
                               tail -c 80 "$work/out.txt" | tr '\n' ' '))" ;;
  esac
  echo "$wall $cpu $peak $ending"
}

album() {  # album LETTERS FILE: the first picture titled with that many letters
  python3 - "$1" "$2" <<'EOF'
import sys
letters, path = int(sys.argv[1]), sys.argv[2]
with open(path, 'w') as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<AlbumManifest xmlns="http://schemas.vexa.example/go/di-cv-vexa-1-6">\n'
            '  <tvSystem>2</tvSystem><paperSize>1</paperSize>\n'
            '  <stillTitleVisibleTime>3000</stillTitleVisibleTime><stillDelay>5000</stillDelay>\n'
            '  <stillImages>\n    <StillImage><originalFilename>arrival.jpg</originalFilename><title>')
    f.write('W' * letters)
    f.write('</title></StillImage>\n'
            '    <StillImage><originalFilename>boats.jpg</originalFilename><title>Boats</title></StillImage>\n'
            '  </stillImages>\n</AlbumManifest>\n')
EOF
}

printf 'caption length: %s, limit %s s, %d MiB of address space\n' "$build" "$limit" $((memory / 1024))
printf 'load average before: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %-10s %10s %8s %8s %8s  %-11s %s\n' road letters bytes 'wall s' 'cpu s' 'peak MB' 'cut logged' ending
for n in "${lengths[@]}"; do
  album "$n" "$work/album.xml"
  rm -rf "$work/rec" "$XDG_DATA_HOME/vexa"
  "$build/bin/cdrsim" create "$work/rec" --media cdr > /dev/null
  read -r wall cpu peak ending < <(cd "$work" && VEXA_SCSI_TRANSPORT="sim:$work/rec" measure "$build/bin/vexa" \
                                     /r:silent album.xml)
  logged=no
  grep -aqs 'Caption cut to fit the screen: IM_A0001.JPG' "$comslog" && logged=yes
  [[ $ending == ended ]] && ! ls "$work/rec"/disc-*.cue > /dev/null 2>&1 && ending="ended without a disc"
  printf '%-12s %-10s %10s %8s %8s %8s  %-11s %s\n' 'vexa album' "$n" "$(stat -c %s "$work/album.xml")" \
    "$wall" "$cpu" "$peak" "$logged" "$ending"

  if (( n < 131072 )); then
    caption=$(head -c "$n" /dev/zero | tr '\0' W)
    rm -rf "$XDG_DATA_HOME/vexa"
    read -r wall cpu peak ending < <(measure "$build/bin/vcd-encode" video -t 5000 -c 3000 "$work/show.mpg" \
                                       "$work/arrival.jpg::$caption" "$work/boats.jpg::Boats")
    printf '%-12s %-10s %10s %8s %8s %8s  %-11s %s\n' 'vcd-encode' "$n" - "$wall" "$cpu" "$peak" - "$ending"
  fi
done
printf 'load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
