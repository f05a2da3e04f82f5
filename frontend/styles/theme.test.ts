import { describe, expect, it } from 'vitest';
import { effectiveTheme } from './theme';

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
