#!/usr/bin/env bash
# Times album files whose cost must stay bounded, from start to refusal:
#  - vexa /r:silent on an album that names one photo N times, for each N
#    given (default 2500 10000 20000 100000): more pictures than a disc
#    takes, refused with how many to remove;
#  - vexa /r:silent on an album file made sparse to 10 GB (nothing of it
#    on the disk): refused by its size before it is read;
#  - vexa /r:silent on the fullest file the size bound lets through: 32 MB
#    of empty picture entries, some 2.6 million;
#  - the album model's own load and store (vexa-album convert, as the
#    wizard reads and keeps a session album) on 10,000 pictures (the most an
#    album holds), on the largest N and on the 32 MB file.
# Every run is capped so that a fault cannot take the machine: wall time
# VEXA_BENCH_SECONDS (default 300) and address space VEXA_BENCH_MEMORY_KB
# (default 4000000). Printed for each: the file's size, wall time, peak
# memory (the largest resident set), the exit status and what the log (or
# the tool) said last.
#
#   bench/bounded-albums.sh [BUILD_DIR] [N...]
#
# BUILD_DIR defaults to build-bench, configured (Release) and built here
# when vexa is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench}"
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(2500 10000 20000 100000)
seconds="${VEXA_BENCH_SECONDS:-300}"
memory="${VEXA_BENCH_MEMORY_KB:-4000000}"
source "$root/bench/release-build.sh"
release_build "$root" "$build"

private_environment
"$build/bin/cdrsim" create "$work/drive" --media cdr >/dev/null
export VEXA_SCSI_TRANSPORT="sim:$work/drive"
log="$XDG_DATA_HOME/vexa/vexalog.txt"
photo="$root/data/samples/photos/arrival.jpg"
ns='http://schemas.vexa.example/go/di-cv-vexa-1-6'

# album FILE N ENTRY: an album whose stills are ENTRY N times, with a title.
album() {
  {
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<AlbumManifest xmlns="%s"><stillImages>' "$ns"
    awk -v n="$2" -v entry="$3" 'BEGIN { for (i = 0; i < n; i++) printf "%s", entry }'
    printf '</stillImages><titleSlide><line1>Many</line1></titleSlide></AlbumManifest>\n'
  } > "$1"
}

# run NAME FILE COMMAND...: one capped run and its line of figures.
run() {
  local name="$1" file="$2"
  shift 2
  rm -f "$log"
  local status=0
  ( ulimit -v "$memory"; exec timeout -k 10 "$seconds" /usr/bin/time -f '%e %M' -o "$work/time" "$@" ) \
    > "$work/out" 2>&1 || status=$?
  local wall="-" peak="-"
  if [[ -s "$work/time" ]]; then
    read -r wall peak < <(tail -n 1 "$work/time")
    peak=$((peak / 1024))
  fi
  [[ $status -eq 124 || $status -eq 137 ]] && wall=">$seconds"
  local said
  said="$({ grep -h ' ERROR ' "$log" 2>/dev/null | grep -v 'CVexaApp::' | head -n 1 | sed 's/^[^:]*: //'; } || true)"
  [[ -n $said ]] || said="$(tail -n 1 "$work/out")"
  printf '%-34s %8s %9s %9s %6s  %s\n' "$name" "$(numfmt --to=iec "$(stat -c %s "$file")")" "$wall" "$peak" \
    "$status" "${said#*Too many pictures: }"
  rm -f "$work/time"
}

printf '%-34s %8s %9s %9s %6s  %s\n' "case" "size" "wall (s)" "peak (MB)" "status" "said"
for n in "${counts[@]}"; do
  album "$work/album-$n.xml" "$n" "<StillImage><originalFilename>$photo</originalFilename></StillImage>"
  run "vexa, $n pictures" "$work/album-$n.xml" "$build/bin/vexa" /r:silent "$work/album-$n.xml"
done
printf '<AlbumManifest xmlns="%s"/>\n' "$ns" > "$work/sparse.xml"
truncate -s 10G "$work/sparse.xml"
run "vexa, sparse 10 GB album" "$work/sparse.xml" "$build/bin/vexa" /r:silent "$work/sparse.xml"
python3 - "$work/fullest.xml" "$ns" <<'EOF'
import sys
head = '<AlbumManifest xmlns="%s"><stillImages>' % sys.argv[2]
tail = '</stillImages><titleSlide><line1>Many</line1></titleSlide></AlbumManifest>'
count = ((32 << 20) - len(head) - len(tail)) // len('<StillImage/>')
open(sys.argv[1], 'w').write(head + '<StillImage/>' * count + tail)
EOF
run "vexa, 32 MB of empty entries" "$work/fullest.xml" "$build/bin/vexa" /r:silent "$work/fullest.xml"
album "$work/session.xml" 10000 "<StillImage><originalFilename>$photo</originalFilename></StillImage>"
run "model load, 10000 pictures" "$work/session.xml" \
  "$build/bin/vexa-album" convert "$work/session.xml" "$work/converted.xml"
largest="${counts[-1]}"
run "model load, $largest pictures" "$work/album-$largest.xml" \
  "$build/bin/vexa-album" convert "$work/album-$largest.xml" "$work/converted.xml"
run "model load, 32 MB of empty entries" "$work/fullest.xml" \
  "$build/bin/vexa-album" convert "$work/fullest.xml" "$work/converted.xml"
