// Layout and dialog behaviour a user meets at the largest common and the smallest
// supported window, in both themes: no text cut or wrapped mid-word where there is
// room, dialogs that fit, keep focus and hide the page behind them.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { assert, assertEqual, fillSearch, FIXED_NOW_S, openPage, SITE, test } from './harness.mjs';
import { bigBootstrap } from './perf.browser.mjs';

const dataset = JSON.parse(readFileSync(join(SITE, 'demo-bootstrap.json'), 'utf8'));

const SIZES = [
  { width: 1280, height: 800 },
  { width: 720, height: 540 },
];
const THEMES = ['dark', 'light'];
const VIEWS = ['backlog', 'dust', 'recent', 'value', 'guides', 'titles'];

async function go(page, view) {
  await page.getByTestId(`nav.${view}`).click();
  await page.getByTestId(`view.${view}`).waitFor();
}

/**
 * Texts cut short: every visible element of `selector` whose content is wider than its
 * box. Returns "selector «text» scrollWidth>clientWidth" lines.
 */
async function clipped(page, selector) {
  return page.locator(selector).evaluateAll(
    (els, sel) =>
      els
        .filter((el) => el.getClientRects().length > 0 && el.clientWidth > 0)
        .filter((el) => el.scrollWidth > el.clientWidth + 1)
        .map((el) => `${sel} «${el.textContent?.trim()}» ${el.scrollWidth}>${el.clientWidth}`),
    selector,
  );
}

/**
 * Texts that break over more than one line: a text node whose boxes sit on more than one
 * line. Icons and badges beside a text do not count, only the text itself.
 */
async function wrapped(page, selector) {
  return page.locator(selector).evaluateAll((els, sel) => {
    const out = new Set();
    for (const el of els) {
      if (el.getClientRects().length === 0) continue;
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!node.textContent?.trim()) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        const tops = [...range.getClientRects()].filter((r) => r.width > 0).map((r) => r.top);
        if (tops.length > 1 && Math.max(...tops) - Math.min(...tops) > 4) out.add(`${sel} «${el.textContent?.trim()}»`);
      }
    }
    return [...out];
  }, selector);
}

/**
 * Texts cut without an ellipsis: an element holding text of its own, hiding what overflows
 * it, that is cut and either has no ellipsis or is a flex or grid box (where the ellipsis
 * is never drawn). Returns "«text» display/text-overflow" lines.
 */
async function cutBare(page, selector) {
  return page.locator(selector).evaluateAll((els) =>
    els
      .filter((el) => el.getClientRects().length > 0 && el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 1)
      // Kept out of sight on purpose (a name for screen readers only).
      .filter((el) => getComputedStyle(el).clip === 'auto')
      .filter((el) => [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim()))
      .filter((el) => ['hidden', 'clip'].includes(getComputedStyle(el).overflowX))
      .filter((el) => {
        const style = getComputedStyle(el);
        return style.textOverflow !== 'ellipsis' || /flex|grid/.test(style.display);
      })
      .map((el) => `«${el.textContent?.trim()}» ${getComputedStyle(el).display}/${getComputedStyle(el).textOverflow}`),
  );
}

// Texts that must never be cut or wrapped; none of them is long enough to need it.
const WHOLE = [
  '.k-card__wait',
  '.k-card__price',
  '.k-profile__text strong',
  '[data-testid="profile.line"]',
  '.k-demo-pill__text',
  '.k-th',
  '.k-topbar .k-btn',
  '.k-toolbar .k-btn',
];

// Texts that may wrap but must never be cut.
const UNCUT = ['.k-metric__hint'];

