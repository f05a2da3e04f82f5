// The preview dataset's figures as a user reads them, with the page clock at
// the dataset's own moment and the default target line and filter.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { SITE, assert, assertEqual, openPage, test } from './harness.mjs';

export async function metric(page, label) {
  const box = page.getByTestId(`metric.${label}`);
  const value = (await box.locator('.k-metric__value').innerText()).trim();
  const hintNode = box.locator('.k-metric__hint');
  const hint = (await hintNode.count()) > 0 ? (await hintNode.innerText()).trim() : null;
  return { value, hint };
}

async function cardNames(page) {
  return page.getByTestId('game-card').locator('.k-card__name').allTextContents();
}

async function go(page, view) {
  await page.getByTestId(`nav.${view}`).click();
  await page.getByTestId(`view.${view}`).waitFor();
}

test('frame: preview badge, profile line, demo pill, drag region', async ({ browser, site }) => {
  const { page, context, errors } = await openPage(browser, site);
  try {
    assertEqual(await page.getByTestId('profile.line').innerText(), '36 款 · 3,629 小时', 'profile line');
    assert(await page.getByTestId('demo-pill').isVisible(), 'demo pill shown');
    assert(await page.locator('.k-titlebar__badge', { hasText: '浏览器预览' }).isVisible(), 'preview badge');
    assertEqual(await page.getByRole('button', { name: '最小化' }).count(), 0, 'no window buttons in preview');
    assert((await page.locator('[data-drag-region]').count()) >= 1, 'drag region marked');
    assertEqual(await page.locator('html').getAttribute('lang'), 'zh-CN', 'page language');
    assertEqual(await page.getByRole('navigation', { name: '主导航' }).locator('[aria-current="page"]').innerText(), '买了没玩\n0 分钟游戏', 'first view');
    assertEqual(errors, [], 'page errors');
  } finally {
    await context.close();
  }
});

test('backlog figures: 10 of 34, 29 %, ¥1,125, oldest first', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    assertEqual(await metric(page, '未启动'), { value: '10 款', hint: '占筛选后书库 29%' }, '未启动');
    assertEqual(await metric(page, '沉睡价值'), { value: '¥1,125', hint: '未填入手价按当前市场价' }, '沉睡价值');
    assertEqual((await metric(page, '等待一年以上')).value, '10 款', '等待一年以上');
    assertEqual(await page.getByTestId('toolbar.hint').innerText(), '10 / 10 款', 'toolbar hint');
    assertEqual(
      await page.getByTestId('filter-summary').locator('.k-filterbar__parts').innerText(),
      '不参与本页：免费游戏',
      'filter summary',
    );
    const names = await cardNames(page);
    assertEqual(names.length, 10, 'cards');
    assertEqual(names.slice(0, 3), ['Left 4 Dead 2', 'Vampire Survivors', 'Red Dead Redemption 2'], 'first three');
    assertEqual(names.slice(-2), ['Celeste', 'Hades II'], 'last two');
  } finally {
    await context.close();
  }
});

test('dust figures: 24 games, 319 天, Portal 2 and the seven bars', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    await go(page, 'dust');
    assertEqual((await metric(page, '玩过但仍吃灰')).value, '24 款', '玩过但仍吃灰');
    assertEqual((await metric(page, '平均吃灰')).value, '319 天', '平均吃灰');
    assertEqual(await metric(page, '最久未打开'), { value: '4 年 1 个月前', hint: 'Portal 2' }, '最久未打开');
    const bars = page.getByTestId('dust.bar');
    assertEqual(await bars.count(), 7, 'bars');
    assertEqual(await bars.first().locator('.k-bar__name').innerText(), 'Portal 2', 'first bar');
    assertEqual(await bars.first().locator('.k-bar__value').innerText(), '1,510 天', 'first bar days');
    assertEqual(await bars.last().locator('.k-bar__name').innerText(), 'It Takes Two', 'last bar');
    assertEqual(await bars.last().locator('.k-bar__value').innerText(), '412 天', 'last bar days');
    assertEqual(await bars.first().getAttribute('title'), 'Portal 2：1510 天未打开', 'bar tooltip');
    assertEqual(await page.getByTestId('toolbar.hint').innerText(), '24 / 24 款', 'toolbar hint');
    const firstRow = page.locator('.k-table--dust [data-row-index="0"]');
    assert((await firstRow.innerText()).startsWith('01'), 'first table row ranked 01');
  } finally {
    await context.close();
  }
});

