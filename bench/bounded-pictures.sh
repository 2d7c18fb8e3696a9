#!/usr/bin/env bash
# Times the picture readers on inputs whose cost is out of all proportion to
# what they hold, and prints each run's exit status, wall time and peak
# resident memory (/usr/bin/time -v), with the last line it wrote:
#  - a real JPEG made sparse to 3 GiB and to 100 GiB (a picture file larger
#    than any picture the system could use);
#  - PPM files of 200,000 and 1,000,000 one-pixel frames (2.8 and 14 MB);
#  - a progressive JPEG of 16384 x 16384 with one DC scan and 4,000 AC scans,
#    and the most one within the bound may ask: the same of 100 scans in all;
# each through `vexa-img info`, `vexa-img any2jpg` and `vexa /r:silent /m:
# /d:FOLDER` on a folder of it beside a good photo (burnt to a simulated
# recorder). Use a Release build: an ASan build needs far more address
# space than the cap allows.
#
#   bench/bounded-pictures.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build-bench, configured (Release) and built here
# when vexa is missing.
# VEXA_BENCH_CAP_BYTES caps each run's address space (default 8 GiB) so a
# reader that takes without bound fails instead of taking the machine;
# VEXA_BENCH_TIMEOUT ends a run after that many seconds (default 600).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench}"
cap="${VEXA_BENCH_CAP_BYTES:-$((8 << 30))}"
limit="${VEXA_BENCH_TIMEOUT:-600}"
source "$root/bench/release-build.sh"
release_build "$root" "$build"

private_environment
unset DISPLAY WAYLAND_DISPLAY

good="$root/data/samples/photos/boats.jpg"
cases="$work/cases"
mkdir -p "$cases"
cp "$good" "$cases/sparse-3g.jpg"
truncate -s 3G "$cases/sparse-3g.jpg"
cp "$good" "$cases/sparse-100g.jpg"
truncate -s 100G "$cases/sparse-100g.jpg"
python3 - "$cases" <<'EOF'
import struct, sys
out = sys.argv[1]
for frames, name in ((200000, "frames-200k.ppm"), (1000000, "frames-1m.ppm")):
    with open(f"{out}/{name}", "wb") as f:
        f.write(b"P6\n1 1\n255\n\x00\x00\x00" * frames)

# 16384 x 16384 grey, progressive: a DC scan of one bit a block, then 4,000
# (or 99) AC scans of 256 end-of-band runs of 16384 blocks each (15 zero bits
# a run).
def segment(marker, body):
    return struct.pack(">BBH", 0xFF, marker, len(body) + 2) + body
side = 16384
blocks = (side // 8) ** 2
jpeg = b"\xFF\xD8"
jpeg += segment(0xDB, b"\x00" + b"\x01" * 64)
jpeg += segment(0xC2, struct.pack(">BHHB", 8, side, side, 1) + b"\x01\x11\x00")
jpeg += segment(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00")   # DC: '0' is 0
jpeg += segment(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\xE0")   # AC: '0' is a run of 2^14
jpeg += segment(0xDA, b"\x01\x01\x00\x00\x00\x00") + b"\x00" * (blocks // 8)
head = jpeg
runs = blocks // 16384
for ac, name in ((4000, "scans-4000.jpg"), (99, "scans-100.jpg")):
    jpeg = head
    for _ in range(ac):
        jpeg += segment(0xDA, b"\x01\x01\x00\x01\x3F\x00") + b"\x00" * ((runs * 15 + 7) // 8)
    jpeg += b"\xFF\xD9"
    with open(f"{out}/{name}", "wb") as f:
        f.write(jpeg)
EOF

log="$XDG_DATA_HOME/vexa/vexalog.txt"

# run LABEL COMMAND...: one row of the table; the last line is the last one
# the command wrote, or for vexa /r:silent (which writes none) the first
# error line its log got in the run (its cause).
run() {
  local label="$1"
  shift
  local timing="$work/time.txt" output="$work/output.txt" status=0 before=0
  [ -f "$log" ] && before=$(wc -l < "$log")
  /usr/bin/time -v -o "$timing" prlimit --as="$cap" timeout "$limit" "$@" > "$output" 2>&1 || status=$?
  if [ ! -s "$output" ] && [ -f "$log" ]; then
    tail -n +"$((before + 1))" "$log" | grep -m 1 'ERROR' | sed 's/^[0-9T.]* ERROR *//' > "$output" || true
  fi
  local wall rss last
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$timing")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$timing")
  last=$(grep -v '^\s*$' "$output" | tail -n 1 | cut -c1-150 || true)
  printf '%-34s %6s %10s %9d  %s\n' "$label" "$status" "$wall" "$((rss / 1024))" "$last"
}

printf '%-34s %6s %10s %9s  %s\n' "case" "status" "wall" "peak MiB" "last line"
for file in sparse-3g.jpg sparse-100g.jpg frames-200k.ppm frames-1m.ppm scans-4000.jpg scans-100.jpg; do
  f="$cases/$file"
  run "$file: vexa-img info" "$build/bin/vexa-img" info "$f"
  run "$file: vexa-img any2jpg" "$build/bin/vexa-img" any2jpg "$f" "$work/out.jpg"
  photos="$work/photos-$file"
  mkdir -p "$photos"
  cp "$good" "$photos/good.jpg"
  ln "$f" "$photos/$file"
  sim="$work/sim-$file"
  "$build/bin/cdrsim" create "$sim" --media cdr > /dev/null
  VEXA_SCSI_TRANSPORT="sim:$sim" run "$file: vexa /r:silent" "$build/bin/vexa" /r:silent /m: "/d:$photos"
  rm -rf "$sim" "$work/out.jpg"
done
