#!/usr/bin/env node
// Speed of the real window with a 10,000-game library: the test build of the program in
// WebKitGTK under a private Xvfb, driven through WebKitWebDriver like the flows. Keys,
// clicks and wheel-free scrolls reach the page as a user's would; every figure is taken
// inside the page, from the key event's timeStamp (for a click: the mouse button's
// release) to the end of the next frame WebKit draws
// (a requestAnimationFrame, then the first task after it: style, layout and paint of
// that frame are done by then).
//
//   node tests/e2e/bench.mjs --binary <build>/bin/kelvora \
//        --make-library <build>/bin/kelvora-make-library [--rounds 5] [--keep]
//        [--only views,dialogs,typing,scroll,floor] [--style extra.css] [--no-covers]
//
// Prints a table and, last, one line of JSON with the figures.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { Driver, Keys, PATIENCE_MS, commandOption, freePort, sleep, startXvfb } from './webdriver.mjs';

const args = process.argv.slice(2);
const binary = resolve(commandOption('--binary', 'build-e2e/bin/kelvora'));
const makeLibrary = resolve(commandOption('--make-library', 'build-e2e/bin/kelvora-make-library'));
const library = commandOption('--library', 'collector');
const ROUNDS = Number(commandOption('--rounds', '5'));
const verbose = args.includes('--verbose');
// --only views,dialogs,typing,scroll,floor: a part of the run. --style <file>: CSS added to the
// page before measuring, to try what a rule costs without rebuilding.
const only = new Set(commandOption('--only', 'views,dialogs,typing,scroll,floor').split(','));
const extraStyle = commandOption('--style', null);
// Covers: the window has no network here, so every cover would fail and show its drawn
// fallback. The page's cover images are answered instead with pictures of Steam's size
// (1,200 × 1,800, sixteen different ones, under an address of each game's own), made in
// the page; --no-covers leaves them failing.
const covers = !args.includes('--no-covers');

// Targets for a window that feels immediate.
const TARGET = { keyP95: 50, viewSwitch: 200, dialog: 150, scrollLongFrame: 33 };

// ------------------------------------------------------------------ the machine

const root = mkdtempSync(join(tmpdir(), 'kelvora-bench-'));
const home = join(root, 'home');
const xdgData = join(root, 'xdg-data');
const xdgConfig = join(root, 'xdg-config');
for (const dir of [home, xdgData, xdgConfig, join(root, 'xdg-cache')]) mkdirSync(dir, { recursive: true });

const children = [];
let driver = null;
let session = null;


// Progress on stderr: a slow window makes the run long, and shows where it is.
const progress = (...parts) => process.stderr.write(`${parts.join(' ')}\n`);

const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// ------------------------------------------------------------------ in the page

// Stamps interactions: `arm(kind)` makes the next event of that kind ('keydown',
// 'click') the start; the end is the first task after the next animation frame, and
// `settled` the end of the frame after the last change to the page it caused (a list
// that updates a moment after the input echoes counts there).
const PROBE = `
  if (!window.__kb) {
    const kb = { armed: null, done: [], lastChange: 0, mouseUp: 0 };
    window.__kb = kb;
    new MutationObserver(() => { kb.lastChange = performance.now(); })
      .observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
    const frameEnd = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(() => ok(performance.now()), 0)));
    const measure = async (start, label) => {
      const frame = (await frameEnd()) - start;
      let settled = frame;
      // Follow frames until one passes without a change; give up after two seconds.
      for (let seen = performance.now(), i = 0; i < 120; i++) {
        const end = await frameEnd();
        if (kb.lastChange <= seen) break;
        settled = end - start;
        seen = end;
        if (end - start > 2000) break;
      }
      kb.done.push({ label, frame, settled });
    };
    // A click counts from the button's release. WebKit stamps the synthesised mouseup and
    // click with the mousedown's time, and WebDriver holds the button for 20-80 ms, so the
    // release is timed by the page's clock as it arrives.
    window.addEventListener('mouseup', () => { kb.mouseUp = performance.now(); }, true);
    for (const kind of ['keydown', 'click']) {
      window.addEventListener(kind, (event) => {
        if (!kb.armed || kb.armed.kind !== kind) return;
        const label = kb.armed.label;
        kb.armed = null;
        const start = kind === 'click' && kb.mouseUp > event.timeStamp ? kb.mouseUp : event.timeStamp;
        void measure(start, label);
      }, true);
    }
    kb.arm = (kind, label) => { kb.armed = { kind, label }; return kb.done.length; };
  }
  return true;`;

