// Big-library performance: a generated 10,000-game bootstrap (built here, never
// shipped) in preview mode. Switching views, typing in a search box and
// scrolling the long tables are measured in the page and in Chromium's trace.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { assert, assertEqual, fillSearch, openPage, OUT, SITE, test } from './harness.mjs';

const GAME_COUNT = 10000;

export function bigBootstrap(count = GAME_COUNT) {
  const base = JSON.parse(readFileSync(join(SITE, 'demo-bootstrap.json'), 'utf8'));
  const games = [];
  for (let i = 0; i < count; i += 1) {
    const src = base.games[i % base.games.length];
    const round = Math.floor(i / base.games.length);
    const played = src.playtimeMinutes > 0;
    games.push({
      ...src,
      appId: 5_000_000 + i,
      name: round === 0 ? src.name : `${src.name} ${round + 1}`,
      playtimeMinutes: played ? src.playtimeMinutes + (round % 97) * 13 : 0,
      lastPlayed: played && src.lastPlayed > 0 ? src.lastPlayed - (round % 400) * 3600 : src.lastPlayed,
      purchasePrice: src.purchasePrice === null ? null : Math.round((src.purchasePrice + (round % 50)) * 100) / 100,
    });
  }
  return {
    ...base,
    games,
    cacheStats: { ...base.cacheStats, gameCount: count, metadataCount: count, priceCount: count },
  };
}

const TRACE_CATEGORIES = ['toplevel', 'devtools.timeline', 'disabled-by-default-devtools.timeline.frame', 'blink.user_timing'];

/**
 * Runs `work` under a Chromium trace and returns the renderer main thread's
 * top-level tasks (wall and thread-CPU durations in ms) and the user-timing
 * marks set by the page. Thread-CPU time is what the page itself costs; wall
 * time also counts waiting for a core on a busy machine.
 */
