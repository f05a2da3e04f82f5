// The page inside WebView2 (the Windows window): the data layer finds the host object
// `window.chrome.webview` and runs in desktop mode over its one message pipe. Here a
// stand-in answers as the native window does — {id, reply} or {id, error} —
// delivered asynchronously like WebView2's message events.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { assert, assertEqual, openPage, SITE, test } from './harness.mjs';

const dataset = JSON.parse(readFileSync(join(SITE, 'demo-bootstrap.json'), 'utf8'));

async function installWebView(context, payload) {
  await context.addInitScript((payload) => {
    window.__posted = [];
    const listeners = [];
    const answer = (data) => setTimeout(() => listeners.forEach((listener) => listener({ data })));
    window.chrome = window.chrome || {};
    window.chrome.webview = {
      addEventListener: (type, listener) => type === 'message' && listeners.push(listener),
      postMessage: (message) => {
        window.__posted.push(message);
        const { id, channel, body } = message;
        if (channel === 'kelvoraWindow') return answer({ id, reply: 'null' });
        if (body.cmd === 'get_bootstrap') return answer({ id, reply: JSON.stringify(payload) });
        if (body.cmd === 'sync_library') {
          return answer({ id, error: JSON.stringify({ code: 'NETWORK', message: '连接 Steam 失败（未使用代理）。' }) });
        }
        answer({ id, error: JSON.stringify({ code: 'TEST', message: `替身不答 ${body.cmd}` }) });
      },
    };
  }, payload);
}

test('WebView2 host: desktop mode over chrome.webview, replies, refusals and window buttons', async ({ browser, site }) => {
  const payload = { ...JSON.parse(JSON.stringify(dataset)), demoMode: false };
  payload.settings.hasApiKey = true;
  payload.settings.steamId = '76561198000000001';
  const { page, context, errors } = await openPage(browser, site, { waitReady: false });
  try {
    await installWebView(context, payload);
    await page.reload();
    await page.waitForSelector('.k-app');

    const posted = () => page.evaluate(() => window.__posted);
    const first = (await posted())[0];
    assertEqual([first.channel, first.body.cmd], ['kelvora', 'get_bootstrap'], 'the first question goes over the pipe');
    assertEqual(await page.locator('.k-titlebar__badge').count(), 0, 'no preview badge');
    assert(await page.getByRole('button', { name: '最小化' }).isVisible(), 'the window buttons of desktop mode');

    await page.getByRole('button', { name: '最小化' }).click();
    await page.waitForFunction(() => window.__posted.some((m) => m.channel === 'kelvoraWindow'));
    const windowOps = (await posted()).filter((m) => m.channel === 'kelvoraWindow').map((m) => m.body.op);
    assertEqual(windowOps, ['minimize'], 'window op sent on its channel');

    await page.getByRole('button', { name: '同步', exact: true }).click();
    await page.getByText('连接 Steam 失败（未使用代理）。').first().waitFor({ timeout: 15000 });

    const ids = (await posted()).map((m) => m.id);
    assertEqual(new Set(ids).size, ids.length, 'every question has its own id');
    assertEqual(errors, [], 'no page errors');
  } finally {
    await context.close();
  }
});
