import { describe, expect, it } from 'vitest';
import { effectiveTheme, servedLook } from './theme';

describe('effective theme', () => {
  it.each([
    ['light', true, 'light'],
    ['dark', false, 'dark'],
    ['system', true, 'dark'],
    ['system', false, 'light'],
    // anything unknown behaves like "system"
    ['Dark', true, 'dark'],
    [null, false, 'light'],
  ] as const)('%s with a dark system preference %s → %s', (setting, prefersDark, expected) => {
    expect(effectiveTheme(setting, prefersDark)).toBe(expected);
  });
});

describe('served look', () => {
  it.each([
    [
      { theme: 'light', accent: 'forest' },
      { theme: 'light', accent: 'forest' },
    ],
    [
      { theme: 'dark', accent: 'violet' },
      { theme: 'dark', accent: 'violet' },
    ],
    // a document without the attributes (or with an odd theme) is the page's own dark/violet
    [{}, { theme: 'dark', accent: 'violet' }],
    [{ theme: 'sepia' }, { theme: 'dark', accent: 'violet' }],
  ])('root %o → %o', (dataset, expected) => {
    expect(servedLook({ dataset })).toEqual(expected);
  });
});