async function arm(kind, label) {
  return session.run('return window.__kb.arm(arguments[0], arguments[1]);', kind, label);
}

async function collect(mark, what) {
  return session.waitUntil(`the page to draw ${what}`, async () => {
    const done = await session.run('return window.__kb.done.length > arguments[0] ? window.__kb.done[arguments[0]] : null;', mark);
    return done;
  });
}

// Waits until the page has drawn a frame and changed nothing for a frame: the state left
// by one interaction does not spill into the next one's figure.
async function idleAsync() {
  await session.request('POST', '/execute/async', {
    script: `const done = arguments[arguments.length - 1];
      const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
      (async () => {
        for (let i = 0; i < 60; i++) {
          const before = window.__kb.lastChange;
          await frame();
          await frame();
          if (window.__kb.lastChange === before) break;
        }
        done(true);
      })();`,
    args: [],
  });
}

async function keyAction(value) {
  await session.request('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }] }],
  });
}

// WebDriver finds elements by XPath here; the element a CSS selector names is tagged
// for it first.
async function tag(selector) {
  await session.waitUntil(`${selector} in the page`, () =>
    session.run(
      `const el = document.querySelector(arguments[0]);
       if (!el || el.getClientRects().length === 0) return false;
       for (const old of document.querySelectorAll('[data-kb-target]')) old.removeAttribute('data-kb-target');
       el.setAttribute('data-kb-target', '');
       return true;`,
      selector,
    ),
  );
  return session.find('//*[@data-kb-target]', selector);
}

async function click(selector, label) {
  const el = await tag(selector);
  await el.scrollIntoView();
  await idleAsync();
  const mark = await arm('click', label);
  await el.request('POST', '/click', {});
  const m = await collect(mark, label);
  progress(`  ${label}: ${m.frame.toFixed(1)} ms (settled ${m.settled.toFixed(1)})`);
  return m;
}

// ------------------------------------------------------------------ measurements

// CPU the program's processes (the window and WebKit's web process) use while the window
// only sits there: what a moving background or a running animation costs all day.
function processesBelow(ancestor) {
  const parentOf = (pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    } catch {
      return 0;
    }
  };
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    for (let p = parentOf(Number(entry)), hops = 0; p > 1 && hops < 8; p = parentOf(p), hops++) {
      if (p === ancestor) {
        found.push(Number(entry));
        break;
      }
    }
  }
  return found;
}

/** User and system CPU ticks from a /proc stat file; 0 once the process is gone. */
function statTicks(path) {
  try {
    const stat = readFileSync(path, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(fields[11]) + Number(fields[12]); // utime, stime
  } catch {
    return 0;
  }
}

function cpuTicks(pids) {
  return pids.reduce((ticks, pid) => ticks + statTicks(`/proc/${pid}/stat`), 0);
}

const ticksPerSecond = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout.trim()) || 100;

/**
 * CPU ticks of the web process's main thread, where the page's script, style, layout and
 * painting run. Beside the frame intervals it tells whether that thread is what holds the
 * frames back (its time per frame then matches the interval) and what a rule costs it.
 */
function pageThreadTicks() {
  let ticks = 0;
  for (const pid of processesBelow(driver.process.pid)) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, 'utf8').trim() !== 'WebKitWebProces') continue;
      ticks += statTicks(`/proc/${pid}/task/${pid}/stat`);
    } catch {
      // gone
    }
  }
  return ticks;
}

async function measureIdleCpu(seconds = 5) {
  await idleAsync();
  const pids = processesBelow(driver.process.pid).filter((pid) => pid !== driver.process.pid);
  const before = cpuTicks(pids);
  await sleep(seconds * 1000);
  const used = (cpuTicks(pids) - before) / ticksPerSecond;
  return (100 * used) / seconds;
}

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)] ?? 0;
  return { n: sorted.length, p50: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] ?? 0 };
};