export async function traced(page, browser, label, work) {
  await browser.startTracing(page, { categories: TRACE_CATEGORIES });
  const result = await work();
  const buffer = await browser.stopTracing();
  writeFileSync(join(OUT, `trace-${label}.json`), buffer);
  const events = JSON.parse(buffer.toString('utf8')).traceEvents ?? [];
  const mainThreads = new Set(
    events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`),
  );
  const tasks = events
    .filter((e) => e.ph === 'X' && /RunTask$/.test(e.name) && mainThreads.has(`${e.pid}:${e.tid}`))
    .map((e) => ({ ts: e.ts / 1000, wall: (e.dur ?? 0) / 1000, cpu: (e.tdur ?? e.dur ?? 0) / 1000 }));
  const marks = new Map();
  for (const e of events) {
    if (e.cat?.includes('blink.user_timing') && (e.ph === 'R' || e.ph === 'I' || e.ph === 'n' || e.ph === 'b')) marks.set(e.name, e.ts / 1000);
  }
  return { result, tasks, marks };
}

function cpuBetween(tasks, from, to) {
  let cpu = 0;
  // Tasks that overlap the window: the click's own task began just before the start mark.
  for (const t of tasks) if (t.ts + t.wall > from && t.ts < to) cpu += t.cpu;
  return cpu;
}

/** Clicks a navigation entry; wall time until the frame after React rendered, plus main-thread CPU in that window. */
async function timeSwitch(page, browser, view) {
  const { result, tasks, marks } = await traced(page, browser, `switch-${view}`, () =>
    page.evaluate(async (id) => {
      const button = document.querySelector(`[data-testid="nav.${id}"]`);
      performance.mark('k-switch-start');
      const t0 = performance.now();
      button.click();
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const ms = performance.now() - t0;
      performance.mark('k-switch-end');
      return { ms, ok: document.querySelector(`[data-testid="view.${id}"]`) !== null };
    }, view),
  );
  const from = marks.get('k-switch-start');
  const to = marks.get('k-switch-end');
  const cpu = from !== undefined && to !== undefined ? cpuBetween(tasks, from, to) : Number.NaN;
  return { ...result, cpu };
}

/**
 * Types text into a search box one character at a time as the browser
 * delivers it (value set, then an input event). For each keystroke: the wall
 * time of the script (handler, React render and commit), the same plus style
 * and layout, and the main-thread CPU of that stretch from the trace.
 */
export async function timeTyping(page, browser, label, selector, text) {
  const { result, tasks, marks } = await traced(page, browser, `typing-${label}`, () =>
    page.evaluate(
      async ({ sel, chars }) => {
        const input = document.querySelector(sel);
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        input.focus();
        const script = [];
        const total = [];
        let value = '';
        for (const [i, ch] of chars.entries()) {
          value += ch;
          await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
          performance.mark(`k-key-${i}-start`);
          const t0 = performance.now();
          setter.call(input, value);
          input.dispatchEvent(new Event('input', { bubbles: true }));
          await Promise.resolve();
          const t1 = performance.now();
          void document.body.offsetHeight;
          const t2 = performance.now();
          performance.mark(`k-key-${i}-end`);
          script.push(t1 - t0);
          total.push(t2 - t0);
        }
        return { script, total };
      },
      { sel: selector, chars: [...text] },
    ),
  );
  // The keystroke's own work is synchronous, so it sits inside one task: take the task holding the start mark.
  const cpu = result.script.map((_, i) => {
    const at = marks.get(`k-key-${i}-start`);
    const end = marks.get(`k-key-${i}-end`);
    const task = tasks.find((t) => t.ts <= at && t.ts + t.wall >= end);
    return task ? task.cpu : Number.NaN;
  });
  return { ...result, cpu };
}

/** Wheel-scrolls the main area, collecting frame times in the page and main-thread work in a trace. */
export async function measureScroll(page, browser, label) {
  const box = await page.locator('[data-main-scroll]').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.evaluate(() => {
    window.__frames = [];
    const tick = (t) => {
      window.__frames.push(t);
      window.__raf = requestAnimationFrame(tick);
    };
    window.__raf = requestAnimationFrame(tick);
  });
  const { tasks } = await traced(page, browser, `scroll-${label}`, async () => {
    for (let i = 0; i < 120; i += 1) {
      await page.mouse.wheel(0, i < 80 ? 120 : -160);
      await page.waitForTimeout(16);
    }
  });
  const frames = await page.evaluate(() => {
    cancelAnimationFrame(window.__raf);
    return window.__frames;
  });
  const intervals = frames.slice(1).map((t, i) => t - frames[i]);
  intervals.sort((a, b) => a - b);
  const span = frames[frames.length - 1] - frames[0];
  const fps = ((frames.length - 1) * 1000) / span;
  const p95 = intervals[Math.floor(intervals.length * 0.95)] ?? 0;
  const wallSpan = tasks.length > 0 ? tasks[tasks.length - 1].ts - tasks[0].ts : 1;
  const cpu = tasks.reduce((sum, t) => sum + t.cpu, 0);
  return {
    fps,
    p95,
    frames: frames.length,
    maxTaskCpu: Math.max(0, ...tasks.map((t) => t.cpu)),
    tasksOverFrame: tasks.filter((t) => t.cpu > 1000 / 60).length,
    busy: cpu / wallSpan,
  };
}

export function fmt(n) {
  return Number(n).toFixed(1);
}

// Timing budgets are measured, not gated: on a shared CI machine a millisecond of
// scheduling noise would fail the run. `npm run bench:views` runs this one.
const perfTest = process.env.KELVORA_VIEWS_PERF === '1' ? test : () => {};

perfTest('performance with 10,000 games: view switches, typing, scrolling', async ({ browser, site }) => {
  const dataset = bigBootstrap();
  const { page, context, errors } = await openPage(browser, site, { dataset, reducedMotion: 'reduce', fixedClock: false, searchReady: true });
  const report = [];
  try {
    assertEqual(
      await page
        .getByTestId('profile.line')
        .innerText()
        .then((t) => t.startsWith('10,000 款')),
      true,
      'big library loaded',
    );
    // Warm the code paths once so the figures are not dominated by first-run compilation.
    const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ')[0];
    report.push(`machine load average at start: ${load()} (2 cores shared)`);
    for (const view of ['value', 'dust', 'backlog']) await timeSwitch(page, browser, view);
    const switches = {};
    for (const view of ['value', 'backlog', 'dust', 'backlog', 'value', 'backlog', 'dust']) {
      const { ms, ok, cpu } = await timeSwitch(page, browser, view);
      assert(ok, `${view} rendered`);
      if (view === 'backlog') continue;
      const prev = switches[view];
      switches[view] = { ms: Math.min(prev?.ms ?? Infinity, ms), cpu: Math.min(prev?.cpu ?? Infinity, cpu), worst: Math.max(prev?.worst ?? 0, ms) };
    }
    for (const view of ['value', 'dust']) {
      const s = switches[view];
      report.push(`switch to ${view}: best ${fmt(s.ms)} ms wall (worst ${fmt(s.worst)} ms), main-thread CPU ${fmt(s.cpu)} ms`);
    }

    const typingReport = async (view, selector, text) => {
      await page.getByTestId(`nav.${view}`).click();
      await page.getByTestId(`view.${view}`).waitFor();
      // The first keystroke after start builds the search text of every game once.
      const cold = await timeTyping(page, browser, `${view}-cold`, selector, 'x');
      await fillSearch(page.locator(selector), '');
      const warm = await timeTyping(page, browser, view, selector, text);
      report.push(
        `typing in the ${view} search, first keystroke of the session: script ${fmt(cold.script[0])} ms wall, ${fmt(cold.cpu[0])} ms CPU`,
        `typing in the ${view} search "${text}": script per keystroke ${warm.script.map(fmt).join(', ')} ms wall; task CPU ${warm.cpu.map(fmt).join(', ')} ms; worst with style+layout ${fmt(Math.max(...warm.total))} ms wall`,
      );
      return { cold, warm };
    };
    const valueTyping = await typingReport('value', '[data-testid="view.value"] .k-toolbar input[type="search"]', 'portal 2');
    const dustTyping = await typingReport('dust', '[data-testid="view.dust"] .k-toolbar input[type="search"]', 'witcher');
    await fillSearch(page.locator('[data-testid="view.dust"] .k-toolbar input[type="search"]'), '');

    // Scroll the long tables.
    const scrolls = {};
    for (const view of ['dust', 'value']) {
      await page.getByTestId(`nav.${view}`).click();
      await page.getByTestId(`view.${view}`).waitFor();
      const s = await measureScroll(page, browser, view);
      scrolls[view] = s;
      report.push(
        `${view} table scroll: ${fmt(s.fps)} fps (rAF, wall) over ${s.frames} frames, p95 frame ${fmt(s.p95)} ms; main thread busy ${fmt(s.busy * 100)}% of the time, longest task ${fmt(s.maxTaskCpu)} ms CPU, ${s.tasksOverFrame} tasks over 16.7 ms CPU`,
      );
    }
    report.push(`machine load average at end: ${load()}`);
    const rendered = await page.locator('.k-table--value [data-row-index]').count();
    report.push(`value table rows in the DOM: ${rendered} of ${GAME_COUNT}`);

    writeFileSync(join(OUT, 'perf-report.txt'), `${report.join('\n')}\n`);
    for (const line of report) console.log(`      ${line}`);

    // Budgets are checked on the page's own cost, main-thread CPU from the trace:
    // on a busy shared machine wall time mostly measures waiting for a core.
    // Wall figures are reported above beside the load average.
    assert(switches.value.cpu < 200, `value switch ${fmt(switches.value.ms)} ms / ${fmt(switches.value.cpu)} ms CPU`);
    assert(switches.dust.cpu < 200, `dust switch ${fmt(switches.dust.ms)} ms / ${fmt(switches.dust.cpu)} ms CPU`);
    for (const [name, t] of [
      ['value', valueTyping],
      ['dust', dustTyping],
    ]) {
      const worst = Math.max(...t.warm.cpu);
      assert(worst < 16, `${name} keystroke CPU ${fmt(worst)} ms`);
    }
    for (const [name, s] of Object.entries(scrolls)) {
      assert(s.tasksOverFrame === 0, `${name} scroll had ${s.tasksOverFrame} main-thread tasks over a frame`);
      assert(s.busy < 0.5, `${name} scroll kept the main thread ${fmt(s.busy * 100)}% busy`);
    }
    assert(rendered < 80, `only visible rows rendered (${rendered})`);
    assertEqual(errors, [], 'page errors');
  } finally {
    await context.close();
  }
});

test('virtualised rows keep keyboard order across rows not yet rendered', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site, { dataset: bigBootstrap(2000) });
  try {
    await page.getByTestId('nav.value').click();
    // Tab from the search box enters the table although it starts below the screen.
    await page.locator('[data-testid="view.value"] .k-toolbar input[type="search"]').focus();
    for (let i = 0; i < 8 && (await page.evaluate(() => document.activeElement?.getAttribute('data-row-index'))) === null; i += 1) {
      await page.keyboard.press('Tab');
    }
    assertEqual(await page.evaluate(() => document.activeElement?.getAttribute('data-row-index')), '0', 'Tab reached the first row');
    assert((await page.locator('.k-table--value [data-row-index="60"]').count()) === 0, 'row 60 not rendered at first');
    for (let i = 0; i < 60; i += 1) await page.keyboard.press(i % 2 === 0 ? 'ArrowDown' : 'Tab');
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-row-index') === '60');
    const inView = await page.evaluate(() => {
      const row = document.activeElement.getBoundingClientRect();
      const area = document.querySelector('[data-main-scroll]').getBoundingClientRect();
      return row.top >= area.top && row.bottom <= area.bottom;
    });
    assert(inView, 'focused row scrolled into view');
    await page.keyboard.press('Enter');
    await page.getByTestId('details').waitFor();
    // The filter dialog's list and the guide grid are windowed as well.
    await page.keyboard.press('Escape');
    await page.getByTestId('nav.guides').click();
    const cards = await page.getByTestId('guide-card').count();
    assert(cards > 0 && cards < 200, `guide cards rendered: ${cards}`);
    await page.getByTestId('nav.backlog').click();
    await page.getByRole('button', { name: '调整' }).click();
    const rows = await page.getByRole('list', { name: '游戏排除名单' }).getByRole('checkbox').count();
    assert(rows > 0 && rows < 100, `exclusion rows rendered: ${rows}`);
  } finally {
    await context.close();
  }
});

test('a search that finds nothing, then cleared: the grid stays, no card rises in again, rows on screen come first', async ({ browser, site }) => {
  const { page, context, errors } = await openPage(browser, site, { dataset: bigBootstrap(2000), fixedClock: false, searchReady: true });
  try {
    for (const view of ['backlog', 'recent', 'guides']) {
      await page.getByTestId(`nav.${view}`).click();
      const grid = page.getByTestId(view === 'guides' ? 'guide-grid' : 'game-grid');
      await grid.waitFor();
      // The entrance is over once no card carries it.
      await page.waitForFunction(() => !document.querySelector('.is-entering'), null, { timeout: 5000 });
      const box = page.locator(`[data-testid="view.${view}"] input[type="search"]`);
      await page.evaluate(
        (id) => {
          window.__grid = document.querySelector(`[data-testid="${id}"]`);
        },
        view === 'guides' ? 'guide-grid' : 'game-grid',
      );
      await fillSearch(box, 'zzqqxx');
      assertEqual(await page.locator('.k-vgrid__row').count(), 0, `${view}: rows while nothing is found`);
      // Notes the rows of the commit that brings the results back (the one that takes the
      // empty state away), before anything later adds to them.
      await page.evaluate(() => {
        window.__firstRows = null;
        const observer = new MutationObserver(() => {
          if (document.querySelector('[data-testid="empty"]')) return;
          const rows = [...document.querySelectorAll('.k-vgrid__row')];
          const area = document.querySelector('[data-main-scroll]').getBoundingClientRect();
          const onScreen = rows.filter((row) => {
            const r = row.getBoundingClientRect();
            return r.bottom > area.top && r.top < area.bottom;
          }).length;
          window.__firstRows = { rows: rows.length, onScreen };
          observer.disconnect();
        });
        observer.observe(document.body, { childList: true, subtree: true });
      });
      await fillSearch(box, '');
      await page.waitForFunction(() => window.__firstRows !== null);
      const first = await page.evaluate(() => window.__firstRows);
      const state = await page.evaluate(() => ({
        same: window.__grid === document.querySelector('[data-testid="game-grid"], [data-testid="guide-grid"]') && window.__grid.isConnected,
        entering: document.querySelectorAll('.is-entering').length,
      }));
      assert(state.same, `${view}: the grid was built again`);
      assertEqual(state.entering, 0, `${view}: cards rising in again`);
      assert(first.rows === first.onScreen, `${view}: the results came back with ${first.rows} rows, ${first.onScreen} of them on screen`);
      // The backlog's grid starts on screen: there the figure above shows something.
      if (view === 'backlog') assert(first.onScreen > 0, 'backlog: no row on screen when the results came back');
      // The rows around the screen follow.
      await page.waitForFunction((n) => document.querySelectorAll('.k-vgrid__row').length > n, first.rows, { timeout: 5000 });
    }
    assertEqual(errors, [], 'page errors');
  } finally {
    await context.close();
  }
});
