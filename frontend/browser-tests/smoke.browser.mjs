// Smoke tests of the built page: preview mode on the bundled dataset, the desktop
// bridge path with a fake native handler, theme tokens and the content policy.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { packGames } from '../data/testing/packed-rows.js';
import { SITE, assert, assertEqual, test } from './harness.mjs';

const dataset = JSON.parse(readFileSync(join(SITE, 'demo-bootstrap.json'), 'utf8'));

/**
 * A fresh page, not yet navigated, that never leaves loopback and records errors
 * and policy violations. Unlike the harness's openPage it keeps the real clock,
 * the browser's own locale and normal motion, and leaves the first load to the test.
 */
async function blankPage(browser, { colorScheme = 'dark', reducedMotion = 'no-preference', init } = {}) {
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
  assertEqual(violations, [], 'content policy violations');
  assertEqual(problems, [], 'page errors');
}

test('preview: loads the bundled dataset and follows the system colour scheme live', async ({ browser, site }) => {
  const { page, context, problems } = await blankPage(browser, { colorScheme: 'light' });
  try {
    const datasetResponse = page.waitForResponse((r) => r.url().endsWith('/demo-bootstrap.json'));
    await page.goto(site.url);
    assertEqual((await datasetResponse).status(), 200, 'dataset status');
    // The dataset's theme is "system": light here, although the page starts dark.
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    assertEqual(await rootAttributes(page), { theme: 'light', accent: 'violet', background: 'rgb(247, 247, 247)' }, 'light root');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    assertEqual((await rootAttributes(page)).background, 'rgb(8, 8, 8)', 'dark background');
    assertEqual(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), 'dark', 'color-scheme');
    await assertClean(page, problems);
  } finally {
    await context.close();
  }
});

test('preview: applies stored preferences, falling back on unknown values', async ({ browser, site }) => {
  const { page, context, problems } = await blankPage(browser, {
    colorScheme: 'dark',
    init: {
      script: () => localStorage.setItem('kelvora-preview-prefs', JSON.stringify({ theme: 'light', accent: 'ink', valueThreshold: 7 })),
    },
  });
  try {
    await page.goto(site.url);
    await page.waitForFunction(() => document.documentElement.dataset.accent === 'ink');
    assertEqual((await rootAttributes(page)).theme, 'light', 'stored theme');
    // the light ink accent token reaches the style sheet
    const accent = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accent').trim());
    assertEqual(accent, '#3f566b', 'accent token');
    await assertClean(page, problems);
  } finally {
    await context.close();
  }
});

test('preview: a missing dataset shows the fixed message', async ({ browser, site }) => {
  const { page, context } = await blankPage(browser);
  try {
    await page.route('**/demo-bootstrap.json', (route) => route.fulfill({ status: 404, body: 'gone' }));
    await page.goto(site.url);
    await page.getByText('没有找到演示数据，请通过桌面端启动或重新构建前端。').waitFor();
  } finally {
    await context.close();
  }
});

test('desktop: get_bootstrap goes through the message handler and the preview dataset is never fetched', async ({ browser, site }) => {
  const payload = {
    ...dataset,
    demoMode: false,
    settings: { ...dataset.settings, theme: 'dark', accent: 'forest' },
    rankingFilter: { excludedAppIds: [730, 730] },
  };
  const { page, context, problems } = await blankPage(browser, {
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
  try {
    const previewRequests = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/demo-bootstrap.json')) previewRequests.push(r.url());
    });
    await page.goto(site.url);
    await page.waitForFunction(() => document.documentElement.dataset.accent === 'forest');
    assertEqual(await rootAttributes(page), { theme: 'dark', accent: 'forest', background: 'rgb(8, 8, 8)' }, 'root from the bootstrap');
    const sent = await page.evaluate(() => window.__sent);
    assertEqual(sent[0], { cmd: 'get_bootstrap', args: { history: false, descriptions: false, rows: true } }, 'first message');
    assertEqual(await page.evaluate(() => typeof window.__kelvoraEvent), 'function', 'event entry point');
    // events with escaped payloads reach the page without throwing
    await page.evaluate(() => window.__kelvoraEvent('enrich-progress', '{"done":1,"total":2,"appId":1,"name":"\\u003c/script\\u003e","ok":true}'));
    assertEqual(previewRequests, [], 'preview dataset requests');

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
    assertEqual(await page.evaluate(() => window.__windowOps), ['startDrag', 'startDrag', 'toggleMaximize'], 'window operations');
    await assertClean(page, problems);
  } finally {
    await context.close();
  }
});

