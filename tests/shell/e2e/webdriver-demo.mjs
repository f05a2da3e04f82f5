#!/usr/bin/env node
// Drives the real program through WebKitWebDriver under a private Xvfb display:
// a fresh data directory, the onboarding's demo button, then the backlog.
//
//   node tests/shell/e2e/webdriver-demo.mjs --binary <build>/bin/kelvora [--artifacts <dir>]
//
// The program must come from a test build (KELVORA_TEST_BUILD=ON, preset testbuild):
// only that build accepts --automation and --data-dir.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { PATIENCE_MS, commandOption, freePort, sleep, startXvfb } from '../../e2e/webdriver.mjs';

const binary = resolve(commandOption('--binary', 'build-e2e/bin/kelvora'));
const artifacts = resolve(commandOption('--artifacts', 'artifacts'));
const children = [];
const dataRoot = mkdtempSync(join(tmpdir(), 'kelvora-e2e-'));

function cleanup() {
  for (const child of children.reverse()) {
    if (child.exitCode === null) child.kill('SIGTERM');
  }
  rmSync(dataRoot, { recursive: true, force: true });
}

async function main() {
  const display = process.env.DISPLAY || (await startXvfb(children));
  const port = await freePort();
  const env = { ...process.env, DISPLAY: display, GSETTINGS_BACKEND: 'memory' };
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'inherit', 'inherit'] });
  children.push(driver);
  const base = `http://127.0.0.1:${port}`;

  async function wd(method, path, body) {
    const response = await fetch(base + path, {
      method,
      headers: body ? { 'Content-Type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  const driverDeadline = Date.now() + PATIENCE_MS;
  for (;;) {
    try {
      if ((await wd('GET', '/status')).ready) break;
    } catch (e) {
      if (Date.now() > driverDeadline) throw e;
    }
    await sleep(100);
  }

  const dataDir = join(dataRoot, 'data');
  const t0 = Date.now();
  const session = await wd('POST', '/session', {
    capabilities: {
      alwaysMatch: {
        'webkitgtk:browserOptions': { binary, args: ['--automation', `--data-dir=${dataDir}`] },
      },
    },
  });
  const s = `/session/${session.sessionId}`;
  const run = (script, ...scriptArgs) => wd('POST', `${s}/execute/sync`, { script, args: scriptArgs });
  const waitFor = async (what, script, timeoutMs = PATIENCE_MS) => {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const value = await run(script);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await sleep(100);
    }
  };

  try {
    const url = await wd('GET', `${s}/url`);
    if (url !== 'kelvora://app/index.html') throw new Error(`unexpected page ${url}`);
    // A fresh data directory shows the onboarding with its demo button.
    await waitFor('the onboarding', "return document.body.innerText.includes('先逛演示数据');");
    console.log(`onboarding shown ${Date.now() - t0} ms after the session started`);
    const button = await wd('POST', `${s}/element`, {
      using: 'xpath',
      value: "//button[contains(normalize-space(.), '先逛演示数据')]",
    });
    await wd('POST', `${s}/element/${Object.values(button)[0]}/click`, {});
    await waitFor('the demo backlog', "const t = document.body.innerText; return t.includes('演示模式') && "
      + "t.includes('买了没玩') && !t.includes('先逛演示数据');");
    console.log('demo loaded: the backlog view is shown in demo mode');
    // Loading the demo never touches the data file.
    const files = readdirSync(dataDir);
    if (files.includes('kelvora-data.json')) throw new Error('load_demo wrote the data file');

    mkdirSync(artifacts, { recursive: true });
    const png = await wd('GET', `${s}/screenshot`);
    writeFileSync(join(artifacts, 'e2e-demo-backlog.png'), Buffer.from(png, 'base64'));
  } finally {
    await wd('DELETE', s).catch(() => {});
  }
}

main().then(
  () => {
    cleanup();
    console.log('webdriver demo flow: passed');
  },
  (error) => {
    cleanup();
    console.error('webdriver demo flow: FAILED:', error.message);
    process.exit(1);
  },
);
