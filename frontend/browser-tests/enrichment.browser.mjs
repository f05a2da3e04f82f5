// Whole-library enrichment in the window: the shared progress strip follows a
// run across views, refreshes the figures without disturbing the user, cancels,
// and a run cut off last time is offered again. Desktop mode through a fake bridge.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { writeFileSync } from 'node:fs';
import { assert, assertEqual, fillSearch, openPage, OUT, SITE, test } from './harness.mjs';
import { bigBootstrap, fmt, measureScroll, timeTyping, traced } from './perf.browser.mjs';

const dataset = JSON.parse(readFileSync(join(SITE, 'demo-bootstrap.json'), 'utf8'));
const PATIENCE_MS = 30000;
const UNPRICED = 6;

/** A desktop library whose first games still lack a store price. */
function desktopPayload(overrides = {}) {
  const data = JSON.parse(JSON.stringify(dataset));
  data.demoMode = false;
  data.settings.hasApiKey = true;
  data.settings.autoEnrich = false;
  data.games = data.games.map((g, i) => (i < UNPRICED ? { ...g, currentPrice: null } : g));
  data.enrichment = { running: false, interrupted: false, remaining: 1480 };
  return { ...data, ...overrides };
}

/**
 * Installs a fake native bridge: get_bootstrap answers the first payload, then
 * the second one (the library as the run has filled it); enrich_library waits
 * until cancel_enrichment comes and then answers as a cancelled run.
 */
async function installBridge(context, first, later) {
  await context.addInitScript(
    ({ first, later }) => {
      window.__sent = [];
      let reads = 0;
      let finishRun = null;
      const reply = (value) => Promise.resolve(JSON.stringify(value));
      window.webkit = {
        messageHandlers: {
          kelvora: {
            postMessage: (m) => {
              window.__sent.push({ cmd: m.cmd, args: m.args });
              if (m.cmd === 'get_bootstrap') return reply(reads++ === 0 ? first : later);
              if (m.cmd === 'enrich_library') return new Promise((resolve) => (finishRun = resolve));
              if (m.cmd === 'cancel_enrichment') {
                const done = window.__lastDone ?? 0;
                setTimeout(() =>
                  finishRun?.(
                    JSON.stringify({
                      updated: done,
                      failed: 0,
                      games: later.games,
                      titles: later.titles,
                      coverage: later.titles.coverage,
                      errors: [],
                      cancelled: true,
                      remaining: 1480 - done,
                    }),
                  ),
                );
                return reply({ cancelled: true });
              }
              return Promise.reject(new Error(JSON.stringify({ code: 'X', message: '测试桥拒绝了 ' + m.cmd })));
            },
          },
          kelvoraWindow: { postMessage: () => Promise.resolve('null') },
        },
      };
      window.__progress = (done, total, etaSeconds, name) => {
        window.__lastDone = done;
        window.__kelvoraEvent('enrich-progress', JSON.stringify({ done, total, appId: 1000 + done, name, ok: true, etaSeconds }));
      };
    },
    { first, later },
  );
}

const sentCommands = (page) => page.evaluate(() => window.__sent.map((m) => m.cmd));

