#!/bin/sh
# Writes the seed corpus for loader_fuzz into fuzz/corpus: one tiny picture
# (5x3, so rows need padding) in every bitmap variant ImageMagick writes, and
# a JPEG of more scans than are decoded.
# Run from anywhere: sh fuzz/mkcorpus.sh
# The other files in fuzz/corpus (named by their SHA-1, and hostile headers
# named for what they are) are inputs the fuzzer found, and bitmaps on which
# SDL and GDI once decided differently (bit-field masks, bit counts, planes,
# palette indices, compressed data past the picture's edge); they are kept:
# only the files written here are replaced.
set -eu
out=$(cd "$(dirname "$0")" && pwd)/corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
cat > "$tmp/src.ppm" <<'PPM'
P3
5 3
255
255 0 0  0 255 0  0 0 255  128 128 128  255 255 255
0 0 0  128 64 32  255 0 0  0 255 0  64 192 250
64 192 250  0 0 0  0 0 0  255 255 255  128 64 32
PPM
printf 'P3\n5 3\n255\n0 0 0 255 255 255 0 0 0 0 0 0 255 255 255\n255 255 255 0 0 0 0 0 0 255 255 255 0 0 0\n0 0 0 0 0 0 255 255 255 0 0 0 0 0 0\n' > "$tmp/two.ppm"
c() { convert "$@"; }
c "$tmp/src.ppm" BMP3:"$out/v3_24.bmp"
c "$tmp/src.ppm" BMP2:"$out/os2_24.bmp"
c "$tmp/src.ppm" -alpha set -channel A -fx 'i/(w-1)' +channel -define bmp3:alpha=true BMP3:"$out/v3_32.bmp"
c "$tmp/src.ppm" -alpha set -channel A -fx 'i/(w-1)' +channel BMP:"$out/v5_32_bitfields.bmp"
c "$tmp/src.ppm" -define bmp:subtype=RGB565 BMP:"$out/v5_16_565.bmp"
c "$tmp/src.ppm" -alpha on -define bmp:subtype=ARGB1555 BMP:"$out/v5_16_1555.bmp"
c "$tmp/src.ppm" -type palette BMP3:"$out/v3_4.bmp"
c "$tmp/src.ppm" -type palette BMP2:"$out/os2_4.bmp"
c "$tmp/src.ppm" -type palette -compress RLE BMP3:"$out/v3_rle8.bmp"
c "$out/v3_rle8.bmp" -compress none BMP3:"$out/v3_8.bmp"
c "$tmp/two.ppm" -type palette BMP3:"$out/v3_1.bmp"
# A progressive grey JPEG whose frame claims 32768x1024 pixels, then a DC
# scan and 1999 AC scans with no data: each would make the decoder walk all
# 524288 blocks again. Refused from its scan count before decoding.
{
  printf '\377\330'                                              # SOI
  printf '\377\333\000\103\000'; printf '\001%.0s' $(seq 64)     # DQT, all ones
  printf '\377\302\000\013\010\004\000\200\000\001\001\021\000' # SOF2 32768x1024
  printf '\377\304\000\024\000\001'; printf '\000%.0s' $(seq 15); printf '\000' # DC table
  printf '\377\304\000\024\020\001'; printf '\000%.0s' $(seq 15); printf '\340' # AC table
  printf '\377\332\000\010\001\001\000\000\000\000'              # DC scan
  for _ in $(seq 1999); do printf '\377\332\000\010\001\001\000\001\077\000'; done
  printf '\377\331'                                              # EOI
} > "$out/jpeg_32768x1024_2000_scans.jpg"
ls -l "$out"
