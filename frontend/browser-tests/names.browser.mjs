// Chinese names in preview mode: shown where a player looks for a game, and found by
// characters, full pinyin and initials in every search box.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { assert, assertEqual, fillSearch, openPage, SITE, test } from './harness.mjs';

const dataset = JSON.parse(readFileSync(join(SITE, 'demo-bootstrap.json'), 'utf8'));

async function openSearch(page) {
  await page.keyboard.press('Control+k');
  const dialog = page.getByTestId('search');
  await dialog.waitFor();
  return { dialog, input: page.getByRole('combobox', { name: '搜索全部游戏' }), list: dialog.getByRole('listbox', { name: '搜索结果' }) };
}

test('global search finds 空洞骑士 by characters, pinyin and initials', async ({ browser, site }) => {
  const { page, context, errors } = await openPage(browser, site, { searchReady: true });
  try {
    const { dialog, input, list } = await openSearch(page);
    for (const query of ['kdqs', '空洞', 'kongdongqishi', 'Hollow']) {
      await fillSearch(input, query);
      assertEqual(await dialog.locator('.k-gsearch__label').innerText(), '找到 1 款', `${query}: count`);
      const option = list.getByRole('option').first();
      assertEqual(await option.locator('strong').innerText(), '空洞骑士', `${query}: name`);
      // The English name stays visible as the quieter second line.
      assertEqual(await option.locator('.k-altname').innerText(), 'Hollow Knight', `${query}: English name`);
    }
    await fillSearch(input, '黑神话');
    assertEqual(await list.getByRole('option').first().locator('strong').innerText(), '黑神话：悟空', '黑神话');
    await input.press('Enter');
    const title = page.getByTestId('details').locator('.k-modal__title');
    await title.waitFor();
    assertEqual(await title.innerText(), '黑神话：悟空\nBlack Myth: Wukong', 'details title and English line');
    assertEqual(errors, [], 'page errors');
  } finally {
    await context.close();
  }
});

test('global search counts every match and lists the first twelve', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site, { searchReady: true });
  try {
    const { dialog, input, list } = await openSearch(page);
    await fillSearch(input, 'single-player');
    const expected = dataset.games.filter((g) =>
      [g.localizedName ?? '', g.name, ...g.genres, ...g.categories, ...g.developers, ...g.publishers]
        .join(' ')
        .toLowerCase()
        .includes('single-player'),
    ).length;
    assert(expected > 12, `the demo has more than 12 single-player games (${expected})`);
    assertEqual(await dialog.locator('.k-gsearch__label').innerText(), `找到 ${expected} 款`, 'count of every match');
    assertEqual(await list.getByRole('option').count(), 12, 'twelve listed');
  } finally {
    await context.close();
  }
});

test('global search: arrow keys move the active option, Enter opens it, Escape closes', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site, { searchReady: true });
  try {
    const { dialog, input, list } = await openSearch(page);
    await fillSearch(input, 'rpg');
    const options = list.getByRole('option');
    const n = await options.count();
    assert(n >= 3, `at least three RPGs (${n})`);
    const activeIndex = async () => {
      const id = await input.getAttribute('aria-activedescendant');
      const ids = await options.evaluateAll((els) => els.map((el) => el.id));
      const selected = await options.evaluateAll((els) => els.map((el) => el.getAttribute('aria-selected')));
      assertEqual(selected.filter((s) => s === 'true').length, 1, 'one option selected');
      assertEqual(selected[ids.indexOf(id)], 'true', 'the active option is the selected one');
      return ids.indexOf(id);
    };
    assertEqual(await activeIndex(), 0, 'first option active at first');
    await input.press('ArrowDown');
    await input.press('ArrowDown');
    assertEqual(await activeIndex(), 2, 'two down');
    await input.press('ArrowUp');
    assertEqual(await activeIndex(), 1, 'one up');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    assertEqual(await activeIndex(), n - 1, 'up from the first wraps to the last');
    assertEqual(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'combobox', 'focus stays in the box');
    await input.press('ArrowDown');
    await input.press('ArrowDown');
    const chosen = await options.nth(1).locator('strong').innerText();
    await input.press('Enter');
    const title = page.getByTestId('details').locator('.k-modal__title strong, .k-modal__title');
    await page.getByTestId('details').waitFor();
    assert((await title.first().innerText()).startsWith(chosen), `Enter opened the active option ${chosen}`);
    await page.keyboard.press('Escape');
    await page.getByTestId('details').waitFor({ state: 'detached' });
    const again = await openSearch(page);
    await again.input.press('Escape');
    await again.dialog.waitFor({ state: 'detached' });
    assertEqual(await dialog.count(), 0, 'Escape closed the search');
  } finally {
    await context.close();
  }
});

