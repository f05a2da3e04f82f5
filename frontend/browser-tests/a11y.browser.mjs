// Every view and dialog, in both themes, at the largest common and the smallest supported
// window: no WCAG 2.1 A/AA violation that axe-core finds, and every text on screen at
// 4.5:1 (3:1 when large) against what is rendered behind it, scrolled through from top
// to bottom. The pixels decide where axe cannot: text over the translucent panels, the
// hero's gradients and the backdrop's glows.
import { axeViolations, lowContrast, measuredContrast, prepareContrastProbe } from './a11y.mjs';
import { assertEqual, fillSearch, openPage, test } from './harness.mjs';

const SIZES = [
  { width: 1280, height: 800 },
  { width: 720, height: 540 },
];
const VIEWS = ['backlog', 'dust', 'recent', 'value', 'guides', 'titles'];

/**
 * Checks what is on screen now, then screen by screen down `scroller` (inside `scope`):
 * axe over the whole page once, its contrast rule and the pixels on every screen.
 */
async function sweep(page, faults, where, { scope, scroller }) {
  for (const v of await axeViolations(page)) faults.add(`${where}: ${v}`);
  const box = scroller ? page.locator(scroller).first() : null;
  if (box) await box.evaluate((el) => el.scrollTo({ top: 0, behavior: 'instant' }));
  for (let screen = 0; ; screen += 1) {
    if (screen > 0) for (const v of await axeViolations(page, { contrastOnly: true })) faults.add(`${where}: ${v}`);
    for (const low of lowContrast(await measuredContrast(page, scope))) faults.add(`${where}: contrast ${low}`);
    const moved = box
      ? await box.evaluate((el) => {
          const before = el.scrollTop;
          el.scrollTo({ top: before + el.clientHeight - 24, behavior: 'instant' });
          return el.scrollTop > before;
        })
      : false;
    if (!moved) break;
    // Rows of the virtual lists mount for the new place.
    await page.waitForTimeout(150);
  }
}

async function go(page, view) {
  await page.getByTestId(`nav.${view}`).click();
  await page.getByTestId(`view.${view}`).waitFor();
}

async function close(page, testId) {
  await page.keyboard.press('Escape');
  await page.getByTestId(testId).waitFor({ state: 'detached' });
}

for (const viewport of SIZES) {
  for (const theme of ['dark', 'light']) {
    const size = `${viewport.width}×${viewport.height}`;

    test(`accessibility ${size} ${theme}: every view`, async ({ browser, site }) => {
      const { page, context } = await openPage(browser, site, { viewport, colorScheme: theme, prefs: { theme } });
      try {
        await prepareContrastProbe(page);
        const faults = new Set();
        for (const view of VIEWS) {
          await go(page, view);
          await sweep(page, faults, view, { scope: '.k-app', scroller: '[data-main-scroll]' });
        }
        assertEqual([...faults], [], 'accessibility faults');
      } finally {
        await context.close();
      }
    });

    test(`accessibility ${size} ${theme}: every dialog, form errors, the empty library`, async ({ browser, site }) => {
      const { page, context } = await openPage(browser, site, { viewport, colorScheme: theme, prefs: { theme } });
      try {
        await prepareContrastProbe(page);
        const faults = new Set();

        // Settings, then with a field's error and with a failed connection test.
        await page.getByRole('button', { name: '打开设置' }).click();
        const settings = page.getByTestId('settings');
        await settings.waitFor();
        await page.waitForTimeout(120);
        await sweep(page, faults, 'settings', { scope: '[data-testid="settings"]', scroller: '.k-sheet__body' });
        await settings.getByPlaceholder('7656119xxxxxxxxxx').fill('7656119800000000');
        await settings.getByRole('button', { name: '保存设置' }).click();
        await settings.getByTestId('settings.message').waitFor();
        await sweep(page, faults, 'settings, Steam64ID refused', { scope: '[data-testid="settings"]', scroller: '.k-sheet__body' });
        await settings.getByPlaceholder('7656119xxxxxxxxxx').fill('76561198000000000');
        await settings.getByRole('button', { name: '测试连接' }).click();
        await settings.getByTestId('settings.message').filter({ hasText: '浏览器预览' }).waitFor();
        await sweep(page, faults, 'settings, connection failed', { scope: '[data-testid="settings"]' });
        await close(page, 'settings');

        // Ranking filter.
        await go(page, 'backlog');
        await page.getByTestId('filter-summary').getByRole('button', { name: '调整' }).click();
        await page.getByTestId('filter-dialog').waitFor();
        await sweep(page, faults, 'ranking filter', { scope: '[data-testid="filter-dialog"]', scroller: '.k-modal__body' });
        await close(page, 'filter-dialog');

        // Details editor, then with a refused date.
        await page.getByTestId('game-card').first().click();
        const details = page.getByTestId('details');
        await details.waitFor();
        await sweep(page, faults, 'details', { scope: '[data-testid="details"]', scroller: '.k-modal__body' });
        await details.getByPlaceholder('YYYY-MM-DD').fill('2030-01-01');
        await details.getByRole('button', { name: '保存入手信息' }).click();
        await details.getByTestId('details.error').waitFor();
        await details.getByTestId('details.error').scrollIntoViewIfNeeded();
        await sweep(page, faults, 'details, date refused', { scope: '[data-testid="details"]' });
        await close(page, 'details');

        // Global search: recent games, then results.
        await page.keyboard.press('Control+k');
        await page.getByTestId('search').waitFor();
        await page.waitForTimeout(120);
        await sweep(page, faults, 'search', { scope: '[data-testid="search"]', scroller: '.k-modal__body' });
        await fillSearch(page.getByRole('combobox', { name: '搜索全部游戏' }), 'rpg');
        await sweep(page, faults, 'search results', { scope: '[data-testid="search"]', scroller: '.k-modal__body' });
        await close(page, 'search');

        // Confirmation, and the empty library it leads to.
        await page.getByRole('button', { name: '打开设置' }).click();
        await settings.waitFor();
        await settings.getByRole('button', { name: '清除本地缓存' }).click();
        await page.getByTestId('confirm').waitFor();
        await sweep(page, faults, 'confirmation', { scope: '[data-testid="confirm"]' });
        await page.getByRole('button', { name: '确认清除' }).click();
        await page.getByTestId('onboarding').waitFor();
        await sweep(page, faults, 'onboarding', { scope: '.k-app', scroller: '[data-main-scroll]' });
        for (const view of ['guides', 'titles']) {
          await go(page, view);
          await sweep(page, faults, `${view}, empty library`, { scope: '.k-app', scroller: '[data-main-scroll]' });
        }
        assertEqual([...faults], [], 'accessibility faults');
      } finally {
        await context.close();
      }
    });
  }
}
