// User flows in browser preview mode.
import { readFile } from 'node:fs/promises';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { DEMO } from '../data/testing/demo-figures.js';
import { assert, assertEqual, fillSearch, FIXED_NOW_S, gameCard, openPage, SITE, test } from './harness.mjs';
import { metric } from './figures.browser.mjs';

const dataset = JSON.parse(readFileSync(join(SITE, 'demo-bootstrap.json'), 'utf8'));
const UTC_DAY = new Date(FIXED_NOW_S * 1000).toISOString().slice(0, 10);

function matches(game, query) {
  const hay = [game.localizedName ?? '', game.name, ...game.genres, ...game.categories, ...game.developers, ...game.publishers]
    .join(' ')
    .toLowerCase();
  return hay.includes(query);
}

async function toastTexts(page) {
  return page.getByTestId('toast').locator('.k-toast__text').allInnerTexts();
}

// Waits end as soon as the page shows what they wait for; the bound is for a loaded
// two-core machine, where Chromium can fall seconds behind.
const PATIENCE_MS = 30000;

async function waitToast(page, text) {
  await page.getByTestId('toast').filter({ hasText: text }).first().waitFor({ timeout: PATIENCE_MS });
}

async function go(page, view) {
  await page.getByTestId(`nav.${view}`).click();
  await page.getByTestId(`view.${view}`).waitFor();
}

test('hero covers carry a caption that is true of them', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    const expected = {
      backlog: '还没打开的游戏',
      dust: '吃灰最久的游戏',
      recent: '最近在玩的游戏',
      value: '来自你的游戏库',
      guides: '来自你的游戏库',
    };
    for (const [view, caption] of Object.entries(expected)) {
      await go(page, view);
      assertEqual(await page.getByTestId(`view.${view}`).locator('.k-hero__caption').innerText(), caption, `${view} caption`);
    }
  } finally {
    await context.close();
  }
});

test('navigation sets the heading, marks the entry and rebuilds the view', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    const search = page.getByRole('searchbox', { name: '搜索当前清单…' });
    await fillSearch(search, 'hades');
    assertEqual(await page.getByTestId('toolbar.hint').innerText(), `1 / ${DEMO.backlog.shown} 款`, 'narrowed hint');
    await page.getByRole('button', { name: /^排序方式：/ }).click();
    await page.getByRole('option', { name: '名称 A-Z' }).click();
    await page.getByRole('button', { name: '看看谁在吃灰' }).click();
    await page.getByTestId('view.dust').waitFor();
    assertEqual(await page.getByTestId('topbar.title').innerText(), '吃灰时长榜', 'heading');
    assertEqual(await page.getByTestId('nav.dust').getAttribute('aria-current'), 'page', 'current entry');
    assertEqual(await page.getByTestId('nav.backlog').getAttribute('aria-current'), null, 'previous entry');
    await go(page, 'value');
    assertEqual(await page.getByTestId('topbar.title').innerText(), '性价比计算器', 'value heading');
    await go(page, 'backlog');
    assertEqual(await search.inputValue(), '', 'search text reset');
    assertEqual(await page.getByTestId('toolbar.hint').innerText(), `${DEMO.backlog.shown} / ${DEMO.backlog.shown} 款`, 'hint reset');
    assertEqual(await page.getByRole('button', { name: /^排序方式：/ }).getAttribute('aria-label'), '排序方式：入手最早', 'sort reset');
  } finally {
    await context.close();
  }
});