const VIEWS = ['backlog', 'dust', 'recent', 'value', 'guides', 'titles'];

async function openView(id) {
  await click(`[data-testid="nav.${id}"]`, `view ${id}`);
  await session.waitUntil(`view ${id}`, () => session.run('return !!document.querySelector(arguments[0]);', `[data-testid="view.${id}"]`));
  await idleAsync();
}

async function measureViewSwitches() {
  const out = {};
  // One round first so that every view has been drawn once (code, fonts, covers).
  for (const id of VIEWS) await openView(id);
  for (let r = 0; r < ROUNDS; r++) {
    for (const id of VIEWS) {
      const m = await click(`[data-testid="nav.${id}"]`, `view ${id}`);
      const ok = await session.run('return !!document.querySelector(arguments[0]);', `[data-testid="view.${id}"]`);
      if (!ok) throw new Error(`view ${id} did not appear`);
      (out[id] ??= []).push(m);
      await idleAsync();
    }
  }
  return out;
}

const dialogOpen = () => session.run('return document.querySelectorAll(\'[role="dialog"]\').length;');

async function closeDialog() {
  await keyAction(Keys.ESCAPE);
  await session.waitUntil('the dialog to close', async () => (await dialogOpen()) === 0);
  await idleAsync();
}

const DIALOGS = [
  { id: 'settings', view: 'backlog', opener: 'button[aria-label="打开设置"]' },
  { id: 'filter', view: 'backlog', opener: 'button[title^="筛选参与"]' },
  { id: 'details', view: 'value', opener: '.k-table--value [data-row-index="0"]' },
  { id: 'search', view: 'backlog', opener: 'button.k-search-trigger' },
];

async function measureDialogs() {
  const out = {};
  for (const d of DIALOGS) {
    await openView(d.view);
    for (let r = 0; r <= ROUNDS; r++) {
      const m = await click(d.opener, `dialog ${d.id}`);
      await session.waitUntil(`dialog ${d.id}`, async () => (await dialogOpen()) > 0);
      // The first opening loads what the dialog needs; it is kept apart.
      if (r > 0) (out[d.id] ??= []).push(m);
      else out[`${d.id}:first`] = [m];
      await closeDialog();
    }
  }
  return out;
}

// Typing: each character is a key press through WebDriver; the next key goes once the
// page has settled, as a quick typist's would land on a settled list most of the time.
const QUERIES = [
  { kind: 'chinese', text: '策略之旅' },
  { kind: 'pinyin', text: 'mmcl' },
  { kind: 'pinyin', text: 'jiaose' },
  { kind: 'latin', text: 'long road 12' },
];

const BOXES = [
  { id: 'backlog', view: 'backlog', input: '[data-testid="view.backlog"] .k-toolbar input[type="search"]' },
  { id: 'dust', view: 'dust', input: '[data-testid="view.dust"] .k-toolbar input[type="search"]' },
  { id: 'recent', view: 'recent', input: '[data-testid="view.recent"] .k-toolbar input[type="search"]' },
  { id: 'value', view: 'value', input: '[data-testid="view.value"] .k-toolbar input[type="search"]' },
  { id: 'guides', view: 'guides', input: '[data-testid="view.guides"] input[type="search"]' },
  { id: 'filter', view: 'backlog', opener: 'button[title^="筛选参与"]', input: '[role="dialog"] input[type="search"]' },
  { id: 'search', view: 'backlog', opener: 'button.k-search-trigger', input: '[role="dialog"] input[placeholder="输入游戏名、类型、开发商…"]' },
];

async function clearField(selector) {
  await session.run(
    `const input = document.querySelector(arguments[0]);
     input.focus();
     input.select();
     return true;`,
    selector,
  );
  await keyAction(Keys.BACKSPACE);
  await session.waitUntil('the field to empty', () => session.run('return document.querySelector(arguments[0]).value === "";', selector));
  await idleAsync();
}

