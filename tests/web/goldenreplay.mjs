// Replays a golden script with the node build of pellum-replay and checks
// every frame it writes against the hashes the Linux build recorded.
//
//   node goldenreplay.mjs build/web/pellum-replay.js tests/data/golden/NAME.txt [TRACER]
//
// With TRACER, the replay must say it traced with that ("WASM", "reference").
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fnv1a64, readpng } from './framehash.mjs';

const [replay, script] = process.argv.slice(2, 4).map((p) => resolve(p));
const tracer = process.argv[4];
const expected = readFileSync(script.replace(/\.txt$/, '.hashes'), 'latin1').split('\n').filter(Boolean);
const dir = mkdtempSync(join(tmpdir(), 'pellum-golden-'));
try {
  copyFileSync(join(dirname(script), 'background.bmp'), join(dir, 'background.bmp'));
  const printed = execFileSync(process.execPath, [replay, '--out', 'frames', script], { cwd: dir, encoding: 'latin1' });
  console.log(printed.trim());
  if (!printed.startsWith(`frames=${expected.length} `)) throw new Error(`ran other than ${expected.length} frames`);
  if (tracer && !` ${printed.trim()} `.includes(` tracer=${tracer} `)) throw new Error(`traced other than with ${tracer}`);
  const files = readdirSync(join(dir, 'frames')).sort();
  if (files.length !== expected.length) throw new Error(`${files.length} frames written, ${expected.length} expected`);
  let wrong = 0;
  files.forEach((file, i) => {
    const frame = readpng(readFileSync(join(dir, 'frames', file)));
    const got = frame.width === 320 && frame.height === 240 ? fnv1a64(frame.rgb) : 'not 320x240';
    if (got !== expected[i]) {
      console.log(`frame ${i + 1}: ${got}, expected ${expected[i]}`);
      ++wrong;
    }
  });
  if (wrong > 0) throw new Error(`${wrong} of ${files.length} frames differ`);
  console.log(`${files.length} frames equal to the Linux build's`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
