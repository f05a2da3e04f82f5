// A small test harness: serves the built page, drives Debian's Chromium through
// playwright-core, runs named cases in order and reports each outcome.
import { createServer } from 'node:http';
import { randomBytes } from 'node:crypto';
import { existsSync } from 'node:fs';
import { readFile, mkdir } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { chromium } from 'playwright-core';
import { DEMO_CLOCK } from '../data/testing/demo-figures.js';

export const FIXED_NOW_S = DEMO_CLOCK;
export const ROOT = resolve(import.meta.dirname, '..');
export const SITE = resolve(ROOT, process.env.KELVORA_SITE ?? 'test-results/site');
export const OUT = resolve(ROOT, 'test-results');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
};

const IMAGE_HOSTS = [
  'https://cdn.akamai.steamstatic.com',
  'https://cdn.cloudflare.steamstatic.com',
  'https://cdn.fastly.steamstatic.com',
  'https://store.steampowered.com',
  'https://avatars.steamstatic.com',
  'https://avatars.akamai.steamstatic.com',
  'https://avatars.cloudflare.steamstatic.com',
  'https://avatars.fastly.steamstatic.com',
  'https://steamcdn-a.akamaihd.net',
];

/** The content policy the desktop window sends with every response. */
function contentPolicy(nonce) {
  return [
    "default-src 'self'",
    `img-src 'self' ${IMAGE_HOSTS.join(' ')} data: blob:`,
    `style-src 'self' 'unsafe-inline' 'nonce-${nonce}'`,
    "font-src 'self' data:",
    "connect-src 'self'",
    "script-src 'self'",
    "object-src 'none'",
    "base-uri 'self'",
    "frame-ancestors 'none'",
  ].join('; ');
}

/**
 * Serves the built page on loopback the way the desktop window does: every
 * response carries the content policy, and index.html gets a fresh nonce.
 */
export async function serveSite() {
  const server = createServer(async (req, res) => {
    const nonce = randomBytes(16).toString('base64');
    const url = new URL(req.url ?? '/', 'http://localhost');
    let path = decodeURIComponent(url.pathname);
    if (path === '/') path = '/index.html';
    const file = normalize(join(SITE, path));
    if (!file.startsWith(SITE + sep)) {
      res.writeHead(403).end();
      return;
    }
    let body;
    try {
      body = await readFile(file);
    } catch {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
      return;
    }
    if (extname(file) === '.html') body = Buffer.from(body.toString('utf8').replaceAll('__CSP_NONCE__', nonce));
    res.writeHead(200, {
      'content-type': TYPES[extname(file)] ?? 'application/octet-stream',
      'content-security-policy': contentPolicy(nonce),
      'cache-control': 'no-store',
    });
    res.end(body);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((ok) => server.close(ok)) };
}

export async function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

/**
 * A fresh page on the built site with the clock fixed at the preview dataset's
 * moment. Steam's image hosts are answered with 404 so covers fall back at once
 * and nothing leaves the machine.
 */
export async function openPage(browser, site, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport ?? { width: 1280, height: 800 },
    deviceScaleFactor: options.deviceScaleFactor ?? 1,
    colorScheme: options.colorScheme ?? 'dark',
    reducedMotion: options.reducedMotion ?? 'reduce',
    timezoneId: options.timezoneId ?? 'Asia/Shanghai',
    locale: 'zh-CN',
    acceptDownloads: true,
  });
  await context.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => route.fulfill({ status: 404, body: '' }));
  if (options.dataset) {
    const body = JSON.stringify(options.dataset);
    await context.route('**/demo-bootstrap.json', (route) => route.fulfill({ status: 200, contentType: 'application/json', body }));
  }
  if (options.prefs) {
    await context.addInitScript((prefs) => {
      localStorage.setItem('kelvora-preview-prefs', JSON.stringify(prefs));
    }, options.prefs);
  }
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (msg) => {
    if (msg.type() === 'error' && !/Failed to load resource/.test(msg.text())) errors.push(msg.text());
  });
  // The fixed clock also replaces timers and animation frames with fakes, so
  // timing measurements run on the real clock.
  if (options.fixedClock !== false) await page.clock.setFixedTime(new Date(FIXED_NOW_S * 1000));
  await page.goto(site.url);
  if (options.waitReady !== false) {
    await page.waitForSelector('.k-app', { timeout: 60000 });
    // Pinyin matching starts once its converter has loaded, just after the first screen.
    if (options.searchReady) await page.waitForSelector('html[data-pinyin="ready"]', { state: 'attached', timeout: 60000 });
  }
  return { page, context, errors };
}

