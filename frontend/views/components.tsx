// Building blocks every view draws with. They hold no application data:
// each gets what it shows and reports clicks back.
import { useGameHistory } from '../data/history';
import { displayName, secondaryName } from '../data/value';
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { ChangeEvent, KeyboardEvent as ReactKeyboardEvent, ReactNode, RefObject } from 'react';
import { createPortal } from 'react-dom';
import { Check, ChevronDown, Download, Search, X } from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import type { GameView, HistoryPoint } from '../data/types';
import type { GameValue } from '../data/value';
import { paintOnResize, stopPainting } from './canvasPainters';
import { coverInitials } from './coverInitials';
import { coverBox, paintFace, paintPicture } from './coverPaint';
import { decodeInTurn, whenListsSettle } from './listPace';
import { paintSparkline, sparkBox, sparkCurve } from './sparkline';

// ------------------------------------------------------------------ modal

let scrollLocks = 0;

function lockPageScroll(): () => void {
  scrollLocks += 1;
  document.documentElement.dataset.scrollLocked = 'true';
  return () => {
    scrollLocks -= 1;
    if (scrollLocks <= 0) {
      scrollLocks = 0;
      delete document.documentElement.dataset.scrollLocked;
    }
  };
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// Open dialogs, innermost last: only the innermost one keeps Tab to itself.
const openPanels: RefObject<HTMLElement | null>[] = [];

function tabbables(panel: HTMLElement): HTMLElement[] {
  return Array.from(panel.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => el.tabIndex >= 0 && el.getClientRects().length > 0 && !el.closest('[inert]'),
  );
}

// Tab and Shift+Tab cycle through the innermost dialog; focus found outside it (on the
// page behind, or on <body>) is brought back in.
function trapTab(event: KeyboardEvent) {
  if (event.key !== 'Tab' || event.defaultPrevented) return;
  lastTabBackwards = event.shiftKey;
  const panel = openPanels[openPanels.length - 1]?.current;
  if (!panel) return;
  const items = tabbables(panel);
  const active = document.activeElement;
  const inside = active instanceof HTMLElement && panel.contains(active);
  if (items.length === 0) {
    event.preventDefault();
    panel.focus({ preventScroll: true });
    return;
  }
  const first = items[0]!;
  const last = items[items.length - 1]!;
  if (!inside || active === panel) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  } else if (event.shiftKey && active === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && active === last) {
    event.preventDefault();
    first.focus();
  }
}

let lastTabBackwards = false;

// A focus move that still escapes (a radio group's own Tab order, a click on the dimmed
// page) is brought back into the innermost dialog.
function holdFocus(event: FocusEvent) {
  const panel = openPanels[openPanels.length - 1]?.current;
  const target = event.target;
  if (!panel || !(target instanceof Node) || panel.contains(target)) return;
  // Toasts float above every dialog and may be reached on purpose.
  if (target instanceof Element && target.closest('[data-testid="toast"], .k-toasts')) return;
  const items = tabbables(panel);
  const next = lastTabBackwards ? items[items.length - 1] : items[0];
  (next ?? panel).focus({ preventScroll: true });
}

/** Keeps the page behind still, keeps Tab inside the dialog and hands focus back where it was on close. */
export function useDialogFocus(panelRef: RefObject<HTMLElement | null>, delayMs = 0): void {
  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const unlock = lockPageScroll();
    openPanels.push(panelRef);
    if (openPanels.length === 1) {
      document.addEventListener('keydown', trapTab, true);
      document.addEventListener('focusin', holdFocus);
    }
    const focusPanel = () => {
      const panel = panelRef.current;
      if (panel && !panel.contains(document.activeElement)) panel.focus({ preventScroll: true });
    };
    const handle = delayMs > 0 ? window.setTimeout(focusPanel, delayMs) : null;
    if (handle === null) focusPanel();
    return () => {
      if (handle !== null) window.clearTimeout(handle);
      unlock();
      const at = openPanels.lastIndexOf(panelRef);
      if (at >= 0) openPanels.splice(at, 1);
      if (openPanels.length === 0) {
        document.removeEventListener('keydown', trapTab, true);
        document.removeEventListener('focusin', holdFocus);
      }
      if (previous && previous.isConnected) previous.focus({ preventScroll: true });
    };
  }, [panelRef, delayMs]);
}