// Types `text` one key at a time into the focused field, each key once the page has
// settled. `cleared`: the field was emptied by Backspace just before, so the first key
// lands in a box that editing has emptied; WebKit redraws the whole window for that key
// unless the page sets the emptied field's value again. That key is marked `afterClear`.
async function typeQuery(where, text, cleared) {
  const keys = [];
  for (const [i, key] of [...text].entries()) {
    const mark = await arm('keydown', where);
    await keyAction(key);
    const m = await collect(mark, `key ${key} in ${where}`);
    keys.push({ ...m, key, afterClear: cleared && i === 0 });
    await idleAsync();
  }
  return keys;
}

async function measureTyping() {
  const out = {};
  for (const box of BOXES) {
    await openView(box.view);
    if (box.opener) {
      await click(box.opener, `open ${box.id}`);
      await session.waitUntil(`dialog for ${box.id}`, async () => (await dialogOpen()) > 0);
    }
    await tag(box.input);
    await session.run('document.querySelector(arguments[0]).focus(); return true;', box.input);
    await idleAsync();
    const keys = [];
    for (const [qi, q] of QUERIES.entries()) {
      for (const m of await typeQuery(box.id, q.text, qi > 0)) {
        progress(`  key ${m.key} in ${box.id}: ${m.frame.toFixed(1)} ms (settled ${m.settled.toFixed(1)})`);
        keys.push({ ...m, query: q.kind });
      }
      const value = await session.run('return document.querySelector(arguments[0]).value;', box.input);
      if (value !== q.text) throw new Error(`${box.id}: typed "${q.text}", the field holds "${value}"`);
      await clearField(box.input);
    }
    out[box.id] = keys;
    if (box.opener) await closeDialog();
  }
  return out;
}

// Scrolls the list down and back up by script, a fixed distance per frame (a fast
// wheel), and records every frame's interval; at most `frames` frames or 15 seconds.
async function scrollOnce(container, pxPerFrame, frames) {
  return session.request('POST', '/execute/async', {
    script: `const [selector, step, count, done] = arguments;
      const el = document.querySelector(selector);
      // The main list scrolls smoothly when a script moves it: each step would start an
      // animation that the next one cuts short, and the list would creep. A wheel moves it
      // at once.
      const behaviour = el.style.scrollBehavior;
      el.style.scrollBehavior = 'auto';
      const times = [];
      let n = 0;
      let dir = 1;
      let travelled = 0;
      const tick = (t) => {
        times.push(t);
        if (n >= count || t - times[0] > 15000) {
          const gaps = times.slice(2).map((v, i) => v - times[i + 1]);
          el.style.scrollBehavior = behaviour;
          done({ gaps, height: el.scrollHeight, end: el.scrollTop, travelled });
          return;
        }
        if (el.scrollTop + el.clientHeight + step >= el.scrollHeight) dir = -1;
        if (el.scrollTop - step <= 0 && dir < 0) dir = 1;
        const top = el.scrollTop;
        el.scrollTop += dir * step;
        travelled += Math.abs(el.scrollTop - top);
        n += 1;
        requestAnimationFrame(tick);
      };
      el.scrollTop = 0;
      requestAnimationFrame(tick);`,
    args: [container, pxPerFrame, frames],
  });
}

// Two scrolls down and back of a list: every frame interval, the list's height and the
// page thread's CPU time per frame.
async function scrollTwice(container, label) {
  const gaps = [];
  let height = 0;
  let pageTicks = 0;
  let travelled = 0;
  for (let r = 0; r < 2; r++) {
    const before = pageThreadTicks();
    const res = await scrollOnce(container, 60, 150);
    pageTicks += pageThreadTicks() - before;
    gaps.push(...res.gaps);
    travelled += res.travelled;
    progress(`  ${label}: ${res.gaps.length} frames, longest ${Math.max(...res.gaps).toFixed(1)} ms, ${(res.travelled / res.gaps.length).toFixed(0)} px a frame`);
    height = res.height;
    await idleAsync();
  }
  return { gaps, height, pageThreadMs: (1000 * pageTicks) / ticksPerSecond / gaps.length, pxPerFrame: travelled / gaps.length };
}

const SCROLLS = [
  { id: 'backlog', view: 'backlog', container: '[data-main-scroll]' },
  { id: 'dust', view: 'dust', container: '[data-main-scroll]' },
  { id: 'recent', view: 'recent', container: '[data-main-scroll]' },
  { id: 'value', view: 'value', container: '[data-main-scroll]' },
  { id: 'guides', view: 'guides', container: '[data-main-scroll]' },
  { id: 'filter', view: 'backlog', opener: 'button[title^="筛选参与"]', container: '[role="dialog"] [data-kb-scroll]' },
];

