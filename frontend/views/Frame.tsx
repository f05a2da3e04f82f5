// Everything around the views: title bar, sidebar, top bar, toasts, search and confirmation.
import { useDeferredValue, useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { ReactNode, RefObject } from 'react';
import { createPortal } from 'react-dom';
import {
  Calculator,
  CircleCheck,
  Compass,
  Crown,
  Download,
  Gamepad2,
  Info,
  Minus,
  RefreshCw,
  RotateCcwClock,
  Search,
  Settings,
  Sparkles,
  Square,
  Timer,
  TriangleExclamationPoint,
  X,
} from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import type { AppActions, AppState, Toast, ViewId } from '../data/controller';
import type { BootstrapPayload, GameView } from '../data/types';
import { formatCount, formatHoursText, formatMoney, formatSyncTime } from '../data/format';
import { displayName, gameValue, rankMatches, searchText, sortByRecent, totalMinutes } from '../data/value';
import { Clauses } from './Clauses';
import { AltName, altLineTitle, Avatar, Cover, fieldText, Modal, nameTitle, ValueBadge } from './components';
import { narrowingSearch } from './search';

interface NavEntry {
  id: ViewId;
  label: string;
  hint: string;
  icon: LucideIcon;
  title: string;
  subtitle: string;
}

export const NAV: readonly { group: string; entries: readonly NavEntry[] }[] = [
  {
    group: '我的游戏库',
    entries: [
      { id: 'backlog', label: '买了没玩', hint: '0 分钟游戏', icon: Gamepad2, title: '买了没玩', subtitle: '每一款 0 分钟，都是一次未兑现的承诺' },
      { id: 'dust', label: '吃灰时长榜', hint: '很久没打开', icon: Timer, title: '吃灰时长榜', subtitle: '按最后游玩时间，看看谁最久没被打开' },
      { id: 'recent', label: '最近在玩', hint: '游玩曲线', icon: RotateCcwClock, title: '最近在玩', subtitle: '轻量曲线记录你最近的时间去向' },
      { id: 'value', label: '性价比', hint: '每小时成本', icon: Calculator, title: '性价比计算器', subtitle: '不改变公式，只把每一小时算清楚' },
    ],
  },
  {
    group: '探索',
    entries: [
      { id: 'guides', label: '攻略社区', hint: '游侠 / 贴吧', icon: Compass, title: '攻略社区', subtitle: '只构造链接，打开默认浏览器' },
      { id: 'titles', label: '我的称号', hint: '游戏口味档案', icon: Crown, title: '我的称号', subtitle: '由真实游玩时长生成的口味档案' },
    ],
  },
];

export function navEntry(view: ViewId): NavEntry {
  for (const group of NAV) for (const entry of group.entries) if (entry.id === view) return entry;
  return NAV[0]!.entries[0]!;
}

// ------------------------------------------------------------------ title bar

export function TitleBar({ desktop, onWindow }: { desktop: boolean; onWindow: AppActions['windowControl'] }) {
  // The controller's hook turns presses and double clicks on [data-drag-region] into window moves.
  return (
    <header className="k-titlebar" data-drag-region="">
      <div className="k-titlebar__brand" data-drag-region="">
        <span className="k-titlebar__mark" aria-hidden="true" />
        <span>Kelvora</span>
      </div>
      {desktop ? (
        <div className="k-titlebar__buttons">
          <button type="button" aria-label="最小化" title="最小化" onClick={() => onWindow('minimize')}>
            <Minus size={14} />
          </button>
          <button type="button" aria-label="最大化或还原" title="最大化或还原" onClick={() => onWindow('maximize')}>
            <Square size={12} />
          </button>
          <button type="button" className="is-close" aria-label="关闭" title="关闭" onClick={() => onWindow('close')}>
            <X size={14} />
          </button>
        </div>
      ) : (
        <span className="k-titlebar__badge">浏览器预览</span>
      )}
    </header>
  );
}

// ------------------------------------------------------------------ sidebar

export function Sidebar({
  bootstrap,
  current,
  onNavigate,
  onOpenSettings,
}: {
  bootstrap: BootstrapPayload;
  current: ViewId;
  onNavigate: (view: ViewId) => void;
  onOpenSettings: () => void;
}) {
  const name = bootstrap.profile?.personaName || '本地玩家';
  const minutes = useMemo(() => totalMinutes(bootstrap.games), [bootstrap.games]);
  return (
    <aside className="k-sidebar k-glass">
      <div className="k-brand">
        <img className="k-brand__icon" src="./favicon.svg" alt="" draggable={false} />
        <div className="k-brand__text">
          <strong>Kelvora</strong>
          <small>Steam 游戏库管家</small>
        </div>
      </div>
      <nav className="k-nav" aria-label="主导航">
        {NAV.map((group) => (
          <div className="k-nav__group" key={group.group}>
            <div className="k-nav__label">{group.group}</div>
            {group.entries.map((entry) => {
              const Icon = entry.icon;
              const active = entry.id === current;
              return (
                <button
                  type="button"
                  key={entry.id}
                  className={`k-nav__item${active ? ' is-active' : ''}`}
                  aria-current={active ? 'page' : undefined}
                  title={entry.label}
                  onClick={() => onNavigate(entry.id)}
                  data-testid={`nav.${entry.id}`}
                >
                  <Icon size={18} strokeWidth={active ? 2.4 : 1.8} aria-hidden="true" />
                  <span className="k-nav__text">{entry.label}</span>
                  <span className="k-nav__hint">{entry.hint}</span>
                </button>
              );
            })}
          </div>
        ))}
      </nav>
      <div className="k-sidebar__foot">
        {bootstrap.demoMode ? <span className="k-chip-demo">演示模式</span> : null}
        <div className="k-profile">
          <Avatar url={bootstrap.profile?.avatarUrl} name={name} />
          <div className="k-profile__text">
            <strong className="k-ellipsis">{name}</strong>
            <small data-testid="profile.line">
              {formatCount(bootstrap.games.length)} 款 · {formatHoursText(minutes)}
            </small>
          </div>
          <button type="button" className="k-icon-btn" aria-label="打开设置" title="设置" onClick={onOpenSettings}>
            <Settings size={16} />
          </button>
        </div>
        <p className="k-sidebar__privacy">
          <Clauses text="数据仅保存在本机，不上传 Steam 隐私" />
        </p>
      </div>
    </aside>
  );
}

// ------------------------------------------------------------------ top bar

export function TopBar({ state, actions }: { state: AppState; actions: AppActions }) {
  const bootstrap = state.bootstrap!;
  const entry = navEntry(state.currentView);
  const lastSync = bootstrap.settings.lastSyncAt;
  const name = bootstrap.profile?.personaName || '本地玩家';
  return (
    <header className="k-topbar">
      <div className="k-topbar__heading">
        <h1 data-testid="topbar.title">{entry.title}</h1>
        <p className="k-topbar__subtitle">{entry.subtitle}</p>
      </div>
      <div className="k-topbar__actions">
        {/* Named by its text, key hint included, which narrow windows only hide from sight. */}
        <button type="button" className="k-search-trigger" onClick={actions.openSearch}>
          <Search size={15} aria-hidden="true" />
          <span className="k-search-trigger__text">搜索全部游戏</span> <kbd>Ctrl K</kbd>
        </button>
        {bootstrap.demoMode ? (
          // Only the cross leaves the demo: a click anywhere else on the pill does nothing.
          <div className="k-demo-pill" data-testid="demo-pill">
            <i className="k-demo-pill__dot" aria-hidden="true" />
            <span className="k-demo-pill__text">演示模式</span>
            <button
              type="button"
              className="k-demo-pill__x"
              aria-label="退出演示"
              title="退出演示，回到本地真实数据"
              onClick={() => void actions.leaveDemo()}
              data-testid="demo-pill.leave"
            >
              <X size={12} aria-hidden="true" />
            </button>
          </div>
        ) : null}
        <button
          type="button"
          className="k-btn k-btn--ghost"
          title="导出全部游戏为 CSV"
          onClick={() => void actions.exportList(bootstrap.games, '全部游戏')}
        >
          <Download size={15} aria-hidden="true" />
          <span className="k-btn__label">导出</span>
        </button>
        <button
          type="button"
          className="k-btn k-btn--primary"
          title={lastSync ? `上次同步：${formatSyncTime(lastSync)}` : '从 Steam 同步游戏库'}
          disabled={state.syncing}
          onClick={() => void actions.sync()}
        >
          <RefreshCw size={15} aria-hidden="true" className={state.syncing ? 'k-spin' : undefined} />
          <span className="k-btn__label">{state.syncing ? '同步中' : '同步'}</span>
        </button>
        <Avatar url={bootstrap.profile?.avatarUrl} name={name} size={32} />
      </div>
    </header>
  );
}

// ------------------------------------------------------------------ toasts

const TOAST_ICONS: Record<Toast['tone'], LucideIcon> = {
  success: CircleCheck,
  error: TriangleExclamationPoint,
  info: Info,
};

/** The bars of dialog buttons a notice must never cover ("保存设置", "保存筛选", …). */
const DIALOG_ACTIONS = '.k-modal__foot, .k-sheet__foot';
/** Room kept between the notices and such a bar, and between the notices and the window's top. */
const TOAST_CLEARANCE = 12;

/**
 * Lifts the stack of notices above the button bar of the open dialog when the two would
 * meet, for as long as there are notices: dialogs open, close, grow and slide in meanwhile.
 */
function useClearOfDialogActions(stackRef: RefObject<HTMLDivElement | null>, active: boolean): void {
  useLayoutEffect(() => {
    const stack = stackRef.current;
    if (!active || !stack) return;
    let observed: Element | null = null;
    const resizes = new ResizeObserver(() => place());
    const place = () => {
      const bars = document.querySelectorAll(DIALOG_ACTIONS);
      const bar = bars[bars.length - 1] ?? null;
      const panel = bar?.parentElement ?? null;
      if (panel !== observed) {
        if (observed && observed !== stack) resizes.unobserve(observed);
        if (panel) resizes.observe(panel);
        observed = panel;
      }
      stack.style.setProperty('--toasts-lift', '0px');
      if (!bar) return;
      const actions = bar.getBoundingClientRect();
      const notices = stack.getBoundingClientRect();
      const apart = actions.left >= notices.right || actions.right <= notices.left || actions.top >= notices.bottom || actions.bottom <= notices.top;
      if (notices.height === 0 || apart) return;
      const lift = notices.bottom - actions.top + TOAST_CLEARANCE;
      // Never above the window's top: then the notices cover what they must.
      stack.style.setProperty('--toasts-lift', `${Math.max(0, Math.min(lift, notices.top - TOAST_CLEARANCE))}px`);
    };
    // New notices make the stack taller.
    resizes.observe(stack);
    place();
    const dialogs = new MutationObserver(place);
    dialogs.observe(document.body, { childList: true });
    const app = document.querySelector('.k-app');
    if (app) dialogs.observe(app, { childList: true });
    // A dialog's entrance moves its buttons without resizing anything.
    document.addEventListener('animationend', place, true);
    document.addEventListener('transitionend', place, true);
    window.addEventListener('resize', place);
    return () => {
      dialogs.disconnect();
      resizes.disconnect();
      document.removeEventListener('animationend', place, true);
      document.removeEventListener('transitionend', place, true);
      window.removeEventListener('resize', place);
      stack.style.removeProperty('--toasts-lift');
    };
  }, [stackRef, active]);
}

// Rendered into the body beside the dialogs (not inside the page's own stacking context),
// so that a notice raised while a dialog is open shows above the dialog's dimmed overlay.
export function Toasts({ toasts, onDismiss }: { toasts: readonly Toast[]; onDismiss: (id: number) => void }) {
  const stackRef = useRef<HTMLDivElement | null>(null);
  useClearOfDialogActions(stackRef, toasts.length > 0);
  return createPortal(
    <div ref={stackRef} className="k-toasts" aria-live="polite" role="status" data-testid="toasts">
      {toasts.map((toast) => {
        const Icon = TOAST_ICONS[toast.tone];
        return (
          <div key={toast.id} className={`k-toast k-toast--${toast.tone}`} data-testid="toast">
            <Icon size={16} aria-hidden="true" className="k-toast__icon" />
            <span className="k-toast__text">{toast.message}</span>
            <button type="button" className="k-icon-btn k-icon-btn--small" aria-label="关闭提示" onClick={() => onDismiss(toast.id)}>
              <X size={13} />
            </button>
          </div>
        );
      })}
    </div>,
    document.body,
  );
}

// ------------------------------------------------------------------ confirmation

export function ConfirmDialog({ state, actions }: { state: AppState; actions: AppActions }) {
  const pending = state.pendingConfirmation;
  if (!pending) return null;
  const busy = state.confirmationBusy;
  return (
    <Modal
      title={pending.title}
      size="compact"
      onClose={() => {
        if (!busy) actions.cancelConfirmation();
      }}
      testId="confirm"
      footer={
        <>
          <button type="button" className="k-btn k-btn--ghost" disabled={busy} onClick={actions.cancelConfirmation}>
            取消
          </button>
          <button
            type="button"
            className={`k-btn ${pending.tone === 'danger' ? 'k-btn--danger' : 'k-btn--primary'}`}
            disabled={busy}
            onClick={() => void actions.confirm()}
          >
            {busy ? '处理中…' : pending.confirmLabel || '确认'}
          </button>
        </>
      }
    >
      <div className="k-confirm">
        <TriangleExclamationPoint size={20} aria-hidden="true" className={pending.tone === 'danger' ? 'k-bad' : 'k-warn'} />
        <p>{pending.message}</p>
      </div>
    </Modal>
  );
}

// ------------------------------------------------------------------ global search

/** A search result's second line: its hours and what was paid. */
function resultFacts(game: GameView): string {
  return `${formatHoursText(game.playtimeMinutes)} · ${game.purchasePrice === null ? '入手价未填写' : formatMoney(game.purchasePrice)}`;
}

/** A query with nothing to look for: blank, or punctuation only. */
function isBlankQuery(query: string): boolean {
  return searchText(query).length === 0;
}

/**
 * What the global search lists for a query: recently played games while it is blank, else
 * every game it finds with the best matches (in a name) first. Ranking is this dialog's
 * own: the lists' search boxes keep the order the user sorted them in.
 */
function searchResults(games: readonly GameView[], query: string): GameView[] {
  return isBlankQuery(query) ? sortByRecent(games.filter((g) => g.lastPlayed > 0)).slice(0, 6) : rankMatches(narrowingSearch(games, query), query);
}

export function SearchDialog({
  games,
  target,
  onPick,
  onClose,
}: {
  games: readonly GameView[];
  target: number;
  onPick: (appId: number) => void;
  onClose: () => void;
}) {
  const [query, setQuery] = useState('');
  const inputRef = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    const handle = window.setTimeout(() => inputRef.current?.focus(), 60);
    return () => window.clearTimeout(handle);
  }, []);
  // The results follow the box a render behind (see useListSearch); Enter on a result
  // not drawn yet searches for what the box holds.
  const shownQuery = useDeferredValue(query);
  const blank = isBlankQuery(shownQuery);
  // Every match is counted; the list shows the best twelve.
  const found = useMemo(() => searchResults(games, shownQuery), [games, shownQuery]);
  const results = useMemo(() => found.slice(0, 12), [found]);
  const [active, setActive] = useState(0);
  const listId = useId();
  const optionId = (index: number) => `${listId}-option-${index}`;
  const activeIndex = results.length === 0 ? -1 : Math.min(active, results.length - 1);
  useEffect(() => {
    if (activeIndex >= 0) document.getElementById(`${listId}-option-${activeIndex}`)?.scrollIntoView({ block: 'nearest' });
  }, [activeIndex, listId]);
  const pick = (game: GameView) => {
    onPick(game.appId);
  };
  return (
    <Modal eyebrow="GLOBAL SEARCH" title="搜索全部游戏" size="search" onClose={onClose} testId="search">
      <label className="k-gsearch">
        <Search size={17} aria-hidden="true" />
        <input
          ref={inputRef}
          type="text"
          role="combobox"
          value={query}
          placeholder="输入游戏名、类型、开发商…"
          aria-label="搜索全部游戏"
          aria-expanded={results.length > 0}
          aria-controls={listId}
          aria-autocomplete="list"
          aria-activedescendant={activeIndex >= 0 ? optionId(activeIndex) : undefined}
          spellCheck={false}
          autoComplete="off"
          onChange={(e) => {
            setQuery(fieldText(e));
            setActive(0);
          }}
          onKeyDown={(e) => {
            if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
              e.preventDefault();
              if (results.length === 0) return;
              const step = e.key === 'ArrowDown' ? 1 : -1;
              setActive((activeIndex + step + results.length) % results.length);
            } else if (e.key === 'Home' && results.length > 0 && e.ctrlKey) {
              e.preventDefault();
              setActive(0);
            } else if (e.key === 'End' && results.length > 0 && e.ctrlKey) {
              e.preventDefault();
              setActive(results.length - 1);
            } else if (e.key === 'Enter') {
              const chosen = shownQuery === query ? results[activeIndex] : searchResults(games, query)[0];
              if (chosen) {
                e.preventDefault();
                pick(chosen);
              }
            }
          }}
        />
        <kbd>Enter</kbd>
      </label>
      <div className="k-gsearch__label" aria-busy={shownQuery !== query || undefined}>
        {blank ? '最近在玩' : `找到 ${found.length} 款`}
      </div>
      {results.length === 0 ? (
        <div className="k-gsearch__empty">
          <Sparkles size={20} aria-hidden="true" />
          <strong>没有找到这款游戏</strong>
          <small>试试更短的关键词，或先在设置中同步 Steam 游戏库。</small>
        </div>
      ) : (
        <ul className="k-gsearch__list" id={listId} role="listbox" aria-label="搜索结果">
          {results.map((game, index) => (
            <li
              key={game.appId}
              id={optionId(index)}
              role="option"
              aria-selected={index === activeIndex}
              className={`k-gsearch__item${index === activeIndex ? ' is-active' : ''}`}
              // Focus stays in the box; the pointer only chooses.
              onMouseDown={(e) => e.preventDefault()}
              onMouseMove={() => {
                if (index !== activeIndex) setActive(index);
              }}
              onClick={() => pick(game)}
            >
              <Cover game={game} className="k-mini-cover" />
              <span className="k-gsearch__text">
                <strong className="k-ellipsis" title={nameTitle(game)}>
                  {displayName(game)}
                </strong>
                <small className="k-ellipsis" title={altLineTitle(game, resultFacts(game))}>
                  <AltName game={game} />
                  {resultFacts(game)}
                </small>
              </span>
              <ValueBadge value={gameValue(game, target)} />
            </li>
          ))}
        </ul>
      )}
      <p className="k-gsearch__foot">所有数据都在本机检索。选择结果会打开游戏详情卡，可继续补充入手价。</p>
    </Modal>
  );
}