/** The back end's answer to the lean question: no histories or descriptions, the games packed. */
function leanAnswer(full) {
  return {
    ...full,
    games: packGames(full.games.map((g) => ({ ...g, history: [], shortDescription: '' }))),
    historyOmitted: true,
    descriptionsOmitted: true,
  };
}

/**
 * The recent view's sparklines (a digest of their painted pixels), and the description in
 * the details of its latest game, in a desktop page whose bridge answers with `payload`.
 * With `omit` set it answers a lean question as the back end does: no histories, no
 * descriptions, the games packed as rows.
 */
async function recentSparklines(browser, site, payload, omit) {
  const { page, context, problems } = await blankPage(browser, {
    reducedMotion: 'reduce',
    init: {
      script: ({ reply, leanReply, omit }) => {
        const full = JSON.parse(reply);
        window.__sent = [];
        const handler = {
          postMessage: (message) => {
            window.__sent.push(message);
            if (message.cmd === 'get_bootstrap') {
              const args = message.args ?? {};
              if (!omit || args.history !== false) return Promise.resolve(reply);
              if (args.descriptions !== false || args.rows !== true) return Promise.reject(new Error('not the lean question'));
              return Promise.resolve(leanReply);
            }
            if (message.cmd === 'get_descriptions') {
              const wanted = new Set(message.args.appIds);
              const found = Object.fromEntries(full.games.filter((g) => wanted.has(g.appId)).map((g) => [String(g.appId), g.shortDescription]));
              return new Promise((resolve) => setTimeout(() => resolve(JSON.stringify(found)), 50));
            }
            if (message.cmd === 'get_history') {
              const wanted = new Set(message.args.appIds);
              const found = Object.fromEntries(full.games.filter((g) => wanted.has(g.appId)).map((g) => [String(g.appId), g.history]));
              return new Promise((resolve) => setTimeout(() => resolve(JSON.stringify(found)), 50));
            }
            return Promise.reject(new Error(JSON.stringify({ code: 'NOT_FOUND', message: '未找到该游戏。' })));
          },
        };
        window.webkit = { messageHandlers: { kelvora: handler } };
      },
      arg: { reply: JSON.stringify(payload), leanReply: JSON.stringify(leanAnswer(payload)), omit },
    },
  });
  try {
    await page.goto(site.url);
    await page.click('[data-testid="nav.recent"]');
    await page.waitForSelector('[data-testid="view.recent"] .k-spark');
    // Give a fetch of the drawn cards' points time to land.
    await page.waitForTimeout(400);
    // What each painted curve shows: the same pixels for the same points.
    const lines = (
      await page.evaluate(() => [...document.querySelectorAll('[data-testid="view.recent"] canvas.k-spark')].map((c) => c.toDataURL()))
    ).map((png) => createHash('sha256').update(png).digest('hex').slice(0, 16));
    const asked = (await page.evaluate(() => window.__sent)).filter((m) => m.cmd === 'get_history').flatMap((m) => m.args.appIds);
    await page.getByTestId('recent.continue').locator('button.k-btn--primary').click();
    const text = page.getByTestId('details').locator('.k-details__desc:not([aria-busy])');
    await text.waitFor();
    const description = await text.innerText();
    const describedGames = (await page.evaluate(() => window.__sent)).filter((m) => m.cmd === 'get_descriptions').map((m) => m.args.appIds);
    await assertClean(page, problems);
    return { lines, asked, description, describedGames };
  } finally {
    await context.close();
  }
}