async function measureScrolls() {
  const out = {};
  for (const s of SCROLLS) {
    await openView(s.view);
    if (s.opener) {
      await click(s.opener, `open ${s.id}`);
      await session.waitUntil(`dialog for ${s.id}`, async () => (await dialogOpen()) > 0);
      // The dialog's list scrolls in the element that overflows; mark it for the script.
      await session.waitUntil('the scrolling list in the dialog', () =>
        session.run(`
          for (const el of document.querySelectorAll('[role="dialog"] *')) {
            const style = getComputedStyle(el);
            if (/(auto|scroll)/.test(style.overflowY) && el.scrollHeight > el.clientHeight + 200) {
              el.setAttribute('data-kb-scroll', '');
              return true;
            }
          }
          return false;`),
      );
    }
    await idleAsync();
    out[s.id] = await scrollTwice(s.container, `scroll ${s.id}`);
    if (s.opener) await closeDialog();
  }
  return out;
}

// The same interactions on a blank page in the same window: a bare text field, and a
// scrolling box of the main list's size holding nothing but stripes, with the page
// hidden. What they cost is WebKit's own cost on this machine, a floor no change to the
// page can go below (the start-up benchmark's reference program plays the same part).
async function measureFloor() {
  await openView('backlog');
  // Built through the CSSOM: the page's content policy drops inline style attributes.
  await session.run(
    `const rect = document.querySelector('[data-main-scroll]').getBoundingClientRect();
     document.getElementById('root').style.display = 'none';
     const floor = document.createElement('div');
     floor.id = 'kb-floor';
     const input = document.createElement('input');
     input.id = 'kb-floor-input';
     input.type = 'text';
     Object.assign(input.style, { position: 'fixed', top: '8px', left: '8px', width: '200px' });
     const box = document.createElement('div');
     box.id = 'kb-floor-scroll';
     Object.assign(box.style, {
       position: 'fixed', overflow: 'auto', background: '#111',
       left: rect.left + 'px', top: rect.top + 'px', width: rect.width + 'px', height: rect.height + 'px',
     });
     const stripes = document.createElement('div');
     Object.assign(stripes.style, { height: '200000px', background: 'repeating-linear-gradient(#181818 0 40px, #222 40px 80px)' });
     box.append(stripes);
     floor.append(input, box);
     document.body.append(floor);
     return true;`,
  );
  const input = '#kb-floor-input';
  await tag(input);
  await session.run('document.querySelector(arguments[0]).focus(); return true;', input);
  await idleAsync();
  const keys = [];
  for (const [qi, text] of ['mj', 'lk', 'ab', 'xy', 'mj', 'lk', 'ab', 'xy', 'mj', 'lk'].entries()) {
    keys.push(...(await typeQuery('the bare field', text, qi > 0)));
    await clearField(input);
  }
  const { gaps, pageThreadMs } = await scrollTwice('#kb-floor-scroll', 'the floor');
  await session.run("document.getElementById('kb-floor').remove(); document.getElementById('root').style.display = ''; return true;");
  await idleAsync();
  progress(`  floor: ${keys.length} keys, ${gaps.length} scroll frames`);
  return { keys, gaps, pageThreadMs };
}

