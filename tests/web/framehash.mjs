// The golden frames' hash (tests/data/golden/README.md): FNV-1a 64 over the
// 320x240 pixel words (R << 16) | (G << 8) | B, rows from the top, each word
// as four little-endian bytes (blue, green, red, 0). Also reads the 8-bit RGB
// PNG files the replay tool writes.
import { inflateSync } from 'node:zlib';

// `rgb`: width*height pixels of `step` bytes each, red, green, blue first.
export function fnv1a64(rgb, step = 3) {
  let h = 0xcbf29ce484222325n;
  const prime = 0x100000001b3n;
  const mask = (1n << 64n) - 1n;
  for (let i = 0; i < rgb.length; i += step) {
    for (const byte of [rgb[i + 2], rgb[i + 1], rgb[i], 0]) {
      h ^= BigInt(byte);
      h = (h * prime) & mask;
    }
  }
  return h.toString(16).padStart(16, '0');
}

// An 8-bit RGB, non-interlaced PNG to { width, height, rgb }.
export function readpng(bytes) {
  let at = 8;
  let width = 0, height = 0;
  const idat = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[9] !== 2 || data[12] !== 0) throw new Error('not 8-bit RGB');
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * 3;
  const rgb = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= 3 ? rgb[y * stride + x - 3] : 0;
      const b = y > 0 ? rgb[(y - 1) * stride + x] : 0;
      const c = x >= 3 && y > 0 ? rgb[(y - 1) * stride + x - 3] : 0;
      let v = row[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rgb[y * stride + x] = v & 255;
    }
  }
  return { width, height, rgb };
}
