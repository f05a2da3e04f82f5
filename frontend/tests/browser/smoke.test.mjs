// Browser smoke tests of the built page: preview mode on the bundled dataset,
// the desktop bridge path with a fake native handler, theme tokens and the
// content policy. Drives Debian's Chromium through playwright-core.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serveDist } from './server.mjs';

const DIST = fileURLToPath(new URL('../../dist', import.meta.url));
const CHROMIUM = process.env.KELVORA_CHROMIUM ?? '/usr/bin/chromium';
const FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

let browser;
let server;
let dataset;

before(async () => {
  assert.ok(existsSync(`${DIST}/index.html`), 'build the page first (npm run build)');
  dataset = JSON.parse(await readFile(`${DIST}/demo-bootstrap.json`, 'utf8'));
  server = await serveDist(DIST);
  browser = await chromium.launch({ executablePath: CHROMIUM, args: FLAGS, headless: true });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

/** A fresh page that never leaves loopback and records errors and policy violations. */
async function openPage({ colorScheme = 'dark', reducedMotion = 'no-preference', init } = {}) {
  const context = await browser.newContext({ colorScheme, reducedMotion });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`pageerror: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error' && !/Failed to load resource/.test(message.text())) {
      problems.push(`console: ${message.text()}`);
    }
  });
  await page.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (event) => {
      window.__violations.push(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  if (init) await page.addInitScript(init.script, init.arg);
  return { page, context, problems };
}

async function rootAttributes(page) {
  return page.evaluate(() => ({
    theme: document.documentElement.dataset.theme,
    accent: document.documentElement.dataset.accent,
    background: getComputedStyle(document.body).backgroundColor,
  }));
}

async function assertClean(page, problems) {
  const violations = await page.evaluate(() => window.__violations);
  assert.deepEqual(violations, [], 'content policy violations');
  assert.deepEqual(problems, [], 'page errors');
}

describe('browser preview mode', () => {
  it('loads the bundled dataset and follows the system colour scheme live', async () => {
    const { page, context, problems } = await openPage({ colorScheme: 'light' });
    const datasetResponse = page.waitForResponse((r) => r.url().endsWith('/demo-bootstrap.json'));
    await page.goto(server.url);
    assert.equal((await datasetResponse).status(), 200);
    // The dataset's theme is "system": light here, although the page starts dark.
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    assert.deepEqual(await rootAttributes(page), { theme: 'light', accent: 'violet', background: 'rgb(247, 247, 247)' });
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    assert.equal((await rootAttributes(page)).background, 'rgb(8, 8, 8)');
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), 'dark');
    await assertClean(page, problems);
    await context.close();
  });

  it('applies stored preview preferences, falling back on unknown values', async () => {
    const { page, context, problems } = await openPage({
      colorScheme: 'dark',
      init: {
        script: () =>
          localStorage.setItem('kelvora-preview-prefs', JSON.stringify({ theme: 'light', accent: 'ink', valueThreshold: 7 })),
      },
    });
    await page.goto(server.url);
    await page.waitForFunction(() => document.documentElement.dataset.accent === 'ink');
    const root = await rootAttributes(page);
    assert.equal(root.theme, 'light');
    // the light ink accent token reaches the style sheet
    const accent = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accent').trim());
    assert.equal(accent, '#3f566b');
    await assertClean(page, problems);
    await context.close();
  });

  it('reports a missing dataset with the fixed message', async () => {
    const { page, context } = await openPage();
    await page.route('**/demo-bootstrap.json', (route) => route.fulfill({ status: 404, body: 'gone' }));
    await page.goto(server.url);
    await page.getByText('没有找到演示数据，请通过桌面端启动或重新构建前端。').waitFor();
    await context.close();
  });
});

describe('desktop mode through the native bridge', () => {
  it('calls get_bootstrap through the message handler and never fetches the preview dataset', async () => {
    const payload = {
      ...dataset,
      demoMode: false,
      settings: { ...dataset.settings, theme: 'dark', accent: 'forest' },
      rankingFilter: { excludedAppIds: [730, 730] },
    };
    const { page, context, problems } = await openPage({
      colorScheme: 'light',
      init: {
        script: (reply) => {
          window.__sent = [];
          const handler = {
            postMessage: (message) => {
              window.__sent.push(message);
              if (message.cmd === 'get_bootstrap') return Promise.resolve(reply);
              return Promise.reject(new Error(JSON.stringify({ code: 'NOT_FOUND', message: '未找到该游戏。' })));
            },
          };
          window.__windowOps = [];
          const windowHandler = {
            postMessage: (message) => {
              window.__windowOps.push(message.op);
              return Promise.resolve('null');
            },
          };
          window.webkit = { messageHandlers: { kelvora: handler, kelvoraWindow: windowHandler } };
        },
        arg: JSON.stringify(payload),
      },
    });
    const previewRequests = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/demo-bootstrap.json')) previewRequests.push(r.url());
    });
    await page.goto(server.url);
    await page.waitForFunction(() => document.documentElement.dataset.accent === 'forest');
    assert.deepEqual(await rootAttributes(page), { theme: 'dark', accent: 'forest', background: 'rgb(8, 8, 8)' });
    const sent = await page.evaluate(() => window.__sent);
    assert.deepEqual(sent[0], { cmd: 'get_bootstrap', args: null });
    assert.equal(await page.evaluate(() => typeof window.__kelvoraEvent), 'function');
    // events with escaped payloads reach the page without throwing
    await page.evaluate(() => window.__kelvoraEvent('enrich-progress', '{"done":1,"total":2,"appId":1,"name":"\\u003c/script\\u003e","ok":true}'));
    assert.deepEqual(previewRequests, []);

    // the title bar contract: press moves, double click maximises, controls inside keep their clicks
    await page.evaluate(() => {
      const bar = document.createElement('div');
      bar.dataset.dragRegion = '';
      bar.id = 'probe-bar';
      bar.textContent = 'Kelvora';
      const button = document.createElement('button');
      button.id = 'probe-button';
      button.textContent = 'x';
      bar.appendChild(button);
      document.body.prepend(bar);
    });
    await page.click('#probe-bar', { position: { x: 2, y: 2 } });
    await page.dblclick('#probe-bar', { position: { x: 2, y: 2 } });
    await page.click('#probe-button');
    await page.click('#probe-bar', { button: 'right', position: { x: 2, y: 2 } });
    assert.deepEqual(await page.evaluate(() => window.__windowOps), ['startDrag', 'startDrag', 'toggleMaximize']);
    await assertClean(page, problems);
    await context.close();
  });
});

describe('motion', () => {
  it('cuts transitions and animations when the system asks for reduced motion', async () => {
    const { page, context } = await openPage({ reducedMotion: 'reduce' });
    await page.goto(server.url);
    const durations = await page.evaluate(() => {
      const probe = document.createElement('div');
      probe.style.transition = 'opacity 1s ease';
      probe.style.animation = 'none 2s linear';
      document.body.appendChild(probe);
      const style = getComputedStyle(probe);
      return [parseFloat(style.transitionDuration), parseFloat(style.animationDuration)];
    });
    assert.ok(durations.every((d) => d < 0.001), `durations ${durations}`);
    await context.close();
  });
});