export interface ModalProps {
  title: ReactNode;
  eyebrow?: string;
  onClose: () => void;
  footer?: ReactNode;
  size?: 'default' | 'wide' | 'search' | 'compact';
  children: ReactNode;
  testId?: string;
  bodyRef?: RefObject<HTMLDivElement | null>;
  headerExtra?: ReactNode;
}

export function Modal({ title, eyebrow, onClose, footer, size = 'default', children, testId, bodyRef, headerExtra }: ModalProps) {
  const panelRef = useRef<HTMLDivElement | null>(null);
  const titleId = useId();
  useDialogFocus(panelRef);
  const onCloseRef = useRef(onClose);
  useEffect(() => {
    onCloseRef.current = onClose;
  }, [onClose]);
  useEffect(() => {
    // A focused button that becomes disabled (a save in flight) drops focus to <body>,
    // where the panel's own key handler no longer hears Escape. Catch it on the document,
    // only for the topmost dialog, and pull focus back into the panel.
    const onDocumentKey = (event: KeyboardEvent) => {
      const panel = panelRef.current;
      if (!panel) return;
      const active = document.activeElement;
      if (active !== null && active !== document.body) return;
      const panels = document.querySelectorAll('.k-modal');
      if (panels[panels.length - 1] !== panel) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        onCloseRef.current();
      } else if (event.key === 'Tab') {
        event.preventDefault();
        panel.focus({ preventScroll: true });
      }
    };
    document.addEventListener('keydown', onDocumentKey);
    return () => document.removeEventListener('keydown', onDocumentKey);
  }, []);
  const onKeyDown = (event: ReactKeyboardEvent) => {
    if (event.key === 'Escape') {
      event.stopPropagation();
      onClose();
    }
  };
  return createPortal(
    <div
      className="k-overlay"
      onMouseDown={(event) => {
        if (event.target !== event.currentTarget) return;
        // Keep the press from moving focus to the page after the dialog has handed it back.
        event.preventDefault();
        onClose();
      }}
    >
      <div
        ref={panelRef}
        className={`k-modal k-modal--${size}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={onKeyDown}
        data-testid={testId}
      >
        <header className="k-modal__head">
          <div className="k-modal__titles">
            {eyebrow ? <div className="k-eyebrow">{eyebrow}</div> : null}
            <h2 id={titleId} className="k-modal__title">
              {title}
            </h2>
          </div>
          {headerExtra}
          <button type="button" className="k-icon-btn" aria-label="关闭" title="关闭" onClick={onClose}>
            <X size={16} />
          </button>
        </header>
        <div className="k-modal__body" ref={bodyRef}>
          {children}
        </div>
        {footer ? <footer className="k-modal__foot">{footer}</footer> : null}
      </div>
    </div>,
    document.body,
  );
}

// ------------------------------------------------------------------ names

/** The English name, quieter, ahead of a row's second line; nothing when it repeats the first. */
export function AltName({ game }: { game: Pick<GameView, 'name' | 'localizedName'> }) {
  const alt = secondaryName(game);
  return alt === null ? null : (
    <>
      <span className="k-altname">{alt}</span>
      {' · '}
    </>
  );
}

/** The whole of a line that starts with the English name (AltName), to hover when it is cut. */
export function altLineTitle(game: Pick<GameView, 'name' | 'localizedName'>, rest: string): string {
  const alt = secondaryName(game);
  return alt === null ? rest : `${alt} · ${rest}`;
}

/** Hover text naming a game by both its names. */
export function nameTitle(game: Pick<GameView, 'name' | 'localizedName'>): string {
  const alt = secondaryName(game);
  return alt === null ? displayName(game) : `${displayName(game)}（${alt}）`;
}

// ------------------------------------------------------------------ table row

/// One row of a virtualised table: placed at its index, opens the game on click, Enter
/// or Space, and hands every other key to the table's row navigation.
export function GameTableRow({
  index,
  rowHeight,
  appId,
  onOpen,
  onRowKeyDown,
  children,
}: {
  index: number;
  rowHeight: number;
  appId: number;
  onOpen: (appId: number) => void;
  onRowKeyDown: (event: ReactKeyboardEvent<HTMLElement>, index: number) => void;
  children: ReactNode;
}) {
  return (
    <div
      role="row"
      tabIndex={0}
      className="k-trow"
      data-row-index={index}
      style={{ transform: `translateY(${index * rowHeight}px)`, height: rowHeight }}
      onClick={() => onOpen(appId)}
      onKeyDown={(event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          onOpen(appId);
          return;
        }
        onRowKeyDown(event, index);
      }}
    >
      {children}
    </div>
  );
}

// ------------------------------------------------------------------ cover

const COVER_PAIRS = [
  ['#5a5a5a', '#1b1b1b'],
  ['#707070', '#202020'],
  ['#484848', '#161616'],
  ['#858585', '#252525'],
  ['#3e3e3e', '#141414'],
  ['#626262', '#1d1d1d'],
  ['#7a7a7a', '#232323'],
  ['#505050', '#181818'],
] as const;

/** 31-multiplier string hash over UTF-16 code units, wrapped to signed 32 bits. */
export function coverHash(text: string): number {
  let hash = 0;
  for (let i = 0; i < text.length; i += 1) hash = (Math.imul(hash, 31) + text.charCodeAt(i)) | 0;
  return Math.abs(hash);
}

export function coverPair(game: Pick<GameView, 'appId' | 'name'>): readonly [string, string] {
  return COVER_PAIRS[coverHash(`${game.appId}-${game.name}`) % 8] ?? COVER_PAIRS[0];
}

/** How long a loaded cover takes to fade in; the drawn face beneath goes once it has. */
const COVER_FADE_MS = 350;

/** The drawn cover every game has: its colour pair, grain, initials and shade. */
function CoverFace({ colours, initials }: { colours: readonly [string, string]; initials: string }) {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const [from, to] = colours;
  // Before the frame is painted, so that a card scrolled in never shows without it.
  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    paintOnResize(canvas, coverBox, (box) => paintFace(canvas, box, [from, to], initials));
    return () => stopPainting(canvas);
  }, [from, to, initials]);
  return <canvas ref={canvasRef} className="k-cover__face" aria-hidden="true" />;
}

/**
 * A game's cover image over the drawn face. The image element loads and decodes the
 * picture but is never painted; the canvas shows it. Load and failure touch only these
 * elements (and the cover's own class): a grid mounting a row of cards would otherwise
 * render every card again as each answer comes in.
 */
function CoverImage({ src, alt, eager }: { src: string; alt: string | null; eager: boolean }) {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const imageRef = useRef<HTMLImageElement | null>(null);
  useEffect(() => {
    const canvas = canvasRef.current;
    const image = imageRef.current;
    if (!canvas || !image) return;
    let cancelled = false;
    let fade = 0;
    const cover = canvas.parentElement;
    const show = () => {
      if (cancelled) return;
      canvas.hidden = false;
      const box = coverBox(canvas);
      if (!box || !paintPicture(canvas, box, image)) return;
      paintOnResize(canvas, coverBox, (resized) => paintPicture(canvas, resized, image), { alreadyPainted: true });
      canvas.classList.add('is-loaded');
      // Under an opaque picture the face would still be painted on every frame.
      fade = window.setTimeout(() => cover?.classList.add('has-image'), COVER_FADE_MS);
    };
    const fail = () => {
      if (!cancelled) canvas.hidden = true;
    };
    // Decoded off the page's thread first, so that drawing it does not decode it there.
    let dropDecode: () => void = () => undefined;
    const loaded = () => {
      dropDecode = decodeInTurn(image, show);
    };
    image.addEventListener('load', loaded);
    image.addEventListener('error', fail);
    // The address is given once the lists have calmed down (listPace.ts); a lazy
    // image then still waits until it nears the screen.
    const dropLoad = whenListsSettle(() => {
      image.src = src;
    });
    return () => {
      cancelled = true;
      dropLoad();
      dropDecode();
      window.clearTimeout(fade);
      image.removeEventListener('load', loaded);
      image.removeEventListener('error', fail);
      stopPainting(canvas);
      cover?.classList.remove('has-image');
    };
  }, [src]);
  return (
    <>
      <img ref={imageRef} className="k-cover__source" alt="" loading={eager ? 'eager' : 'lazy'} decoding="async" draggable={false} />
      <canvas
        ref={canvasRef}
        className="k-cover__img"
        role={alt === null ? undefined : 'img'}
        aria-label={alt ?? undefined}
        aria-hidden={alt === null || undefined}
      />
    </>
  );
}

export function Cover({
  game,
  eager = false,
  decorative = false,
  className = '',
  children,
}: {
  game: Pick<GameView, 'appId' | 'name' | 'imageUrl'>;
  eager?: boolean;
  /** Beside the game's name already (a card): the picture adds nothing to read. */
  decorative?: boolean;
  className?: string;
  children?: ReactNode;
}) {
  const src = game.imageUrl;
  return (
    <div className={`k-cover ${className}`}>
      <CoverFace colours={coverPair(game)} initials={coverInitials(game.name)} />
      {/* The key gives a new address fresh elements. */}
      {src ? <CoverImage key={src} src={src} alt={decorative ? null : `${game.name} 封面`} eager={eager} /> : null}
      {children}
    </div>
  );
}

// ------------------------------------------------------------------ avatar

export function Avatar({ url, name, size = 34 }: { url: string | null | undefined; name: string; size?: number }) {
  const [failed, setFailed] = useState<string | null>(null);
  const letter = ([...name.trim()][0] ?? 'S').toUpperCase();
  const usable = typeof url === 'string' && url.length > 0 && failed !== url;
  return (
    <span className="k-avatar" style={{ width: size, height: size, fontSize: Math.round(size * 0.42) }} aria-hidden="true">
      {usable ? <img src={url} alt="" draggable={false} onError={() => setFailed(url)} /> : <span className="k-avatar__letter">{letter}</span>}
    </span>
  );
}

// ------------------------------------------------------------------ value badge

export function ValueBadge({ value, long = false }: { value: GameValue; long?: boolean }) {
  const tip = value.priceSource === 'current' ? `${value.fullLabel}（未填写入手价，按当前发售价估算）` : value.fullLabel;
  return (
    <span className="k-badge tone-chip" data-tone={value.tone} title={tip}>
      <i className="k-badge__dot" aria-hidden="true" />
      {/* A box of its own: a flex box draws no ellipsis when the badge gives way. */}
      <span className="k-badge__text">{long ? value.fullLabel : value.shortLabel}</span>
    </span>
  );
}

// ------------------------------------------------------------------ hero

export type HeroTint = 'violet' | 'amber' | 'blue' | 'mint' | 'rose';

export interface HeroMetric {
  label: string;
  value: ReactNode;
  hint?: ReactNode;
}

export function PageHero({
  tint,
  eyebrow,
  title,
  description,
  actions,
  metrics,
  covers,
  coversCaption,
  testId,
}: {
  tint: HeroTint;
  eyebrow: string;
  title: string;
  description: ReactNode;
  actions?: ReactNode;
  metrics: HeroMetric[];
  covers?: readonly GameView[];
  /** What the covers are, in the page's words: shown under them. */
  coversCaption?: string;
  testId?: string;
}) {
  return (
    <section className="k-hero" data-tint={tint} data-testid={testId}>
      <div className="k-hero__main">
        <div className="k-eyebrow">{eyebrow}</div>
        <h1 className="k-hero__title">{title}</h1>
        <p className="k-hero__desc">{description}</p>
        {actions ? <div className="k-hero__actions">{actions}</div> : null}
        <dl className="k-hero__metrics">
          {metrics.map((m) => (
            <div className="k-metric" key={m.label} data-testid={`metric.${m.label}`}>
              <dt className="k-metric__label">{m.label}</dt>
              <dd className="k-metric__value">{m.value}</dd>
              {m.hint !== undefined ? <dd className="k-metric__hint">{m.hint}</dd> : null}
            </div>
          ))}
        </dl>
      </div>
      {covers && covers.length > 0 ? (
        <div className="k-hero__stack" aria-hidden="true">
          <div className="k-hero__fan">
            {covers.slice(0, 3).map((game, i) => (
              <Cover key={game.appId} game={game} eager className={`k-hero__cover k-hero__cover--${i}`} />
            ))}
          </div>
          {coversCaption ? <span className="k-hero__caption">{coversCaption}</span> : null}
        </div>
      ) : (
        <div className="k-hero__ornament" aria-hidden="true">
          <span className="k-ring k-ring--a" />
          <span className="k-ring k-ring--b" />
          <span className="k-ring__disc" />
        </div>
      )}
    </section>
  );
}

// ------------------------------------------------------------------ toolbar and sort menu

export interface SortOption<V extends string> {
  value: V;
  label: string;
}

export function SortMenu<V extends string>({
  options,
  value,
  onChange,
  label = '排序方式',
}: {
  options: readonly SortOption<V>[];
  value: V;
  onChange: (value: V) => void;
  label?: string;
}) {
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const [above, setAbove] = useState(false);
  const buttonRef = useRef<HTMLButtonElement | null>(null);
  const listRef = useRef<HTMLUListElement | null>(null);
  const wrapRef = useRef<HTMLDivElement | null>(null);
  const listId = useId();
  const selectedIndex = Math.max(
    0,
    options.findIndex((o) => o.value === value),
  );
  const selected = options.find((o) => o.value === value) ?? options[0];
  const buttonText = selected ? selected.label : '排序方式';

  const openList = () => {
    setActive(selectedIndex);
    setOpen(true);
  };
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) buttonRef.current?.focus();
  };
  const choose = (index: number) => {
    const option = options[index];
    if (option) onChange(option.value);
    close(true);
  };

  useLayoutEffect(() => {
    if (!open) return;
    const button = buttonRef.current;
    const list = listRef.current;
    if (!button || !list) return;
    const box = button.getBoundingClientRect();
    const below = window.innerHeight - box.bottom - 10;
    const room = box.top - 10;
    setAbove(below < list.offsetHeight && room > below);
    list.focus({ preventScroll: true });
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      if (wrapRef.current && event.target instanceof Node && wrapRef.current.contains(event.target)) return;
      setOpen(false);
    };
    const onClose = () => setOpen(false);
    const onScroll = (event: Event) => {
      if (listRef.current && event.target instanceof Node && listRef.current.contains(event.target)) return;
      setOpen(false);
    };
    document.addEventListener('pointerdown', onPointer, true);
    window.addEventListener('resize', onClose);
    document.addEventListener('scroll', onScroll, true);
    return () => {
      document.removeEventListener('pointerdown', onPointer, true);
      window.removeEventListener('resize', onClose);
      document.removeEventListener('scroll', onScroll, true);
    };
  }, [open]);

  const onButtonKey = (event: ReactKeyboardEvent<HTMLButtonElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      openList();
    } else if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      if (open) close(false);
      else openList();
    } else if (event.key === 'Escape' && open) {
      event.preventDefault();
      event.stopPropagation();
      close(false);
    }
  };

  const onListKey = (event: ReactKeyboardEvent<HTMLUListElement>) => {
    const n = options.length;
    if (n === 0) return;
    switch (event.key) {
      case 'ArrowDown':
        event.preventDefault();
        setActive((a) => (a + 1) % n);
        break;
      case 'ArrowUp':
        event.preventDefault();
        setActive((a) => (a - 1 + n) % n);
        break;
      case 'Home':
        event.preventDefault();
        setActive(0);
        break;
      case 'End':
        event.preventDefault();
        setActive(n - 1);
        break;
      case 'Enter':
      case ' ':
        event.preventDefault();
        choose(active);
        break;
      case 'Escape':
        event.preventDefault();
        event.stopPropagation();
        close(true);
        break;
      case 'Tab':
        setOpen(false);
        break;
      default:
    }
  };

  return (
    <div className="k-sort" ref={wrapRef}>
      <button
        ref={buttonRef}
        type="button"
        className={`k-btn k-btn--ghost k-sort__button${open ? ' is-open' : ''}`}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        aria-label={`${label}：${buttonText}`}
        onClick={() => (open ? close(false) : openList())}
        onKeyDown={onButtonKey}
      >
        <span>{buttonText}</span>
        <ChevronDown size={14} className="k-sort__chevron" aria-hidden="true" />
      </button>
      {open ? (
        <ul
          ref={listRef}
          id={listId}
          role="listbox"
          aria-label={label}
          tabIndex={-1}
          className={`k-sort__list${above ? ' is-above' : ''}`}
          aria-activedescendant={`${listId}-${active}`}
          onKeyDown={onListKey}
          data-placement={above ? 'above' : 'below'}
        >
          {options.map((option, index) => (
            <li
              key={option.value}
              id={`${listId}-${index}`}
              role="option"
              aria-selected={option.value === value}
              className={`k-sort__option${index === active ? ' is-active' : ''}${option.value === value ? ' is-selected' : ''}`}
              onMouseMove={() => setActive(index)}
              onClick={() => choose(index)}
            >
              <span>{option.label}</span>
              {option.value === value ? <Check size={14} aria-hidden="true" /> : null}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

/**
 * The text of a search field after an edit. When editing empties the field, WebKit keeps
 * it in a state where the next key repaints the whole window rather than the field: a
 * frame of 60–90 ms against about 30 for any other key, with a large library. Setting
 * the value again, through a non-empty one, rebuilds the field's text and drops that
 * state. Never while an input method composes: that would end the composition.
 */
export function fieldText(event: ChangeEvent<HTMLInputElement>): string {
  const input = event.target;
  const composing = (event.nativeEvent as InputEvent).isComposing === true;
  if (input.value === '' && !composing) {
    input.value = ' ';
    input.value = '';
  }
  return input.value;
}

export function SearchBox({
  value,
  onChange,
  placeholder = '搜索当前清单…',
  label,
  wide = false,
  pending = false,
}: {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  label?: string;
  wide?: boolean;
  /** The results shown are still those of an earlier text. */
  pending?: boolean;
}) {
  return (
    <label className={`k-search${wide ? ' k-search--wide' : ''}`} aria-busy={pending || undefined}>
      <Search size={15} aria-hidden="true" />
      <input
        type="search"
        value={value}
        placeholder={placeholder}
        aria-label={label ?? placeholder}
        spellCheck={false}
        autoComplete="off"
        onChange={(event) => onChange(fieldText(event))}
      />
    </label>
  );
}

export function Toolbar<V extends string>({
  title,
  hint,
  search,
  onSearch,
  searchPending = false,
  placeholder,
  sortOptions,
  sort,
  onSort,
  extra,
  onExport,
}: {
  title: string;
  hint: ReactNode;
  search: string;
  onSearch: (value: string) => void;
  searchPending?: boolean;
  placeholder?: string;
  sortOptions: readonly SortOption<V>[];
  sort: V;
  onSort: (value: V) => void;
  extra?: ReactNode;
  onExport?: () => void;
}) {
  return (
    <div className="k-toolbar" data-testid="toolbar">
      <div className="k-toolbar__title">
        <h2>{title}</h2>
        <span className="k-toolbar__hint" data-testid="toolbar.hint">
          {hint}
        </span>
      </div>
      <div className="k-toolbar__controls">
        <SearchBox value={search} onChange={onSearch} placeholder={placeholder} pending={searchPending} />
        <SortMenu options={sortOptions} value={sort} onChange={onSort} />
        {extra}
        {onExport ? (
          <button type="button" className="k-btn k-btn--ghost" onClick={onExport}>
            <Download size={15} aria-hidden="true" />
            <span className="k-btn__label">导出本页</span>
          </button>
        ) : null}
      </div>
    </div>
  );
}

// ------------------------------------------------------------------ empty state

export function EmptyState({
  icon: Icon,
  title,
  description,
  actions,
  compact = false,
}: {
  icon: LucideIcon;
  title: string;
  description: string;
  actions?: ReactNode;
  compact?: boolean;
}) {
  return (
    <div className={`k-empty${compact ? ' k-empty--compact' : ''}`} data-testid="empty">
      <span className="k-empty__icon">
        <Icon size={compact ? 18 : 22} aria-hidden="true" />
      </span>
      <h3 className="k-empty__title">{title}</h3>
      <p className="k-empty__desc">{description}</p>
      {actions ? <div className="k-empty__actions">{actions}</div> : null}
    </div>
  );
}

// ------------------------------------------------------------------ sparkline

/** A game's playtime sparkline; fetches the points when the shown bootstrap left them out. */
export function GameSparkline({ game, tone }: { game: GameView; tone?: 'accent' | 'muted' | 'warm' }) {
  return <Sparkline points={useGameHistory(game)} tone={tone} />;
}

export function Sparkline({ points, tone = 'accent' }: { points: readonly HistoryPoint[]; tone?: 'accent' | 'muted' | 'warm' }) {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const curve = useMemo(() => sparkCurve(points), [points]);
  // Before the frame is painted, like a cover's face; in the colour its tone gives, read
  // with the box.
  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    paintOnResize(canvas, sparkBox, (box) => paintSparkline(canvas, box, curve), { followLooks: true });
    return () => stopPainting(canvas);
  }, [curve, tone]);
  return <canvas ref={canvasRef} className={`k-spark k-spark--${tone}`} role="img" aria-label="游玩时长走势" />;
}
