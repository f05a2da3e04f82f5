// Small text must stay readable: every colour token used for text below 18 px reaches
// 4.5:1 (WCAG AA) against every surface it is drawn on, in both themes and all accents.
// The tokens are read from tokens.css itself, so a changed value is checked as it ships.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

type Rgba = [number, number, number, number];

const css = readFileSync(new URL('./tokens.css', import.meta.url), 'utf8');

// Custom properties by selector; a rule with several selectors sets each of them.
function tokenBlocks(text: string): Map<string, Map<string, string>> {
  const blocks = new Map<string, Map<string, string>>();
  const withoutComments = text.replace(/\/\*[\s\S]*?\*\//g, '');
  for (const [, selectors = '', body = ''] of withoutComments.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const props = [...body.matchAll(/--([\w-]+):\s*([^;]+);/g)].map(([, name = '', value = '']) => [name, value.trim()] as const);
    for (const selector of selectors.split(',').map((s) => s.trim())) {
      const block = blocks.get(selector) ?? new Map<string, string>();
      for (const [name, value] of props) block.set(name, value);
      blocks.set(selector, block);
    }
  }
  return blocks;
}

function parseColour(value: string): Rgba {
  const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(value);
  if (hex) return [parseInt(hex[1] ?? '', 16), parseInt(hex[2] ?? '', 16), parseInt(hex[3] ?? '', 16), 1];
  const rgb = /^rgb\((\d+) (\d+) (\d+) \/ ([\d.]+)%\)$/.exec(value);
  if (rgb) return [Number(rgb[1]), Number(rgb[2]), Number(rgb[3]), Number(rgb[4]) / 100];
  throw new Error(`not a colour this test reads: ${value}`);
}

/** `top` painted over an opaque `under`. */
function over([r, g, b, a]: Rgba, [ur, ug, ub]: Rgba): Rgba {
  return [r * a + ur * (1 - a), g * a + ug * (1 - a), b * a + ub * (1 - a), 1];
}

function luminance([r, g, b]: Rgba): number {
  const channel = (v: number) => {
    const s = v / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

function contrast(a: Rgba, b: Rgba): number {
  const [la, lb] = [luminance(a), luminance(b)];
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

const blocks = tokenBlocks(css);
const token = (selector: string, name: string): Rgba => {
  const value = blocks.get(selector)?.get(name);
  if (!value) throw new Error(`${selector} has no --${name}`);
  return parseColour(value);
};

const THEMES = { dark: ":root[data-theme='dark']", light: ":root[data-theme='light']" } as const;
const ACCENTS = ['violet', 'brass', 'forest', 'wine', 'ink'] as const;
const accentSelector = (theme: keyof typeof THEMES, accent: string) =>
  theme === 'dark' ? `:root[data-accent='${accent}']` : `:root[data-theme='light'][data-accent='${accent}']`;

// Text tokens: the three text levels, the value tones and the accents (links, active
// items, the "fair" tone). --text-4 is left out on purpose: it is for separators,
// placeholders and ornaments, never for words a user must read.
const THEME_TEXT = ['text', 'text-2', 'text-3', 'good', 'warn', 'bad', 'error'] as const;
const ACCENT_TEXT = ['accent', 'accent-2'] as const;

function cases() {
  const out: { theme: string; accent: string; text: string; surface: string; ratio: number }[] = [];
  for (const [theme, selector] of Object.entries(THEMES) as [keyof typeof THEMES, string][]) {
    const bg = token(selector, 'bg');
    const panel = over(token(selector, 'panel'), bg);
    const surfaces: [string, Rgba][] = [
      ['page', bg],
      ['panel', panel],
      ['strong panel', over(token(selector, 'panel-strong'), bg)],
      ['dialog glass', over(token(selector, 'glass-strong'), bg)],
    ];
    for (const accent of ACCENTS) {
      const colours: [string, Rgba][] = [
        ...ACCENT_TEXT.map((name) => [name, token(accentSelector(theme, accent), name)] as [string, Rgba]),
        ...(accent === 'violet' ? THEME_TEXT.map((name) => [name, token(selector, name)] as [string, Rgba]) : []),
      ];
      for (const [text, colour] of colours) {
        // A tone badge is its colour on an 8 % tint of itself, on a panel.
        const badge = over([colour[0], colour[1], colour[2], 0.08], panel);
        for (const [surface, under] of [...surfaces, ['badge tint', badge] as [string, Rgba]]) {
          out.push({ theme, accent, text, surface, ratio: contrast(over(colour, under), under) });
        }
      }
    }
  }
  return out;
}

describe('text contrast', () => {
  const all = cases();

  it('reaches 4.5:1 for every text token on every surface', () => {
    const failing = all.filter((c) => c.ratio < 4.5).map((c) => `${c.theme}/${c.accent} --${c.text} on ${c.surface}: ${c.ratio.toFixed(2)}:1`);
    expect(failing).toEqual([]);
  });

  it('reaches 4.5:1 for text on the bad colour (the danger button)', () => {
    for (const selector of Object.values(THEMES)) {
      expect(contrast(token(selector, 'on-bad'), token(selector, 'bad'))).toBeGreaterThanOrEqual(4.5);
    }
  });

  // Primary buttons, the avatar and count badges write --on-accent over the accent
  // gradient: it must read over each of the gradient's three colours.
  it('reaches 4.5:1 for text on the accent gradient', () => {
    const failing: string[] = [];
    for (const [theme, selector] of Object.entries(THEMES) as [keyof typeof THEMES, string][]) {
      const text = token(selector, 'on-accent');
      for (const accent of ACCENTS) {
        for (const stop of ['accent', 'accent-2', 'accent-3']) {
          const ratio = contrast(text, token(accentSelector(theme, accent), stop));
          if (ratio < 4.5) failing.push(`${theme}/${accent} --on-accent on --${stop}: ${ratio.toFixed(2)}:1`);
        }
      }
    }
    expect(failing).toEqual([]);
  });
});
