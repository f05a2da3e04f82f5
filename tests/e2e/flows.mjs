#!/usr/bin/env node
// The desktop flows end to end: the real program (test build) in its window under a
// private Xvfb, driven through WebKitWebDriver, against a loopback Steam serving a
// library of forty games, with a fresh HOME / XDG data and config directory.
// Each step checks what the window shows and what lands on disk, and leaves a
// screenshot in the artifacts folder.
//
//   node tests/e2e/flows.mjs --binary <build>/bin/kelvora \
//        --server <build>/bin/kelvora-steam-test-server --artifacts artifacts/e2e
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  realpathSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { Driver, Keys, PATIENCE_MS, commandOption, sleep, startXvfb, xpathLiteral } from './webdriver.mjs';
import { API_KEY, FREE_INDEX, OTHER_KEY, PERSONA, STEAM_ID, fixtureConfig, fixtureDetails, fixtureGames, largeFixtureConfig } from './fixture.mjs';

const args = process.argv.slice(2);
const binary = realpathSync(resolve(commandOption('--binary', 'build-e2e/bin/kelvora')));
const serverBinary = resolve(commandOption('--server', 'build-e2e/bin/kelvora-steam-test-server'));
const artifacts = resolve(commandOption('--artifacts', 'artifacts/e2e'));
const verbose = args.includes('--verbose');

const APP_ID_DIR = 'com.kelvora.assistant';
const DATA_NAME = 'kelvora-data.json';
// Start-up locks the data directory with this empty file; it holds no data.
const LOCK_NAME = 'kelvora.lock';
const NOW = Math.floor(Date.now() / 1000);
const GAMES = fixtureGames(NOW);
const byName = new Map(GAMES.map((g, i) => [g.name, { ...g, index: i }]));
const STEPS = 12;
// The long enrichment run: a larger library against a store that answers 429 past a rate.
const LARGE_LIBRARY = 90;
const STORE_RATE_LIMIT = { rateLimit: { requests: 12, windowSeconds: 15, retryAfter: true } };

// ------------------------------------------------------------------ small checks

class CheckFailure extends Error {}

function check(condition, message) {
  if (!condition) throw new CheckFailure(message);
}

function equal(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  check(a === e, `${what}: expected ${e}, got ${a}`);
}

const sha = (buffer) => createHash('sha256').update(buffer).digest('hex');

// ------------------------------------------------------------------ the machine

const root = mkdtempSync(join(tmpdir(), 'kelvora-e2e-'));
const home = join(root, 'home');
const xdgData = join(root, 'xdg-data');
const xdgConfig = join(root, 'xdg-config');
const exportDir = join(root, 'exports');
for (const dir of [home, xdgData, xdgConfig, exportDir, join(root, 'xdg-cache')]) mkdirSync(dir, { recursive: true });
const dataDir = join(xdgData, APP_ID_DIR);
const configDir = join(xdgConfig, APP_ID_DIR);
const dataFile = join(dataDir, DATA_NAME);
const tempFile = `${dataFile}.tmp`;

const readStore = () => JSON.parse(readFileSync(dataFile, 'utf8'));
const dataFileHash = () => sha(readFileSync(dataFile));
const filesIn = (dir) => (existsSync(dir) ? readdirSync(dir).sort() : []);
// Every file below a folder, as relative paths.
const filesBelow = (dir) =>
  existsSync(dir) ? readdirSync(dir, { recursive: true }).filter((f) => statSync(join(dir, f)).isFile()).sort() : [];
// Every file below the user's folders that holds anything: all but the directory's lock.
const userFiles = () =>
  [home, xdgData, xdgConfig].flatMap(filesBelow).filter((f) => f !== LOCK_NAME && !f.endsWith(`/${LOCK_NAME}`));

// Whether this test build answers the save dialog itself (--save-dialog-dir). Options
// are read before any window work, so asking costs no display.
function probeDialogHook() {
  const probe = spawnSync(binary, [`--save-dialog-dir=${exportDir}`, '--e2e-probe'], { encoding: 'utf8', timeout: PATIENCE_MS });
  return !`${probe.stderr}`.includes('--save-dialog-dir');
}
const dialogHook = probeDialogHook();

const children = [];
let driver = null;
let session = null;
let programPid = null;
let serverBase = null;

function log(...parts) {
  console.log(...parts);
}


function startSteamServer() {
  return new Promise((ok, fail) => {
    const server = spawn(serverBinary, ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    children.push(server);
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const m = /listening (\S+)/.exec(text);
      if (m) ok(m[1].replace(/\/$/, ''));
    });
    server.once('error', fail);
    server.once('exit', (code) => fail(new Error(`steam test server exited with ${code}`)));
  });
}

async function steam(path, body) {
  const response = await fetch(serverBase + path, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  check(response.ok, `steam test server ${path}: HTTP ${response.status}`);
  return response.json();
}

const configureSteam = (extra = {}) => steam('/__control/config', fixtureConfig(NOW, extra));

async function steamRequests() {
  const list = (await steam('/__control/requests')).filter((r) => !r.path.startsWith('/__control/'));
  const count = (path) => list.filter((r) => r.path === path).length;
  return {
    list,
    player: count('/ISteamUser/GetPlayerSummaries/v2/'),
    owned: count('/IPlayerService/GetOwnedGames/v1/'),
    details: count('/api/appdetails'),
  };
}

let env = null;

// The program's processes: the one started for the current session, found below the driver.
function findProgramPid() {
  const parentOf = (pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    } catch {
      return 0;
    }
  };
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let exe;
    try {
      exe = readlinkSync(`/proc/${entry}/exe`);
    } catch {
      continue;
    }
    if (exe !== binary) continue;
    for (let p = Number(entry), hops = 0; p > 1 && hops < 8; p = parentOf(p), hops++) {
      if (p === driver.process.pid) return Number(entry);
    }
  }
  return null;
}

// A process can end between any two looks at /proc: a stat file that is gone means gone.
const alive = (pid) => {
  try {
    return !/\) Z /.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
};

async function waitGone(pid, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (alive(pid)) {
    if (Date.now() > deadline) return false;
    await sleep(50);
  }
  return true;
}

// Records every toast, every enrichment status line and every line of the whole-library
// progress strip the page shows, as a user sees them, so short-lived notices are not
// missed between two polls.
const RECORDER = `
  if (!window.__e2e) {
    const rec = { toasts: [], status: [], run: [] };
    window.__e2e = rec;
    const seen = new WeakSet();
    const scan = () => {
      for (const el of document.querySelectorAll('[data-testid="toast"]')) {
        if (seen.has(el)) continue;
        seen.add(el);
        const tone = ['success', 'error', 'info'].find((t) => el.classList.contains('k-toast--' + t)) || '';
        rec.toasts.push({ text: el.innerText.trim(), tone, at: Date.now() });
      }
      const line = document.querySelector('.k-status-line');
      const text = line ? line.textContent : null;
      if (text && rec.status[rec.status.length - 1] !== text) rec.status.push(text);
      const strip = document.querySelector('[data-testid="enrichment.line"]');
      const runText = strip ? strip.textContent : null;
      if (runText && rec.run[rec.run.length - 1] !== runText) rec.run.push(runText);
    };
    new MutationObserver(scan).observe(document.body, { childList: true, subtree: true, characterData: true });
    scan();
  }
  return true;`;

