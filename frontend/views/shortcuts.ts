// The page's keyboard shortcuts: which key press asks for what, and the list the settings
// panel shows, kept side by side so that the list names exactly the keys the page answers.

export type Shortcut = 'globalSearch' | 'findInView' | 'settings' | 'closeWindow';

export type ShortcutKeyEvent = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey' | 'isComposing'>;

/** The shortcut a key press asks for, or null. Nothing while an input method composes. */
export function shortcutOf(event: ShortcutKeyEvent): Shortcut | null {
  if (event.isComposing || event.altKey) return null;
  const key = event.key.toLowerCase();
  // The global search has answered Cmd+K too from the start.
  if (key === 'k') return event.ctrlKey || event.metaKey ? 'globalSearch' : null;
  if (!event.ctrlKey || event.metaKey || event.shiftKey) return null;
  switch (key) {
    case 'f':
      return 'findInView';
    case ',':
      return 'settings';
    case 'q':
    case 'w':
      return 'closeWindow';
    default:
      return null;
  }
}

export interface ShortcutEntry {
  /** Each way to press it, written as the top bar writes its key hint ("Ctrl K"). */
  keys: readonly string[];
  label: string;
  note?: string;
}

/** The shortcuts as the settings panel lists them. */
export const SHORTCUT_LIST: readonly ShortcutEntry[] = [
  { keys: ['Ctrl K'], label: '搜索全部游戏' },
  { keys: ['Ctrl F'], label: '搜索当前清单', note: '没有搜索框的页面改为搜索全部游戏' },
  { keys: ['Ctrl ,'], label: '打开设置' },
  { keys: ['Ctrl W', 'Ctrl Q'], label: '关闭窗口', note: '仅桌面端；浏览器预览中由浏览器处理' },
];

/**
 * The search box Ctrl+F goes to: the open dialog's own, or with no dialog open the current
 * view's. Null when the open dialog has none, or the view has none.
 */
export function searchBoxFor(doc: Document): { box: HTMLInputElement | null; inDialog: boolean } {
  const dialogs = doc.querySelectorAll('.k-modal');
  const top = dialogs[dialogs.length - 1];
  if (top) return { box: top.querySelector<HTMLInputElement>('input[type="search"], input[role="combobox"]'), inDialog: true };
  return { box: doc.querySelector<HTMLInputElement>('[data-main-scroll] input[type="search"]'), inDialog: false };
}
