#!/usr/bin/env python3
"""Writes PNG files of every colour type, bit depth and interlacing, with
and without a transparent colour (tRNS), and beside each the 8-bit RGB the
wall should get from it, computed here from the samples written:

- 16-bit samples keep their high byte;
- grey of 1, 2 and 4 bits is scaled to 0..255 (1 -> 255, 85, 17), and grey
  is spread over the three channels;
- palette indices are looked up;
- alpha is dropped and tRNS ignored: every pixel keeps its own colour.

Also writes damaged files made from a sound one. Usage: mkpngmatrix.py DIR.
DIR/cases.txt lists "NAME WIDTH HEIGHT" for each sound picture, with
NAME.png and NAME.rgb beside it; DIR/damaged.txt lists "NAME" for each
damaged file NAME.png.

The pixel data is pseudo-random (a fixed seed) so that every sample value
and every bit of a packed byte is exercised, and the rows are written with
every filter type in turn.
"""

import os
import random
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
ADAM7 = [  # start column, start row, column step, row step
    (0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
    (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
SAMPLES = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
DEPTHS = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}


def chunk(kind, data, crc=None):
    if crc is None:
        crc = zlib.crc32(kind + data)
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def packrow(samples, depth):
    """One row's samples as the bytes of a scanline (without its filter)."""
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out = bytearray()
    perbyte = 8 // depth
    for i in range(0, len(samples), perbyte):
        byte = 0
        for j in range(perbyte):
            s = samples[i + j] if i + j < len(samples) else 0
            byte |= s << (8 - depth * (j + 1))
        out.append(byte)
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filterrow(kind, row, prior, bpp):
    """The scanline `row` filtered with filter `kind` against `prior`."""
    out = bytearray()
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prior[i] if prior else 0
        c = prior[i - bpp] if prior and i >= bpp else 0
        predictor = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
        out.append((x - predictor) & 0xFF)
    return bytes([kind]) + bytes(out)


def scanlines(pixels, width, height, colour, depth, interlace):
    """The filtered image data: every row of the picture, or of each pass."""
    bpp = max(1, SAMPLES[colour] * depth // 8)
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    data = bytearray()
    n = 0
    for x0, y0, dx, dy in passes:
        cols = range(x0, width, dx)
        rows = range(y0, height, dy)
        if not cols or not rows:
            continue
        prior = None
        for y in rows:
            samples = [s for x in cols for s in pixels[y][x]]
            row = packrow(samples, depth)
            data += filterrow(n % 5, row, prior, bpp)
            prior = row
            n += 1
    return bytes(data)


def png(width, height, colour, depth, interlace, pixels, palette=None, trns=None,
        extra=b"", idat=None):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    out = SIGNATURE + chunk(b"IHDR", ihdr)
    out += chunk(b"tEXt", b"Comment\x00made for the decoder's tests")
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    out += extra
    if idat is None:
        idat = zlib.compress(scanlines(pixels, width, height, colour, depth, interlace), 9)
    # The data in two chunks, so that a reader must join them.
    half = len(idat) // 2
    out += chunk(b"IDAT", idat[:half]) + chunk(b"IDAT", idat[half:])
    return out + chunk(b"IEND", b"")


def expected(pixels, colour, depth, palette):
    """The RGB bytes the wall should get, by the rule in the docstring."""
    scale = {1: 255, 2: 85, 4: 17, 8: 1, 16: 1}[depth]
    out = bytearray()
    for row in pixels:
        for p in row:
            if colour == 3:
                out += bytes(palette[p[0]])
            elif colour in (0, 4):
                v = p[0] >> 8 if depth == 16 else p[0] * scale
                out += bytes([v, v, v])
            else:
                out += bytes(s >> 8 if depth == 16 else s for s in p[:3])
    return bytes(out)


def picture(rng, width, height, colour, depth, palettesize):
    top = palettesize - 1 if colour == 3 else (1 << depth) - 1
    pixels = [[tuple(rng.randint(0, top) for _ in range(SAMPLES[colour]))
               for _ in range(width)] for _ in range(height)]
    # Some 16-bit samples whose low byte would round the high one up if it
    # were rounded rather than cut.
    if depth == 16:
        pixels[0][0] = tuple(0x12FF for _ in range(SAMPLES[colour]))
    return pixels


def matrix(rng):
    """(name, width, height, bytes, rgb) for every case."""
    cases = []
    for colour, depths in DEPTHS.items():
        for depth in depths:
            for interlace in (0, 1):
                trnsoptions = (False, True) if colour in (0, 2, 3) else (False,)
                for withtrns in trnsoptions:
                    sizes = [(13, 11)]
                    if interlace:
                        sizes += [(1, 1), (3, 2), (9, 1), (1, 9)]
                    for width, height in sizes:
                        # A palette shorter than the depth could index.
                        palettesize = max(2, (1 << depth) - 3) if colour == 3 else 0
                        palette = [tuple(rng.randint(0, 255) for _ in range(3))
                                   for _ in range(palettesize)] or None
                        pixels = picture(rng, width, height, colour, depth, palettesize)
                        trns = None
                        if withtrns:
                            # The transparent colour is one the picture has.
                            first = pixels[height // 2][width // 2]
                            if colour == 3:
                                trns = bytes(rng.randint(0, 255)
                                             for _ in range(min(palettesize, 5)))
                            else:
                                trns = b"".join(struct.pack(">H", s) for s in first)
                        name = "c%d_d%d_%s%s_%dx%d" % (
                            colour, depth, "adam7" if interlace else "plain",
                            "_trns" if withtrns else "", width, height)
                        data = png(width, height, colour, depth, interlace, pixels,
                                   palette, trns)
                        cases.append((name, width, height, data,
                                      expected(pixels, colour, depth, palette)))
    return cases


def damaged(rng):
    """(name, bytes) of files whose image data is damaged, all else sound."""
    w, h = 13, 11
    pixels = picture(rng, w, h, 2, 8, 0)
    raw = scanlines(pixels, w, h, 2, 8, 0)
    stream = zlib.compress(raw, 9)
    sound = png(w, h, 2, 8, 0, pixels)
    files = []

    # The first IDAT's CRC wrong, its data sound.
    start = sound.index(b"IDAT") - 4
    end = start + 12 + struct.unpack(">I", sound[start:start + 4])[0]
    crc = bytes(b ^ 0xFF for b in sound[end - 4:end])
    files.append(("idat_bad_crc", sound[:end - 4] + crc + sound[end:]))
    # The deflate stream damaged, the chunks sound: its header's check bits,
    # and the length of its first (stored: the pixels do not compress) block.
    files.append(("idat_bad_stream_header",
                  png(w, h, 2, 8, 0, pixels, idat=stream[:1] + bytes([stream[1] ^ 1]) + stream[2:])))
    files.append(("idat_bad_block_length",
                  png(w, h, 2, 8, 0, pixels, idat=stream[:3] + bytes([stream[3] ^ 1]) + stream[4:])))
    # The deflate stream cut short inside the data, the chunks sound.
    files.append(("idat_stream_cut", png(w, h, 2, 8, 0, pixels, idat=stream[:len(stream) // 2])))
    # Rows missing: a whole stream of fewer rows than the header says.
    files.append(("idat_rows_missing",
                  png(w, h, 2, 8, 0, pixels, idat=zlib.compress(raw[:len(raw) // 2]))))
    # More rows than the header says, in one stream.
    files.append(("idat_too_much_data",
                  png(w, h, 2, 8, 0, pixels, idat=zlib.compress(raw + raw[:3 * (1 + 3 * w)]))))
    # Garbage after the end of the deflate stream, in the IDAT.
    files.append(("idat_garbage_after_stream",
                  png(w, h, 2, 8, 0, pixels, idat=stream + bytes(rng.randint(0, 255)
                                                                  for _ in range(40)))))
    # The stream's checksum (Adler-32) wrong.
    files.append(("idat_bad_checksum",
                  png(w, h, 2, 8, 0, pixels,
                      idat=stream[:-4] + bytes(b ^ 0x5A for b in stream[-4:]))))
    # An index past the end of the palette.
    pal = [(10, 20, 30), (40, 50, 60), (70, 80, 90)]
    ppix = [[(x % 3,) for x in range(w)] for _ in range(h)]
    ppix[5][7] = (3,)
    files.append(("palette_index_past_end", png(w, h, 3, 8, 0, ppix, palette=pal)))
    # The same with the index in a 2-bit picture, interlaced.
    files.append(("palette_index_past_end_2bit_adam7",
                  png(w, h, 3, 2, 1, ppix, palette=pal)))
    return files


def kept(rng):
    """(name, width, height, bytes, rgb) of sound pictures with faulty or odd
    metadata, which the wall takes all the same."""
    w, h = 13, 11
    pixels = picture(rng, w, h, 2, 8, 0)
    rgb = expected(pixels, 2, 8, None)
    files = []
    badtext = chunk(b"tEXt", b"Title\x00pellum", crc=0x12345678)
    files.append(("ancillary_bad_crc", w, h, png(w, h, 2, 8, 0, pixels, extra=badtext), rgb))
    bigtext = chunk(b"zTXt", b"Big\x00\x00" + zlib.compress(bytes(3 << 20)))
    files.append(("large_compressed_text", w, h, png(w, h, 2, 8, 0, pixels, extra=bigtext), rgb))
    private = chunk(b"prVt", bytes(100))
    files.append(("unknown_ancillary_chunk", w, h,
                  png(w, h, 2, 8, 0, pixels, extra=private), rgb))
    files.append(("bytes_after_iend", w, h, png(w, h, 2, 8, 0, pixels) + b"trailing junk", rgb))
    withdata = png(w, h, 2, 8, 0, pixels)[:-12] + chunk(b"IEND", b"junk")
    files.append(("iend_with_data", w, h, withdata, rgb))
    grey = picture(rng, w, h, 0, 8, 0)
    files.append(("grey_with_palette", w, h,
                  png(w, h, 0, 8, 0, grey, palette=[(255, 0, 0), (0, 255, 0)]),
                  expected(grey, 0, 8, None)))
    return files


def main():
    out = sys.argv[1]
    rng = random.Random(20261213)
    with open(os.path.join(out, "cases.txt"), "w") as listing:
        for name, width, height, data, rgb in matrix(rng) + kept(rng):
            with open(os.path.join(out, name + ".png"), "wb") as f:
                f.write(data)
            with open(os.path.join(out, name + ".rgb"), "wb") as f:
                f.write(rgb)
            listing.write("%s %d %d\n" % (name, width, height))
    with open(os.path.join(out, "damaged.txt"), "w") as listing:
        for name, data in damaged(rng):
            with open(os.path.join(out, name + ".png"), "wb") as f:
                f.write(data)
            listing.write(name + "\n")


if __name__ == "__main__":
    main()