test('recent figures: 40 小时, 7 games, Counter-Strike 2', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    await go(page, 'recent');
    assertEqual(await metric(page, '最近两周'), { value: '40 小时', hint: '7 款有新增' }, '最近两周');
    assertEqual((await metric(page, '最近打开')).hint, 'Counter-Strike 2', 'latest game');
    assertEqual((await metric(page, '有记录的游戏')).value, '26 款', 'recorded');
    assertEqual(await page.getByTestId('recent.continue').locator('h2').innerText(), 'Counter-Strike 2', 'continue card');
    assertEqual(await page.getByTestId('toolbar.hint').innerText(), '26 / 26 款', 'recent timeline');
  } finally {
    await context.close();
  }
});

test('value figures: ¥3,373.7, ¥5,074, ¥1.09, 54 %, 13 血赚, top five', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    await go(page, 'value');
    assertEqual(await metric(page, '当前发售价'), { value: '¥3,373.7', hint: '36 款有商店价格' }, '当前发售价');
    assertEqual(await metric(page, '入手价'), { value: '¥5,074', hint: '36 款已填写' }, '入手价');
    assertEqual((await metric(page, '加权每小时')).value, '¥1.09', '加权每小时');
    assertEqual(await metric(page, '血赚'), { value: '13 款', hint: '按 ¥2.00 目标线' }, '血赚');
    const footnote = await page.getByTestId('value.footnote').innerText();
    assert(footnote.endsWith('加权成本为 ¥1.09/小时，约为个人目标线的 54%。'), `footnote: ${footnote}`);
    assertEqual(await page.getByTestId('toolbar.hint').innerText(), '36 / 36 款 · 10 款未开局', 'toolbar hint');
    const rows = page.getByTestId('leader.row');
    const names = await rows.locator('.k-leader__text strong').allInnerTexts();
    assertEqual(names, ['Counter-Strike 2', 'Dota 2', 'Cookie Clicker', 'Terraria', 'Stardew Valley'], 'top five');
    const costs = (await page.getByTestId('leader.cost').allInnerTexts()).map((t) => t.replace('/小时', '').trim());
    assertEqual(costs, ['¥0', '¥0', '¥0.09', '¥0.11', '¥0.33'], 'top five costs');
    assert(!(await page.getByRole('button', { name: '补全当前发售价' }).isVisible()), 'no enrich button when all priced');
  } finally {
    await context.close();
  }
});

test('titles: primary 开黑搭子头子 with its secondaries', async ({ browser, site }) => {
  const dataset = JSON.parse(readFileSync(join(SITE, 'demo-bootstrap.json'), 'utf8'));
  const { page, context } = await openPage(browser, site);
  try {
    await go(page, 'titles');
    assertEqual(await page.getByTestId('titles.primary').innerText(), '开黑搭子头子', 'primary title');
    const chips = await page.getByTestId('titles.secondary').locator('.k-chip').allInnerTexts();
    const expected = dataset.titles.secondary.map((s) => `${s.categoryLabel}\n${s.name}`);
    assertEqual(chips.map((c) => c.replace(/\n+/g, '\n')), expected, 'secondary chips');
    assertEqual(await page.getByTestId('title-card').count(), 28, 'gallery');
    assert(!(await page.getByTestId('titles.coverage').isVisible()), 'coverage panel hidden at full coverage');
  } finally {
    await context.close();
  }
});