test('global search: recent list, Enter opens the first result, Ctrl+K rules', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    // Ctrl+K works even with focus in a view's search box.
    await page.getByRole('searchbox', { name: '搜索当前清单…' }).focus();
    await page.keyboard.press('Control+k');
    const dialog = page.getByTestId('search');
    await dialog.waitFor();
    const input = page.getByRole('combobox', { name: '搜索全部游戏' });
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === '搜索全部游戏');
    assertEqual(await dialog.locator('.k-gsearch__label').innerText(), '最近在玩', 'blank label');
    const recent = await dialog.getByRole('listbox', { name: '搜索结果' }).locator('strong').allInnerTexts();
    assertEqual(recent.length, 6, 'six recent games');
    assertEqual(recent[0], 'Counter-Strike 2', 'most recent first');
    await fillSearch(input, 'zzzz');
    assert(await dialog.getByText('没有找到这款游戏').isVisible(), 'empty result text');
    await fillSearch(input, 'elden');
    assertEqual(await dialog.locator('.k-gsearch__label').innerText(), '找到 1 款', 'found label');
    await input.press('Enter');
    await page.getByTestId('details').waitFor();
    assertEqual(await page.getByTestId('search').count(), 0, 'search closed');
    assertEqual(await page.getByTestId('details').locator('.k-modal__title').innerText(), '艾尔登法环\nELDEN RING', 'details of first result');
    await page.keyboard.press('Escape');
    await page.getByTestId('details').waitFor({ state: 'detached' });
    // Reopening starts from an empty query.
    await page.keyboard.press('Control+K');
    await dialog.waitFor();
    assertEqual(await input.inputValue(), '', 'query emptied');
    await page.keyboard.press('Escape');
    // Not while the settings panel is open.
    await page.getByRole('button', { name: '打开设置' }).click();
    await page.getByTestId('settings').waitFor();
    await page.keyboard.press('Control+k');
    await page.waitForTimeout(150);
    assertEqual(await page.getByTestId('search').count(), 0, 'no search over settings');
  } finally {
    await context.close();
  }
});

test('sort menu: full keyboard behaviour and upward placement', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    const button = page.getByRole('button', { name: /^排序方式：/ });
    await button.focus();
    await page.keyboard.press('ArrowDown');
    const list = page.getByRole('listbox', { name: '排序方式' });
    await list.waitFor();
    const active = async () => list.evaluate((el) => document.getElementById(el.getAttribute('aria-activedescendant'))?.textContent);
    assert(await list.evaluate((el) => el === document.activeElement), 'list takes focus');
    assertEqual(await active(), '入手最早', 'selected option active on open');
    await page.keyboard.press('ArrowDown');
    assertEqual(await active(), '入手最晚', 'down');
    await page.keyboard.press('End');
    assertEqual(await active(), '名称 A-Z', 'end');
    await page.keyboard.press('ArrowDown');
    assertEqual(await active(), '入手最早', 'wraps at the bottom');
    await page.keyboard.press('ArrowUp');
    assertEqual(await active(), '名称 A-Z', 'wraps at the top');
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await list.waitFor({ state: 'detached' });
    assertEqual(await button.getAttribute('aria-label'), '排序方式：入手价最高', 'chosen');
    assert(await button.evaluate((el) => el === document.activeElement), 'focus back on the button');
    const names = await page.getByTestId('game-card').locator('.k-card__name').allTextContents();
    const prices = names.map((n) => dataset.games.find((g) => (g.localizedName ?? g.name) === n)?.purchasePrice ?? 0);
    assert(
      prices.every((p, i) => i === 0 || prices[i - 1] >= p),
      `price order: ${prices}`,
    );
    // Escape closes and returns focus; Space toggles.
    await page.keyboard.press(' ');
    await list.waitFor();
    await page.keyboard.press('Escape');
    await list.waitFor({ state: 'detached' });
    assert(await button.evaluate((el) => el === document.activeElement), 'focus back after Escape');
    // Near the bottom of the window the list opens upwards.
    await page.setViewportSize({ width: 1280, height: 640 });
    const box = await button.boundingBox();
    await page.locator('[data-main-scroll]').evaluate((el, dy) => el.scrollBy({ top: dy, behavior: 'instant' }), box.y - 590);
    await page.waitForTimeout(100);
    await button.click();
    await list.waitFor();
    assertEqual(await list.getAttribute('data-placement'), 'above', 'placement near the bottom');
    await page.locator('[data-main-scroll]').evaluate((el) => el.scrollBy({ top: el.scrollTop > 0 ? -40 : 40, behavior: 'instant' }));
    await list.waitFor({ state: 'detached', timeout: PATIENCE_MS });
  } finally {
    await context.close();
  }
});

