// The backdrop is drawn into a canvas; it must look as the design's CSS draws it: the same
// base, glows and grain, in every theme and accent, at any window size. The CSS below is
// that design, kept here as the reference the drawing is held to.
import { addStyle, assert, difference, openPage, pixels, test } from './harness.mjs';

const REFERENCE_CSS = `
  .ref-backdrop { position: fixed; inset: 0; z-index: 2147483647; overflow: hidden;
    background: radial-gradient(120% 90% at 50% 0%, var(--bg) 0%, var(--bg-deep) 100%); }
  .ref-blob { --blob-strength: 16%; position: absolute; width: 46vw; height: 46vw; border-radius: 50%;
    background: radial-gradient(circle closest-side, color-mix(in srgb, var(--blob) var(--blob-strength), transparent) 35%, transparent 100%); }
  .ref-blob--a { --blob: var(--accent); top: -18vw; left: -10vw; }
  .ref-blob--b { --blob: var(--accent-2); bottom: -24vw; right: -12vw; }
  .ref-blob--c { --blob: var(--accent-3); --blob-strength: 10%; top: 30%; left: 40%; width: 30vw; height: 30vw; }
  :root[data-theme='light'] .ref-blob { --blob-strength: 12%; }
  .ref-grain { position: absolute; inset: 0;
    background-image: radial-gradient(rgb(255 255 255 / 2.5%) 0.5px, transparent 0.6px); background-size: 3px 3px; }
`;

const CASES = [
  { theme: 'dark', accent: 'violet', viewport: { width: 1280, height: 800 } },
  { theme: 'light', accent: 'violet', viewport: { width: 1280, height: 800 } },
  { theme: 'dark', accent: 'brass', viewport: { width: 720, height: 540 } },
  { theme: 'light', accent: 'forest', viewport: { width: 720, height: 540 } },
];

test('backdrop: the drawn canvas matches the design’s gradients, glows and grain in every theme, accent and size', async ({ browser, site }) => {
  const failures = [];
  for (const { theme, accent, viewport } of CASES) {
    const { page, context, errors } = await openPage(browser, site, { viewport, colorScheme: theme, prefs: { theme, accent } });
    try {
      // Only the backdrop stays visible.
      await addStyle(
        page,
        '.k-app > :not(.k-backdrop) { visibility: hidden !important; } body > :not(#root):not(.ref-backdrop) { display: none !important; }',
      );
      await page.waitForFunction(
        ([t, a]) => document.documentElement.dataset.theme === t && document.documentElement.dataset.accent === a,
        [theme, accent],
      );
      // A change of theme or accent repaints on the next frame.
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      const drawn = await pixels(page);
      await addStyle(page, REFERENCE_CSS);
      await page.evaluate(() => {
        const reference = document.createElement('div');
        reference.className = 'ref-backdrop';
        for (const name of ['ref-blob ref-blob--a', 'ref-blob ref-blob--b', 'ref-blob ref-blob--c', 'ref-grain']) {
          const layer = document.createElement('span');
          layer.className = name;
          reference.append(layer);
        }
        document.body.append(reference);
      });
      const designed = await pixels(page);
      const diff = difference(drawn, designed);
      const label = `${theme} ${accent} ${viewport.width}x${viewport.height}`;
      console.log(`  backdrop ${label}: worst square ${diff.worst.toFixed(2)}, mean ${diff.mean.toFixed(3)} (of 255)`);
      if (diff.worst > 1.5 || diff.mean > 0.25) failures.push(`${label}: worst ${diff.worst.toFixed(2)}, mean ${diff.mean.toFixed(3)}`);
      assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
    } finally {
      await context.close();
    }
  }
  assert(failures.length === 0, `the drawn backdrop differs from the design: ${failures.join('; ')}`);
});