test('list and guides searches find Chinese names and pinyin', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site, { searchReady: true });
  try {
    const search = page.getByRole('searchbox', { name: '搜索当前清单…' });
    for (const query of ['kdqs', '空洞']) {
      await fillSearch(search, query);
      const hint = await page.getByTestId('toolbar.hint').innerText();
      assert(hint.startsWith('1 / '), `${query}: one backlog game (${hint})`);
      assert(await page.getByTestId('view.backlog').getByText('空洞骑士', { exact: true }).first().isVisible(), `${query}: 空洞骑士 shown`);
    }
    await page.getByTestId('nav.guides').click();
    await page.getByTestId('view.guides').waitFor();
    const guides = page.getByRole('searchbox', { name: '搜索攻略游戏' });
    await fillSearch(guides, 'bdzm');
    const names = await page.getByTestId('view.guides').locator('.k-guide__title strong').allInnerTexts();
    assertEqual(names, ['博德之门3'], 'guides by initials');
  } finally {
    await context.close();
  }
});

async function cardNames(page) {
  return page.getByTestId('game-card').locator('.k-card__name').allTextContents();
}

test('punctuation-free queries find names with punctuation, in the global search and the lists', async ({ browser, site }) => {
  const { page, context, errors } = await openPage(browser, site, { searchReady: true });
  try {
    const { dialog, input, list } = await openSearch(page);
    for (const [query, name] of [
      ['baldurs gate', '博德之门3'],
      ['baldur’s gate', '博德之门3'],
      ['sekiro shadows', '只狼：影逝二度'],
      ['黑神话悟空', '黑神话：悟空'],
      ['巫师3狂猎', '巫师 3：狂猎'],
      ['witcher 3 wild', '巫师 3：狂猎'],
      // pinyin still finds it, across the colon
      ['heishenhuawukong', '黑神话：悟空'],
    ]) {
      await fillSearch(input, query);
      assertEqual(await dialog.locator('.k-gsearch__label').innerText(), '找到 1 款', `${query}: count`);
      assertEqual(await list.getByRole('option').first().locator('strong').innerText(), name, `${query}: name`);
    }
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    const search = page.getByRole('searchbox', { name: '搜索当前清单…' });
    await fillSearch(search, '黑神话悟空');
    assertEqual(await cardNames(page), ['黑神话：悟空'], 'backlog list');
    await page.getByTestId('nav.value').click();
    await page.getByTestId('view.value').waitFor();
    await fillSearch(page.getByRole('searchbox', { name: '搜索当前清单…' }), 'baldurs gate');
    const rows = await page
      .getByRole('table', { name: '逐款计算' })
      .getByRole('row')
      .evaluateAll((all) => all.slice(1).map((row) => row.querySelector('strong')?.textContent ?? ''));
    assertEqual(rows, ['博德之门3'], 'value table');
    assertEqual(errors, [], 'page errors');
  } finally {
    await context.close();
  }
});

