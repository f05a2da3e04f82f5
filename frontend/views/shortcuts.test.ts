import { describe, expect, it } from 'vitest';
import { shortcutOf } from './shortcuts';
import type { ShortcutKeyEvent } from './shortcuts';

function press(key: string, mods: Partial<Omit<ShortcutKeyEvent, 'key'>> = {}): ShortcutKeyEvent {
  return { key, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, isComposing: false, ...mods };
}

describe('keyboard shortcuts', () => {
  it.each([
    ['Ctrl+K', press('k', { ctrlKey: true }), 'globalSearch'],
    ['Ctrl+Shift+K', press('K', { ctrlKey: true, shiftKey: true }), 'globalSearch'],
    ['Cmd+K', press('k', { metaKey: true }), 'globalSearch'],
    ['Ctrl+F', press('f', { ctrlKey: true }), 'findInView'],
    ['Ctrl+F with Caps Lock', press('F', { ctrlKey: true }), 'findInView'],
    ['Ctrl+,', press(',', { ctrlKey: true }), 'settings'],
    ['Ctrl+W', press('w', { ctrlKey: true }), 'closeWindow'],
    ['Ctrl+Q', press('q', { ctrlKey: true }), 'closeWindow'],
    // Ctrl only: Cmd, Shift and Alt variants stay the browser's or the system's.
    ['Cmd+F', press('f', { metaKey: true }), null],
    ['Cmd+W', press('w', { metaKey: true }), null],
    ['Ctrl+Shift+W', press('W', { ctrlKey: true, shiftKey: true }), null],
    ['Ctrl+Alt+F', press('f', { ctrlKey: true, altKey: true }), null],
    ['Ctrl+Alt+K', press('k', { ctrlKey: true, altKey: true }), null],
    ['F alone', press('f'), null],
    ['K alone', press('k'), null],
    ['Ctrl+A', press('a', { ctrlKey: true }), null],
    // An input method composing owns every key.
    ['Ctrl+K while composing', press('k', { ctrlKey: true, isComposing: true }), null],
    ['Ctrl+F while composing', press('f', { ctrlKey: true, isComposing: true }), null],
  ])('%s → %s', (_name, event, expected) => {
    expect(shortcutOf(event)).toBe(expected);
  });
});