test('filter dialog: select results, clear list, save in demo mode', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    await page.getByRole('button', { name: '调整' }).click();
    const dialog = page.getByTestId('filter-dialog');
    await dialog.waitFor();
    const count = dialog.getByTestId('filter.count');
    const clear = dialog.getByRole('button', { name: '清空名单' });
    const free = dataset.games.filter((g) => g.isFree || (g.purchasePrice === null && g.currentPrice?.finalPrice === 0)).length;
    assert(await dialog.getByText(`已识别 ${free} 款免费游戏`).isVisible(), 'free games recognised');
    assertEqual(await count.innerText(), '已手动排除 0 款 · 免费游戏不计入', 'initial count');
    assert(await clear.isDisabled(), '清空名单 disabled without exclusions');
    const search = dialog.getByRole('searchbox', { name: '搜索要排除的游戏' });
    await fillSearch(search, 'Celeste');
    await dialog.getByRole('checkbox', { name: '将 蔚蓝 移出排行' }).check();
    await fillSearch(search, 'rpg');
    const rpg = dataset.games.filter((g) => matches(g, 'rpg')).length;
    await dialog.getByRole('button', { name: '全选结果' }).click();
    assertEqual(await count.innerText(), `已手动排除 ${rpg + 1} 款 · 免费游戏不计入`, 'earlier exclusion kept');
    await dialog.getByRole('button', { name: '取消选择' }).click();
    assertEqual(await count.innerText(), '已手动排除 1 款 · 免费游戏不计入', 'results deselected');
    await dialog.getByRole('switch').first().uncheck();
    assertEqual(await count.innerText(), '已手动排除 1 款', 'no free suffix');
    await clear.click();
    assertEqual(await count.innerText(), '已手动排除 0 款', 'list emptied');
    assert(await clear.isDisabled(), 'disabled again');
    await fillSearch(search, 'qqqqqq');
    assert(await dialog.getByText('没有匹配的游戏，换个关键词试试。').isVisible(), 'empty list text');
    assert(await dialog.getByRole('button', { name: '全选结果' }).isDisabled(), '全选结果 disabled');
    await fillSearch(search, 'Hades II');
    await dialog.getByRole('switch').first().check();
    await dialog.getByRole('checkbox', { name: '将 Hades II 移出排行' }).check();
    await dialog.getByRole('button', { name: '保存筛选' }).click();
    await dialog.waitFor({ state: 'detached' });
    await waitToast(page, '演示模式：排行筛选只在本次预览生效。');
    assertEqual(
      await page.getByTestId('filter-summary').locator('.k-filterbar__parts').innerText(),
      '不参与本页：免费游戏 · 1 款手动排除',
      'summary after save',
    );
    assertEqual((await metric(page, '未启动')).value, `${DEMO.backlog.shown - 1} 款`, 'backlog narrowed');
    assertEqual(await page.getByRole('button', { name: /筛选/ }).filter({ hasText: '2' }).count(), 1, 'filter count badge');
    // Cancel discards the working copy.
    await page.getByRole('button', { name: '调整' }).click();
    await dialog.waitFor();
    await dialog.getByRole('button', { name: '清空名单' }).click();
    await dialog.getByRole('button', { name: '取消', exact: true }).click();
    assertEqual((await metric(page, '未启动')).value, `${DEMO.backlog.shown - 1} 款`, 'cancel kept the saved filter');
  } finally {
    await context.close();
  }
});

test('details editor: 12.345 → 12.35, −1, 2024-6-1 and a future date refused', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    await page.keyboard.press('Control+k');
    await fillSearch(page.getByRole('combobox', { name: '搜索全部游戏' }), 'ELDEN');
    await page.keyboard.press('Enter');
    const dialog = page.getByTestId('details');
    await dialog.waitFor();
    const price = dialog.getByPlaceholder('例如 198');
    const date = dialog.getByPlaceholder('YYYY-MM-DD');
    const save = dialog.getByRole('button', { name: '保存入手信息' });
    const strip = dialog.getByTestId('details.strip');
    assertEqual(await price.inputValue(), '298', 'price filled from the game');
    await price.fill('-1');
    await save.click();
    assertEqual(await dialog.getByTestId('details.error').innerText(), '入手价需要是大于或等于 0 的数字。', 'negative refused');
    await price.fill('12.345');
    await date.fill('2024-6-1');
    await save.click();
    assertEqual(await dialog.getByTestId('details.error').innerText(), '购买日期请使用 YYYY-MM-DD 格式。', 'short date refused');
    await date.fill('2030-01-01');
    await save.click();
    assertEqual(await dialog.getByTestId('details.error').innerText(), '购买日期不能晚于今天。', 'future date refused');
    await date.fill('2024-06-01');
    await save.click();
    await waitToast(page, '入手信息已保存到本机。');
    // The notice is drawn above the open dialog's overlay: a click on it reaches it.
    const onTop = await page
      .getByTestId('toast')
      .filter({ hasText: '入手信息已保存到本机。' })
      .evaluate((toast) => {
        const box = toast.getBoundingClientRect();
        return toast.contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2));
      });
    assert(onTop, 'the notice lies under the dialog overlay');
    assertEqual(await dialog.getByTestId('details.error').count(), 0, 'error cleared');
    assert((await strip.innerText()).includes('¥12.35'), `strip shows the rounded price: ${await strip.innerText()}`);
    assertEqual(await price.inputValue(), '12.35', 'field refilled from the saved record');
    assert(await dialog.isVisible(), 'editor stays open');
    await page.keyboard.press('Escape');
    await go(page, 'value');
    assertEqual((await metric(page, '入手价')).value, '¥4,788.35', 'purchase sum follows the saved price');
  } finally {
    await context.close();
  }
});