test('whole-library enrichment: the strip follows the run across views, figures refresh, cancel ends it', async ({ browser, site }) => {
  const { page, context, errors } = await openPage(browser, site, { waitReady: false });
  try {
    const first = desktopPayload();
    const later = desktopPayload({ games: dataset.games, enrichment: { running: true, interrupted: false, remaining: 1357 } });
    await installBridge(context, first, later);
    await page.reload();
    await page.waitForSelector('.k-app');

    await page.getByTestId('nav.value').click();
    const view = page.getByTestId('view.value');
    await view.waitFor();
    assert((await view.innerText()).includes(`${UNPRICED} 款待补全`), 'store gap shown before the run');
    const search = view.locator('.k-toolbar input[type="search"]');
    await fillSearch(search, 'the');
    const hint = await page.getByTestId('toolbar.hint').innerText();

    await view.getByRole('button', { name: '补全全部' }).click();
    const line = page.getByTestId('enrichment.line');
    await line.filter({ hasText: '正在准备补全全部游戏的商店信息…' }).waitFor({ timeout: PATIENCE_MS });
    assertEqual((await page.evaluate(() => window.__sent)).at(-1), { cmd: 'enrich_library', args: { force: false } }, 'command sent');
    assert(await view.getByRole('button', { name: '补全全部' }).isDisabled(), 'button disabled while the run goes');

    await page.evaluate(() => window.__progress(29, 1480, 1140, 'Hades'));
    await line.filter({ hasText: '正在补全 29 / 1,480 · 约 19 分钟 · Hades' }).waitFor({ timeout: PATIENCE_MS });
    assertEqual((await sentCommands(page)).filter((c) => c === 'get_bootstrap').length, 1, 'no re-read before 30 games');

    await page.evaluate(() => window.__progress(123, 1480, 1080, '空洞骑士'));
    await line.filter({ hasText: '正在补全 123 / 1,480 · 约 18 分钟 · 空洞骑士' }).waitFor({ timeout: PATIENCE_MS });
    assertEqual(await page.getByRole('progressbar', { name: '商店信息补全进度' }).getAttribute('aria-valuenow'), '8.3', 'bar');
    // The re-read replaced the games: the gap is gone, while the typed search and its list stay.
    await page.waitForFunction(() => !document.querySelector('[data-testid="view.value"]').innerText.includes('款待补全'), null, {
      timeout: PATIENCE_MS,
      polling: 50,
    });
    assertEqual((await sentCommands(page)).filter((c) => c === 'get_bootstrap').length, 2, 'one re-read after 30 games');
    assertEqual(await search.inputValue(), 'the', 'search text kept');
    assertEqual(await page.getByTestId('toolbar.hint').innerText(), hint, 'same list shown');

    // Other views share the one strip; the run goes on.
    await page.getByTestId('nav.titles').click();
    await page.getByTestId('view.titles').waitFor();
    assertEqual(await page.getByTestId('enrichment.bar').count(), 1, 'one strip');
    await page.evaluate(() => window.__progress(124, 1480, 1075, 'Celeste'));
    await line.filter({ hasText: '正在补全 124 / 1,480 · 约 18 分钟 · Celeste' }).waitFor({ timeout: PATIENCE_MS });
    await page.getByTestId('nav.dust').click();
    await page.getByTestId('view.dust').waitFor();
    assertEqual(await line.innerText(), '正在补全 124 / 1,480 · 约 18 分钟 · Celeste', 'strip kept on another view');
    await page.screenshot({ path: 'test-results/enrichment-strip.png' });

    await page.getByTestId('enrichment.bar').getByRole('button', { name: '取消' }).click();
    await page.getByTestId('toast').filter({ hasText: '商店信息补全已取消：更新 124 款，还剩 1,356 款。' }).first().waitFor({ timeout: PATIENCE_MS });
    assertEqual(await page.getByTestId('enrichment.bar').count(), 0, 'strip gone');
    assertEqual(
      (await page.evaluate(() => window.__sent)).find((m) => m.cmd === 'cancel_enrichment'),
      { cmd: 'cancel_enrichment', args: {} },
      'cancel sent',
    );
    assertEqual(errors, [], 'page errors');
  } finally {
    await context.close();
  }
});

test('a run cut off last time is offered again when automatic enrichment is off', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site, { waitReady: false });
  try {
    const first = desktopPayload({ enrichment: { running: false, interrupted: true, remaining: 40 } });
    await installBridge(context, first, first);
    await page.reload();
    await page.waitForSelector('.k-app');
    const offer = page.getByTestId('enrichment.offer');
    await offer.waitFor({ timeout: PATIENCE_MS });
    assertEqual(await offer.locator('.k-enrich-bar__line').innerText(), '上次的商店信息补全没有完成，还剩 40 款。', 'offer text');
    assert(!(await sentCommands(page)).includes('enrich_library'), 'nothing started by itself');
    await offer.getByRole('button', { name: '继续补全' }).click();
    await page.getByTestId('enrichment.bar').waitFor({ timeout: PATIENCE_MS });
    assertEqual(await page.getByTestId('enrichment.offer').count(), 0, 'offer gone');
    assert((await sentCommands(page)).includes('enrich_library'), 'run started');
  } finally {
    await context.close();
  }
});

test('preview: 补全全部 in the settings explains instead of fetching', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    await page.getByRole('button', { name: '设置' }).first().click();
    await page.getByRole('button', { name: '补全全部' }).click();
    await page.getByTestId('toast').filter({ hasText: '浏览器预览无法请求 Steam 商店接口。' }).first().waitFor({ timeout: PATIENCE_MS });
    assertEqual(await page.getByTestId('enrichment.bar').count(), 0, 'no strip in preview');
  } finally {
    await context.close();
  }
});

// Measured, not gated on wall time, like the other 10,000-game figures: `npm run bench:views` runs it.
const perfTest = process.env.KELVORA_VIEWS_PERF === '1' ? test : () => {};