for (const viewport of SIZES) {
  for (const theme of THEMES) {
    test(`layout ${viewport.width}×${viewport.height} ${theme}: every view reads cleanly`, async ({ browser, site }) => {
      const { page, context } = await openPage(browser, site, { viewport, colorScheme: theme, prefs: { theme } });
      try {
        const faults = [];
        for (const view of VIEWS) {
          await go(page, view);
          for (const selector of [...WHOLE, ...UNCUT]) {
            for (const f of await clipped(page, `.k-app ${selector}`)) faults.push(`${view}: cut ${f}`);
          }
          for (const selector of WHOLE) {
            for (const f of await wrapped(page, `.k-app ${selector}`)) faults.push(`${view}: wraps ${f}`);
          }
          for (const f of await cutBare(page, `[data-testid="view.${view}"] *`)) faults.push(`${view}: cut without an ellipsis ${f}`);
          // Table cells: one line each (the game column may end in an ellipsis, never wrap),
          // but for the verdicts that are sentences.
          for (const f of await wrapped(page, `[data-testid="view.${view}"] [role="cell"]:not(.k-td--verdict)`)) faults.push(`${view}: wraps ${f}`);
          const hero = await page.getByTestId(`view.${view}`).locator('.k-hero').first();
          if ((await hero.count()) > 0) {
            const box = await hero.boundingBox();
            if (box && box.height > viewport.height * 0.5)
              faults.push(`${view}: hero ${Math.round(box.height)} px high in a ${viewport.height} px window`);
          }
        }
        assertEqual(faults, [], 'clipped or wrapped texts');
        // The demo pill stays a readable pill, and a stray click on it keeps the demo.
        const pill = page.getByTestId('demo-pill');
        assert((await pill.locator('.k-demo-pill__text').boundingBox())?.width > 20, 'pill text visible');
        await pill.locator('.k-demo-pill__dot').click({ force: true });
        await pill.locator('.k-demo-pill__text').click();
        await page.waitForTimeout(100);
        assert(await pill.isVisible(), 'still in demo mode after clicks on the pill');
      } finally {
        await context.close();
      }
    });
  }
}

test('layout: the export button shares its line at 720×540', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site, { viewport: { width: 720, height: 540 } });
  try {
    for (const view of ['backlog', 'dust', 'recent', 'value']) {
      await go(page, view);
      const button = page.getByTestId(`view.${view}`).getByRole('button', { name: '导出本页' });
      const row = await button.evaluate((el) => {
        const b = el.getBoundingClientRect();
        const siblings = [...(el.parentElement?.children ?? [])].filter((s) => s !== el && s.getClientRects().length > 0);
        return siblings.some((s) => {
          const r = s.getBoundingClientRect();
          return r.top < b.bottom && r.bottom > b.top;
        });
      });
      assert(row, `${view}: 导出本页 alone on its line`);
    }
  } finally {
    await context.close();
  }
});

test('layout: 5,000 games keep the sidebar profile line on one line', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site, { dataset: bigBootstrap(5000) });
  try {
    const line = page.getByTestId('profile.line');
    assert((await line.innerText()).startsWith('5,000 款'), 'big library loaded');
    assertEqual(await wrapped(page, '[data-testid="profile.line"]'), [], 'profile line wraps');
    assertEqual(await clipped(page, '[data-testid="profile.line"], .k-profile__text strong'), [], 'profile texts cut');
  } finally {
    await context.close();
  }
});

test('layout: card rows are one measured card apart from the first screen on, not only after a scroll', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site, { dataset: bigBootstrap(1000) });
  try {
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="game-grid"] .k-vgrid__row').length >= 3);
    const rows = await page.evaluate(() =>
      [...document.querySelectorAll('[data-testid="game-grid"] .k-vgrid__row')].map((row) => ({
        top: row.getBoundingClientRect().top,
        card: row.querySelector('[data-grid-cell]').getBoundingClientRect().height,
        gap: parseFloat(getComputedStyle(row).rowGap),
      })),
    );
    for (let i = 1; i < rows.length; i += 1) {
      const step = rows[i].top - rows[i - 1].top;
      const wanted = rows[i - 1].card + rows[i - 1].gap;
      assert(Math.abs(step - wanted) < 1, `row ${i} starts ${step.toFixed(1)} px below the one before, not ${wanted.toFixed(1)}`);
    }
  } finally {
    await context.close();
  }
});