// ------------------------------------------------------------------ screens

export function LoadingScreen() {
  return (
    <div className="k-screen" data-testid="loading">
      <div className="k-orb" aria-hidden="true">
        <Sparkles size={26} />
      </div>
      <div className="k-eyebrow">Steam 游戏库管家</div>
      <h1>正在整理你的游戏库</h1>
      <p>读取本地缓存，不上传任何隐私数据。</p>
      <div className="k-progress" aria-hidden="true">
        <span />
      </div>
    </div>
  );
}

export function FailureScreen({ message }: { message: string | null }) {
  return (
    <div className="k-screen" data-testid="failure">
      <TriangleExclamationPoint size={34} aria-hidden="true" className="k-bad" />
      <h1>没有读完本地数据</h1>
      <p>{message || '本地数据暂时不可用。'}</p>
      <button type="button" className="k-btn k-btn--primary" onClick={() => window.location.reload()}>
        <RefreshCw size={15} aria-hidden="true" /> 重新加载
      </button>
    </div>
  );
}

export function SrSyncLine({ bootstrap }: { bootstrap: BootstrapPayload }): ReactNode {
  if (!bootstrap.sync) return null;
  return <span className="k-sr-only">上次同步 {formatSyncTime(bootstrap.sync.syncedAt)}</span>;
}
