// The web page in Debian's chromium, headless, driven by puppeteer-core:
// - the golden scripts replayed in the page, every frame read back from the
//   canvas and equal to the hash the Linux build recorded, the log's records
//   in the console the same bytes as the node replay's log file, and "Save
//   frame" downloading the frame shown;
// - the live page: the SIMD target it reports, a real mouse move turning the
//   camera, F held showing the frame-rate text, A dropping a stone, a touch
//   tap dropping one, a dropped picture going on the wall and a bad one
//   refused, Escape ending the demo; and the frame rate with six rings.
//
//   node page.test.mjs PAGEDIR GOLDENDIR REPLAY.js TRACER
//
// TRACER is the SIMD target the page must report ("WASM"; "reference" for a
// build without the vector kernels). The golden scripts run on it and, with
// ?tracer=reference, on the scalar reference.
//
// puppeteer-core is taken from $PELLUM_PAGETEST_MODULES (the node_modules
// folder `npm ci` made from package-lock.json here).
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fnv1a64, readpng } from './framehash.mjs';
import { serve } from '../../scripts/webserve.mjs';

const require = createRequire(join(resolve(process.env.PELLUM_PAGETEST_MODULES ?? 'node_modules'), 'x.js'));
const puppeteer = require('puppeteer-core');

const [pagedir, goldendir, replay] = process.argv.slice(2, 5).map((p) => resolve(p));
const tracer = process.argv[5];
const scratch = mkdtempSync(join(tmpdir(), 'pellum-page-'));
const failures = [];
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
}
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// The keys of a script line as the page takes them: their virtual-key codes
// as characters.
function keycodes(names) {
  return names.map((n) => (n.toLowerCase() === 'esc' ? '\x1b' : n.toUpperCase())).join('');
}

async function opened(browser, query, options = {}) {
  const page = await browser.newPage();
  if (options.touch) await page.setViewport({ width: 800, height: 600, hasTouch: true });
  else await page.setViewport({ width: 800, height: 600 });
  const log = [];
  page.on('console', (m) => log.push(m.text()));
  page.on('pageerror', (e) => log.push('pageerror: ' + e.message));
  await page.goto(`${base}/${query}`);
  await page.waitForFunction(() => typeof Module !== 'undefined' && Module.calledRun === true);
  return { page, log };
}

// The canvas's pixels as red, green, blue, alpha bytes.
async function canvasbytes(page) {
  const text = await page.evaluate(() => {
    const c = document.getElementById('pellum');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 8192) s += String.fromCharCode(...d.subarray(i, i + 8192));
    return btoa(s);
  });
  return Buffer.from(text, 'base64');
}
const canvashash = async (page) => fnv1a64(await canvasbytes(page), 4);

// The records of a log file, without the line break each starts with.
const records = (text) => text.split('\n').filter(Boolean);