async function launch() {
  const args = [
    '--automation',
    `--steam-api-base=${serverBase}`,
    `--steam-store-base=${serverBase}`,
    ...(dialogHook ? [`--save-dialog-dir=${exportDir}`] : []),
  ];
  const t0 = Date.now();
  session = await driver.newSession(binary, args);
  // Notices stack at the bottom right, over the settings sheet's buttons; a user closes
  // them, and waits until they are gone (their exit takes frames a busy machine may not draw).
  session.onIntercepted = async () => {
    for (const button of await session.findAll("//*[@data-testid='toast']//button[@aria-label='关闭提示']")) {
      await button.request('POST', '/click', {}).catch(() => {});
    }
    await session.waitUntil('the notices to close', async () => (await session.findAll("//*[@data-testid='toast']")).length === 0);
  };
  programPid = findProgramPid();
  check(programPid, 'the program process was not found below WebKitWebDriver');
  const url = await session.request('GET', '/url');
  equal(url, 'kelvora://app/index.html', 'page address');
  await session.waitUntil(
    'the page to finish its initial load',
    () => session.run("return !document.querySelector('[data-testid=\"loading\"]') && !!document.querySelector('.k-topbar, [data-testid=\"failure\"]');"),
    2 * PATIENCE_MS, // the first start also brings up WebKit's own processes
  );
  await session.run(RECORDER);
  return Date.now() - t0;
}

// Closes the window as a user does, with the title bar's close button; the program must
// then end by itself.
async function closeProgram() {
  const pid = programPid;
  const close = await session.find("//button[@aria-label='关闭' and not(ancestor::*[@role='dialog'])]", "the title bar's close button");
  // The window may be gone before the driver can answer the click.
  await close.click().catch(() => {});
  const exited = await waitGone(pid, PATIENCE_MS);
  await session.delete().catch(() => {}); // the window is gone already
  session = null;
  check(exited, 'the program did not exit after its window was closed');
}

// ------------------------------------------------------------------ page helpers

const toasts = () => session.run('return window.__e2e.toasts;');
const statuses = () => session.run('return window.__e2e.status;');
const runLines = () => session.run('return window.__e2e.run;');

// "正在补全 12 / 1,480 · 约 18 分钟 · 游戏名" (the time left is missing before the back end has an estimate).
const RUN_FIRST_LINE = '正在准备补全全部游戏的商店信息…';
function parseRunLine(line) {
  const m = /^正在补全 ([\d,]+) \/ ([\d,]+) · (?:约 [^·]+ · )?(.+)$/.exec(line);
  if (!m) return null;
  const n = (text) => Number(text.replaceAll(',', ''));
  return { done: n(m[1]), total: n(m[2]), name: m[3] };
}
const toastMark = async () => (await toasts()).length;

async function waitToast(mark, match, timeoutMs = PATIENCE_MS) {
  const matches = (t) => (typeof match === 'string' ? t.text === match : match.test(t.text));
  return session.waitUntil(
    `a toast ${match}`,
    async () => {
      const list = (await toasts()).slice(mark);
      const errors = list.filter((t) => t.tone === 'error' && !matches(t));
      if (errors.length > 0) throw new CheckFailure(`unexpected error toast: ${errors[0].text}`);
      return list.find(matches) ?? null;
    },
    timeoutMs,
  );
}

async function waitText(text, timeoutMs = PATIENCE_MS) {
  await session.waitUntil(`the text "${text}"`, async () => (await session.bodyText()).includes(text), timeoutMs);
}

async function absentText(text) {
  check(!(await session.bodyText()).includes(text), `the page still shows "${text}"`);
}

// Entrance animations advance only when the page renders a frame, which can take
// seconds on a loaded machine; a snapshot forces one. Let them end before the picture
// is kept, so it shows what a user would see once the window has settled.
const RUNNING_ENTRANCES = `return document.getAnimations().filter((a) => a.playState === 'running'
  && Number.isFinite(a.effect.getComputedTiming().endTime)).length;`;

async function shot(name) {
  mkdirSync(artifacts, { recursive: true });
  for (let i = 0; i < 6 && (await session.run(RUNNING_ENTRANCES)) > 0; i++) {
    await session.screenshot();
    await sleep(250);
  }
  const file = join(artifacts, `${name}.png`);
  writeFileSync(file, await session.screenshot());
  return file;
}

const nav = async (id) => {
  const link = await session.find(`//*[@data-testid='nav.${id}']`, `navigation entry ${id}`);
  await link.click();
};

const inSettings = (xpath) => `//aside[@data-testid='settings']${xpath}`;

// The settings panel moves focus into itself a moment after opening, the search
// dialog into its input; typing before that could land elsewhere.
const focusIn = (selector) =>
  session.waitUntil(`the focus in ${selector}`, () =>
    session.run('return !!document.querySelector(arguments[0])?.contains(document.activeElement);', selector),
  );

async function openSettings() {
  const gear = await session.buttonNamed('打开设置');
  await gear.click();
  await session.find(inSettings(''), 'the settings panel');
  await focusIn("aside[data-testid='settings']");
}

async function closeSettings() {
  await (await session.find(inSettings("//button[@aria-label='关闭设置']"))).click();
  await session.waitUntil('the settings panel to close', async () => (await session.findAll(inSettings(''))).length === 0);
}

async function settingsMessage() {
  const el = await session.find(inSettings("//*[@data-testid='settings.message']"), 'the settings message');
  return { text: (await el.text()).trim(), tone: (await el.attribute('class')).includes('k-message--ok') ? 'ok' : 'error' };
}

async function waitSettingsMessage(expected, tone, timeoutMs = PATIENCE_MS) {
  await session.waitUntil(
    `settings message "${expected}"`,
    async () => {
      const found = await session.findAll(inSettings("//*[@data-testid='settings.message']"));
      if (found.length === 0) return false;
      const m = await settingsMessage();
      return m.text === expected && m.tone === tone ? m : false;
    },
    timeoutMs,
  );
}

async function openSearchFor(name) {
  await (await session.find("//button[contains(@class,'k-search-trigger')]", 'the search trigger')).click();
  const input = await session.find("//input[@placeholder='输入游戏名、类型、开发商…']", 'the global search input');
  await focusIn("input[placeholder='输入游戏名、类型、开发商…']");
  await input.fill(name);
  return input;
}

// ------------------------------------------------------------------ CSV

function parseCsv(text) {
  const rows = [];
  let row = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        cell += '"';
        i++;
      } else if (c === '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c === '"') {
      quoted = true;
    } else if (c === ',') {
      row.push(cell);
      cell = '';
    } else if (c === '\r' && text[i + 1] === '\n') {
      row.push(cell);
      rows.push(row);
      row = [];
      cell = '';
      i++;
    } else {
      cell += c;
    }
  }
  row.push(cell);
  rows.push(row);
  return rows;
}

// ------------------------------------------------------------------ steps

const results = [];
const shared = {};

