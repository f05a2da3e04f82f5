// Errors in the forms (settings, details editor, ranking filter): drawn in the error tone
// with an icon, never in the grey of the help texts; the field they are about outlined,
// marked invalid and described by them, whether the page's own check or the back end
// found the fault; an error about no field described by the button that failed.
// Desktop mode through a fake bridge, which refuses what a test asks it to.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { assert, assertEqual, openPage, SITE, test } from './harness.mjs';

const dataset = JSON.parse(readFileSync(join(SITE, 'demo-bootstrap.json'), 'utf8'));

async function installBridge(context, payload) {
  await context.addInitScript((payload) => {
    // window.__refuse[cmd] = [code, message]: such commands fail with it.
    window.__refuse = {};
    const reply = (value) => Promise.resolve(JSON.stringify(value));
    window.webkit = {
      messageHandlers: {
        kelvora: {
          postMessage: ({ cmd }) => {
            const refusal = window.__refuse[cmd];
            if (refusal) return Promise.reject(new Error(JSON.stringify({ code: refusal[0], message: refusal[1] })));
            if (cmd === 'get_bootstrap') return reply(payload);
            return Promise.reject(new Error(JSON.stringify({ code: 'TEST', message: `测试桥不答 ${cmd}` })));
          },
        },
        kelvoraWindow: { postMessage: () => Promise.resolve('null') },
      },
    };
  }, payload);
}

const refuse = (page, cmd, code, message) => page.evaluate(([cmd, refusal]) => (window.__refuse = { [cmd]: refusal }), [cmd, [code, message]]);

/**
 * The shown error and what it is tied to: its text, icon and colour; the fields marked
 * invalid in `dialog` with what describes them; what describes `button`.
 */
async function errorState(page, dialog, testId, button) {
  const error = dialog.getByTestId(testId);
  await error.waitFor();
  const looks = await error.evaluate((el) => {
    const probe = document.createElement('span');
    probe.style.color = 'var(--error)';
    el.append(probe);
    const errorColour = getComputedStyle(probe).color;
    probe.remove();
    const note = el.closest('[role="dialog"]').querySelector('.k-field__note, .k-modal__foot-note');
    return {
      id: el.id,
      role: el.getAttribute('role'),
      icons: el.querySelectorAll('svg').length,
      colour: getComputedStyle(el).color,
      errorColour,
      noteColour: note ? getComputedStyle(note).color : null,
    };
  });
  const invalid = await dialog.locator('input[aria-invalid="true"]').evaluateAll((inputs) =>
    inputs.map((input) => ({
      placeholder: input.placeholder,
      describedBy: input.getAttribute('aria-describedby'),
      outline: getComputedStyle(input).borderTopColor,
    })),
  );
  const buttonDescribedBy = button ? await dialog.getByRole('button', { name: button, exact: true }).getAttribute('aria-describedby') : null;
  return { text: await error.innerText(), looks, invalid, buttonDescribedBy };
}