// Makes sixteen JPEG pictures of Steam's library cover size in the page and, from then on,
// points every cover image at one of them (by its game's AppID), under a blob address of
// that game's own. An image that failed before it was pointed there may have been hidden
// by the page; it is shown again.
async function serveCovers() {
  return session.request('POST', '/execute/async', {
    script: `const done = arguments[arguments.length - 1];
      const make = (i) => new Promise((ok) => {
        const canvas = document.createElement('canvas');
        canvas.width = 1200;
        canvas.height = 1800;
        const g = canvas.getContext('2d');
        const fill = g.createLinearGradient(0, 0, 1200, 1800);
        fill.addColorStop(0, 'hsl(' + i * 23 + ' 45% 30%)');
        fill.addColorStop(1, 'hsl(' + (i * 23 + 140) + ' 55% 45%)');
        g.fillStyle = fill;
        g.fillRect(0, 0, 1200, 1800);
        for (let k = 0; k < 300; k++) {
          g.fillStyle = 'hsl(' + ((k * 37 + i * 11) % 360) + ' 60% 50%)';
          g.fillRect((k * 97 + i * 13) % 1200, (k * 53 + i * 29) % 1800, 60, 40);
        }
        canvas.toBlob((blob) => ok(blob), 'image/jpeg', 0.85);
      });
      (async () => {
        const blobs = [];
        for (let i = 0; i < 16; i++) blobs.push(await make(i));
        // An address of its own for each game, as on Steam's host: the engine keeps one
        // decoded picture per address, and a shared one would be decoded only once.
        const urls = new Map();
        const point = () => {
          for (const img of document.querySelectorAll('.k-cover img')) {
            // A cover is given its address only once the lists slow down.
            if (!img.getAttribute('src') || img.src.startsWith('blob:')) continue;
            const id = parseInt(img.src.split('/apps/')[1] ?? '0', 10) || 0;
            img.hidden = false;
            if (!urls.has(id)) urls.set(id, URL.createObjectURL(blobs[id % blobs.length]));
            img.src = urls.get(id);
          }
        };
        new MutationObserver(point).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] });
        point();
        done(blobs.length + ' pictures, ' + Math.round(blobs.reduce((n, b) => n + b.size, 0) / 1024) + ' KB');
      })();`,
    args: [],
  });
}

// ------------------------------------------------------------------ report

const f = (n) => (Number.isFinite(n) ? n.toFixed(1) : '-');
const pad = (s, n) => String(s).padEnd(n);
const lpad = (s, n) => String(s).padStart(n);

function row(name, st, target, extra = '') {
  const ok = target === undefined ? ' ' : st.p95 <= target ? '✓' : '✗';
  return `${pad(name, 28)}${lpad(st.n, 5)}${lpad(f(st.p50), 9)}${lpad(f(st.p95), 9)}${lpad(f(st.max), 9)}  ${ok} ${extra}`;
}

