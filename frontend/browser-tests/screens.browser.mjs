// Screenshots of every view in both themes at the default and the minimum window size.
import { join } from 'node:path';
import { gameCard, OUT, openPage, test } from './harness.mjs';

const VIEWS = ['backlog', 'dust', 'recent', 'value', 'guides', 'titles'];
const SIZES = [
  { width: 1280, height: 800 },
  { width: 720, height: 540 },
];

for (const theme of ['dark', 'light']) {
  for (const size of SIZES) {
    test(`screenshots ${theme} ${size.width}x${size.height}`, async ({ browser, site }) => {
      const { page, context, errors } = await openPage(browser, site, { viewport: size, colorScheme: theme });
      try {
        for (const view of VIEWS) {
          await page.getByTestId(`nav.${view}`).click();
          await page.getByTestId(`view.${view}`).waitFor();
          await page.waitForTimeout(120);
          await page.screenshot({ path: join(OUT, `view-${view}-${theme}-${size.width}x${size.height}.png`) });
        }
        if (size.width === 1280) {
          await page.getByTestId('nav.dust').click();
          await page.locator('[data-main-scroll]').evaluate((el) => el.scrollTo({ top: 900, behavior: 'instant' }));
          await page.waitForTimeout(150);
          await page.screenshot({ path: join(OUT, `view-dust-table-${theme}.png`) });
          await page.getByTestId('nav.value').click();
          await page.locator('[data-main-scroll]').evaluate((el) => el.scrollTo({ top: 1300, behavior: 'instant' }));
          await page.waitForTimeout(150);
          await page.screenshot({ path: join(OUT, `view-value-table-${theme}.png`) });
          await page.getByTestId('nav.backlog').click();
          await gameCard(page, 'Hades II').click();
          await page.getByTestId('details').waitFor();
          await page.waitForTimeout(120);
          await page.screenshot({ path: join(OUT, `dialog-details-${theme}.png`) });
          await page.keyboard.press('Escape');
          await page.getByRole('button', { name: '调整' }).click();
          await page.getByTestId('filter-dialog').waitFor();
          await page.screenshot({ path: join(OUT, `dialog-filter-${theme}.png`) });
          await page.keyboard.press('Escape');
          await page.getByRole('button', { name: '打开设置' }).click();
          await page.getByTestId('settings').waitFor();
          await page.waitForTimeout(120);
          await page.screenshot({ path: join(OUT, `dialog-settings-${theme}.png`) });
          await page.keyboard.press('Escape');
          await page.keyboard.press('Control+k');
          await page.getByTestId('search').waitFor();
          await page.waitForTimeout(120);
          await page.screenshot({ path: join(OUT, `dialog-search-${theme}.png`) });
          await page.keyboard.press('Escape');
          await page.getByTestId('nav.recent').click();
          await page.locator('[data-main-scroll]').evaluate((el) => el.scrollTo({ top: 760, behavior: 'instant' }));
          await page.waitForTimeout(150);
          await page.screenshot({ path: join(OUT, `view-recent-grid-${theme}.png`) });
          await page.getByRole('button', { name: '打开设置' }).click();
          await page.getByTestId('settings').getByRole('button', { name: '清除本地缓存' }).click();
          await page.getByTestId('confirm').waitFor();
          await page.waitForTimeout(120);
          await page.screenshot({ path: join(OUT, `dialog-confirm-${theme}.png`) });
          await page.getByRole('button', { name: '确认清除' }).click();
          await page.getByTestId('onboarding').waitFor();
          await page.waitForTimeout(120);
          await page.screenshot({ path: join(OUT, `view-onboarding-${theme}.png`) });
          await page.getByTestId('nav.titles').click();
          await page.waitForTimeout(120);
          await page.screenshot({ path: join(OUT, `view-titles-empty-${theme}.png`) });
        }
        if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);
      } finally {
        await context.close();
      }
    });
  }
}