const CASES = [
  // [what, form, act, message, the field's placeholder or the button that failed]
  [
    'Steam64ID of 16 digits',
    'settings',
    async (page, d) => {
      await d.getByPlaceholder('7656119xxxxxxxxxx').fill('7656119800000000');
      await d.getByRole('button', { name: '保存设置' }).click();
    },
    'Steam64ID 应为 17 位纯数字。',
    { field: '7656119xxxxxxxxxx' },
  ],
  [
    'an API key with a "g"',
    'settings',
    async (page, d) => {
      await d.getByPlaceholder('7656119xxxxxxxxxx').fill('76561198000000000');
      await d.getByPlaceholder('32 位十六进制 Key').fill('g'.repeat(32));
      await d.getByRole('button', { name: '保存设置' }).click();
    },
    'Steam Web API Key 应为 32 位十六进制字符。',
    { field: '32 位十六进制 Key' },
  ],
  [
    'a proxy the back end refuses',
    'settings',
    async (page, d) => {
      await d.getByPlaceholder('32 位十六进制 Key').fill('');
      await d.getByPlaceholder('http://127.0.0.1:7890').fill('socks5://127.0.0.1:1080');
      await refuse(page, 'save_settings', 'INVALID_SETTINGS', '代理仅支持 http:// 或 https:// 地址。');
      await d.getByRole('button', { name: '保存设置' }).click();
    },
    '代理仅支持 http:// 或 https:// 地址。',
    { field: 'http://127.0.0.1:7890' },
  ],
  [
    // A network failure names the proxy, and is still about no field.
    'a failed connection test',
    'settings',
    async (page, d) => {
      await refuse(page, 'test_connection', 'NETWORK', '无法建立连接（网络或代理不可用）（已使用代理）');
      await d.getByRole('button', { name: '测试连接' }).click();
    },
    '无法建立连接（网络或代理不可用）（已使用代理）',
    { button: '测试连接' },
  ],
  [
    'a key Steam refuses',
    'settings',
    async (page, d) => {
      await refuse(page, 'test_connection', 'UNAUTHORIZED', 'Steam API Key 无效或已被吊销，请重新生成。');
      await d.getByRole('button', { name: '测试连接' }).click();
    },
    'Steam API Key 无效或已被吊销，请重新生成。',
    { field: '32 位十六进制 Key' },
  ],
  [
    'a save that fails for no field',
    'settings',
    async (page, d) => {
      await refuse(page, 'save_settings', 'IO_ERROR', '写入数据文件失败。');
      await d.getByRole('button', { name: '保存设置' }).click();
    },
    '写入数据文件失败。',
    { button: '保存设置' },
  ],
  [
    'a negative price',
    'details',
    async (page, d) => {
      await d.getByPlaceholder('例如 198').fill('-1');
      await d.getByRole('button', { name: '保存入手信息' }).click();
    },
    '入手价需要是大于或等于 0 的数字。',
    { field: '例如 198' },
  ],
  [
    'a purchase date in the future',
    'details',
    async (page, d) => {
      await d.getByPlaceholder('例如 198').fill('12');
      await d.getByPlaceholder('YYYY-MM-DD').fill('2030-01-01');
      await d.getByRole('button', { name: '保存入手信息' }).click();
    },
    '购买日期不能晚于今天。',
    { field: 'YYYY-MM-DD' },
  ],
  [
    'a date the back end refuses',
    'details',
    async (page, d) => {
      await d.getByPlaceholder('YYYY-MM-DD').fill('2023-02-30');
      await refuse(page, 'update_game_details', 'INVALID_INPUT', '购买日期格式应为 YYYY-MM-DD。');
      await d.getByRole('button', { name: '保存入手信息' }).click();
    },
    '购买日期格式应为 YYYY-MM-DD。',
    { field: 'YYYY-MM-DD' },
  ],
  [
    'a details save that fails for no field',
    'details',
    async (page, d) => {
      await d.getByPlaceholder('YYYY-MM-DD').fill('2023-02-03');
      await refuse(page, 'update_game_details', 'IO_ERROR', '写入数据文件失败。');
      await d.getByRole('button', { name: '保存入手信息' }).click();
    },
    '写入数据文件失败。',
    { button: '保存入手信息' },
  ],
  [
    'a ranking filter that cannot be saved',
    'filter',
    async (page, d) => {
      await refuse(page, 'save_ranking_filter', 'IO_ERROR', '写入数据文件失败。');
      await d.getByRole('button', { name: '保存筛选' }).click();
    },
    '写入数据文件失败。',
    { button: '保存筛选' },
  ],
];

const FORMS = {
  settings: { testId: 'settings', error: 'settings.message', open: (page) => page.getByRole('button', { name: '打开设置' }).click() },
  details: { testId: 'details', error: 'details.error', open: (page) => page.getByTestId('game-card').first().click() },
  filter: {
    testId: 'filter-dialog',
    error: 'filter.error',
    open: (page) => page.getByTestId('filter-summary').getByRole('button', { name: '调整' }).click(),
  },
};

for (const theme of ['dark', 'light']) {
  test(`form errors (${theme}): error tone and icon, on the field they are about, outlined, invalid and described by them`, async ({
    browser,
    site,
  }) => {
    const payload = { ...dataset, demoMode: false, settings: { ...dataset.settings, theme, hasApiKey: false, autoEnrich: false } };
    const { page, context } = await openPage(browser, site, { waitReady: false, colorScheme: theme });
    try {
      await installBridge(context, payload);
      await page.reload();
      await page.waitForSelector('.k-app');
      let open = null;
      for (const [what, form, act, message, { field, button }] of CASES) {
        const { testId, error } = FORMS[form];
        if (open !== form) {
          if (open) {
            await page.keyboard.press('Escape');
            await page.getByTestId(FORMS[open].testId).waitFor({ state: 'detached' });
          }
          await FORMS[form].open(page);
          await page.getByTestId(testId).waitFor();
          open = form;
        }
        const dialog = page.getByTestId(testId);
        await act(page, dialog);
        await dialog.getByTestId(error).filter({ hasText: message }).waitFor();
        const state = await errorState(page, dialog, error, button);
        assertEqual(state.text, message, `${what}: message`);
        assertEqual([state.looks.role, state.looks.icons], ['alert', 1], `${what}: announced, with an icon`);
        assertEqual(state.looks.colour, state.looks.errorColour, `${what}: drawn in the error tone`);
        assert(
          state.looks.noteColour !== null && state.looks.colour !== state.looks.noteColour,
          `${what}: not in the help texts' ${state.looks.noteColour}`,
        );
        if (field) {
          assertEqual(
            state.invalid,
            [{ placeholder: field, describedBy: state.looks.id, outline: state.looks.errorColour }],
            `${what}: the one field marked invalid, described by the message and outlined`,
          );
          assertEqual(state.buttonDescribedBy, null, `${what}: the button is not described by a field's error`);
        } else {
          assertEqual(state.invalid, [], `${what}: no field marked invalid`);
          assertEqual(state.buttonDescribedBy, state.looks.id, `${what}: ${button} described by the message`);
        }
      }
    } finally {
      await context.close();
    }
  });
}