async function main() {
  const started = Date.now();
  const dataDir = join(xdgData, 'com.kelvora.assistant');
  const made = spawnSync(makeLibrary, [library, dataDir, xdgConfig], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`${makeLibrary}: ${made.stderr}`);
  const display = await startXvfb(children);
  const deadPort = await freePort();
  const env = { ...process.env };
  for (const k of Object.keys(env)) if (/^(https?|all|no)_proxy$/i.test(k)) delete env[k];
  Object.assign(env, {
    DISPLAY: display,
    HOME: home,
    XDG_DATA_HOME: xdgData,
    XDG_CONFIG_HOME: xdgConfig,
    XDG_CACHE_HOME: join(root, 'xdg-cache'),
    GSETTINGS_BACKEND: 'memory',
    NO_PROXY: '127.0.0.1,localhost',
    LANG: 'C.UTF-8',
  });
  driver = await Driver.start({ env, log: verbose ? (t) => process.stderr.write(t) : null });
  // Steam points at a closed loopback port: nothing here may reach the network.
  const steam = `http://127.0.0.1:${deadPort}`;
  session = await driver.newSession(binary, ['--automation', `--steam-api-base=${steam}`, `--steam-store-base=${steam}`]);
  await session.waitUntil(
    'the page to finish its initial load',
    () => session.run("return !document.querySelector('[data-testid=\"loading\"]') && !!document.querySelector('.k-topbar');"),
    4 * PATIENCE_MS,
  );
  // Scripts that wait for frames may wait long on a slow window.
  await session.request('POST', '/timeouts', { script: 120000 });
  const games = await session.run("return document.querySelector('[data-testid=\"profile.line\"]')?.innerText ?? '';");
  await session.run(PROBE);
  if (extraStyle) {
    // The page's content policy admits only style elements that carry its nonce; any
    // other is dropped without a word, and the run would measure the page unchanged.
    const applied = await session.run(
      `const style = document.createElement('style');
       style.nonce = document.querySelector('style[nonce]')?.nonce ?? '';
       style.textContent = arguments[0];
       document.head.append(style);
       return style.sheet !== null;`,
      readFileSync(extraStyle, 'utf8'),
    );
    if (!applied) throw new Error(`${extraStyle}: the page refused the extra style`);
  }
  if (covers) progress(`cover images: ${await serveCovers()}`);
  const loadStart = load();

  progress(`library loaded: ${games.trim()}`);
  // Idle means after the page's warm-up: it builds every game's search keys in slices.
  const warmUp = Date.now();
  await session.waitUntil('the search keys to be built', () => session.run('return document.documentElement.dataset.searchKeys === "ready";'), 4 * PATIENCE_MS);
  progress(`search keys built ${((Date.now() - warmUp) / 1000).toFixed(1)} s after the first screen`);
  const idleCpu = await measureIdleCpu();
  progress(`idle: ${idleCpu.toFixed(0)}% of a core`);
  progress('view switches');
  const views = only.has('views') ? await measureViewSwitches() : {};
  progress('dialogs');
  const dialogs = only.has('dialogs') ? await measureDialogs() : {};
  progress('typing');
  const typing = only.has('typing') ? await measureTyping() : {};
  progress('scrolling');
  const scrolls = only.has('scroll') ? await measureScrolls() : {};
  progress('floor');
  const floor = only.has('floor') ? await measureFloor() : null;
  const loadEnd = load();

  const lines = [];
  lines.push(
    `kelvora in WebKitGTK under Xvfb, ${library} library (${games.trim()}), ${covers ? 'cover images of Steam\'s size' : 'no cover images'}; load average ${loadStart} at start, ${loadEnd} at end`,
  );
  lines.push('times in ms from the event to the end of the next frame ("settled": to the frame after the last change it caused)');
  lines.push(`${pad('', 28)}${lpad('n', 5)}${lpad('p50', 9)}${lpad('p95', 9)}${lpad('max', 9)}`);
  const json = { library, covers, load: { start: loadStart, end: loadEnd }, idleCpuPercent: idleCpu, keys: {}, views: {}, dialogs: {}, scroll: {} };
  lines.push(`window sitting idle on the first view: ${idleCpu.toFixed(0)}% of a core (the program and WebKit's processes)`);

  lines.push('key press → frame');
  let allKeys = [];
  for (const [box, keys] of Object.entries(typing)) {
    const st = stats(keys.map((k) => k.frame));
    const settled = stats(keys.map((k) => k.settled));
    allKeys = allKeys.concat(keys);
    json.keys[box] = { ...st, settledP95: settled.p95, settledMax: settled.max };
    lines.push(row(`  search ${box}`, st, TARGET.keyP95, `settled p50 ${f(settled.p50)} p95 ${f(settled.p95)} max ${f(settled.max)}`));
  }
  for (const kind of ['chinese', 'pinyin', 'latin']) {
    const st = stats(allKeys.filter((k) => k.query === kind).map((k) => k.frame));
    if (st.n > 0) lines.push(row(`  (all boxes, ${kind})`, st, TARGET.keyP95));
  }
  const afterClear = stats(allKeys.filter((k) => k.afterClear).map((k) => k.frame));
  const inText = stats(allKeys.filter((k) => !k.afterClear).map((k) => k.frame));
  if (afterClear.n > 0) {
    lines.push(row('  (first key after a clear)', afterClear, TARGET.keyP95));
    lines.push(row('  (every other key)', inText, TARGET.keyP95));
  }
  lines.push('view switch → frame');
  for (const [id, list] of Object.entries(views)) {
    const st = stats(list.map((m) => m.frame));
    const settled = stats(list.map((m) => m.settled));
    json.views[id] = { ...st, settledP95: settled.p95 };
    lines.push(row(`  ${id}`, { ...st, p95: st.p95 }, TARGET.viewSwitch, `settled p95 ${f(settled.p95)}`));
  }
  lines.push('dialog open → frame');
  for (const [id, list] of Object.entries(dialogs)) {
    const st = stats(list.map((m) => m.frame));
    const settled = stats(list.map((m) => m.settled));
    json.dialogs[id] = { ...st, settledP95: settled.p95 };
    lines.push(row(`  ${id}`, st, id.endsWith(':first') ? undefined : TARGET.dialog, `settled p95 ${f(settled.p95)}`));
  }
  lines.push(`scrolling: frame intervals (${'frames over 33 ms'}; CPU of the web process's main thread per frame)`);
  for (const [id, s] of Object.entries(scrolls)) {
    const st = stats(s.gaps);
    const long = s.gaps.filter((g) => g > TARGET.scrollLongFrame).length;
    json.scroll[id] = {
      ...st,
      over33: long,
      fps: s.gaps.length / (s.gaps.reduce((a, b) => a + b, 0) / 1000),
      pageThreadMsPerFrame: s.pageThreadMs,
      pxPerFrame: s.pxPerFrame,
    };
    lines.push(
      row(`  ${id}`, st, undefined, `${long} over 33 ms, ${f(json.scroll[id].fps)} fps, page thread ${f(s.pageThreadMs)} ms a frame, ${s.pxPerFrame.toFixed(0)} px a frame, list ${s.height} px`),
    );
  }
  if (floor) {
    lines.push("WebKit's floor: the same on a blank page (a bare text field; a box of the list's size scrolling plain stripes)");
    const floorAfterClear = stats(floor.keys.filter((k) => k.afterClear).map((k) => k.frame));
    const floorOther = stats(floor.keys.filter((k) => !k.afterClear).map((k) => k.frame));
    const floorScroll = stats(floor.gaps);
    const long = floor.gaps.filter((g) => g > TARGET.scrollLongFrame).length;
    lines.push(row('  key, first after a clear', floorAfterClear, TARGET.keyP95));
    lines.push(row('  key, every other', floorOther, TARGET.keyP95));
    lines.push(row('  scroll frame interval', floorScroll, undefined, `${long} over 33 ms, page thread ${f(floor.pageThreadMs)} ms a frame`));
    json.floor = {
      keyAfterClear: floorAfterClear,
      keyOther: floorOther,
      scroll: { ...floorScroll, over33: long, pageThreadMsPerFrame: floor.pageThreadMs },
    };
  }
  const keyAll = stats(allKeys.map((k) => k.frame));
  json.summary = {
    keyP95: keyAll.p95,
    keyMax: keyAll.max,
    keySettledP95: stats(allKeys.map((k) => k.settled)).p95,
    keyAfterClearP95: afterClear.p95,
    keyOtherP95: inText.p95,
    viewP95: stats(Object.values(views).flat().map((m) => m.frame)).p95,
    dialogP95: stats(
      Object.entries(dialogs)
        .filter(([id]) => !id.endsWith(':first'))
        .flatMap(([, l]) => l.map((m) => m.frame)),
    ).p95,
    scrollOver33: Object.values(json.scroll).reduce((a, s) => a + s.over33, 0),
    scrollFrames: Object.values(scrolls).reduce((a, s) => a + s.gaps.length, 0),
  };
  lines.push(
    `all keys p95 ${f(keyAll.p95)} ms (target ${TARGET.keyP95}); view switch p95 ${f(json.summary.viewP95)} (target ${TARGET.viewSwitch}); dialog p95 ${f(json.summary.dialogP95)} (target ${TARGET.dialog}); ${json.summary.scrollOver33} of ${json.summary.scrollFrames} scroll frames over 33 ms; ${((Date.now() - started) / 1000).toFixed(0)} s`,
  );
  for (const l of lines) console.log(l);
  console.log(JSON.stringify(json, (k, v) => (typeof v === 'number' ? Math.round(v * 10) / 10 : v)));
}

async function shutdown() {
  try {
    if (session) await session.delete();
  } catch {
    // the program may already be gone
  }
  driver?.stop();
  for (const child of children.reverse()) if (child.exitCode === null) child.kill('SIGTERM');
  if (args.includes('--keep')) console.error(`kept the benchmark's files in ${root}`);
  else rmSync(root, { recursive: true, force: true });
}

let stopping = false;
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => {
    if (stopping) return;
    stopping = true;
    void Promise.race([shutdown(), sleep(10000)]).then(() => process.exit(1));
  });
}

let code = 0;
try {
  await main();
} catch (error) {
  console.error('window benchmark:', error.stack ?? error.message);
  code = 1;
}
await Promise.race([shutdown(), sleep(10000)]);
process.exit(code);