for (const height of [800, 540]) {
  test(`global search fits a ${height} px high window`, async ({ browser, site }) => {
    const { page, context } = await openPage(browser, site, { viewport: { width: height === 800 ? 1280 : 720, height } });
    try {
      await page.keyboard.press('Control+k');
      const dialog = page.getByTestId('search');
      await dialog.waitFor();
      await fillSearch(page.getByRole('combobox', { name: '搜索全部游戏' }), 'single-player');
      await page.waitForTimeout(150);
      const box = await dialog.boundingBox();
      assert(box && box.y >= 0 && box.y + box.height <= height, `search box ${JSON.stringify(box)} in a ${height} px window`);
      // The last result can be reached by scrolling inside the dialog.
      const last = dialog.getByRole('option').last();
      await last.scrollIntoViewIfNeeded();
      const lastBox = await last.boundingBox();
      assert(lastBox && lastBox.y + lastBox.height <= height, 'last result reachable');
    } finally {
      await context.close();
    }
  });
}

/** Presses Tab `count` times (Shift+Tab when `back`) and returns the presses that left the dialog. */
async function tabEscapes(page, dialogSelector, count, back = false) {
  const out = [];
  for (let i = 0; i < count; i += 1) {
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    const inside = await page.evaluate((sel) => {
      const dialog = document.querySelector(sel);
      return !!dialog && dialog.contains(document.activeElement) && document.activeElement !== document.body;
    }, dialogSelector);
    if (!inside) out.push(i + 1);
  }
  return out;
}

async function focusedLabel(page) {
  return page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent?.trim() ?? '');
}

test('modal dialogs keep Tab inside and give focus back to their opener', async ({ browser, site }) => {
  const { page, context } = await openPage(browser, site);
  try {
    // Settings panel.
    const gear = page.getByRole('button', { name: '打开设置' });
    await gear.focus();
    await page.keyboard.press('Enter');
    await page.getByTestId('settings').waitFor();
    await page.waitForTimeout(120);
    assertEqual(await tabEscapes(page, '[data-testid="settings"]', 40), [], 'settings: Tab presses that left');
    assertEqual(await tabEscapes(page, '[data-testid="settings"]', 40, true), [], 'settings: Shift+Tab presses that left');
    await page.keyboard.press('Escape');
    await page.getByTestId('settings').waitFor({ state: 'detached' });
    assertEqual(await focusedLabel(page), '打开设置', 'focus back on the gear');

    // Details editor, opened from a card.
    const card = page.getByTestId('game-card').first();
    // Named by its text.
    const cardLabel = await card.evaluate((el) => el.textContent?.trim() ?? '');
    await card.focus();
    await page.keyboard.press('Enter');
    await page.getByTestId('details').waitFor();
    assertEqual(await tabEscapes(page, '[data-testid="details"]', 40), [], 'details: Tab presses that left');
    assertEqual(await tabEscapes(page, '[data-testid="details"]', 40, true), [], 'details: Shift+Tab presses that left');
    await page.keyboard.press('Escape');
    await page.getByTestId('details').waitFor({ state: 'detached' });
    assertEqual(await focusedLabel(page), cardLabel, 'focus back on the card');

    // Global search.
    const trigger = page.locator('.k-search-trigger');
    await trigger.focus();
    await page.keyboard.press('Enter');
    await page.getByTestId('search').waitFor();
    await fillSearch(page.getByRole('combobox', { name: '搜索全部游戏' }), 'rpg');
    assertEqual(await tabEscapes(page, '[data-testid="search"]', 40), [], 'search: Tab presses that left');
    await page.keyboard.press('Escape');
    await page.getByTestId('search').waitFor({ state: 'detached' });
    assertEqual(await focusedLabel(page), '搜索全部游戏 Ctrl K', 'focus back on the search trigger');

    // Ranking filter.
    await page.getByTestId('nav.dust').click();
    await page.getByTestId('view.dust').waitFor();
    const opener = page.getByTestId('filter-summary').getByRole('button', { name: '调整' });
    const openerLabel = await opener.evaluate((el) => el.getAttribute('aria-label') ?? el.textContent?.trim() ?? '');
    await opener.focus();
    await page.keyboard.press('Enter');
    const filter = page.locator('.k-modal');
    await filter.waitFor();
    assertEqual(await tabEscapes(page, '.k-modal', 40), [], 'filter: Tab presses that left');
    await page.keyboard.press('Escape');
    await filter.waitFor({ state: 'detached' });
    assertEqual(await focusedLabel(page), openerLabel, 'focus back on the filter button');
  } finally {
    await context.close();
  }
});