async function golden(browser, name, reference) {
  const script = join(goldendir, name + '.txt');
  const expected = readFileSync(join(goldendir, name + '.hashes'), 'latin1').split('\n').filter(Boolean);
  // The node replay's log file, for the records the page must show.
  const dir = join(scratch, name);
  execFileSync('mkdir', ['-p', dir]);
  copyFileSync(join(goldendir, 'background.bmp'), join(dir, 'background.bmp'));
  execFileSync(process.execPath, [replay, script], { cwd: dir, stdio: 'ignore' });
  const replaylog = records(readFileSync(join(dir, 'pellum#errorlog.txt'), 'utf8'));

  const { page, log } = await opened(browser, reference ? '?script&tracer=reference' : '?script');
  const want = reference ? 'reference' : tracer;
  const used = await page.evaluate(() => Module.ccall('pellum_tracer', 'string', [], []));
  name += ` (${used})`;
  check(used === want, `golden ${name}: traced with ${want}`);
  const picture = readFileSync(join(goldendir, 'background.bmp')).toString('base64');
  await page.evaluate((b64) => {
    Module.FS.writeFile('/background.bmp', Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
    Module.ccall('pellum_begin', null, ['string', 'number'], ['/background.bmp', 1]);
  }, picture);
  const hashes = [];
  for (const line of readFileSync(script, 'latin1').split('\n')) {
    const words = line.trim().split(/\s+/);
    if (words[0] === '' || words[0].startsWith('#')) continue;
    const shown = await page.evaluate((c, x, y, k) =>
      Module.ccall('pellum_scriptframe', 'number', ['number', 'number', 'number', 'string'], [c, x, y, k]),
    Number(words[0]) >>> 0, Number(words[1]) | 0, Number(words[2]) | 0, keycodes(words.slice(3)));
    if (!shown) break;
    hashes.push(await canvashash(page));
  }
  const same = hashes.length === expected.length && hashes.every((h, i) => h === expected[i]);
  check(same, `golden ${name}: ${hashes.length} frames read back from the canvas equal to Linux's` +
    (same ? '' : ` (first difference at frame ${hashes.findIndex((h, i) => h !== expected[i]) + 1})`));
  const pagelog = log.filter((t) => /^(mss|err): /.test(t));
  check(JSON.stringify(pagelog) === JSON.stringify(replaylog),
    `golden ${name}: the console shows the log's records byte for byte (${pagelog.length})`);

  // "Save frame" downloads the frame shown (the last one of the script).
  const downloads = join(scratch, name + '-downloads');
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.click('#save');
  let files = [];
  for (let i = 0; i < 50 && files.length === 0; ++i) {
    await sleep(100);
    files = existsSync(downloads) ? readdirSync(downloads).filter((f) => f.endsWith('.png')) : [];
  }
  const png = files.length === 1 ? readpng(readFileSync(join(downloads, files[0]))) : null;
  check(png !== null && /^pellum-\d{8}-\d{6}\.png$/.test(files[0]) && png.width === 320 &&
        png.height === 240 && fnv1a64(png.rgb) === expected[expected.length - 1],
  `golden ${name}: Save frame downloads ${files[0] ?? 'nothing'}, the last frame`);
  await page.close();
}

// Waits until two canvas reads a little apart agree: the picture at rest.
async function settled(page) {
  let last = await canvashash(page);
  for (let i = 0; i < 40; ++i) {
    await sleep(150);
    const now = await canvashash(page);
    if (now === last) return now;
    last = now;
  }
  return null;
}

async function canvasbox(page) {
  return page.evaluate(() => {
    const r = document.getElementById('pellum').getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  });
}

async function live(browser) {
  const { page, log } = await opened(browser, '');
  await page.waitForFunction(() => window.pellumstate === 'running');
  const used = await page.evaluate(() => Module.ccall('pellum_tracer', 'string', [], []));
  const status = await page.$eval('#status', (e) => e.textContent);
  console.log(`the page's tracer: ${used}`);
  check(used === tracer && status.includes('tracer: ' + tracer), `the page reports its SIMD target (${status})`);
  check(log.some((t) => t.startsWith('mss: demomain(HWND) called (l.')), 'the start is logged in the console');

  const box = await canvasbox(page);
  await page.mouse.move(box.x + box.w / 2, box.y + box.h / 2);
  const middle = await settled(page);
  await page.mouse.move(box.x + box.w * 0.1, box.y + box.h * 0.8);
  const aside = await settled(page);
  check(middle !== null && aside !== null && middle !== aside, 'a mouse move turns the camera (and it comes to rest)');
  const cursor = await page.evaluate(() => document.body.style.cursor);
  check(cursor === 'none', 'the cursor is hidden while the demo runs');

  // F held: the top-left box holds the frame-rate text, black on white.
  await page.keyboard.down('f');
  await sleep(1300);
  const rgba = await canvasbytes(page);
  await page.keyboard.up('f');
  let white = 0, black = 0, other = 0;
  for (let y = 0; y < 8; ++y) {
    for (let x = 0; x < 40; ++x) {
      const i = (y * 320 + x) * 4, v = rgba[i] | (rgba[i + 1] << 8) | (rgba[i + 2] << 16);
      if (v === 0xffffff) ++white; else if (v === 0) ++black; else ++other;
    }
  }
  check(white > 0 && black > 0 && other === 0, `F held shows the frame-rate text (${white} white, ${black} black, ${other} other)`);

  // A: a stone; the picture at rest before moves after.
  const rest = await settled(page);
  await page.keyboard.down('a');
  await sleep(100);
  await page.keyboard.up('a');
  await sleep(200);
  check(rest !== null && (await canvashash(page)) !== rest, 'A drops a stone');

  // Six rings, then the frame rate over two seconds.
  for (let i = 0; i < 6; ++i) {
    await page.mouse.move(box.x + box.w * (0.2 + 0.12 * i), box.y + box.h * 0.7);
    await page.keyboard.down('d');
    await sleep(60);
    await page.keyboard.up('d');
    await sleep(60);
  }
  const before = await page.evaluate(() => Module.framesshown);
  await sleep(2000);
  const after = await page.evaluate(() => Module.framesshown);
  console.log(`frame rate with six rings: ${((after - before) / 2).toFixed(1)} frames/s`);

  // A picture dropped on the page goes on the wall; one the checks refuse
  // leaves it as it was, and the console says why.
  const drop = (name, b64) => page.evaluate((n, b) => {
    const t = new DataTransfer();
    t.items.add(new File([Uint8Array.from(atob(b), (c) => c.charCodeAt(0))], n));
    document.getElementById('stage').dispatchEvent(new DragEvent('drop', { dataTransfer: t, bubbles: true, cancelable: true }));
  }, name, b64);
  await drop('grid.bmp', readFileSync(join(goldendir, 'background.bmp')).toString('base64'));
  await sleep(300);
  console.log(log.filter((t) => t.includes('background')));
  check(log.some((t) => /^mss: background now \/dropped\/grid\.bmp \(l\.\d+, \S*webmain\.cpp\)$/.test(t)),
    'a dropped picture goes on the wall and the log says so');
  await drop('notes.bmp', Buffer.from('not a picture at all').toString('base64'));
  await sleep(300);
  check(log.some((t) => t.startsWith('err: hbm is NULL')) &&
        log.some((t) => t.includes('/dropped/notes.bmp') && t.includes('not a picture in a format')),
  'a dropped file that is no picture is refused, and the log says why');
  check(!log.some((t) => t.startsWith('pageerror')), 'no error in the page');

  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.pellumstate === 'ended', { timeout: 5000 }).catch(() => {});
  check(await page.evaluate(() => window.pellumstate === 'ended' && document.body.style.cursor === ''),
    'Escape ends the demo and gives the cursor back');
  await page.close();
}

async function touch(browser) {
  const { page } = await opened(browser, '', { touch: true });
  await page.waitForFunction(() => window.pellumstate === 'running');
  const box = await canvasbox(page);
  const x = box.x + box.w / 2, y = box.y + box.h / 2;
  // The finger aims first (a long touch is no tap), then taps the same place.
  await page.touchscreen.touchStart(x, y);
  await sleep(500);
  await page.touchscreen.touchEnd();
  const rest = await settled(page);
  await page.touchscreen.tap(x, y);
  await sleep(300);
  check(rest !== null && (await canvashash(page)) !== rest, 'a touch tap drops a stone');
  await page.close();
}

const server = await serve(pagedir);
const base = `http://127.0.0.1:${server.address().port}`;
const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${join(scratch, 'profile')}`],
});
try {
  const names = readdirSync(goldendir).filter((f) => f.endsWith('.txt')).map((f) => f.slice(0, -4)).sort();
  for (const name of names) {
    await golden(browser, name, false);
    await golden(browser, name, true);
  }
  await live(browser);
  await touch(browser);
} finally {
  await browser.close();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
}
if (failures.length > 0) {
  console.log(`${failures.length} check(s) failed`);
  process.exit(1);
}
console.log('every check passed');
