#!/usr/bin/env bash
# Wall time and peak resident memory of `svr47 print` for two page-sized PNG
# photos on 4x6 paper with the finish (one two-up sheet), measured with
# /usr/bin/time -v. The photos are generated here (a gradient with noise, so
# that they compress like photos); nothing large is kept in the tree.
#
#   bench/print_command.sh [BUILD_DIR] [RUNS]     (defaults: build/release, 5)
#
# Prints every run and the best wall time and largest peak of all runs. On a
# busy machine compare the processor time too: the wall time swells with
# other work.
set -euo pipefail
build=${1:-build/release}
runs=${2:-5}
svr47=$build/bin/svr47
[ -x "$svr47" ] || { echo "print_command.sh: $svr47 is not built" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import random, struct, sys, zlib

def write_png(path, width, height, seed):
    rng = random.Random(seed)
    noise = bytes(rng.randrange(24) for _ in range(4096))
    rows = bytearray()
    for y in range(height):
        line = bytearray(width * 3)
        for x in range(width):
            n = noise[(x * 7 + y * 13) % 4096]
            line[3 * x] = (x * 255 // width + n) & 255
            line[3 * x + 1] = (y * 255 // height + n) & 255
            line[3 * x + 2] = ((x + y) * 255 // (width + height) + seed * 40) & 255
        rows += b"\0" + line
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))

# The 4x6 page at 300 dots per inch, upright.
for i in (1, 2):
    write_png(f"{sys.argv[1]}/photo{i}.png", 1228, 1864, i)
PY

best_wall=999999
peak=0
for run in $(seq "$runs"); do
  # A new output file each run: replacing one makes some file systems (ext4)
  # write the new file out at the rename, which is the disk's time, not the
  # print's.
  rm -f "$work/job.prn"
  /usr/bin/time -v "$svr47" print "$work/photo1.png" "$work/photo2.png" \
      --paper 4x6 --finish -o "$work/job.prn" 2>"$work/time.txt" >/dev/null
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0;
                      for (i = 1; i <= n; ++i) s = s * 60 + t[i]; printf "%d", s * 1000}' "$work/time.txt")
  rss=$(awk -F': ' '/Maximum resident set size/ {printf "%d", $2 / 1024}' "$work/time.txt")
  cpu=$(awk -F': ' '/User time|System time/ {s += $2} END {printf "%d", s * 1000}' "$work/time.txt")
  echo "run $run: $wall ms wall, $cpu ms processor (user + system), $rss MB peak resident"
  [ "$wall" -lt "$best_wall" ] && best_wall=$wall
  [ "$rss" -gt "$peak" ] && peak=$rss
done
echo "svr47 print, two page-sized PNGs, 4x6 with finish: best $best_wall ms wall, $peak MB peak resident"