for (const theme of THEMES) {
  test(`dialogs are opaque over the page in ${theme} theme`, async ({ browser, site }) => {
    const { page, context } = await openPage(browser, site, { colorScheme: theme, prefs: { theme } });
    try {
      await go(page, 'value');
      await page.getByTestId('game-card').first().or(page.getByTestId('leader.row').first()).click();
      const details = page.getByTestId('details');
      await details.waitFor();
      const alpha = (el) => {
        const m = /rgba?\(([^)]+)\)/.exec(getComputedStyle(el).backgroundColor);
        const parts = m ? m[1].split(/[ ,/]+/).filter(Boolean) : [];
        return parts.length === 4 ? Number(parts[3]) : 1;
      };
      assertEqual(await details.evaluate(alpha), 1, 'details editor background alpha');
      await page.keyboard.press('Escape');
      await details.waitFor({ state: 'detached' });
      await page.getByRole('button', { name: '打开设置' }).click();
      const settings = page.getByTestId('settings');
      await settings.waitFor();
      assertEqual(await settings.evaluate(alpha), 1, 'settings panel background alpha');
    } finally {
      await context.close();
    }
  });
}

/**
 * The demo library with the longest texts a card, a table row and a badge can carry: a
 * game known only since it was first seen ("入库 2024/01/02 首次收录"), 12,345 hours last
 * played 1 year 11 months ago and judged by a store price of ¥1,234.56, no price at all,
 * a sample under an hour and a game of the worst tier.
 */
function longestTexts() {
  const data = JSON.parse(JSON.stringify(dataset));
  const day = 86400;
  const edit = (name, change) =>
    Object.assign(
      data.games.find((g) => g.name === name),
      change,
    );
  edit('Hollow Knight', { purchaseDate: null });
  edit('ELDEN RING', {
    playtimeMinutes: 740700,
    lastPlayed: FIXED_NOW_S - 700 * day,
    purchasePrice: null,
    currentPrice: { ...data.games[0].currentPrice, finalPrice: 1234.56 },
  });
  edit('Hades', { purchasePrice: null, currentPrice: null });
  edit('Balatro', { playtimeMinutes: 30 });
  edit('Stardew Valley', { playtimeMinutes: 61, purchasePrice: 500 });
  return data;
}

/** Texts cut with an ellipsis whose full text is nowhere to hover: as "«text»" lines. */
async function ellipsisWithoutTitle(page, selector) {
  return page.locator(selector).evaluateAll((els) =>
    els
      .filter((el) => el.getClientRects().length > 0 && el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 1)
      .filter((el) => getComputedStyle(el).textOverflow === 'ellipsis')
      .filter(
        (el) =>
          !el
            .closest('[title]')
            ?.getAttribute('title')
            ?.includes(el.textContent?.trim() ?? ''),
      )
      .map((el) => `«${el.textContent?.trim()}»`),
  );
}

const FIT_SIZES = [
  { width: 1280, height: 800 },
  { width: 1000, height: 700 },
  { width: 800, height: 600 },
  { width: 720, height: 540 },
];

// Card, badge and table texts that must show whole on one line, and the sentences that
// may wrap but never be cut.
const CARD_WHOLE = ['.k-card__meta-tail', '.k-card__wait', '.k-card__price', '.k-card__two-weeks', '.k-badge__text', '.k-mark', '.k-clause'];
const CARD_UNCUT = ['.k-td--verdict .k-muted', '.k-td--verdict .k-warn', '.k-sidebar__privacy'];