test('settings: checks, accent preview restored on close, theme saved', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    const opener = page.getByRole('button', { name: '打开设置' });
    await opener.click();
    const panel = page.getByTestId('settings');
    await panel.waitFor();
    const id = panel.getByPlaceholder('7656119xxxxxxxxxx');
    const key = panel.getByPlaceholder('32 位十六进制 Key');
    const saveBtn = panel.getByRole('button', { name: '保存设置' });
    const message = panel.getByTestId('settings.message');
    await id.fill('7656119800000000');
    await saveBtn.click();
    assertEqual(await message.innerText(), 'Steam64ID 应为 17 位纯数字。', '16 digits refused');
    await id.fill('76561198000000000');
    await key.fill('g'.repeat(32));
    await saveBtn.click();
    assertEqual(await message.innerText(), 'Steam Web API Key 应为 32 位十六进制字符。', 'non-hex key refused');
    await key.fill('a'.repeat(31));
    await saveBtn.click();
    assertEqual(await message.innerText(), 'Steam Web API Key 应为 32 位十六进制字符。', 'short key refused');
    await key.fill('');
    await id.fill('');
    assert(await panel.getByRole('button', { name: '测试连接' }).isDisabled(), 'test disabled without an ID');
    await id.fill('76561198000000000');
    await panel.getByRole('button', { name: '测试连接' }).click();
    await message.filter({ hasText: '浏览器预览无法访问 Steam Web API。' }).waitFor();
    // Target line box and slider.
    const box = panel.getByRole('spinbutton', { name: '目标线数值' });
    const slider = panel.getByRole('slider', { name: '性价比目标线' });
    await box.fill('7');
    assertEqual(await slider.inputValue(), '4.9', 'slider at its end for 4.99');
    await box.blur();
    assertEqual(await box.inputValue(), '4.99', 'box clamped');
    await box.fill('0.05');
    await box.blur();
    assertEqual(await box.inputValue(), '0.1', 'lower clamp');
    // Accent preview is undone by closing.
    const root = page.locator('html');
    await panel.getByRole('radio', { name: /松柏/ }).click();
    assertEqual(await root.getAttribute('data-accent'), 'forest', 'preview forest');
    await panel.getByRole('radio', { name: /酒红/ }).click();
    await panel.getByRole('radio', { name: /墨蓝/ }).click();
    assertEqual(await root.getAttribute('data-accent'), 'ink', 'preview ink');
    await panel.getByRole('button', { name: '关闭', exact: true }).click();
    await panel.waitFor({ state: 'detached' });
    assertEqual(await root.getAttribute('data-accent'), 'violet', 'saved accent back');
    assert(await opener.evaluate((el) => el === document.activeElement), 'focus returned to the gear');
    // Saving theme and accent applies them and stores the preview preferences.
    await opener.click();
    await panel.waitFor();
    await panel.getByRole('radio', { name: /浅色/ }).click();
    assertEqual(await root.getAttribute('data-theme'), 'dark', 'theme waits for save');
    await panel.getByRole('radio', { name: /黄铜/ }).click();
    await panel.getByRole('button', { name: '保存设置' }).click();
    await panel.waitFor({ state: 'detached' });
    await waitToast(page, '演示设置已更新。');
    assertEqual(await root.getAttribute('data-theme'), 'light', 'light saved');
    assertEqual(await root.getAttribute('data-accent'), 'brass', 'brass saved');
    const prefs = await page.evaluate(() => JSON.parse(localStorage.getItem('kelvora-preview-prefs') ?? '{}'));
    assertEqual([prefs.theme, prefs.accent], ['light', 'brass'], 'stored preferences');
    // Escape and a press on the overlay close too.
    await opener.click();
    await panel.waitFor();
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
    await opener.click();
    await panel.waitFor();
    await page.mouse.click(100, 400);
    await panel.waitFor({ state: 'detached' });
  } finally {
    await context.close();
  }
});

