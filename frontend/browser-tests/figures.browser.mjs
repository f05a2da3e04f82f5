// The preview dataset's figures as a user reads them, with the page clock at
// the dataset's own moment and the default target line and filter.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { DEMO } from '../data/testing/demo-figures.js';
import { SITE, assert, assertEqual, openPage, test } from './harness.mjs';

export async function metric(page, label) {
  const box = page.getByTestId(`metric.${label}`);
  const value = (await box.locator('.k-metric__value').innerText()).trim();
  const hintNode = box.locator('.k-metric__hint');
  const hint = (await hintNode.count()) > 0 ? (await hintNode.innerText()).trim() : null;
  return { value, hint };
}

const previewData = JSON.parse(readFileSync(join(SITE, 'demo-bootstrap.json'), 'utf8'));
/** The name the page shows for a demo game given by its English name: the Chinese one where it has one. */
function shown(name) {
  const game = previewData.games.find((g) => g.name === name);
  return game?.localizedName ?? name;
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
    assertEqual(await page.getByTestId('profile.line').innerText(), `${DEMO.games} 款 · ${DEMO.totalHoursText}`, 'profile line');
    assert(await page.getByTestId('demo-pill').isVisible(), 'demo pill shown');
    assert(await page.locator('.k-titlebar__badge', { hasText: '浏览器预览' }).isVisible(), 'preview badge');
    assertEqual(await page.getByRole('button', { name: '最小化' }).count(), 0, 'no window buttons in preview');
    assert((await page.locator('[data-drag-region]').count()) >= 1, 'drag region marked');
    assertEqual(await page.locator('html').getAttribute('lang'), 'zh-CN', 'page language');
    assertEqual(
      await page.getByRole('navigation', { name: '主导航' }).locator('[aria-current="page"]').innerText(),
      '买了没玩\n0 分钟游戏',
      'first view',
    );
    assertEqual(errors, [], 'page errors');
  } finally {
    await context.close();
  }
});

const backlog = DEMO.backlog;
test(`backlog figures: ${backlog.shown} of ${backlog.filtered}, ${backlog.sharePercent} %, ${backlog.sleepingValueText}, oldest first`, async ({
  browser,
  site,
}) => {
  const { page, context } = await openPage(browser, site);
  try {
    assertEqual(await metric(page, '未启动'), { value: `${backlog.shown} 款`, hint: `占筛选后书库 ${backlog.sharePercent}%` }, '未启动');
    assertEqual(await metric(page, '沉睡价值'), { value: backlog.sleepingValueText, hint: '未填入手价按当前市场价' }, '沉睡价值');
    assertEqual((await metric(page, '等待一年以上')).value, `${backlog.shown} 款`, '等待一年以上');
    assertEqual(await page.getByTestId('toolbar.hint').innerText(), `${backlog.shown} / ${backlog.shown} 款`, 'toolbar hint');
    assertEqual(await page.getByTestId('filter-summary').locator('.k-filterbar__parts').innerText(), '不参与本页：免费游戏', 'filter summary');
    const names = await cardNames(page);
    assertEqual(names.length, backlog.shown, 'cards');
    assertEqual(names.slice(0, 3), backlog.firstThree.map(shown), 'first three');
    assertEqual(names.slice(-2), backlog.lastTwo.map(shown), 'last two');
  } finally {
    await context.close();
  }
});

test('沉睡价值 over unknown prices waits for store data; known prices count alone; a known 0 stays 免费', async ({ browser, site }) => {
  const unpriced = (g) => ({ ...g, purchasePrice: null, currentPrice: null });
  const backlogIds = previewData.games.filter((g) => g.playtimeMinutes === 0).map((g) => g.appId);
  assertEqual(backlogIds.length, backlog.shown, 'every never-played demo game is in the backlog');
  const kept = new Set(backlogIds.slice(0, 2));
  const keptSum = previewData.games.filter((g) => kept.has(g.appId)).reduce((sum, g) => sum + g.purchasePrice, 0);
  const cases = [
    {
      what: 'no price known anywhere',
      games: previewData.games.map(unpriced),
      figure: { value: '价格待补全', hint: `${backlog.shown} 款缺价，等待补全商店价格` },
      value: { current: '未补全', purchase: '未填写' },
    },
    {
      what: 'two of the ten priced',
      games: previewData.games.map((g) => (backlogIds.includes(g.appId) && !kept.has(g.appId) ? unpriced(g) : g)),
      figure: { value: `¥${keptSum}`, hint: `未填按市场价 · ${backlog.shown - 2} 款缺价` },
    },
    {
      what: 'all bought for 0',
      games: previewData.games.map((g) => (backlogIds.includes(g.appId) ? { ...g, purchasePrice: 0 } : g)),
      figure: { value: '免费', hint: '未填入手价按当前市场价' },
    },
  ];
  for (const c of cases) {
    const { page, context } = await openPage(browser, site, { dataset: { ...previewData, games: c.games } });
    try {
      assertEqual((await metric(page, '未启动')).value, `${backlog.shown} 款`, `${c.what}: backlog size`);
      assertEqual(await metric(page, '沉睡价值'), c.figure, `${c.what}: 沉睡价值`);
      if (c.value) {
        await go(page, 'value');
        assertEqual((await metric(page, '当前发售价')).value, c.value.current, `${c.what}: 当前发售价`);
        assertEqual((await metric(page, '入手价')).value, c.value.purchase, `${c.what}: 入手价`);
        const footnote = await page.getByTestId('value.footnote').innerText();
        assert(
          footnote.startsWith(`已填写入手价的游戏总花费 ${c.value.purchase}； 当前发售价合计 ${c.value.current}，`),
          `${c.what}: footnote ${footnote}`,
        );
      }
    } finally {
      await context.close();
    }
  }
});

