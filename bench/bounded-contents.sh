#!/usr/bin/env bash
# Times inputs whose cost must stay bounded by what they hold, not only by
# their bytes, from start to end (or refusal):
#  - an album of two photos followed by N comments (default 100000 and
#    300000), through vexa /r:silent and through the album model's own load
#    and store (vexa-album convert); then the fullest album the size bound
#    lets through of comments and processing instructions (15 MB, and 32 MB
#    of comments), 32 MB of other runs of nodes that are not elements (text
#    between entity references, text between comments), and 32 MB of empty
#    elements (some 8 million, refused by their number as they are read);
#  - the same two photos in the partner format (vexa-album convert
#    --from-partner) among 32 MB of comments;
#  - an image list of one photo made 7 MB long with empty entries (some
#    3.7 million), through vexa /r:status and /r:silent;
#  - a photo folder of the two photos and N empty .txt files (default 5000,
#    20000 and 100000), through vexa /r:status and /r:silent, and the same
#    folder without them.
# Every run is capped so that a fault cannot take the machine: wall time
# VEXA_BENCH_SECONDS (default 300) and address space VEXA_BENCH_MEMORY_KB
# (default 4000000). Printed for each: the input's size (bytes, or files of
# a folder), wall time, peak memory (the largest resident set), the exit
# status, how many lines the run left in the log, and what the log said
# first of what was passed over or refused (else the run's last words).
#
#   bench/bounded-contents.sh [BUILD_DIR] [COMMENTS...] [-- FILES...]
#
# BUILD_DIR defaults to build-bench, configured (Release) and built here
# when vexa is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench}"
shift || true
comments=()
files=()
while [[ $# -gt 0 && $1 != -- ]]; do comments+=("$1"); shift; done
[[ ${1:-} == -- ]] && shift
files=("$@")
[ ${#comments[@]} -gt 0 ] || comments=(100000 300000)
[ ${#files[@]} -gt 0 ] || files=(5000 20000 100000)
seconds="${VEXA_BENCH_SECONDS:-300}"
memory="${VEXA_BENCH_MEMORY_KB:-4000000}"
source "$root/bench/release-build.sh"
release_build "$root" "$build"
build="$(cd "$build" && pwd)"

private_environment
log="$XDG_DATA_HOME/vexa/vexalog.txt"
photos="$root/data/samples/photos"
ns='http://schemas.vexa.example/go/di-cv-vexa-1-6'
# No window: /r:status writes its status lines to the terminal and answers
# its questions with their default.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# A fresh blank disc in the simulated recorder for each run.
fresh_drive() {
  rm -rf "$work/drive"
  "$build/bin/cdrsim" create "$work/drive" --media cdr >/dev/null
  export VEXA_SCSI_TRANSPORT="sim:$work/drive"
}

# own FILE COUNT FILLER: an album of the two photos, then FILLER COUNT times
# (after the stills; "full": as often as the 32 MB bound lets through), then
# the title.
own() {
  python3 - "$@" "$ns" "$photos" <<'EOF'
import sys
out, count, filler, ns, photos = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
dtd = '<!DOCTYPE AlbumManifest [<!ENTITY e "E">]>' if '&e;' in filler else ''
head = '<?xml version="1.0" encoding="UTF-8"?>\n' + dtd + '<AlbumManifest xmlns="%s"><stillImages>' % ns
for p in ('arrival.jpg', 'boats.jpg'):
    head += '<StillImage><originalFilename>%s/%s</originalFilename></StillImage>' % (photos, p)
head += '</stillImages>'
tail = '<titleSlide><line1>Many</line1></titleSlide></AlbumManifest>\n'
count = ((32 << 20) - len(head) - len(tail)) // len(filler) if count == 'full' else int(count)
open(out, 'w').write(head + filler * count + tail)
EOF
}

# partner FILE BYTES: the two photos in the partner format among comments.
partner() {
  python3 - "$1" "$2" "$photos" <<'EOF'
import sys
out, size, photos = sys.argv[1], int(sys.argv[2]), sys.argv[3]
head = '<?xml version="1.0" encoding="UTF-8"?>\n<marwickAlbum><titleLine>Many</titleLine>'
for p in ('arrival.jpg', 'boats.jpg'):
    head += '<still><path>%s/%s</path></still>' % (photos, p)
tail = '</marwickAlbum>\n'
open(out, 'w').write(head + '<!--c-->' * ((size - len(head) - len(tail)) // 8) + tail)
EOF
}

# Waits (at most a minute) for the log server of this script's runs to end,
# which removes its socket: it ends 5 s after its last client, once it has
# written what it was sent, so the next run's log holds nothing of a run
# stopped by the cap.
settle() {
  local deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)) && compgen -G "$XDG_RUNTIME_DIR/vexa/*.sock" >/dev/null; do sleep 1; done
}

# run NAME SIZE COMMAND...: one capped run and its line of figures.
run() {
  local name="$1" size="$2"
  shift 2
  rm -f "$log"
  local status=0
  ( ulimit -v "$memory"; exec timeout -k 10 "$seconds" /usr/bin/time -f '%e %M' -o "$work/time" "$@" ) \
    > "$work/out" 2>&1 || status=$?
  local wall="-" peak="-"
  if [[ -s "$work/time" ]]; then
    read -r wall peak < <(tail -n 1 "$work/time")
    [[ $peak =~ ^[0-9]+$ ]] && peak=$((peak / 1024)) || { wall="-"; peak="-"; }
  fi
  [[ $status -eq 124 || $status -eq 137 ]] && wall=">$seconds"
  settle
  local lines said
  lines="$(grep -c '' "$log" 2>/dev/null || true)"
  said="$({ grep -h -m 1 -e 'passed over' -e 'Empty file path' -e 'Too many' "$log" ||
            grep -h -m 1 ' ERROR ' "$log"; } 2>/dev/null | sed 's/^[^:]*: //' | cut -c 1-110 || true)"
  [[ -n $said ]] || said="$(tail -n 1 "$work/out" | cut -c 1-110)"
  printf '%-40s %9s %9s %9s %6s %9s  %s\n' "$name" "$size" "$wall" "$peak" "$status" "${lines:-0}" "$said"
  rm -f "$work/time"
}
bytes() { numfmt --to=iec "$(stat -c %s "$1")"; }

printf '%-40s %9s %9s %9s %6s %9s  %s\n' "case" "input" "wall (s)" "peak (MB)" "status" "log lines" "said"

# Albums of many nodes that are not elements.
for n in "${comments[@]}"; do
  own "$work/comments-$n.xml" "$n" '<!--c-->'
  fresh_drive
  run "vexa, album + $n comments" "$(bytes "$work/comments-$n.xml")" \
    "$build/bin/vexa" /r:silent "$work/comments-$n.xml"
  run "model load, album + $n comments" "$(bytes "$work/comments-$n.xml")" \
    "$build/bin/vexa-album" convert "$work/comments-$n.xml" "$work/converted.xml"
done
own "$work/mixed.xml" $(((15 << 20) / 15)) '<!--c--><?p x?>'
fresh_drive
run "vexa, 15 MB of comments and PIs" "$(bytes "$work/mixed.xml")" "$build/bin/vexa" /r:silent "$work/mixed.xml"
for kind in '<!---->' 'a&e;' 'a<!---->' '<x/>'; do
  own "$work/kind.xml" full "$kind"
  run "model load, 32 MB of $kind" "$(bytes "$work/kind.xml")" \
    "$build/bin/vexa-album" convert "$work/kind.xml" "$work/converted.xml"
done
partner "$work/partner.xml" $((32 << 20))
run "model load, partner + 32 MB comments" "$(bytes "$work/partner.xml")" \
  "$build/bin/vexa-album" convert "$work/partner.xml" "$work/converted.xml" --from-partner

# An image list of one photo and empty entries.
printf '%s\0' "$photos/arrival.jpg" | iconv -t UTF-16LE > "$work/empty.lst"
truncate -s 7M "$work/empty.lst"
for mode in status silent; do
  fresh_drive
  run "vexa /r:$mode, 7 MB list of empty entries" "$(bytes "$work/empty.lst")" \
    "$build/bin/vexa" "/r:$mode" "/i:$work/empty.lst"
done

# Photo folders of other files.
for n in 0 "${files[@]}"; do
  rm -rf "$work/folder"
  mkdir "$work/folder"
  cp "$photos/arrival.jpg" "$photos/boats.jpg" "$work/folder/"
  (cd "$work/folder" && [[ $n -eq 0 ]] || seq -f 'note%06g.txt' 1 "$n" | xargs touch)
  for mode in status silent; do
    fresh_drive
    run "vexa /r:$mode, 2 photos + $n other files" "$((n + 2))" "$build/bin/vexa" "/r:$mode" "/d:$work/folder"
  done
done