test('desktop: a lean first bootstrap draws the same sparklines and details, fetching only what is shown', async ({ browser, site }) => {
  const payload = { ...dataset, demoMode: false };
  const full = await recentSparklines(browser, site, payload, false);
  assert(full.lines.length >= 2, `sparklines drawn: ${full.lines.length}`);
  assertEqual(full.asked, [], 'nothing fetched when the games carry their histories');
  const lean = await recentSparklines(browser, site, payload, true);
  assertEqual(lean.lines, full.lines, 'sparklines once the points arrived');
  assert(lean.asked.length > 0 && lean.asked.length <= lean.lines.length, `asked ${lean.asked.length} games for ${lean.lines.length} sparklines`);
  assertEqual(new Set(lean.asked).size, lean.asked.length, 'each game asked once');
  assert(full.description.length > 20, `description shown: ${full.description}`);
  assertEqual(full.describedGames, [], 'no description fetched when the games carry them');
  assertEqual(lean.description, full.description, 'description once fetched');
  assertEqual(lean.describedGames.length, 1, 'one fetch for the opened game');
});

test('motion: transitions and animations are cut when the system asks for reduced motion', async ({ browser, site }) => {
  const { page, context } = await blankPage(browser, { reducedMotion: 'reduce' });
  try {
    await page.goto(site.url);
    const durations = await page.evaluate(() => {
      const probe = document.createElement('div');
      probe.style.transition = 'opacity 1s ease';
      probe.style.animation = 'none 2s linear';
      document.body.appendChild(probe);
      const style = getComputedStyle(probe);
      return [parseFloat(style.transitionDuration), parseFloat(style.animationDuration)];
    });
    assert(
      durations.every((d) => d < 0.001),
      `durations ${durations}`,
    );
  } finally {
    await context.close();
  }
});

// A 1 × 1 PNG for the image hosts to answer with.
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

/**
 * Runs in the page. The first screen's four eager card covers: whether each shows its
 * image or has given it up, and whether its face is painted at its box's size. Without
 * `afterFrame`, whether all four have settled; with it, their states read after a whole
 * frame: a face is painted again after layout when its box changes size, and a read
 * during the frame's animation callbacks can come before that.
 */
function coverStates(afterFrame) {
  const read = () =>
    [...document.querySelectorAll('[data-testid="game-card"]')].slice(0, 4).map((card) => {
      const img = card.querySelector('.k-cover__img');
      const style = img && getComputedStyle(img);
      const face = card.querySelector('.k-cover__face');
      return {
        shown: Boolean(style && style.display !== 'none' && style.opacity === '1'),
        gone: !style || style.display === 'none',
        drawn: face.width === Math.round(face.offsetWidth * devicePixelRatio) && face.height === Math.round(face.offsetHeight * devicePixelRatio),
      };
    });
  if (afterFrame) return new Promise((done) => requestAnimationFrame(() => setTimeout(() => done(read()), 0)));
  const states = read();
  return states.length === 4 && states.every((c) => c.shown || c.gone);
}

/** The first screen's eager card covers once each image has either shown or given way. */
async function settledCovers(page) {
  await page.waitForFunction(coverStates, false);
  const states = await page.evaluate(coverStates, true);
  return states.map(({ shown, drawn }) => ({ shown, drawn }));
}

test('covers: a failed image leaves the drawn cover, a loaded one is shown over it', async ({ browser, site }) => {
  const { page, context, problems } = await blankPage(browser, { reducedMotion: 'reduce' });
  try {
    // Every image host refuses at first (blankPage aborts them).
    await page.goto(site.url);
    await page.getByTestId('view.backlog').waitFor();
    const failed = await settledCovers(page);
    assertEqual(failed, Array(4).fill({ shown: false, drawn: true }), 'backlog covers whose images failed');
    // Then the hosts answer; the recent view's games are others, so their images are new requests.
    await page.route(/^https:\/\/cdn\.cloudflare\.steamstatic\.com\//, (route) =>
      route.fulfill({ status: 200, contentType: 'image/png', body: PIXEL }),
    );
    await page.getByTestId('nav.recent').click();
    await page.getByTestId('view.recent').waitFor();
    const loaded = await settledCovers(page);
    assertEqual(loaded, Array(4).fill({ shown: true, drawn: true }), 'recent covers whose images loaded');
    await assertClean(page, problems);
  } finally {
    await context.close();
  }
});