test('theme "system" follows the operating system without reload', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site, { colorScheme: 'dark' });
  try {
    const root = page.locator('html');
    assertEqual(await root.getAttribute('data-theme'), 'dark', 'dark at start');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    assertEqual(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(247, 247, 247)', 'light background');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
  } finally {
    await context.close();
  }
});

// The names the game cards show, in the order on screen.
async function cardNames(page) {
  return page.getByTestId('game-card').locator('.k-card__name').allInnerTexts();
}

// The name the page shows for each exported row: the Chinese name (the last column) where
// the game has one, else the first cell.
function exportedNames(bytes) {
  const firstCell = (line) =>
    line.startsWith('"')
      ? line
          .slice(1)
          .split(/"(?!")/)[0]
          .replaceAll('""', '"')
      : line.split(',')[0];
  return bytes
    .subarray(3)
    .toString('utf8')
    .split('\r\n')
    .slice(1)
    .map((line) => line.slice(line.lastIndexOf(',') + 1) || firstCell(line));
}

async function exportPage(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: '导出本页' }).click()]);
  return { name: download.suggestedFilename(), bytes: await readFile(await download.path()) };
}

test('export in preview: download with BOM and name; page export is the page as shown, searched and sorted', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: '导出', exact: true }).click()]);
    assertEqual(download.suggestedFilename(), `Kelvora-全部游戏-${UTC_DAY}.csv`, 'file name');
    const bytes = await readFile(await download.path());
    assertEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'byte-order mark');
    const lines = bytes.subarray(3).toString('utf8').split('\r\n');
    assert(lines[0].startsWith('游戏名称,AppID,总游玩小时,总游玩天数,'), `header: ${lines[0]}`);
    assertEqual(lines.length, 37, 'all games');
    assert(
      lines.includes(
        'ELDEN RING,1245620,187,7.77,298,298,298,入手价,1.60,＜2 血赚,36,2024.06.21,2026-09-28,"FromSoftware, Inc.",Action / RPG / Single-player / Online Co-op / Steam Achievements,艾尔登法环',
      ),
      'ELDEN RING row',
    );
    await waitToast(page, 'CSV 已导出。');

    // Searched and sorted by name: the rows the page shows, in the order it shows them.
    const search = page.getByRole('searchbox', { name: '搜索当前清单…' });
    await page.getByRole('button', { name: /^排序方式：/ }).click();
    await page.getByRole('option', { name: '名称 A-Z' }).click();
    await fillSearch(search, 'rpg');
    const onScreen = await cardNames(page);
    const rpg = dataset.games.filter((g) => g.playtimeMinutes === 0 && matches(g, 'rpg'));
    assertEqual(onScreen.length, rpg.length, 'the searched cards');
    assert(onScreen.length >= 2 && onScreen.length < DEMO.backlog.shown, `the search narrows to a few games (${onScreen.length})`);
    let exported = await exportPage(page);
    assertEqual(exported.name, `Kelvora-买了没玩-${UTC_DAY}.csv`, 'page export name');
    assertEqual(exportedNames(exported.bytes), onScreen, 'searched export in the order on screen');

    // The same search in another order exports in that order.
    await page.getByRole('button', { name: /^排序方式：/ }).click();
    await page.getByRole('option', { name: '入手最晚' }).click();
    const newest = await cardNames(page);
    assert(JSON.stringify(newest) !== JSON.stringify(onScreen), `the other sort changes the order (${newest})`);
    exported = await exportPage(page);
    assertEqual(exportedNames(exported.bytes), newest, 'export follows the new order');

    // Without a search, the whole ranked set.
    await fillSearch(search, '');
    exported = await exportPage(page);
    assertEqual(exportedNames(exported.bytes), await cardNames(page), 'whole list as shown');
    assertEqual(exportedNames(exported.bytes).length, DEMO.backlog.shown, 'every unopened game');

    // A table view: the dust ranking searched, rows as the table lists them.
    await page.getByTestId('nav.dust').click();
    await page.getByTestId('view.dust').waitFor();
    await fillSearch(page.getByRole('searchbox', { name: '搜索当前清单…' }), 'capcom');
    const rows = await page
      .getByRole('table', { name: '完整吃灰榜' })
      .getByRole('row')
      .evaluateAll((all) => all.slice(1).map((row) => row.querySelector('strong')?.textContent ?? ''));
    assertEqual(rows.length, 2, 'two CAPCOM games played');
    exported = await exportPage(page);
    assertEqual(exported.name, `Kelvora-吃灰时长榜-${UTC_DAY}.csv`, 'dust export name');
    assertEqual(exportedNames(exported.bytes), rows, 'dust export as the table shows it');
  } finally {
    await context.close();
  }
});

