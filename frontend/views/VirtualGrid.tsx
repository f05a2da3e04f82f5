// A grid of equal cards that renders only the rows on screen.
import { useLayoutEffect, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { gridMetrics, rangeIndices, useVirtualRows } from './virtual';

export function VirtualGrid<T>({
  items,
  minColumn,
  gap,
  estimateHeight,
  forceColumns,
  itemKey,
  renderItem,
  className = '',
  testId,
}: {
  items: readonly T[];
  /** Narrowest column; a function is read again whenever the width changes. */
  minColumn: number | (() => number);
  gap: number;
  /** Card height for a column width, used until a card has been measured. */
  estimateHeight: (columnWidth: number) => number;
  /** A fixed column count (e.g. one column in narrow windows), or null to fit. */
  forceColumns?: () => number | null;
  itemKey: (item: T) => string | number;
  renderItem: (item: T, index: number) => ReactNode;
  className?: string;
  testId?: string;
}) {
  const wrapRef = useRef<HTMLDivElement | null>(null);
  const [width, setWidth] = useState(0);
  const [measured, setMeasured] = useState<{ width: number; height: number } | null>(null);
  useLayoutEffect(() => {
    const node = wrapRef.current;
    if (!node) return;
    const update = () => setWidth(node.clientWidth);
    update();
    const observer = new ResizeObserver(update);
    observer.observe(node);
    window.addEventListener('resize', update);
    return () => {
      observer.disconnect();
      window.removeEventListener('resize', update);
    };
  }, []);
  const forced = forceColumns?.() ?? null;
  const min = typeof minColumn === 'function' ? minColumn() : minColumn;
  const metrics = forced ? { columns: forced, columnWidth: (width - gap * (forced - 1)) / forced } : gridMetrics(width, min, gap);
  const cardHeight = measured && Math.abs(measured.width - metrics.columnWidth) < 0.5 ? measured.height : estimateHeight(metrics.columnWidth);
  const rowHeight = cardHeight + gap;
  const rowCount = width > 0 ? Math.ceil(items.length / metrics.columns) : 0;
  const { anchorRef, range, totalHeight } = useVirtualRows(rowCount, rowHeight, 2);

  // Measure a real card so the rows line up exactly, whatever the fonts did.
  useLayoutEffect(() => {
    const card = anchorRef.current?.querySelector<HTMLElement>('[data-grid-cell]');
    if (!card) return;
    const height = card.getBoundingClientRect().height;
    if (!measured || Math.abs(measured.height - height) > 0.5 || Math.abs(measured.width - metrics.columnWidth) >= 0.5) {
      if (height > 0) setMeasured({ width: metrics.columnWidth, height });
    }
  }, [anchorRef, measured, metrics.columnWidth, range.start, range.end, items]);

  const rows = rangeIndices(range).map((r) => (
    <div
      key={r}
      className="k-vgrid__row"
      style={{
        transform: `translateY(${r * rowHeight}px)`,
        gridTemplateColumns: `repeat(${metrics.columns}, minmax(0, 1fr))`,
        gap,
      }}
    >
      {items.slice(r * metrics.columns, r * metrics.columns + metrics.columns).map((item, i) => (
        <div key={itemKey(item)} data-grid-cell="" className="k-vgrid__cell">
          {renderItem(item, r * metrics.columns + i)}
        </div>
      ))}
    </div>
  ));
  return (
    <div ref={wrapRef} className={`k-vgrid ${className}`} data-testid={testId}>
      <div ref={anchorRef} className="k-vgrid__rows" style={{ height: Math.max(0, totalHeight - gap) }}>
        {rows}
      </div>
    </div>
  );
}
