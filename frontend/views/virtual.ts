// A small fixed-row-height virtualiser: long lists render only the rows that
// are on screen (plus a margin), measured against whichever element scrolls.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { KeyboardEvent, RefObject } from 'react';

export interface RowRange {
  start: number;
  end: number;
}

/** Rows [start, end) that cover the visible part of a list placed `offset` px into its scroller. */
export function visibleRange(scrollTop: number, viewport: number, offset: number, rowHeight: number, count: number, overscan: number): RowRange {
  if (count <= 0 || rowHeight <= 0) return { start: 0, end: 0 };
  const first = Math.floor((scrollTop - offset) / rowHeight) - overscan;
  const last = Math.ceil((scrollTop + viewport - offset) / rowHeight) + overscan;
  let start = Math.min(count, Math.max(0, first));
  let end = Math.min(count, Math.max(start, last));
  // A list wholly below or above the screen still keeps a few rows at its near
  // edge in the DOM, so Tab and Shift+Tab can enter it.
  if (end - start < overscan) {
    if (start === 0) end = Math.min(count, overscan);
    else {
      end = count;
      start = Math.max(0, count - overscan);
    }
  }
  return { start, end };
}

function scrollParent(node: HTMLElement | null): HTMLElement | null {
  let current = node?.parentElement ?? null;
  while (current) {
    const style = getComputedStyle(current);
    if (/(auto|scroll|overlay)/.test(style.overflowY)) return current;
    current = current.parentElement;
  }
  return null;
}

export interface VirtualRows {
  /** Put on the element that holds all rows; its height is set to the full list. */
  anchorRef: RefObject<HTMLDivElement | null>;
  range: RowRange;
  totalHeight: number;
  rowHeight: number;
  /** Keyboard order across rows that are not rendered yet: arrows, Tab, Home and End. */
  onRowKeyDown: (event: KeyboardEvent<HTMLElement>, index: number) => void;
}

/**
 * Tracks which rows of a list are visible. Rows are expected to carry
 * `data-row-index` and to take focus; moving focus to a row that is not
 * rendered scrolls it in first and focuses it once it exists.
 */
export function useVirtualRows(count: number, rowHeight: number, overscan = 6): VirtualRows {
  const anchorRef = useRef<HTMLDivElement | null>(null);
  // Rows come from the first measurement, made before the first frame is drawn.
  const [range, setRange] = useState<RowRange>({ start: 0, end: 0 });
  const pendingFocus = useRef<number | null>(null);
  // A list's first frame holds only the rows on screen; the rows around them follow in the
  // task after that frame has been painted, so a view or dialog opens at the cost of what
  // it shows.
  const [margin, setMargin] = useState(0);
  // So does a list that was emptied (a search that found nothing) when rows come back: they
  // replace every row on screen at once.
  const empty = count === 0;
  if (empty && margin !== 0) setMargin(0);
  useEffect(() => {
    if (margin === overscan || empty) return;
    let timer = 0;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => setMargin(overscan), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [margin, overscan, empty]);

  const measure = useCallback(() => {
    const anchor = anchorRef.current;
    if (!anchor) return;
    const scroller = scrollParent(anchor);
    let next: RowRange;
    if (scroller) {
      const offset = anchor.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
      next = visibleRange(scroller.scrollTop, scroller.clientHeight, offset, rowHeight, count, margin);
    } else {
      const offset = anchor.getBoundingClientRect().top + window.scrollY;
      next = visibleRange(window.scrollY, window.innerHeight, offset, rowHeight, count, margin);
    }
    setRange((prev) => (prev.start === next.start && prev.end === next.end ? prev : next));
  }, [count, rowHeight, margin]);

  useLayoutEffect(() => {
    measure();
  }, [measure]);

  useEffect(() => {
    const anchor = anchorRef.current;
    if (!anchor) return;
    const scroller = scrollParent(anchor);
    const target: HTMLElement | Window = scroller ?? window;
    let frame = 0;
    const onScroll = () => {
      if (frame !== 0) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        measure();
      });
    };
    target.addEventListener('scroll', onScroll, { passive: true });
    window.addEventListener('resize', onScroll);
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(onScroll) : null;
    if (scroller) observer?.observe(scroller);
    return () => {
      target.removeEventListener('scroll', onScroll);
      window.removeEventListener('resize', onScroll);
      observer?.disconnect();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [measure]);

  // Focus a row once it has been rendered after scrolling it into view.
  useEffect(() => {
    const index = pendingFocus.current;
    if (index === null) return;
    const row = anchorRef.current?.querySelector<HTMLElement>(`[data-row-index="${index}"]`);
    if (row) {
      pendingFocus.current = null;
      row.focus({ preventScroll: true });
      row.scrollIntoView({ block: 'nearest' });
    }
  });

  const focusRow = useCallback(
    (index: number) => {
      const anchor = anchorRef.current;
      if (!anchor) return;
      const row = anchor.querySelector<HTMLElement>(`[data-row-index="${index}"]`);
      if (row) {
        row.focus({ preventScroll: true });
        row.scrollIntoView({ block: 'nearest' });
        return;
      }
      pendingFocus.current = index;
      const scroller = scrollParent(anchor);
      const rowTop = anchor.getBoundingClientRect().top + index * rowHeight;
      if (scroller) {
        const box = scroller.getBoundingClientRect();
        if (rowTop < box.top) scroller.scrollTop -= box.top - rowTop + 8;
        else if (rowTop + rowHeight > box.bottom) scroller.scrollTop += rowTop + rowHeight - box.bottom + 8;
      }
      measure();
    },
    [rowHeight, measure],
  );

  const onRowKeyDown = useCallback(
    (event: KeyboardEvent<HTMLElement>, index: number) => {
      let next: number | null = null;
      if (event.key === 'ArrowDown') next = index + 1;
      else if (event.key === 'ArrowUp') next = index - 1;
      else if (event.key === 'Home' && event.ctrlKey) next = 0;
      else if (event.key === 'End' && event.ctrlKey) next = count - 1;
      else if (event.key === 'Tab' && !event.altKey && !event.ctrlKey && !event.metaKey) {
        // Tab walks the rows in order even where the next row is not in the DOM yet;
        // at either end it leaves the list as usual.
        const candidate = event.shiftKey ? index - 1 : index + 1;
        if (candidate >= 0 && candidate < count) next = candidate;
      }
      if (next === null || next < 0 || next >= count) return;
      event.preventDefault();
      focusRow(next);
    },
    [count, focusRow],
  );

  return { anchorRef, range, totalHeight: count * rowHeight, rowHeight, onRowKeyDown };
}

/** The row numbers of a range, for mapping over. */
export function rangeIndices(range: RowRange): number[] {
  const out: number[] = [];
  for (let i = range.start; i < range.end; i += 1) out.push(i);
  return out;
}

export interface GridMetrics {
  columns: number;
  columnWidth: number;
}

/** How many columns of at least `minColumn` px fit into `width` with `gap` between them. */
export function gridMetrics(width: number, minColumn: number, gap: number): GridMetrics {
  const columns = Math.max(1, Math.floor((width + gap) / (minColumn + gap)));
  return { columns, columnWidth: (width - gap * (columns - 1)) / columns };
}