test('clear cache in preview: confirmation, onboarding and empty views', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    await page.getByRole('button', { name: '打开设置' }).click();
    await page.getByTestId('settings').getByRole('button', { name: '清除本地缓存' }).click();
    const confirm = page.getByTestId('confirm');
    await confirm.waitFor();
    assertEqual(await page.getByTestId('settings').count(), 0, 'settings closed first');
    assertEqual(await confirm.locator('.k-modal__title').innerText(), '清除本地缓存？', 'title');
    await confirm.getByRole('button', { name: '取消' }).click();
    await confirm.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: '打开设置' }).click();
    await page.getByTestId('settings').getByRole('button', { name: '清除本地缓存' }).click();
    await page.keyboard.press('Control+k');
    await page.waitForTimeout(120);
    assertEqual(await page.getByTestId('search').count(), 0, 'no search over the confirmation');
    await confirm.getByRole('button', { name: '确认清除' }).click();
    await confirm.waitFor({ state: 'detached' });
    await waitToast(page, '本地缓存已清除。');
    await page.getByTestId('onboarding').waitFor();
    assertEqual(await page.getByTestId('profile.line').innerText(), '0 款 · 0 小时', 'profile line emptied');
    assert(await page.getByRole('button', { name: '立即同步游戏库' }).isDisabled(), 'sync disabled in preview');
    assert(await page.getByText('浏览器预览无法连接 Steam，请运行桌面端。').isVisible(), 'preview note');
    await go(page, 'titles');
    assertEqual(await page.getByTestId('titles.primary').innerText(), '还在等一个能代表你的称号', 'waiting title');
    assert((await page.locator('.k-emblem').innerText()).includes('游戏库'), 'emblem label');
    assertEqual(await page.locator('.k-coverage__bar span').evaluate((el) => el.style.width), '2%', 'coverage bar');
    assertEqual(await page.getByTestId('title-card').count(), DEMO.titles.titles, 'all titles listed');
    await page.getByRole('radio', { name: /已解锁/ }).click();
    assert(await page.getByText('还没有解锁任何称号').isVisible(), 'no unlocked titles');
    await go(page, 'guides');
    assert(await page.getByText('游戏库还是空的').isVisible(), 'guides empty state');
    await page.getByTestId('nav.dust').click();
    await page.getByTestId('onboarding').waitFor();
    await page.getByRole('button', { name: '重新载入演示' }).click();
    await waitToast(page, '已载入演示数据，不会写入真实缓存。');
    await page.getByTestId('view.backlog').waitFor();
  } finally {
    await context.close();
  }
});

test('toasts: newest at the bottom, four at most, close button, expiry', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    const sync = page.getByRole('button', { name: '同步', exact: true });
    await sync.click();
    await waitToast(page, '浏览器预览无法连接 Steam。');
    await page.getByRole('button', { name: '导出', exact: true }).click();
    await waitToast(page, 'CSV 已导出。');
    let texts = await toastTexts(page);
    assert(texts[0].startsWith('浏览器预览无法连接 Steam。') && texts[1] === 'CSV 已导出。', `order: ${texts}`);
    const lastAsked = Date.now();
    for (let i = 0; i < 3; i += 1) await sync.click();
    // Until all three new notices are drawn (four sync notices at once would also pass this).
    await page.waitForFunction(
      () => [...document.querySelectorAll('[data-testid="toast"]')].filter((t) => t.innerText.includes('浏览器预览无法连接 Steam')).length >= 3,
      null,
      { timeout: PATIENCE_MS, polling: 50 },
    );
    texts = await toastTexts(page);
    assertEqual(texts.length, 4, 'four at most');
    assertEqual(texts[0], 'CSV 已导出。', 'oldest dropped first');
    await page.getByTestId('toast').first().getByRole('button', { name: '关闭提示' }).click();
    assertEqual((await toastTexts(page)).length, 3, 'dismissed');
    // Each notice lives 4.2 s, timed from when it was shown, so the last one cannot go
    // before 4.2 s after its click began; how much later depends on the machine.
    await page
      .getByTestId('toast')
      .first()
      .waitFor({ state: 'detached', timeout: 4200 + PATIENCE_MS });
    assert(Date.now() - lastAsked >= 4200, `the notices expired ${Date.now() - lastAsked} ms after the last click`);
    assertEqual((await toastTexts(page)).length, 0, 'expired');
    assertEqual(await page.getByTestId('toasts').getAttribute('aria-live'), 'polite', 'announced politely');
  } finally {
    await context.close();
  }
});