perfTest('performance with 10,000 games while a whole-library run refreshes the figures', async ({ browser, site }) => {
  const big = bigBootstrap();
  const payload = {
    ...big,
    demoMode: false,
    settings: { ...big.settings, hasApiKey: true, autoEnrich: false },
    games: big.games.map((g, i) => (i % 3 === 0 ? { ...g, currentPrice: null } : g)),
    enrichment: { running: false, interrupted: false, remaining: 3334 },
  };
  const { page, context, errors } = await openPage(browser, site, { waitReady: false, fixedClock: false });
  const report = [];
  try {
    // Every re-read answers the whole 10,000-game payload as text, parsed in the page as the real bridge does.
    await context.addInitScript((text) => {
      window.__sent = [];
      window.__reads = 0;
      window.webkit = {
        messageHandlers: {
          kelvora: {
            postMessage: (m) => {
              window.__sent.push(m.cmd);
              if (m.cmd === 'get_bootstrap') {
                window.__reads += 1;
                return Promise.resolve(text);
              }
              if (m.cmd === 'enrich_library') return new Promise(() => {});
              return Promise.reject(new Error(JSON.stringify({ code: 'X', message: m.cmd })));
            },
          },
          kelvoraWindow: { postMessage: () => Promise.resolve('null') },
        },
      };
      let done = 0;
      window.__step = (n) => {
        for (let i = 0; i < n; i += 1) {
          done += 1;
          window.__kelvoraEvent(
            'enrich-progress',
            JSON.stringify({ done, total: 3334, appId: done, name: `G${done}`, ok: true, etaSeconds: (3334 - done) * 2 }),
          );
        }
      };
    }, JSON.stringify(payload));
    await page.reload();
    await page.waitForSelector('.k-app', { timeout: 60000 });
    await page.getByTestId('nav.value').click();
    await page.getByTestId('view.value').waitFor();
    await page.getByTestId('view.value').getByRole('button', { name: '补全全部' }).click();
    await page.getByTestId('enrichment.bar').waitFor();

    // One refresh: 30 games finish, the page re-reads and redraws the value view.
    const refresh = async (label) => {
      const before = await page.evaluate(() => window.__reads);
      const { tasks } = await traced(page, browser, label, async () => {
        await page.evaluate(() => window.__step(30));
        await page.waitForFunction((n) => window.__reads > n, before, { polling: 20 });
        await page.waitForTimeout(400);
      });
      return { longest: Math.max(0, ...tasks.map((t) => t.cpu)), total: tasks.reduce((sum, t) => sum + t.cpu, 0) };
    };
    await refresh('enrich-refresh-warm');
    const refreshes = [];
    for (let i = 0; i < 3; i += 1) refreshes.push(await refresh(`enrich-refresh-${i}`));
    report.push(
      `refresh of the value view after 30 games (10,000-game re-read): longest main-thread task ${refreshes.map((r) => fmt(r.longest)).join(', ')} ms CPU; all work ${refreshes.map((r) => fmt(r.total)).join(', ')} ms CPU`,
    );

    // Typing and scrolling while progress events stream in (one game per 40 ms, a re-read every 30).
    await page.evaluate(() => {
      window.__stream = setInterval(() => window.__step(1), 40);
    });
    const selector = '[data-testid="view.value"] .k-toolbar input[type="search"]';
    const typing = await timeTyping(page, browser, 'enrich-value', selector, 'portal 2');
    report.push(
      `typing in the value search during the run: script per keystroke ${typing.script.map(fmt).join(', ')} ms wall; task CPU ${typing.cpu.map(fmt).join(', ')} ms`,
    );
    await fillSearch(page.locator(selector), '');
    const scroll = await measureScroll(page, browser, 'enrich-value');
    await page.evaluate(() => clearInterval(window.__stream));
    const reads = await page.evaluate(() => window.__reads);
    report.push(
      `value table scroll during the run: ${fmt(scroll.fps)} fps over ${scroll.frames} frames, p95 frame ${fmt(scroll.p95)} ms; longest task ${fmt(scroll.maxTaskCpu)} ms CPU, ${scroll.tasksOverFrame} tasks over 16.7 ms CPU`,
      `re-reads during the whole measurement: ${reads}`,
    );
    writeFileSync(join(OUT, 'perf-enrichment-report.txt'), `${report.join('\n')}\n`);
    for (const line of report) console.log(`      ${line}`);
    assertEqual(errors, [], 'page errors');
  } finally {
    await context.close();
  }
});