/** The game card showing the game named `name` (its shown name, whole). */
export function gameCard(page, name) {
  return page.getByTestId('game-card').filter({ has: page.locator('.k-card__name').getByText(name, { exact: true }) });
}

/**
 * Types into a search box and waits until the page shows that text's results: they are
 * drawn a render after the box (the box or its count carries aria-busy until then).
 */
export async function fillSearch(box, text) {
  await box.fill(text);
  await box.page().waitForFunction(() => !document.querySelector('[aria-busy="true"]'), null, { timeout: 30000, polling: 'raf' });
}

/** Adds a style sheet under the page's own style nonce (its content policy drops any other). */
export async function addStyle(page, css) {
  const added = await page.evaluate((text) => {
    const style = document.createElement('style');
    style.nonce = document.querySelector('style[nonce]')?.nonce ?? '';
    style.textContent = text;
    document.head.append(style);
    return style.sheet !== null;
  }, css);
  assert(added, 'the page refused the test style');
}

/** A screenshot of the window (or of one element), decoded by the page itself into RGBA bytes (base64). */
export async function pixels(page, target = page) {
  const png = (await target.screenshot({ type: 'png' })).toString('base64');
  return page.evaluate(async (data) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(image, 0, 0);
    const bytes = ctx.getImageData(0, 0, image.width, image.height).data;
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { width: image.width, height: image.height, data: btoa(text) };
  }, png);
}

/**
 * How far two pictures of the same size differ, over 3 × 3 px squares (one grain dot
 * each, so that where a dot falls within its square does not count): the largest
 * difference of a square's mean in any colour channel, and the mean of those.
 */
export function difference(a, b) {
  const pa = Buffer.from(a.data, 'base64');
  const pb = Buffer.from(b.data, 'base64');
  let worst = 0;
  let total = 0;
  let squares = 0;
  for (let y = 0; y + 3 <= a.height; y += 3) {
    for (let x = 0; x + 3 <= a.width; x += 3) {
      for (let c = 0; c < 3; c++) {
        let sa = 0;
        let sb = 0;
        for (let dy = 0; dy < 3; dy++) {
          for (let dx = 0; dx < 3; dx++) {
            const i = ((y + dy) * a.width + x + dx) * 4 + c;
            sa += pa[i];
            sb += pb[i];
          }
        }
        const d = Math.abs(sa - sb) / 9;
        worst = Math.max(worst, d);
        total += d;
        squares += 1;
      }
    }
  }
  return { worst, mean: total / squares };
}

export function assert(condition, message) {
  if (!condition) throw new Error(message);
}

export function assertEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

const cases = [];

/** A case that must pass. */
export function test(name, fn) {
  cases.push({ name, fn, expectFail: null });
}

/**
 * A case that is known to fail for a reason outside this code (stated), e.g.
 * until a data file is regenerated. It is still run: a failure is reported as
 * expected, a pass is reported loudly so the mark can be removed.
 */
export function expectFail(reason, name, fn) {
  cases.push({ name, fn, expectFail: reason });
}

export async function runAll(filter) {
  if (!existsSync(join(SITE, 'index.html'))) throw new Error(`no built page in ${SITE}: build it first (npm run test:views does)`);
  await mkdir(OUT, { recursive: true });
  const site = await serveSite();
  const browser = await launch();
  let failed = 0;
  let passed = 0;
  let xfail = 0;
  let xpass = 0;
  try {
    for (const c of cases) {
      if (filter && !c.name.includes(filter)) continue;
      const started = Date.now();
      try {
        await c.fn({ browser, site });
        if (c.expectFail) {
          xpass += 1;
          console.log(`XPASS ${c.name} (${Date.now() - started} ms) — marked expected-to-fail (${c.expectFail}) but passed`);
        } else {
          passed += 1;
          console.log(`ok    ${c.name} (${Date.now() - started} ms)`);
        }
      } catch (error) {
        if (c.expectFail) {
          xfail += 1;
          console.log(`xfail ${c.name} — ${c.expectFail}\n      ${String(error.message ?? error).split('\n')[0]}`);
        } else {
          failed += 1;
          console.log(`FAIL  ${c.name}\n      ${String(error.stack ?? error)}`);
        }
      }
    }
  } finally {
    await browser.close();
    await site.close();
  }
  console.log(`\n${passed} passed, ${failed} failed, ${xfail} expected failures, ${xpass} unexpected passes`);
  return failed === 0;
}
