// Keyboard shortcuts: Ctrl+F, Ctrl+, and Ctrl+Q / Ctrl+W, in preview mode and in the
// desktop window (through a fake bridge).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { assert, assertEqual, fillSearch, openPage, SITE, test } from './harness.mjs';

const dataset = JSON.parse(readFileSync(join(SITE, 'demo-bootstrap.json'), 'utf8'));

/** Records, after the page's own handlers, whether each key press had its browser action prevented. */
async function watchKeys(page) {
  await page.evaluate(() => {
    window.__keys = [];
    window.addEventListener('keydown', (e) => window.__keys.push({ key: e.key, prevented: e.defaultPrevented }));
  });
}

async function press(page, keys) {
  await page.keyboard.press(keys);
  const last = await page.evaluate(() => window.__keys.at(-1));
  assert(last, `${keys} reached the page`);
  return last.prevented;
}

async function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    return {
      name: el?.getAttribute('aria-label') ?? el?.tagName ?? null,
      selection: el instanceof HTMLInputElement ? [el.selectionStart, el.selectionEnd] : null,
    };
  });
}

async function go(page, view) {
  await page.getByTestId(`nav.${view}`).click();
  await page.getByTestId(`view.${view}`).waitFor();
}

test('keyboard: Ctrl+F focuses and selects the search box of the view or dialog, else opens the global search', async ({ browser, site }) => {
  const { page, context, errors } = await openPage(browser, site);
  try {
    await watchKeys(page);
    const search = page.getByRole('searchbox', { name: '搜索当前清单…' });
    await fillSearch(search, 'hades');
    await search.evaluate((el) => el.blur());
    assert(await press(page, 'Control+f'), 'Ctrl+F handled on the backlog');
    assertEqual(await focused(page), { name: '搜索当前清单…', selection: [0, 5] }, 'backlog box focused, text selected');

    // An input method composing owns the keys.
    await search.evaluate((el) => el.blur());
    const composing = await page.evaluate(() => {
      const event = new KeyboardEvent('keydown', { key: 'f', ctrlKey: true, isComposing: true, bubbles: true, cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    });
    assertEqual(composing, false, 'not handled while composing');
    assertEqual((await focused(page)).name, 'BODY', 'focus left alone while composing');

    await go(page, 'guides');
    assert(await press(page, 'Control+F'), 'Ctrl+F handled on the guides');
    assertEqual((await focused(page)).name, '搜索攻略游戏', 'guides box focused');

    // The titles have no search box: the global search opens instead.
    await go(page, 'titles');
    assert(await press(page, 'Control+f'), 'Ctrl+F handled on the titles');
    const dialog = page.getByTestId('search');
    await dialog.waitFor();
    const input = page.getByRole('combobox', { name: '搜索全部游戏' });
    await fillSearch(input, 'elden');
    await input.evaluate((el) => el.setSelectionRange(5, 5));
    assert(await press(page, 'Control+f'), 'Ctrl+F handled in the global search');
    assertEqual(await focused(page), { name: '搜索全部游戏', selection: [0, 5] }, 'global search text selected');
    await input.press('Enter');

    // A dialog without a search box keeps the browser's own Ctrl+F.
    const details = page.getByTestId('details');
    await details.waitFor();
    assert(!(await press(page, 'Control+f')), 'Ctrl+F left to the browser over the details');
    assertEqual(await dialog.count(), 0, 'no global search over the details');
    await page.keyboard.press('Escape');
    await details.waitFor({ state: 'detached' });

    // The filter dialog's own box, not the view's behind it.
    await go(page, 'backlog');
    await page.getByRole('button', { name: '调整' }).click();
    await page.getByTestId('filter-dialog').waitFor();
    assert(await press(page, 'Control+f'), 'Ctrl+F handled in the filter dialog');
    assertEqual((await focused(page)).name, '搜索要排除的游戏', 'filter dialog box focused');
    assertEqual(errors, [], 'page errors');
  } finally {
    await context.close();
  }
});

test('keyboard: Ctrl+, opens the settings, which list the shortcuts; Ctrl+Q and Ctrl+W stay the browser’s in preview', async ({ browser, site }) => {
  const { page, context, errors } = await openPage(browser, site);
  try {
    await watchKeys(page);
    const settings = page.getByTestId('settings');
    assert(await press(page, 'Control+,'), 'Ctrl+, handled');
    await settings.waitFor();
    const shortcuts = settings.getByTestId('settings.shortcuts');
    assertEqual(await shortcuts.locator('h3').innerText(), '键盘快捷键', 'section heading');
    assertEqual(await shortcuts.locator('kbd').allInnerTexts(), ['Ctrl K', 'Ctrl F', 'Ctrl ,', 'Ctrl W', 'Ctrl Q'], 'keys listed');
    const labels = await shortcuts.locator('dd').evaluateAll((dds) => dds.map((dd) => dd.firstChild?.textContent ?? ''));
    assertEqual(labels, ['搜索全部游戏', '搜索当前清单', '打开设置', '关闭窗口'], 'what each key does');
    await page.keyboard.press('Escape');
    await settings.waitFor({ state: 'detached' });

    // Not over a dialog the user is in.
    await page.keyboard.press('Control+k');
    await page.getByTestId('search').waitFor();
    assert(!(await press(page, 'Control+,')), 'Ctrl+, not handled over the global search');
    assertEqual(await settings.count(), 0, 'no settings over the global search');
    await page.keyboard.press('Escape');

    // In a browser tab, closing is the browser's business.
    for (const keys of ['Control+q', 'Control+w']) {
      assert(!(await press(page, keys)), `${keys} not intercepted in preview`);
    }
    assert(await page.locator('.k-app').isVisible(), 'page still there');
    assertEqual(errors, [], 'page errors');
  } finally {
    await context.close();
  }
});

test('keyboard: Ctrl+Q and Ctrl+W ask the desktop window to close', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site, { waitReady: false });
  try {
    const data = JSON.parse(JSON.stringify(dataset));
    data.demoMode = false;
    await context.addInitScript((payload) => {
      window.__ops = [];
      const reply = (value) => Promise.resolve(JSON.stringify(value));
      window.webkit = {
        messageHandlers: {
          kelvora: {
            postMessage: (m) =>
              m.cmd === 'get_bootstrap' ? reply(payload) : Promise.reject(new Error(JSON.stringify({ code: 'X', message: '测试桥拒绝了 ' + m.cmd }))),
          },
          kelvoraWindow: {
            postMessage: (m) => {
              window.__ops.push(m.op);
              return Promise.resolve('null');
            },
          },
        },
      };
    }, data);
    await page.reload();
    await page.waitForSelector('.k-app');
    await watchKeys(page);
    // Shift, Alt or Cmd with the letter is not the shortcut.
    for (const keys of ['Control+Shift+W', 'Control+Alt+q', 'Meta+w']) assert(!(await press(page, keys)), `${keys} not handled`);
    await page.getByRole('searchbox', { name: '搜索当前清单…' }).focus();
    assert(await press(page, 'Control+w'), 'Ctrl+W handled, also from a search box');
    assert(await press(page, 'Control+q'), 'Ctrl+Q handled');
    await page.waitForFunction(() => window.__ops.length >= 2, null, { timeout: 30000, polling: 50 });
    await page.waitForTimeout(100);
    assertEqual(await page.evaluate(() => window.__ops), ['close', 'close'], 'window operations');
  } finally {
    await context.close();
  }
});