test('a list search keeps the chosen sort; only the global search puts name matches first', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site, { searchReady: true });
  try {
    // "red": Red Dead Redemption 2 (bought 2022) by its name, ANIMAL WELL (bought 2024) by its
    // developer, Shared Memory. Ranking name matches first would always put RDR2 first.
    const search = page.getByRole('searchbox', { name: '搜索当前清单…' });
    await fillSearch(search, 'red');
    assertEqual(await cardNames(page), ['荒野大镖客：救赎 2', 'ANIMAL WELL'], 'oldest first');
    for (const [sort, expected] of [
      ['入手最晚', ['ANIMAL WELL', '荒野大镖客：救赎 2']],
      ['入手最早', ['荒野大镖客：救赎 2', 'ANIMAL WELL']],
    ]) {
      await page.getByRole('button', { name: /^排序方式：/ }).click();
      await page.getByRole('option', { name: sort }).click();
      assertEqual(await cardNames(page), expected, `${sort} kept under the search`);
    }
    assertEqual(await search.inputValue(), 'red', 'the search stays while sorting');

    const { dialog, list } = await openSearch(page);
    await fillSearch(page.getByRole('combobox', { name: '搜索全部游戏' }), 'red');
    const found = await list.getByRole('option').locator('strong').allInnerTexts();
    assert(found.length > 2, `the global search finds tag matches too (${found})`);
    assertEqual(found[0], '荒野大镖客：救赎 2', 'the name match leads the global search');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  } finally {
    await context.close();
  }
});

// A search field that editing empties has its value set again (WebKit draws the next key
// faster then). Pinyin taken back to nothing inside a composition empties the field too;
// what the input method commits afterwards, and keys typed after a clear, must land.
test('search boxes keep an input method composition and typing after the field empties', async ({ browser, site }) => {
  const { page, context, errors } = await openPage(browser, site, { searchReady: true });
  try {
    const { dialog, input } = await openSearch(page);
    const cdp = await context.newCDPSession(page);
    const compose = (text) => cdp.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
    const events = [];
    await page.exposeFunction('__logInput', (e) => events.push(e));
    await input.evaluate((el) =>
      el.addEventListener('input', (e) => window.__logInput({ type: e.inputType, composing: e.isComposing, value: el.value })),
    );
    for (const text of ['k', 'ko', 'k', '', 'k', 'ko', 'kong']) await compose(text);
    await cdp.send('Input.insertText', { text: '空' });
    for (const text of ['d', 'do', 'don', 'dong']) await compose(text);
    await cdp.send('Input.insertText', { text: '洞' });
    await page.waitForFunction(() => !document.querySelector('[aria-busy="true"]'), null, { polling: 'raf' });
    assert(
      events.some((e) => e.composing && e.value === ''),
      `the composition emptied the field on the way (${JSON.stringify(events)})`,
    );
    assertEqual(await input.inputValue(), '空洞', 'committed text');
    assertEqual(await dialog.locator('.k-gsearch__label').innerText(), '找到 1 款', 'count after composing');

    // Emptied by keys, then typed into again.
    await input.press('Control+a');
    await input.press('Backspace');
    assertEqual(await input.inputValue(), '', 'emptied');
    await input.pressSequentially('kdqs');
    await page.waitForFunction(() => !document.querySelector('[aria-busy="true"]'), null, { polling: 'raf' });
    assertEqual(await input.inputValue(), 'kdqs', 'typed after the clear');
    assertEqual(await dialog.getByRole('option').first().locator('strong').innerText(), '空洞骑士', 'found after the clear');

    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    const search = page.getByRole('searchbox', { name: '搜索当前清单…' });
    await search.pressSequentially('kd');
    await search.press('Backspace');
    await search.press('Backspace');
    await search.pressSequentially('kdqs');
    await page.waitForFunction(() => !document.querySelector('[aria-busy="true"]'), null, { polling: 'raf' });
    assertEqual(await search.inputValue(), 'kdqs', 'list search typed after Backspace emptied it');
    assert((await page.getByTestId('toolbar.hint').innerText()).startsWith('1 / '), 'list search finds one game');
    assertEqual(errors, [], 'page errors');
  } finally {
    await context.close();
  }
});