test('native feel: no context menu, no selection or drag outside inputs', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    const prevented = (selector, type) =>
      page
        .locator(selector)
        .first()
        .evaluate((el, t) => {
          const event = new Event(t, { bubbles: true, cancelable: true });
          el.dispatchEvent(event);
          return event.defaultPrevented;
        }, type);
    assert(await prevented('.k-hero__title', 'contextmenu'), 'context menu on text');
    assert(await prevented('input[type="search"]', 'contextmenu'), 'context menu in an input');
    assert(await prevented('.k-hero__title', 'selectstart'), 'selection outside inputs');
    assert(!(await prevented('input[type="search"]', 'selectstart')), 'selection inside inputs');
    assert(await prevented('.k-hero__title', 'copy'), 'copy outside inputs');
    assert(await prevented('.k-brand__icon', 'dragstart'), 'drag of a picture');
    await page.locator('.k-hero__title').click();
    await page.keyboard.press('Control+a');
    assertEqual(await page.evaluate(() => String(window.getSelection())), '', 'Ctrl+A selects nothing outside inputs');
    const search = page.getByRole('searchbox', { name: '搜索当前清单…' });
    await fillSearch(search, 'portal');
    await search.press('Control+a');
    assertEqual(await search.evaluate((el) => [el.selectionStart, el.selectionEnd]), [0, 6], 'Ctrl+A inside an input');
    assertEqual(await page.locator('.k-hero__title').evaluate((el) => getComputedStyle(el).userSelect), 'none', 'text unselectable');
  } finally {
    await context.close();
  }
});

test('modal: focus moves in and back, presses that start inside do not close', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    const card = gameCard(page, '蔚蓝');
    await card.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByTestId('details');
    await dialog.waitFor();
    assert(await dialog.evaluate((el) => el.contains(document.activeElement)), 'focus inside');
    assertEqual(await page.evaluate(() => document.documentElement.dataset.scrollLocked), 'true', 'page behind locked');
    const panel = await dialog.boundingBox();
    await page.mouse.move(panel.x + 40, panel.y + 200);
    await page.mouse.down();
    await page.mouse.move(panel.x - 20 > 0 ? panel.x - 20 : 5, 780);
    await page.mouse.up();
    assert(await dialog.isVisible(), 'press from inside kept the dialog');
    await page.mouse.click(8, 790);
    await dialog.waitFor({ state: 'detached' });
    assert(await card.evaluate((el) => el === document.activeElement), 'focus back on the card');
    assertEqual(await page.evaluate(() => document.documentElement.dataset.scrollLocked ?? null), null, 'unlocked');
  } finally {
    await context.close();
  }
});

test('modal: Escape still closes after focus fell to the page (a button disabled mid-save)', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    const card = gameCard(page, '蔚蓝');
    await card.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByTestId('details');
    await dialog.waitFor();
    // What a browser does when the focused button turns disabled.
    await page.evaluate(() => (document.activeElement instanceof HTMLElement ? document.activeElement.blur() : undefined));
    assert(await page.evaluate(() => document.activeElement === document.body), 'focus on the page');
    await page.keyboard.press('Tab');
    assert(await dialog.evaluate((el) => el.contains(document.activeElement)), 'Tab brings focus back into the dialog');
    await page.evaluate(() => (document.activeElement instanceof HTMLElement ? document.activeElement.blur() : undefined));
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  } finally {
    await context.close();
  }
});