const dust = DEMO.dust;
test(`dust figures: ${dust.games} games, ${dust.averageDays} 天, ${dust.first.name} and the ${dust.bars} bars`, async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    await go(page, 'dust');
    assertEqual((await metric(page, '玩过但仍吃灰')).value, `${dust.games} 款`, '玩过但仍吃灰');
    assertEqual((await metric(page, '平均吃灰')).value, `${dust.averageDays} 天`, '平均吃灰');
    assertEqual(await metric(page, '最久未打开'), { value: dust.first.agoText, hint: shown(dust.first.name) }, '最久未打开');
    const bars = page.getByTestId('dust.bar');
    assertEqual(await bars.count(), dust.bars, 'bars');
    assertEqual(await bars.first().locator('.k-bar__name').innerText(), shown(dust.first.name), 'first bar');
    assertEqual(await bars.first().locator('.k-bar__value').innerText(), dust.first.daysText, 'first bar days');
    assertEqual(await bars.last().locator('.k-bar__name').innerText(), shown(dust.last.name), 'last bar');
    assertEqual(await bars.last().locator('.k-bar__value').innerText(), dust.last.daysText, 'last bar days');
    assertEqual(
      await bars.first().getAttribute('title'),
      `${shown(dust.first.name)}（${dust.first.name}）：${dust.first.days} 天未打开`,
      'bar tooltip',
    );
    assertEqual(await page.getByTestId('toolbar.hint').innerText(), `${dust.games} / ${dust.games} 款`, 'toolbar hint');
    const firstRow = page.locator('.k-table--dust [data-row-index="0"]');
    assert((await firstRow.innerText()).startsWith('01'), 'first table row ranked 01');
  } finally {
    await context.close();
  }
});

const recent = DEMO.recent;
test(`recent figures: ${recent.twoWeeksText}, ${recent.playedInTwoWeeks} games, ${recent.latest}`, async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    await go(page, 'recent');
    assertEqual(await metric(page, '最近两周'), { value: recent.twoWeeksText, hint: `${recent.playedInTwoWeeks} 款有新增` }, '最近两周');
    assertEqual((await metric(page, '最近打开')).hint, recent.latest, 'latest game');
    assertEqual((await metric(page, '有记录的游戏')).value, `${recent.recorded} 款`, 'recorded');
    assertEqual(await page.getByTestId('recent.continue').locator('h2').innerText(), recent.latest, 'continue card');
    assertEqual(await page.getByTestId('toolbar.hint').innerText(), `${recent.recorded} / ${recent.recorded} 款`, 'recent timeline');
  } finally {
    await context.close();
  }
});

const value = DEMO.value;
test(`value figures: ${value.currentPriceSumText}, ${value.purchaseSumText}, ${value.weightedCostText}, ${value.targetShareText}, ${value.steals} 血赚, top five`, async ({
  browser,
  site,
}) => {
  const { page, context } = await openPage(browser, site);
  try {
    await go(page, 'value');
    assertEqual(await metric(page, '当前发售价'), { value: value.currentPriceSumText, hint: `${DEMO.games} 款有商店价格` }, '当前发售价');
    assertEqual(await metric(page, '入手价'), { value: value.purchaseSumText, hint: `${DEMO.games} 款已填写` }, '入手价');
    assertEqual((await metric(page, '加权每小时')).value, value.weightedCostText, '加权每小时');
    assertEqual(await metric(page, '血赚'), { value: `${value.steals} 款`, hint: '按 ¥2.00 目标线' }, '血赚');
    const footnote = await page.getByTestId('value.footnote').innerText();
    const expectedEnd = `加权成本为 ${value.weightedCostText}/小时，约为个人目标线的 ${value.targetShareText}。`;
    assert(footnote.endsWith(expectedEnd), `footnote: ${footnote}`);
    assertEqual(
      await page.getByTestId('toolbar.hint').innerText(),
      `${DEMO.games} / ${DEMO.games} 款 · ${DEMO.unstartedGames} 款未开局`,
      'toolbar hint',
    );
    const rows = page.getByTestId('leader.row');
    const names = await rows.locator('.k-leader__text strong').allInnerTexts();
    assertEqual(
      names,
      value.cheapestFive.map(([name]) => shown(name)),
      'top five',
    );
    const costs = (await page.getByTestId('leader.cost').allInnerTexts()).map((t) => t.replace('/小时', '').trim());
    assertEqual(
      costs,
      value.cheapestFive.map(([, cost]) => cost),
      'top five costs',
    );
    assert(!(await page.getByRole('button', { name: '补全当前发售价' }).isVisible()), 'no enrich button when all priced');
  } finally {
    await context.close();
  }
});

test(`titles: primary ${DEMO.titles.primary} with its secondaries`, async ({ browser, site }) => {
  const dataset = JSON.parse(readFileSync(join(SITE, 'demo-bootstrap.json'), 'utf8'));
  const { page, context } = await openPage(browser, site);
  try {
    await go(page, 'titles');
    assertEqual(await page.getByTestId('titles.primary').innerText(), DEMO.titles.primary, 'primary title');
    const chips = await page.getByTestId('titles.secondary').locator('.k-chip').allInnerTexts();
    const expected = dataset.titles.secondary.map((s) => `${s.categoryLabel}\n${s.name}`);
    assertEqual(
      chips.map((c) => c.replace(/\n+/g, '\n')),
      expected,
      'secondary chips',
    );
    assertEqual(await page.getByTestId('title-card').count(), DEMO.titles.titles, 'gallery');
    assert(!(await page.getByTestId('titles.coverage').isVisible()), 'coverage panel hidden at full coverage');
  } finally {
    await context.close();
  }
});
