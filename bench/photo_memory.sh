#!/usr/bin/env bash
# Peak resident memory and wall time of `svr47 print` on 4x6 with the finish
# for one 24-megapixel (6000 x 4000) photo of each kind: PNG, TIFF in strips,
# TIFF in tiles, TIFF whose orientation tag turns it, binary PPM and JPEG,
# measured with /usr/bin/time -v. The photos are made here (a gradient with
# noise); nothing large is kept in the tree. A second build folder (the code
# before a change) is measured beside the first in the same run.
#
#   bench/photo_memory.sh [BUILD_DIR] [OTHER_BUILD_DIR] [RUNS]
#       (defaults: build/release, none, 3)
#
# Prints the largest peak and the best wall time of the runs for each photo,
# and whether the two builds printed the same bytes.
set -euo pipefail
build=${1:-build/release}
other=${2:-}
runs=${3:-3}
for b in "$build" ${other:+"$other"}; do
  [ -x "$b/bin/svr47" ] || { echo "photo_memory.sh: $b/bin/svr47 is not built" >&2; exit 1; }
done
command -v cjpeg >/dev/null || { echo "photo_memory.sh: cjpeg (libjpeg-turbo-progs) is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import random, struct, sys, zlib

W, H = 6000, 4000
folder = sys.argv[1]
rng = random.Random(1)
base = bytearray(W * 3)
for x in range(W):
    n = rng.randrange(16)
    base[3 * x] = (x * 255 // W + n) & 255
    base[3 * x + 1] = (128 + n) & 255
    base[3 * x + 2] = (255 - x * 255 // W + n) & 255
base = bytes(base)
shift = [bytes((v + k) & 255 for v in range(256)) for k in range(256)]
rows = [base.translate(shift[(y * 255 // H) & 255]) for y in range(H)]

with open(f"{folder}/photo.ppm", "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (W, H))
    f.writelines(rows)

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
with open(f"{folder}/photo.png", "wb") as f:
    raw = b"".join(b"\0" + r for r in rows)
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))

# Classic little-endian TIFF, 8-bit RGB; pieces are strips or tiles.
def write_tiff(path, pieces, piece_tags, compression, orientation=1):
    data = bytearray(b"II*\0\0\0\0\0")
    offsets, counts = [], []
    for p in pieces:
        offsets.append(len(data)); counts.append(len(p)); data += p
        if len(data) % 2: data += b"\0"
    bits_at = len(data); data += struct.pack("<3H", 8, 8, 8)
    off_at = len(data); data += struct.pack("<%dI" % len(offsets), *offsets)
    cnt_at = len(data); data += struct.pack("<%dI" % len(counts), *counts)
    tags = {256: (4, 1, W), 257: (4, 1, H), 258: (3, 3, bits_at), 259: (3, 1, compression),
            262: (3, 1, 2), 274: (3, 1, orientation), 277: (3, 1, 3), 284: (3, 1, 1)}
    tags.update(piece_tags(len(offsets), off_at, cnt_at))
    ifd = len(data)
    data[4:8] = struct.pack("<I", ifd)
    data += struct.pack("<H", len(tags))
    for tag in sorted(tags):
        kind, count, value = tags[tag]
        if kind == 3 and count == 1:
            data += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            data += struct.pack("<HHII", tag, kind, count, value)
    data += struct.pack("<I", 0)
    open(path, "wb").write(data)

strip_lines = 16
strips = [b"".join(rows[y:y + strip_lines]) for y in range(0, H, strip_lines)]
strip_tags = lambda n, off, cnt: {273: (4, n, off), 278: (4, 1, strip_lines), 279: (4, n, cnt)}
write_tiff(f"{folder}/strips.tif", strips, strip_tags, 1)
write_tiff(f"{folder}/turned.tif", strips, strip_tags, 1, orientation=6)
side = 256
tiles = []
for top in range(0, H, side):
    for left in range(0, W, side):
        tile = bytearray(side * side * 3)
        for y in range(top, min(top + side, H)):
            piece = rows[y][left * 3:min(left + side, W) * 3]
            tile[(y - top) * side * 3:(y - top) * side * 3 + len(piece)] = piece
        tiles.append(zlib.compress(bytes(tile), 6))
write_tiff(f"{folder}/tiles.tif", tiles,
           lambda n, off, cnt: {322: (3, 1, side), 323: (3, 1, side), 324: (4, n, off),
                                325: (4, n, cnt)}, 8)
PY
cjpeg -quality 90 "$work/photo.ppm" > "$work/photo.jpg"

measure() {  # BUILD PHOTO -> "peak_mb wall_ms" over the runs
  local svr47=$1/bin/svr47 photo=$2 best=999999 peak=0 wall rss
  for run in $(seq "$runs"); do
    rm -f "$work/job.prn"
    /usr/bin/time -v "$svr47" print "$photo" --paper 4x6 --finish -o "$work/job.prn" \
        2>"$work/time.txt" >/dev/null
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0;
                        for (i = 1; i <= n; ++i) s = s * 60 + t[i]; printf "%d", s * 1000}' "$work/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ {printf "%d", $2 / 1024}' "$work/time.txt")
    [ "$wall" -lt "$best" ] && best=$wall
    [ "$rss" -gt "$peak" ] && peak=$rss
  done
  echo "$peak $best"
}

echo "svr47 print of one 6000 x 4000 photo, 4x6 with finish, $runs runs ($(nproc) cores)"
for photo in photo.png strips.tif tiles.tif turned.tif photo.ppm photo.jpg; do
  read -r peak wall < <(measure "$build" "$work/$photo")
  line="$photo: $peak MB peak, $wall ms wall"
  if [ -n "$other" ]; then
    cp "$work/job.prn" "$work/first.prn"
    read -r otherPeak otherWall < <(measure "$other" "$work/$photo")
    same=$(cmp -s "$work/job.prn" "$work/first.prn" && echo "same bytes" || echo "BYTES DIFFER")
    line="$line; $other: $otherPeak MB peak, $otherWall ms wall; $same"
  fi
  echo "$line"
done