test('reduced motion: nothing animates', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site, { reducedMotion: 'reduce' });
  try {
    const durations = await page.evaluate(() =>
      [...document.querySelectorAll('.k-content, .k-card, .k-ring')].map((el) => parseFloat(getComputedStyle(el).animationDuration)),
    );
    assert(durations.length > 0 && durations.every((d) => d < 0.01), `animation durations: ${durations}`);
  } finally {
    await context.close();
  }
});

test('dust table rows: Enter opens details, arrows and Tab walk the rows', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    await go(page, 'dust');
    const first = page.locator('.k-table--dust [data-row-index="0"]');
    await first.focus();
    await page.keyboard.press('ArrowDown');
    assertEqual(await page.evaluate(() => document.activeElement?.dataset.rowIndex), '1', 'arrow down');
    await page.keyboard.press('Tab');
    assertEqual(await page.evaluate(() => document.activeElement?.dataset.rowIndex), '2', 'tab');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Enter');
    await page.getByTestId('details').waitFor();
    assertEqual(await page.getByTestId('details').locator('.k-modal__title').innerText(), '巫师 3：狂猎\nThe Witcher 3: Wild Hunt', 'row 02 opened');
  } finally {
    await context.close();
  }
});

test('target-line slider: figures follow at once, the save follows', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    await go(page, 'value');
    const slider = page.getByRole('slider', { name: '个人性价比目标线' });
    await slider.fill('3');
    assertEqual(await page.getByTestId('value.target').innerText(), '¥3.00/小时', 'target text');
    assertEqual((await metric(page, '血赚')).hint, '按 ¥3.00 目标线', 'steal hint follows; count stays fixed-tier');
    assertEqual((await metric(page, '血赚')).value, `${DEMO.value.steals} 款`, 'steal count');
    assert((await page.getByTestId('value.footnote').innerText()).endsWith('约为个人目标线的 36%。'), 'footnote percent');
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('kelvora-preview-prefs') ?? '{}').valueThreshold === 3, null, {
      timeout: PATIENCE_MS,
      polling: 50,
    });
  } finally {
    await context.close();
  }
});

test('desktop mode: window buttons, drag region and double click reach the bridge', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site, { waitReady: false });
  try {
    const data = JSON.parse(JSON.stringify(dataset));
    data.demoMode = false;
    data.settings.hasApiKey = true;
    await context.addInitScript((payload) => {
      window.__sent = [];
      const reply = (value) => Promise.resolve(JSON.stringify(value));
      window.webkit = {
        messageHandlers: {
          kelvora: {
            postMessage: (m) => {
              window.__sent.push({ cmd: m.cmd });
              return m.cmd === 'get_bootstrap'
                ? reply(payload)
                : Promise.reject(new Error(JSON.stringify({ code: 'X', message: '测试桥拒绝了 ' + m.cmd })));
            },
          },
          kelvoraWindow: {
            postMessage: (m) => {
              window.__sent.push({ op: m.op });
              return Promise.resolve('null');
            },
          },
        },
      };
    }, data);
    await page.reload();
    await page.waitForSelector('.k-app');
    assertEqual(await page.locator('.k-titlebar__badge').count(), 0, 'no preview badge');
    assertEqual(await page.getByTestId('demo-pill').count(), 0, 'no demo pill outside demo mode');
    for (const name of ['最小化', '最大化或还原', '关闭']) {
      await page.getByRole('button', { name, exact: true }).first().click();
    }
    const bar = page.locator('.k-titlebar');
    const box = await bar.boundingBox();
    await page.mouse.move(box.x + 300, box.y + 20);
    await page.mouse.down();
    await page.mouse.up();
    await page.mouse.dblclick(box.x + 300, box.y + 20);
    // Six operations are expected; then a moment for any that should not come.
    await page.waitForFunction(() => window.__sent.filter((m) => m.op).length >= 6, null, { timeout: PATIENCE_MS, polling: 50 });
    await page.waitForTimeout(100);
    const ops = (await page.evaluate(() => window.__sent)).filter((m) => m.op).map((m) => m.op);
    assertEqual(ops, ['minimize', 'toggleMaximize', 'close', 'startDrag', 'startDrag', 'toggleMaximize'], 'window ops');
    await page.getByRole('button', { name: '同步', exact: true }).click();
    await waitToast(page, '测试桥拒绝了 sync_library');
  } finally {
    await context.close();
  }
});