for (const viewport of FIT_SIZES) {
  test(`layout ${viewport.width}×${viewport.height}: the longest card, badge and table texts show whole`, async ({ browser, site }) => {
    const { page, context } = await openPage(browser, site, { viewport, dataset: longestTexts(), searchReady: true });
    try {
      const faults = [];
      const check = async (where) => {
        for (const selector of [...CARD_WHOLE, ...CARD_UNCUT]) {
          for (const f of await clipped(page, `.k-app ${selector}`)) faults.push(`${where}: cut ${f}`);
        }
        for (const selector of CARD_WHOLE) {
          for (const f of await wrapped(page, `.k-app ${selector}`)) faults.push(`${where}: wraps ${f}`);
        }
        for (const f of await cutBare(page, '.k-workspace *')) faults.push(`${where}: cut without an ellipsis ${f}`);
        for (const f of await ellipsisWithoutTitle(page, '.k-workspace *')) faults.push(`${where}: ellipsis without the full text to hover ${f}`);
      };
      const search = (text) => fillSearch(page.getByRole('searchbox', { name: '搜索当前清单…' }), text);
      await go(page, 'backlog');
      await check('backlog');
      await search('Hollow');
      await check('backlog, known since first seen');
      await go(page, 'recent');
      await check('recent');
      await search('ELDEN');
      await check('recent, 12,345 hours at a store price');
      await go(page, 'value');
      await page.locator('.k-table-frame').evaluate((el) => el.scrollIntoView({ block: 'start', behavior: 'instant' }));
      for (const name of ['Hades', 'Balatro', 'Stardew', 'ELDEN', 'Celeste']) {
        await search(name);
        await page.locator('.k-table--value .k-trow').first().waitFor();
        await check(`value table, ${name}`);
      }
      assertEqual(faults, [], 'texts cut or broken');
    } finally {
      await context.close();
    }
  });
}

/** Whether any notice covers any part of the open dialog's button bar, as lines. */
async function toastsOverActions(page, bar) {
  const actions = await page.locator(bar).boundingBox();
  const toasts = await page.getByTestId('toast').evaluateAll((els) =>
    els.map((el) => {
      const r = el.getBoundingClientRect();
      return { text: el.innerText, x: r.x, y: r.y, width: r.width, height: r.height };
    }),
  );
  assert(actions && toasts.length > 0, `${bar} and notices on screen`);
  return toasts
    .filter((t) => t.x < actions.x + actions.width && t.x + t.width > actions.x && t.y < actions.y + actions.height && t.y + t.height > actions.y)
    .map((t) => `«${t.text}» over ${bar}`);
}

for (const viewport of [
  { width: 1280, height: 800 },
  { width: 720, height: 540 },
]) {
  test(`toasts at ${viewport.width}×${viewport.height} keep clear of an open dialog's buttons`, async ({ browser, site }) => {
    const { page, context } = await openPage(browser, site, { viewport });
    try {
      // Three notices: two failed syncs (preview) and an export.
      const raise = async () => {
        for (const button of ['.k-topbar .k-btn--primary', '.k-topbar .k-btn--primary', '.k-topbar .k-btn--ghost'])
          await page.locator(button).click();
        await page.getByTestId('toast').nth(2).waitFor();
      };
      const stackBottom = () => page.getByTestId('toasts').evaluate((el) => innerHeight - el.getBoundingClientRect().bottom);
      const faults = [];
      await raise();
      const restingBottom = await stackBottom();

      await page.getByRole('button', { name: '打开设置' }).click();
      await page.getByTestId('settings').waitFor();
      faults.push(...(await toastsOverActions(page, '.k-sheet__foot')));
      await page.keyboard.press('Escape');
      await page.getByTestId('settings').waitFor({ state: 'detached' });
      assertEqual(await stackBottom(), restingBottom, 'notices back in place once the sheet has closed');

      await page.getByTestId('filter-summary').getByRole('button', { name: '调整' }).click();
      await page.getByTestId('filter-dialog').waitFor();
      faults.push(...(await toastsOverActions(page, '[data-testid="filter-dialog"] .k-modal__foot')));
      await page.keyboard.press('Escape');
      await page.getByTestId('filter-dialog').waitFor({ state: 'detached' });

      // A notice raised while the dialog is open: the saved purchase details.
      await page.getByTestId('game-card').first().click();
      const details = page.getByTestId('details');
      await details.waitFor();
      await details.getByPlaceholder('例如 198').fill('12');
      await details.getByRole('button', { name: '保存入手信息' }).click();
      await page.getByTestId('toast').filter({ hasText: '入手信息已保存到本机。' }).waitFor();
      faults.push(...(await toastsOverActions(page, '[data-testid="details"] .k-modal__foot')));
      assertEqual(faults, [], 'notices over dialog buttons');
    } finally {
      await context.close();
    }
  });
}