async function step(number, title, body) {
  const name = String(number).padStart(2, '0');
  const t0 = Date.now();
  const notes = [];
  let error = null;
  try {
    await body((text) => notes.push(text));
  } catch (e) {
    error = e;
  }
  const ms = Date.now() - t0;
  let screenshot = null;
  try {
    if (session) screenshot = await shot(`${name}-${error ? 'FAILED' : 'done'}`);
  } catch (e) {
    notes.push(`no screenshot: ${e.message}`);
  }
  results.push({ step: number, title, ok: !error, ms, notes, error: error?.message ?? null, screenshot });
  log(`${error ? 'FAIL' : 'ok  '} step ${number} (${(ms / 1000).toFixed(1)} s): ${title}`);
  for (const n of notes) log(`       ${n}`);
  if (error) {
    log(`       ${error.stack ?? error.message}`);
    throw error;
  }
}

async function flows() {
  const playedTarget = GAMES[2]; // "雾都侦探社": played, among the first thirty enriched
  const backlogTarget = GAMES[11]; // "Rust & Rivets": never started

  await step(1, 'first start: onboarding, nothing on disk', async (note) => {
    const ms = await launch();
    note(`window and first screen ready ${ms} ms after the session request`);
    await waitText('你的游戏库，值得被认真看一眼。');
    await session.button('先逛演示数据');
    await session.button('配置 Steam', { exact: false });
    equal(await (await session.find("//*[@data-testid='topbar.title']")).text(), '买了没玩', 'top bar title');
    equal(filesIn(dataDir), [LOCK_NAME], 'files in the data directory');
    equal(filesIn(configDir), [], 'files in the config directory');
    // Nor anywhere else in the user's folders (the web view keeps no cache or storage).
    equal(userFiles(), [], 'files in HOME and the XDG data and config folders');
  });

  await step(2, 'demo: backlog in demo mode, real data file untouched, leave the demo', async (note) => {
    let mark = await toastMark();
    await (await session.button('先逛演示数据')).click();
    await waitToast(mark, '已载入演示数据，不会写入真实缓存。');
    await session.find("//*[@data-testid='demo-pill']", 'the demo pill');
    await session.find("//*[@data-testid='view.backlog']", 'the backlog view');
    await waitText('Hades II'); // one of the demo's never-started games
    const cards = await session.run("return document.querySelectorAll('[data-testid=\"game-card\"]').length;");
    check(cards > 0, 'the demo backlog shows no game card');
    const profile = await (await session.find("//*[@data-testid='profile.line']")).text();
    check(/^36 款 · /.test(profile), `sidebar profile line "${profile}"`);
    note(`demo backlog: ${cards} cards, profile line "${profile}"`);
    check(!existsSync(dataFile), 'load_demo wrote the data file');
    await shot('02a-demo-backlog');

    mark = await toastMark();
    await (await session.find("//*[@data-testid='demo-pill.leave']")).click();
    await waitToast(mark, '已退出演示，回到本地真实数据。');
    await waitText('你的游戏库，值得被认真看一眼。');
    check((await session.findAll("//*[@data-testid='demo-pill']")).length === 0, 'the demo pill is still shown');
    check(!existsSync(dataFile), 'leaving the demo wrote the data file');
    equal(userFiles(), [], 'files in HOME and the XDG data and config folders');
  });

  await step(3, 'settings: refused in the page, saved with the key protected, connection tested', async (note) => {
    await (await session.button('配置 Steam', { exact: false })).click();
    await session.find(inSettings(''), 'the settings panel');
    await focusIn("aside[data-testid='settings']");
    const idInput = await session.find(inSettings("//input[@placeholder='7656119xxxxxxxxxx']"));
    const keyInput = await session.find(inSettings("//input[@placeholder='32 位十六进制 Key']"));
    const save = await session.button('保存设置');

    await idInput.fill(STEAM_ID.slice(0, 16));
    await save.click();
    await waitSettingsMessage('Steam64ID 应为 17 位纯数字。', 'error');
    await idInput.fill(STEAM_ID);
    await keyInput.fill(`g${API_KEY.slice(1)}`);
    await save.click();
    await waitSettingsMessage('Steam Web API Key 应为 32 位十六进制字符。', 'error');
    await keyInput.fill(API_KEY.slice(0, 31));
    await save.click();
    await waitSettingsMessage('Steam Web API Key 应为 32 位十六进制字符。', 'error');
    check(!existsSync(dataFile), 'a refused form wrote the data file');
    await shot('03a-refused-key');

    await keyInput.fill(API_KEY);
    await (await session.find(inSettings("//button[@role='radio' and contains(normalize-space(.), '深色')]"))).click();
    await (await session.find(inSettings("//button[@role='radio' and contains(normalize-space(.), '松柏')]"))).click();
    const mark = await toastMark();
    await save.click();
    await waitToast(mark, '设置已保存到本机。');
    await session.waitUntil('the settings panel to close', async () => (await session.findAll(inSettings(''))).length === 0);

    check(existsSync(dataFile), 'the data file was not written');
    const text = readFileSync(dataFile, 'utf8');
    const store = JSON.parse(text);
    equal(store.settings.steamId, STEAM_ID, 'stored Steam64ID');
    check(store.settings.apiKey.startsWith('kv1:') && store.settings.apiKey.length > 40, `stored key is not in protected form: ${store.settings.apiKey.slice(0, 8)}…`);
    for (const file of filesIn(dataDir)) {
      const bytes = readFileSync(join(dataDir, file), 'latin1').toLowerCase();
      check(!bytes.includes(API_KEY.toLowerCase()), `the key appears in clear in ${file}`);
    }
    equal([store.settings.theme, store.settings.accent, store.settings.autoEnrich], ['dark', 'forest', true], 'theme, accent, autoEnrich');
    equal(filesIn(dataDir), [DATA_NAME, LOCK_NAME], 'files in the data directory');
    const keyFile = join(configDir, 'secret.key');
    check(existsSync(keyFile), 'no key file in the config directory');
    equal((statSync(keyFile).mode & 0o777).toString(8), '600', 'key file permissions');
    const root = await session.run('return [document.documentElement.dataset.theme, document.documentElement.dataset.accent];');
    equal(root, ['dark', 'forest'], 'theme and accent of the page');
    note(`data file ${text.length} bytes; key stored as ${store.settings.apiKey.slice(0, 8)}… (${store.settings.apiKey.length} chars)`);

    const before = dataFileHash();
    await steam('/__control/clear', {});
    await openSettings();
    await session.find(inSettings("//input[@placeholder='已保存，留空保持不变']"), 'the key field of a stored key');
    await (await session.button('测试连接')).click();
    await waitSettingsMessage(`连接成功：${PERSONA}，游戏库 ${GAMES.length} 款。`, 'ok');
    const requests = await steamRequests();
    check(requests.player >= 1 && requests.owned >= 1, 'the connection test made no Web API request');
    check(requests.list.every((r) => r.target.includes(`key=${API_KEY}`)), 'the connection test did not use the stored key');
    equal(dataFileHash(), before, 'data file after the connection test (hash)');
    await shot('03b-connection-ok');
    await closeSettings();
  });

  await step(4, 'sync, automatic enrichment of the whole library with progress, data on disk', async (note) => {
    await steam('/__control/clear', {});
    await nav('value');
    const mark = await toastMark();
    const t0 = Date.now();
    await (await session.buttonNamed('从 Steam 同步游戏库')).click();
    const synced = await waitToast(mark, /^已同步 \d+ 款游戏/, 30000);
    const m = /^已同步 (\d+) 款游戏，用时 (\d+\.\d) 秒。$/.exec(synced.text);
    check(m, `sync toast "${synced.text}"`);
    equal(Number(m[1]), GAMES.length, 'games in the sync toast');
    note(`sync toast after ${Date.now() - t0} ms: "${synced.text}"`);

    // Every game: forty store requests at least 0.9 s apart, then the usual patience.
    const done = await waitToast(mark, /^商店信息补全完成/, GAMES.length * 900 + 2 * PATIENCE_MS);
    equal(done, { ...done, text: `商店信息补全完成：更新 ${GAMES.length} 款。`, tone: 'success' }, 'enrichment toast');
    note(`enrichment finished ${Date.now() - t0} ms after the sync click`);
    const lines = await runLines();
    equal(lines[0], RUN_FIRST_LINE, 'first progress line');
    const progress = lines.slice(1).map((line) => {
      const p = parseRunLine(line);
      check(p && p.total === GAMES.length, `progress line "${line}"`);
      check(byName.has(p.name), `progress line names an unknown game: "${line}"`);
      return p;
    });
    check(progress.length >= 5, `only ${progress.length} progress lines were shown`);
    check(progress.every((p, i) => i === 0 || p.done > progress[i - 1].done), 'progress does not advance');
    note(`${progress.length} distinct progress lines, e.g. "${lines[1]}" … "${lines[lines.length - 1]}"`);
    await session.waitUntil('the progress strip to go', async () => (await session.findAll("//*[@data-testid='enrichment.bar']")).length === 0);

    const store = readStore();
    equal(store.games.length, GAMES.length, 'games in the data file');
    for (const g of GAMES) {
      const stored = store.games.find((s) => s.appId === g.appid);
      check(stored, `game ${g.appid} missing from the data file`);
      equal([stored.name, stored.playtimeMinutes, stored.lastPlayed], [g.name, g.playtime_forever, g.rtime_last_played], `stored game ${g.appid}`);
      const history = store.history[String(g.appid)];
      check(history && history.length === 1 && history[0].minutes === g.playtime_forever, `history of ${g.appid}: ${JSON.stringify(history)}`);
    }
    const enriched = Object.keys(store.metadata);
    equal(enriched.length, GAMES.length, 'metadata records');
    equal(Object.keys(store.prices).sort(), [...enriched].sort(), 'price records (same games as metadata)');
    for (const key of enriched) {
      const i = GAMES.findIndex((g) => String(g.appid) === key);
      const d = fixtureDetails(i);
      equal(store.metadata[key].genres, d.genres, `genres of ${key}`);
      const price = store.prices[key];
      const expected = d.price ? [d.price.final / 100, d.price.initial / 100, d.price.discount_percent] : [0, 0, 0];
      equal([price.finalPrice, price.initialPrice, price.discountPercent], expected, `price of ${key}`);
    }
    for (const p of progress) check(enriched.includes(String(byName.get(p.name).appid)), `${p.name} was reported but has no metadata`);
    equal([store.profile.personaName, store.sync.gameCount, store.sync.source], [PERSONA, GAMES.length, 'steam-web-api'], 'profile and sync record');
    check(Math.abs(Number(m[2]) - store.sync.durationMs / 1000) <= 0.051, `toast duration ${m[2]} s against durationMs ${store.sync.durationMs}`);
    check(!existsSync(tempFile), 'a temporary file was left behind');
    const requests = await steamRequests();
    equal([requests.player, requests.owned, requests.details], [1, 1, GAMES.length], 'requests to Steam (player, owned, details)');

    const hint = await (await session.find("//*[@data-testid='view.value']//*[@data-testid='toolbar.hint']")).text();
    check(hint.startsWith(`${GAMES.length} / ${GAMES.length} 款`), `value table hint "${hint}"`);
    const profile = await (await session.find("//*[@data-testid='profile.line']")).text();
    check(profile.startsWith(`${GAMES.length} 款 · `), `profile line "${profile}"`);
    await waitText(PERSONA);
    await waitText(`${GAMES.length} 款有商店价格`);
    await absentText('款待补全');
    shared.requestsAfterSync = requests;
  });

  await step(5, 'failures: rate limited, then the key refused; nothing changes on disk', async (note) => {
    const before = dataFileHash();
    const rateLimited = { status: 429, times: -1, headers: { 'Retry-After': '2' }, body: '{}' };
    await configureSteam({ failures: [{ endpoint: 'player', ...rateLimited }, { endpoint: 'owned', ...rateLimited }] });
    await steam('/__control/clear', {});
    let mark = await toastMark();
    const t0 = Date.now();
    const syncButton = await session.find("//button[contains(@title,'上次同步：')]", 'the sync button');
    await syncButton.click();
    // Busy for the three 2 s waits at least; the wait for it ends the moment it shows.
    await session.find("//button[contains(@title,'上次同步：') and normalize-space(.)='同步中' and @disabled]", 'the busy sync button');
    const limited = await waitToast(mark, 'Steam 请求过于频繁，已自动退避。请稍后再试。', 45000);
    equal(limited.tone, 'error', 'tone of the rate-limit toast');
    const waited = Date.now() - t0;
    let requests = await steamRequests();
    equal([requests.player, requests.owned], [3, 0], 'Web API requests while rate limited (player, owned)');
    check(waited >= 5500, `the rate-limited sync gave up after ${waited} ms, before three 2 s waits`);
    note(`rate limited: message after ${waited} ms and ${requests.player} attempts`);
    await shot('05a-rate-limited');
    equal(dataFileHash(), before, 'data file after the rate-limited sync (hash)');

    await configureSteam({ apiKey: OTHER_KEY });
    await steam('/__control/clear', {});
    mark = await toastMark();
    await (await session.find("//button[contains(@title,'上次同步：') and normalize-space(.)='同步']", 'the idle sync button')).click();
    const refused = await waitToast(mark, 'Steam API Key 无效或已被吊销，请重新生成。');
    equal(refused.tone, 'error', 'tone of the refused-key toast');
    requests = await steamRequests();
    equal([requests.player, requests.owned], [1, 0], 'Web API requests with a refused key (no retry)');
    await openSettings();
    await (await session.button('测试连接')).click();
    await waitSettingsMessage('Steam API Key 无效或已被吊销，请重新生成。', 'error');
    await closeSettings();
    equal(dataFileHash(), before, 'data file after the refused key (hash)');
    const hint = await (await session.find("//*[@data-testid='view.value']//*[@data-testid='toolbar.hint']")).text();
    check(hint.startsWith(`${GAMES.length} / ${GAMES.length} 款`), `the library changed on screen: "${hint}"`);
    await configureSteam();
  });

  await step(6, 'purchase details in the value table; ranking filter saved and applied', async (note) => {
    const key = String(playedTarget.appid);
    await openSearchFor(playedTarget.name);
    await session.keys(Keys.ENTER);
    const dialog = `//*[@role='dialog' and .//h2[normalize-space(.)=${xpathLiteral(playedTarget.name)}]]`;
    await session.find(dialog, 'the details editor');
    // The store description may come a moment after the dialog (asked as it opens).
    await session.find(`${dialog}//p[contains(@class, 'k-details__desc') and not(@aria-busy)]`, 'the store description');
    const details = fixtureDetails(GAMES.indexOf(playedTarget));
    const shown = await (await session.find(dialog)).text();
    for (const text of [...details.genres, details.shortDescription, details.releaseDate, details.developers[0]]) {
      check(shown.includes(text), `the details editor does not show "${text}"`);
    }
    const price = await session.find(`${dialog}//input[@placeholder='例如 198']`);
    const date = await session.find(`${dialog}//input[@placeholder='YYYY-MM-DD']`);
    const save = await session.button('保存入手信息');
    const before = dataFileHash();
    await price.fill('128');
    await date.fill('2023-02-29');
    await save.click();
    const error = await session.find(`${dialog}//*[@data-testid='details.error']`, 'the editor error line');
    equal((await error.text()).trim(), '购买日期格式应为 YYYY-MM-DD。', 'editor error for 2023-02-29');
    equal(dataFileHash(), before, 'data file after a refused date (hash)');

    await date.fill('2024-03-15');
    let mark = await toastMark();
    await save.click();
    await waitToast(mark, '入手信息已保存到本机。');
    const strip = await (await session.find(`${dialog}//*[@data-testid='details.strip']`)).text();
    check(/入手价\s*¥128\s/.test(strip), `details strip "${strip.replace(/\n/g, ' | ')}"`);
    equal(readStore().overrides[key], { purchasePrice: 128.0, purchaseDate: '2024-03-15' }, `override of ${key}`);
    await shot('06a-details-saved');
    const focus = await session.run("const a = document.activeElement; return a ? a.tagName + '.' + a.className + ' in dialog: ' + !!a.closest('[role=dialog]') : 'none';");
    note(`focus after saving: ${focus}`);
    await session.keys(Keys.ESCAPE);
    try {
      await session.waitUntil('the details editor to close on Escape', async () => (await session.findAll(dialog)).length === 0, 3000);
    } catch (e) {
      note(`FINDING: Escape did not close the editor (${e.message})`);
      await (await session.find(`${dialog}//button[@aria-label='关闭']`)).click();
      await session.waitUntil('the details editor to close', async () => (await session.findAll(dialog)).length === 0);
    }

    const search = await session.find("//*[@data-testid='view.value']//*[@data-testid='toolbar']//input[@type='search']");
    await search.fill(playedTarget.name);
    const row = `//*[@data-testid='view.value']//*[@role='row' and .//strong[normalize-space(.)=${xpathLiteral(playedTarget.name)}]]`;
    await session.waitUntil('the value table row', async () => (await session.findAll(row)).length === 1);
    const cells = await session.findAll(`${row}/*[@role='cell']`);
    const texts = await Promise.all(cells.map((c) => c.text()));
    equal(texts[2].trim(), '¥128', 'purchase price cell of the value table');
    const hours = playedTarget.playtime_forever / 60;
    if (hours >= 1) {
      const cost = (128 / hours).toFixed(2);
      check(texts[5].includes(`¥${cost}`), `cost cell "${texts[5]}", expected ¥${cost}`);
    }
    check(!texts[6].includes('按发售价估算'), 'the value still says it is estimated from the store price');
    note(`value row: ${texts.map((t) => t.replace(/\n/g, ' ')).join(' | ')}`);
    await shot('06b-value-row');
    await search.fill('');

    await nav('backlog');
    const card = `//*[@data-testid='game-card' and .//*[normalize-space(.)=${xpathLiteral(backlogTarget.name)}]]`;
    await session.find(card, `the backlog card of ${backlogTarget.name}`);
    const cardsBefore = await session.run("return document.querySelectorAll('[data-testid=\"game-card\"]').length;");
    await (await session.find("//button[@title='筛选参与吃灰榜和买了没玩排行的游戏']")).click();
    const filter = "//*[@data-testid='filter-dialog']";
    await session.find(filter, 'the filter dialog');
    await focusIn("[data-testid='filter-dialog']");
    await (await session.find(`${filter}//input[@type='search']`)).fill(backlogTarget.name);
    await (await session.find(`${filter}//input[@aria-label=${xpathLiteral(`将 ${backlogTarget.name} 移出排行`)}]`)).click();
    const count = await (await session.find(`${filter}//*[@data-testid='filter.count']`)).text();
    check(count.startsWith('已手动排除 1 款'), `filter count "${count}"`);
    mark = await toastMark();
    await (await session.button('保存筛选')).click();
    await waitToast(mark, '排行筛选已保存到本机。');
    await session.waitUntil('the filter dialog to close', async () => (await session.findAll(filter)).length === 0);
    const stored = readStore().rankingFilter;
    equal(stored, { excludeFreeGames: true, excludeNeverPlayed: false, excludedAppIds: [backlogTarget.appid] }, 'stored ranking filter');
    await session.waitUntil('the excluded game to leave the backlog', async () => (await session.findAll(card)).length === 0);
    const cardsAfter = await session.run("return document.querySelectorAll('[data-testid=\"game-card\"]').length;");
    equal(cardsAfter, cardsBefore - 1, 'backlog cards after the filter');
    const summary = await (await session.find("//*[@data-testid='filter-summary']")).text();
    check(summary.includes('不参与本页'), `filter summary "${summary}"`);
    note(`backlog cards ${cardsBefore} → ${cardsAfter}; summary "${summary.replace(/\n/g, ' ')}"`);
  });

  await step(7, 'export: the save dialog answered, the file has the BOM and the rows', async (note) => {
    if (!dialogHook) {
      // This build cannot answer its save dialog: answer it in the page instead, at the
      // one place the page asks the window for it. Everything after the answer is real.
      await session.run(
        `const handler = window.webkit.messageHandlers.kelvoraWindow;
         const native = handler.postMessage.bind(handler);
         window.__e2e.dialogNames = [];
         handler.postMessage = (message) => {
           if (message && message.op === 'saveDialog') {
             window.__e2e.dialogNames.push(message.defaultName);
             return Promise.resolve(JSON.stringify(arguments[0] + '/' + message.defaultName));
           }
           return native(message);
         };
         return true;`,
        exportDir,
      );
      note('FINDING: this build has no --save-dialog-dir; the save dialog was answered in the page');
    }
    const mark = await toastMark();
    await (await session.find("//button[@title='导出全部游戏为 CSV']")).click();
    await waitToast(mark, 'CSV 已导出。');
    const day = new Date().toISOString().slice(0, 10);
    const file = join(exportDir, `Kelvora-全部游戏-${day}.csv`);
    if (!dialogHook) equal(await session.run('return window.__e2e.dialogNames;'), [`Kelvora-全部游戏-${day}.csv`], 'file names offered to the save dialog');
    check(existsSync(file), `no export file; the folder holds ${JSON.stringify(filesIn(exportDir))}`);
    const bytes = readFileSync(file);
    equal([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'first three bytes');
    const text = bytes.subarray(3).toString('utf8');
    check(!text.endsWith('\r\n') && !text.endsWith('\n'), 'line break after the last row');
    check(!/[^\r]\n/.test(text), 'a line ends without CR LF');
    const rows = parseCsv(text);
    equal(rows[0], ['游戏名称', 'AppID', '总游玩小时', '总游玩天数', '当前发售价（元）', '入手价（元）', '计算价格（元）', '价格口径', '每小时成本（元）', '性价比', '吃灰天数', '购买日期/首次收录', '最后游玩', '开发商', '类型', '中文名'], 'header row');
    equal(rows.length - 1, GAMES.length, 'data rows');
    const store = readStore();
    for (const row of rows.slice(1)) {
      check(row.length === 16, `row of ${row.length} cells: ${row.join(',')}`);
      const g = GAMES.find((x) => String(x.appid) === row[1]);
      check(g && g.name === row[0], `row for an unknown game: ${row.slice(0, 2).join(',')}`);
      const hours = g.playtime_forever / 60;
      check(Math.abs(Number(row[2]) - (hours >= 100 ? Math.round(hours) : hours)) <= (hours >= 100 ? 0.5 : 0.051), `hours of ${g.name}: ${row[2]}`);
      const price = store.prices[row[1]];
      equal(row[4], price ? String(price.finalPrice) : '', `current price cell of ${g.name}`);
      equal(row[12], g.rtime_last_played ? new Date(g.rtime_last_played * 1000).toISOString().slice(0, 10) : '', `last played cell of ${g.name}`);
    }
    const target = rows.find((r) => r[1] === String(playedTarget.appid));
    equal([target[5], target[6], target[7], target[11]], ['128', '128', '入手价', '2024.03.15'], 'purchase cells of the edited game');
    const quoted = GAMES[5].name;
    check(text.includes(`"${quoted.replace(/"/g, '""')}"`), `the name ${quoted} is not quoted in the file`);
    const free = rows.find((r) => r[1] === String(GAMES[FREE_INDEX].appid));
    note(`${file.split('/').pop()}: ${bytes.length} bytes, ${rows.length - 1} rows; free game row: ${free.slice(0, 10).join(',')}`);
  });

  await step(8, 'clear cache: confirmation, empty library, overrides and settings kept', async (note) => {
    const before = readStore();
    await openSettings();
    await (await session.button('清除本地缓存')).click();
    const confirm = "//*[@role='dialog' and .//h2[normalize-space(.)='清除本地缓存？']]";
    await session.find(confirm, 'the confirmation dialog');
    check((await session.findAll(inSettings(''))).length === 0, 'the settings panel stayed open under the confirmation');
    await waitText('游戏库、商店标签、价格、历史快照、手动入手信息和排行排除名单都会被删除。主题、API Key 与代理设置会保留。这个操作无法撤销。');
    await shot('08a-confirmation');
    const mark = await toastMark();
    await (await session.button('确认清除')).click();
    await waitToast(mark, '本地缓存已清除。');
    await waitText('你的游戏库，值得被认真看一眼。');
    equal(await (await session.find("//*[@data-testid='topbar.title']")).text(), '买了没玩', 'view after clearing');
    const store = readStore();
    equal([store.games, store.metadata, store.prices, store.history, store.profile, store.sync], [[], {}, {}, {}, null, null], 'cleared records');
    equal(store.rankingFilter, { excludeFreeGames: true, excludeNeverPlayed: false, excludedAppIds: [] }, 'ranking filter after clearing');
    equal(store.overrides, before.overrides, 'overrides after clearing');
    const { apiKey: keyAfter, ...settingsAfter } = store.settings;
    const { apiKey: keyBefore, ...settingsBefore } = before.settings;
    equal(settingsAfter, settingsBefore, 'settings after clearing');
    check(keyAfter.startsWith('kv1:'), 'the stored key was lost');
    equal(store.createdAt, before.createdAt, 'createdAt');
    note(`kept: overrides ${JSON.stringify(store.overrides)}; settings ${JSON.stringify(settingsAfter)}`);
  });

  await step(9, 'demo over the stored data: the user\'s looks; settings, details, target line and clearing never reach the data file', async (note) => {
    let before = readFileSync(dataFile);
    const stored = JSON.parse(before.toString('utf8'));
    const untouched = (what) => check(readFileSync(dataFile).equals(before), `the data file changed after ${what}`);
    // A settings save protects the kept key anew (a fresh nonce): the same key, other bytes.
    const withoutKey = ({ settings: { apiKey, ...settings }, ...rest }) => {
      check(apiKey.startsWith('kv1:'), 'the stored key is no longer in protected form');
      return { ...rest, settings };
    };
    const looks = () => session.run('return [document.documentElement.dataset.theme, document.documentElement.dataset.accent];');
    let mark = await toastMark();
    await (await session.button('先逛演示数据')).click();
    await waitToast(mark, '已载入演示数据，不会写入真实缓存。');
    await session.find("//*[@data-testid='demo-pill']", 'the demo pill');
    equal(await looks(), ['dark', 'forest'], 'theme and accent of the demo');

    // The panel edits the stored settings, not the demo's; only the theme changes.
    await openSettings();
    equal(await (await session.find(inSettings("//input[@placeholder='7656119xxxxxxxxxx']"))).property('value'), STEAM_ID, 'Steam64ID field in the demo');
    await session.find(inSettings("//input[@placeholder='已保存，留空保持不变']"), 'the stored-key placeholder in the demo');
    equal(await (await session.find(inSettings("//input[@role='switch']"))).property('checked'), true, 'automatic enrichment switch in the demo');
    const notice = (await (await session.find(inSettings("//*[@data-testid='settings.demoNotice']"))).text()).trim();
    check(!notice.includes('浏览器预览'), `the window's demo notice speaks of the browser preview: "${notice}"`);
    await (await session.find(inSettings("//button[@role='radio' and contains(normalize-space(.), '浅色')]"))).click();
    mark = await toastMark();
    await (await session.button('保存设置')).click();
    await waitToast(mark, '设置已保存到本机，演示数据保持不变。');
    await session.waitUntil('the settings panel to close', async () => (await session.findAll(inSettings(''))).length === 0);
    await session.find("//*[@data-testid='demo-pill']", 'the demo pill after saving settings');
    equal(withoutKey(readStore()), withoutKey({ ...stored, settings: { ...stored.settings, theme: 'light' } }), 'data file after saving the theme from the demo');
    equal(await looks(), ['light', 'forest'], 'theme and accent of the demo after saving');
    await shot('09a-demo-light');
    await openSettings();
    await (await session.find(inSettings("//button[@role='radio' and contains(normalize-space(.), '深色')]"))).click();
    mark = await toastMark();
    await (await session.button('保存设置')).click();
    await waitToast(mark, '设置已保存到本机，演示数据保持不变。');
    await session.waitUntil('the settings panel to close', async () => (await session.findAll(inSettings(''))).length === 0);
    equal(withoutKey(readStore()), withoutKey(stored), 'data file after the theme went back');
    before = readFileSync(dataFile);

    // Purchase details of a demo game: shown in the demo, sent nowhere.
    const demoGame = 'ELDEN RING';
    await openSearchFor(demoGame);
    await session.keys(Keys.ENTER);
    // The demo shows the game's Chinese name as the title, the store name below it.
    const dialog = `//*[@role='dialog' and .//*[normalize-space(.)=${xpathLiteral(demoGame)}]]`;
    await session.find(dialog, 'the details editor of a demo game');
    await (await session.find(`${dialog}//input[@placeholder='例如 198']`)).fill('99');
    await (await session.find(`${dialog}//input[@placeholder='YYYY-MM-DD']`)).fill('2024-01-02');
    mark = await toastMark();
    await (await session.button('保存入手信息')).click();
    await waitToast(mark, '演示模式：入手信息只在本次演示中生效，不会写入本机。');
    const strip = await (await session.find(`${dialog}//*[@data-testid='details.strip']`)).text();
    check(/入手价\s*¥99\s/.test(strip), `details strip of the demo game "${strip.replace(/\n/g, ' | ')}"`);
    await (await session.find(`${dialog}//button[@aria-label='关闭']`)).click();
    await session.waitUntil('the details editor to close', async () => (await session.findAll(dialog)).length === 0);
    untouched('purchase details of a demo game were saved');

    // The target line of the demo moves in memory.
    await nav('value');
    const slider = await session.find("//input[@aria-label='个人性价比目标线']", 'the target-line slider');
    const line = () => session.run("return document.querySelector('input[aria-label=\"个人性价比目标线\"]').value;");
    const lineBefore = await line();
    await slider.click();
    await session.keys('\uE014\uE014\uE014'); // three times the right arrow
    await session.waitUntil('the target line to move', async () => (await line()) !== lineBefore);
    await sleep(1200); // well past the 450 ms after which a real move is saved
    untouched(`the demo's target line moved from ${lineBefore} to ${await line()}`);

    // Clearing the demo empties the demo.
    await openSettings();
    await (await session.button('清除本地缓存')).click();
    const confirm = "//*[@role='dialog' and .//h2[normalize-space(.)='清除演示数据？']]";
    await session.find(confirm, 'the confirmation for clearing the demo');
    mark = await toastMark();
    await (await session.button('确认清除')).click();
    await waitToast(mark, '演示模式：已清空本次演示的数据，本机缓存没有改动。');
    await session.find("//*[@data-testid='demo-pill']", 'the demo pill after clearing the demo');
    await session.button('重新载入演示', { exact: false });
    untouched('the demo was cleared');
    await shot('09b-demo-cleared');

    mark = await toastMark();
    await (await session.find("//*[@data-testid='demo-pill.leave']")).click();
    await waitToast(mark, '已退出演示，回到本地真实数据。');
    equal(await looks(), ['dark', 'forest'], 'theme and accent after leaving the demo');
    untouched('leaving the demo');
    note(`data file ${before.length} bytes, identical after every demo action`);
  });

  await step(10, 'restart on the same data: settings shown, library back after a sync with its purchase price', async (note) => {
    await closeProgram();
    const ms = await launch();
    note(`restarted, first screen ready in ${ms} ms`);
    await waitText('你的游戏库，值得被认真看一眼。');
    equal(await session.run('return [document.documentElement.dataset.theme, document.documentElement.dataset.accent];'), ['dark', 'forest'], 'theme and accent after the restart');
    await openSettings();
    equal(await (await session.find(inSettings("//input[@placeholder='7656119xxxxxxxxxx']"))).property('value'), STEAM_ID, 'Steam64ID field');
    await session.find(inSettings("//input[@placeholder='已保存，留空保持不变']"), 'the stored-key placeholder');
    equal(await (await session.find(inSettings("//input[@role='switch']"))).property('checked'), true, 'automatic enrichment switch');
    await shot('10a-settings-after-restart');
    await closeSettings();

    // Slow store answers, so that step 10 finds the enrichment of this sync still running.
    await configureSteam({ delayMs: 500 });
    await steam('/__control/clear', {});
    await nav('value');
    const mark = await toastMark();
    await (await session.button('立即同步游戏库', { exact: false })).click();
    const synced = await waitToast(mark, /^已同步 /, 30000);
    check(synced.text.startsWith(`已同步 ${GAMES.length} 款游戏，用时 `), `sync toast "${synced.text}"`);
    await openSearchFor(playedTarget.name);
    const result = `//*[@aria-label='搜索结果']//*[normalize-space(.)!='' and contains(normalize-space(.), ${xpathLiteral(playedTarget.name)})]`;
    await session.find(result, 'the search result');
    const resultText = await session.run("return document.querySelector('[aria-label=\"搜索结果\"]').innerText;");
    check(/· ¥128(\s|$)/.test(resultText), `search result "${resultText.replace(/\n/g, ' | ')}" lacks the kept purchase price`);
    await session.keys(Keys.ESCAPE);
    note(`after the sync the kept purchase price shows again: "${resultText.replace(/\n/g, ' | ')}"`);
  });

  await step(11, 'SIGKILL in the middle of enrichment; the restart goes on by itself and fetches nothing twice', async (note) => {
    const last = await session.waitUntil(
      'the enrichment to reach its fourth game',
      async () => {
        const lines = await runLines();
        for (let i = lines.length - 1; i >= 0; i--) {
          const p = parseRunLine(lines[i]);
          if (p && p.done >= 4) return { ...p, lines };
        }
        return null;
      },
      40000,
      40,
    );
    const pid = programPid;
    process.kill(pid, 'SIGKILL');
    check(await waitGone(pid, PATIENCE_MS), 'the program survived SIGKILL');
    session = null;
    note(`killed pid ${pid} after the line "${last.lines[last.lines.length - 1]}"`);
    const seen = last.lines.map(parseRunLine).filter(Boolean).map((p) => String(byName.get(p.name).appid));
    const fetchedBefore = new Set((await steamRequests()).list.filter((r) => r.path === '/api/appdetails').map((r) => new URL(r.target, serverBase).searchParams.get('appids')));
    const store = readStore(); // must parse
    equal(store.games.length, GAMES.length, 'games in the file after the kill');
    note(`after the kill: files ${JSON.stringify(filesIn(dataDir))}; ${fetchedBefore.size} games asked of the store`);

    // A save cut off while writing leaves a partial temporary file: make sure one is there.
    const good = readFileSync(dataFile);
    writeFileSync(tempFile, good.subarray(0, Math.floor(good.length / 2)));

    driver.stop();
    driver = await Driver.start({ env, log: verbose ? (t) => process.stderr.write(t) : null });
    await configureSteam();
    await steam('/__control/clear', {});
    const ms = await launch();
    note(`restarted in ${ms} ms`);
    const profile = await (await session.find("//*[@data-testid='profile.line']")).text();
    check(profile.startsWith(`${GAMES.length} 款 · `), `profile line "${profile}"`);
    await nav('value');

    // Automatic enrichment is on: the run that was cut off goes on without a click.
    const done = await waitToast(0, /^商店信息补全完成/, GAMES.length * 900 + 2 * PATIENCE_MS);
    const m = /^商店信息补全完成：更新 (\d+) 款。$/.exec(done.text);
    check(m, `enrichment toast "${done.text}"`);
    const after = (await steamRequests()).list.filter((r) => r.path === '/api/appdetails').map((r) => new URL(r.target, serverBase).searchParams.get('appids'));
    for (const appId of seen) check(!after.includes(appId), `game ${appId} was shown as done before the kill and fetched again`);
    equal(new Set(after).size, after.length, 'each game asked of the store once after the restart');
    equal(Number(m[1]), after.length, 'games updated after the restart');
    check((await runLines()).length > 0, 'the continued run showed no progress');
    const final = readStore();
    equal(Object.keys(final.metadata).length, GAMES.length, 'games with store data at the end');
    check(!existsSync(tempFile), 'the temporary file survived a successful save');
    const errors = (await toasts()).filter((t) => t.tone === 'error');
    equal(errors, [], 'error toasts while continuing');
    await waitText(`${GAMES.length} 款有商店价格`);
    note(`continued by itself: ${after.length} games fetched after the restart, none of the ${seen.length} shown as done before the kill`);
  });

  await step(12, `${LARGE_LIBRARY} games against a rate-limited store: 补全全部, cancel, restart, finish at full coverage`, async (note) => {
    const large = largeFixtureConfig(NOW, LARGE_LIBRARY);
    const names = new Map(large.games.map((g) => [g.name, String(g.appid)]));
    // Started by hand: automatic enrichment off, so neither the sync nor the restart starts a run.
    await openSettings();
    const autoSwitch = await session.find(inSettings("//input[@role='switch']"));
    if (await autoSwitch.property('checked')) await autoSwitch.click();
    let mark = await toastMark();
    await (await session.button('保存设置')).click();
    await waitToast(mark, '设置已保存到本机。');

    await steam('/__control/config', { ...large, ...STORE_RATE_LIMIT });
    await steam('/__control/clear', {});
    mark = await toastMark();
    await (await session.find("//button[contains(@title,'上次同步：')]", 'the sync button')).click();
    await waitToast(mark, new RegExp(`^已同步 ${LARGE_LIBRARY} 款游戏`), 30000);
    await nav('value');
    const missing = LARGE_LIBRARY - GAMES.length;
    await waitText(`${missing} 款待补全`);

    mark = await toastMark();
    await (await session.button('补全全部')).click();
    const reached = await session.waitUntil(
      'the run to pass its first rate-limit window',
      async () => {
        const p = (await runLines()).map(parseRunLine).filter(Boolean).at(-1);
        return p && p.done >= 20 ? p : null;
      },
      missing * 2000 + PATIENCE_MS,
      200,
    );
    equal(reached.total, missing, 'games the run set out to fetch');
    await shot('12a-run-going');
    await (await session.find("//*[@data-testid='enrichment.bar']//button[normalize-space(.)='取消']", 'the cancel button')).click();
    const cancelled = await waitToast(mark, /^商店信息补全已取消/, 5000);
    const c = /^商店信息补全已取消：更新 (\d+) 款，还剩 (\d+) 款。$/.exec(cancelled.text);
    check(c, `cancel toast "${cancelled.text}" (a failed game would be named in it)`);
    const [updated, remaining] = [Number(c[1]), Number(c[2])];
    equal(updated + remaining, missing, 'updated and remaining after the cancel');
    const fetchedBeforeRestart = (await steamRequests()).list.filter((r) => r.path === '/api/appdetails');
    note(`cancelled after ${updated} games, ${remaining} left; ${fetchedBeforeRestart.length} store requests so far`);

    await closeProgram();
    await steam('/__control/clear', {});
    await launch();
    await nav('value');
    await waitText(`${remaining} 款待补全`);
    check((await session.findAll("//*[@data-testid='enrichment.offer']")).length === 0, 'a run the user cancelled was offered again');
    const appIdOf = (r) => new URL(r.target, serverBase).searchParams.get('appids');
    const storedBefore = new Set(Object.keys(readStore().metadata));
    equal(storedBefore.size, LARGE_LIBRARY - remaining, 'games with store data in the file after the restart');
    mark = await toastMark();
    const t0 = Date.now();
    await (await session.button('补全全部')).click();
    const done = await waitToast(mark, /^商店信息补全完成/, remaining * 3000 + 2 * PATIENCE_MS);
    equal(done, { ...done, text: `商店信息补全完成：更新 ${remaining} 款。`, tone: 'success' }, 'enrichment toast after the restart');
    const after = (await steamRequests()).list.filter((r) => r.path === '/api/appdetails').map(appIdOf);
    for (const appId of after) check(!storedBefore.has(appId), `game ${appId} was stored before the cancel and fetched again`);
    const store = readStore();
    equal(Object.keys(store.metadata).length, LARGE_LIBRARY, 'games with store data at the end');
    check([...names.values()].every((id) => Object.hasOwn(store.metadata, id)), 'a game of the library lacks store data');
    await absentText('款待补全');
    const errors = (await toasts()).slice(mark).filter((t) => t.tone === 'error');
    equal(errors, [], 'error toasts');
    const asked = new Set(after).size;
    note(`finished ${remaining} games in ${Date.now() - t0} ms: ${after.length} store requests for ${asked} games (${after.length - asked} repeated after a 429)`);
  });
}

async function main() {
  const started = Date.now();
  const display = await startXvfb(children);
  serverBase = await startSteamServer();
  await configureSteam();
  env = { ...process.env };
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
  let failed = false;
  try {
    await flows();
  } catch {
    failed = true;
  }
  const total = Date.now() - started;
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(join(artifacts, 'results.json'), JSON.stringify({ totalMs: total, steps: results }, null, 2));
  log(`\n${results.filter((r) => r.ok).length}/${STEPS} steps passed in ${(total / 1000).toFixed(1)} s; screenshots in ${artifacts}`);
  return failed || results.length < STEPS ? 1 : 0;
}

async function shutdown() {
  try {
    if (session) await session.delete();
  } catch {
    // the program may already be gone
  }
  if (programPid && alive(programPid)) process.kill(programPid, 'SIGKILL');
  driver?.stop();
  for (const child of children.reverse()) if (child.exitCode === null) child.kill('SIGTERM');
  if (args.includes('--keep')) log(`kept the test's files in ${root}`);
  else rmSync(root, { recursive: true, force: true });
}

// The flows' own time-out: report the step that was running, keep its screenshot and
// end every process this run started.
let stopping = false;
async function abort(reason) {
  if (stopping) return;
  stopping = true;
  console.error(`desktop end-to-end: ${reason} (during step ${results.length + 1})`);
  try {
    if (session) await Promise.race([shot(`${String(results.length + 1).padStart(2, '0')}-TIMEOUT`), sleep(5000)]);
  } catch {
    // no screenshot to keep
  }
  await Promise.race([shutdown(), sleep(10000)]);
  process.exit(1);
}
const timeoutSeconds = Number(commandOption('--timeout', '900'));
setTimeout(() => void abort(`time-out after ${timeoutSeconds} s`), timeoutSeconds * 1000).unref();
process.on('SIGTERM', () => void abort('stopped by SIGTERM'));
process.on('SIGINT', () => void abort('stopped by SIGINT'));

let code = 1;
try {
  code = await main();
} catch (error) {
  console.error('desktop end-to-end: could not run:', error.stack ?? error.message);
}
if (!stopping) {
  stopping = true;
  await shutdown();
  process.exit(code);
}
