// Effective theme and accent on the root element; the style sheet picks every
// colour token from data-theme and data-accent.
import { useEffect, useSyncExternalStore } from 'react';

export type EffectiveTheme = 'light' | 'dark';

export const ACCENT_OPTIONS = [
  { id: 'violet', label: '紫罗兰', hint: '默认' },
  { id: 'brass', label: '黄铜', hint: '暖' },
  { id: 'forest', label: '松柏', hint: '冷' },
  { id: 'wine', label: '酒红', hint: '沉' },
  { id: 'ink', label: '墨蓝', hint: '静' },
] as const;

const DARK_QUERY = '(prefers-color-scheme: dark)';

export function effectiveTheme(setting: string | null | undefined, prefersDark: boolean): EffectiveTheme {
  if (setting === 'light' || setting === 'dark') return setting;
  return prefersDark ? 'dark' : 'light';
}

export function applyTheme(theme: EffectiveTheme, root: HTMLElement = document.documentElement): void {
  root.dataset.theme = theme;
  root.style.colorScheme = theme;
}

export function applyAccent(accent: string, root: HTMLElement = document.documentElement): void {
  root.dataset.accent = accent;
}

function subscribePrefersDark(onChange: () => void): () => void {
  if (typeof window === 'undefined' || !window.matchMedia) return () => {};
  const query = window.matchMedia(DARK_QUERY);
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}

function prefersDarkNow(): boolean {
  return typeof window !== 'undefined' && !!window.matchMedia && window.matchMedia(DARK_QUERY).matches;
}

/** The operating system's colour-scheme preference, followed live. */
export function usePrefersDark(): boolean {
  return useSyncExternalStore(subscribePrefersDark, prefersDarkNow, () => true);
}

/**
 * The look the document was served with: the desktop window writes the saved theme
 * and accent onto the root element, so the screens before the settings arrive already
 * wear them. Elsewhere the document's own dark/violet.
 */
export function servedLook(root: { readonly dataset: DOMStringMap } | null): { theme: EffectiveTheme; accent: string } {
  return {
    theme: root?.dataset.theme === 'light' ? 'light' : 'dark',
    accent: root?.dataset.accent || 'violet',
  };
}

let firstLook: { theme: EffectiveTheme; accent: string } | null = null;

function initialLook(): { theme: EffectiveTheme; accent: string } {
  firstLook ??= servedLook(typeof document === 'undefined' ? null : document.documentElement);
  return firstLook;
}

/**
 * Keeps data-theme, the colour scheme and data-accent in step with the saved
 * settings and the system preference. Without settings the page keeps the look it
 * was served with.
 */
export function useDocumentTheme(theme: string | null | undefined, accent: string | null | undefined): EffectiveTheme {
  const prefersDark = usePrefersDark();
  const effective = theme === null || theme === undefined ? initialLook().theme : effectiveTheme(theme, prefersDark);
  useEffect(() => {
    applyTheme(effective);
  }, [effective]);
  useEffect(() => {
    applyAccent(accent ?? initialLook().accent);
  }, [accent]);
  return effective;
}
