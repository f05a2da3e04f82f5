// The two ranking views: never-started games and the dust ranking.
import { memo, useMemo, useState } from 'react';
import type { KeyboardEvent } from 'react';
import { ArrowRight, ArrowUpRight, Calendar, Flame, Hourglass, PackageOpen, SlidersHorizontal, Timer, Trophy } from 'lucide-react';
import type { GameView, RankingFilter } from '../data/types';
import type { ExportLabel } from '../data/csv';
import type { ViewId } from '../data/controller';
import { formatCount, formatCost, formatDate, formatHoursText, formatPriceSum } from '../data/format';
import {
  applyFilter,
  daysSinceAcquired,
  displayName,
  dustDays,
  filterCount,
  filterSummary,
  gameValue,
  priceTotals,
  relativeDays,
  sortByAcquiredNewest,
  sortByAcquiredOldest,
  sortByDust,
  sortByHours,
  sortByName,
  sortByPurchasePrice,
} from '../data/value';
import { AltName, altLineTitle, Cover, EmptyState, GameTableRow, nameTitle, PageHero, Toolbar, ValueBadge } from './components';
import { derived } from './derived';
import { shownList, useListSearch } from './search';
import type { SortOption } from './components';
import { GameGrid } from './GameCard';
import { rangeIndices, useVirtualRows } from './virtual';

export interface RankingViewProps {
  games: readonly GameView[];
  filter: RankingFilter;
  target: number;
  now: number;
  onOpenDetails: (appId: number) => void;
  onOpenFilter: () => void;
  onExport: (games: readonly GameView[], label: ExportLabel) => void;
  onNavigate: (view: ViewId) => void;
}

function two(n: number): string {
  return String(n).padStart(2, '0');
}

/** A table row's game cell: cover, the shown name, then the other name and the genres. */
export function GameNameCell({ game }: { game: GameView }) {
  return (
    <span role="cell" className="k-td k-td--game">
      <Cover game={game} className="k-mini-cover" />
      <span className="k-td__stack">
        <strong className="k-ellipsis" title={nameTitle(game)}>
          {displayName(game)}
        </strong>
        <small className="k-ellipsis" title={altLineTitle(game, genreLine(game))}>
          <AltName game={game} />
          {genreLine(game)}
        </small>
      </span>
    </span>
  );
}

export function genreLine(game: GameView, count = 2, empty = '标签待补全'): string {
  return game.genres.length > 0 ? game.genres.slice(0, count).join(' · ') : empty;
}

function FilterBar({ filter, onAdjust }: { filter: RankingFilter; onAdjust: () => void }) {
  const parts = filterSummary(filter);
  return (
    <div className="k-filterbar" role="status" data-testid="filter-summary">
      <SlidersHorizontal size={16} aria-hidden="true" />
      <div className="k-filterbar__text">
        <div>
          <strong>排行筛选</strong>
          <span className="k-filterbar__parts">{parts.length > 0 ? `不参与本页：${parts.join(' · ')}` : '当前未启用筛选，显示完整清单'}</span>
        </div>
        <small>不影响性价比公式、总时长和称号</small>
      </div>
      <button type="button" className="k-btn k-btn--ghost k-btn--compact" onClick={onAdjust}>
        调整
      </button>
    </div>
  );
}

function FilterButton({ filter, onOpen }: { filter: RankingFilter; onOpen: () => void }) {
  const count = filterCount(filter);
  return (
    <button type="button" className="k-btn k-btn--ghost" title="筛选参与吃灰榜和买了没玩排行的游戏" onClick={onOpen}>
      <SlidersHorizontal size={15} aria-hidden="true" />
      <span className="k-btn__label">筛选</span>
      {count > 0 ? <span className="k-count">{count}</span> : null}
    </button>
  );
}

// ------------------------------------------------------------------ backlog

type BacklogSort = 'oldest' | 'newest' | 'price' | 'name';
const BACKLOG_SORTS: readonly SortOption<BacklogSort>[] = [
  { value: 'oldest', label: '入手最早' },
  { value: 'newest', label: '入手最晚' },
  { value: 'price', label: '入手价最高' },
  { value: 'name', label: '名称 A-Z' },
];

export function BacklogView(props: RankingViewProps) {
  const { games, filter, target, now, onOpenDetails, onOpenFilter, onExport, onNavigate } = props;
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<BacklogSort>('oldest');
  const filtered = useMemo(() => derived(games, 'ranking.filtered', [filter], () => applyFilter(games, filter)), [games, filter]);
  const ranked = useMemo(() => derived(filtered, 'backlog.ranked', [], () => filtered.filter((g) => g.playtimeMinutes === 0)), [filtered]);
  const hasCandidates = useMemo(() => games.some((g) => g.playtimeMinutes === 0), [games]);
  // Sorting is stable and searching keeps order, so sort once and search the sorted list per keystroke.
  const sorted = useMemo(
    () =>
      derived(ranked, `backlog.sorted.${sort}`, [], () => {
        switch (sort) {
          case 'newest':
            return sortByAcquiredNewest(ranked);
          case 'price':
            return sortByPurchasePrice(ranked);
          case 'name':
            return sortByName(ranked);
          default:
            return sortByAcquiredOldest(ranked);
        }
      }),
    [ranked, sort],
  );
  const { shown, pending: searchPending } = useListSearch(sorted, search);
  const totals = useMemo(() => priceTotals(ranked), [ranked]);
  const waitingYear = useMemo(() => ranked.filter((g) => daysSinceAcquired(g, now) >= 365).length, [ranked, now]);
  const known = totals.purchaseCount + totals.currentCount;
  const sleepingHint =
    totals.missingCount === 0
      ? '未填入手价按当前市场价'
      : known === 0
        ? `${formatCount(totals.missingCount)} 款缺价，等待补全商店价格`
        : `未填按市场价 · ${formatCount(totals.missingCount)} 款缺价`;
  const share = filtered.length > 0 ? Math.round((100 * ranked.length) / filtered.length) : 0;

  const description =
    ranked.length > 0
      ? `有 ${formatCount(ranked.length)} 款游戏连启动键都没碰过。它们很安静，但钱包记得。`
      : hasCandidates
        ? '当前筛选下没有未启动游戏。调整排行筛选，可以把被排除的游戏重新放回清单。'
        : '你的游戏都开过局了。真正的收藏家，偶尔也会全部玩一遍。';

  return (
    <div className="k-view" data-testid="view.backlog">
      <PageHero
        tint="violet"
        eyebrow="LIBRARY / 买了没玩"
        title="有些游戏，买下那一刻就完成了使命。"
        description={description}
        covers={ranked.slice(0, 3)}
        coversCaption="还没打开的游戏"
        actions={
          ranked.length > 0 ? (
            <button type="button" className="k-btn k-btn--soft k-btn--compact" onClick={() => onNavigate('dust')}>
              看看谁在吃灰
              <ArrowRight size={14} aria-hidden="true" />
            </button>
          ) : undefined
        }
        metrics={[
          { label: '未启动', value: `${formatCount(ranked.length)} 款`, hint: `占筛选后书库 ${share}%` },
          { label: '沉睡价值', value: formatPriceSum(totals.total, known, totals.missingCount, '价格待补全'), hint: sleepingHint },
          { label: '等待一年以上', value: `${formatCount(waitingYear)} 款`, hint: '从收录/购买日起算' },
        ]}
      />
      <FilterBar filter={filter} onAdjust={onOpenFilter} />
      {ranked.length === 0 ? (
        <EmptyState
          icon={PackageOpen}
          title={hasCandidates ? '当前筛选下没有未启动游戏' : '这里暂时没有 0 分钟游戏'}
          description={
            hasCandidates
              ? '当前筛选规则把未启动游戏都排除了。调整排行筛选可以重新显示它们。'
              : '每一款都至少开过局。去「吃灰时长榜」看看那些玩过却很久没打开的游戏。'
          }
          actions={
            <>
              <button type="button" className="k-btn k-btn--ghost" onClick={onOpenFilter}>
                调整排行筛选
              </button>
              <button type="button" className="k-btn k-btn--primary" onClick={() => onNavigate('dust')}>
                打开吃灰榜
              </button>
            </>
          }
        />
      ) : (
        <section className="k-section">
          <Toolbar
            title="未启动清单"
            hint={`${shown.length} / ${ranked.length} 款`}
            search={search}
            onSearch={setSearch}
            searchPending={searchPending}
            sortOptions={BACKLOG_SORTS}
            sort={sort}
            onSort={setSort}
            extra={<FilterButton filter={filter} onOpen={onOpenFilter} />}
            onExport={() => onExport(shownList(sorted, search), '买了没玩')}
          />
          {shown.length === 0 ? (
            <EmptyState compact icon={PackageOpen} title="这个筛选下没有结果" description="换一个关键词，或者清空搜索再看一遍。" />
          ) : null}
          {/* Mounted while the results are empty too: cards rise in once, when the view opens. */}
          <GameGrid games={shown} kind="backlog" now={now} target={target} onOpen={onOpenDetails} />
        </section>
      )}
    </div>
  );
}

// ------------------------------------------------------------------ dust

type DustSort = 'dust' | 'hours' | 'recent' | 'name';
const DUST_SORTS: readonly SortOption<DustSort>[] = [
  { value: 'dust', label: '吃灰最久' },
  { value: 'hours', label: '总时长最高' },
  { value: 'recent', label: '最近玩过' },
  { value: 'name', label: '名称 A-Z' },
];

const DUST_ROW_HEIGHT = 64;

const DustRow = memo(function DustRow({
  game,
  index,
  now,
  target,
  rowHeight,
  onOpen,
  onRowKeyDown,
}: {
  game: GameView;
  index: number;
  now: number;
  target: number;
  rowHeight: number;
  onOpen: (appId: number) => void;
  onRowKeyDown: (event: KeyboardEvent<HTMLElement>, index: number) => void;
}) {
  const value = gameValue(game, target);
  return (
    <GameTableRow index={index} rowHeight={rowHeight} appId={game.appId} onOpen={onOpen} onRowKeyDown={onRowKeyDown}>
      <span role="cell" className="k-td k-td--rank">
        {two(index + 1)}
      </span>
      <GameNameCell game={game} />
      <span role="cell" className="k-td">
        {formatHoursText(game.playtimeMinutes)}
      </span>
      <span role="cell" className="k-td k-td--last">
        <Calendar size={13} aria-hidden="true" />
        {formatDate(game.lastPlayed)}
      </span>
      <span role="cell" className="k-td">
        <strong>{relativeDays(dustDays(game, now))}</strong>
      </span>
      <span role="cell" className="k-td">
        {value.tone === 'sample' ? <span className="k-muted">样本不足</span> : formatCost(value.cost)}
      </span>
      <span role="cell" className="k-td">
        <ValueBadge value={value} />
      </span>
    </GameTableRow>
  );
});

function DustTable({ games, now, target, onOpen }: { games: readonly GameView[]; now: number; target: number; onOpen: (appId: number) => void }) {
  const { anchorRef, range, totalHeight, rowHeight, onRowKeyDown } = useVirtualRows(games.length, DUST_ROW_HEIGHT);
  const rows = rangeIndices(range).map((index) => {
    const game = games[index];
    if (!game) return null;
    return (
      <DustRow
        key={game.appId}
        game={game}
        index={index}
        now={now}
        target={target}
        rowHeight={rowHeight}
        onOpen={onOpen}
        onRowKeyDown={onRowKeyDown}
      />
    );
  });
  return (
    <div className="k-table-frame">
      <div className="k-table k-table--dust" role="table" aria-label="完整吃灰榜" aria-rowcount={games.length + 1}>
        <div role="row" className="k-thead">
          <span role="columnheader" className="k-th k-td--rank">
            #
          </span>
          <span role="columnheader" className="k-th">
            游戏
          </span>
          <span role="columnheader" className="k-th">
            总时长
          </span>
          <span role="columnheader" className="k-th k-td--last">
            最后游玩
          </span>
          <span role="columnheader" className="k-th">
            吃灰
          </span>
          <span role="columnheader" className="k-th">
            每小时
          </span>
          <span role="columnheader" className="k-th">
            性价比
          </span>
        </div>
        <div ref={anchorRef} className="k-tbody" role="rowgroup" style={{ height: totalHeight }}>
          {rows}
        </div>
      </div>
    </div>
  );
}

export function DustView(props: RankingViewProps) {
  const { games, filter, target, now, onOpenDetails, onOpenFilter, onExport, onNavigate } = props;
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<DustSort>('dust');
  const filtered = useMemo(() => derived(games, 'ranking.filtered', [filter], () => applyFilter(games, filter)), [games, filter]);
  const ranked = useMemo(() => derived(filtered, 'dust.ranked', [], () => filtered.filter((g) => g.playtimeMinutes > 0)), [filtered]);
  const hasCandidates = useMemo(() => games.some((g) => g.playtimeMinutes > 0), [games]);
  const dated = useMemo(
    () =>
      derived(ranked, 'dust.dated', [now], () =>
        sortByDust(
          ranked.filter((g) => g.lastPlayed > 0),
          now,
        ),
      ),
    [ranked, now],
  );
  const sorted = useMemo(
    () =>
      derived(ranked, `dust.sorted.${sort}`, [now], () => {
        switch (sort) {
          case 'hours':
            return sortByHours(ranked);
          case 'recent':
            return ranked.slice().sort((a, b) => b.lastPlayed - a.lastPlayed);
          case 'name':
            return sortByName(ranked);
          default:
            return sortByDust(ranked, now);
        }
      }),
    [ranked, sort, now],
  );
  const { shown, pending: searchPending } = useListSearch(sorted, search);

  const stats = useMemo(() => {
    let sum = 0;
    let dustiest: GameView | null = null;
    let most = -1;
    for (const game of ranked) {
      const d = dustDays(game, now);
      if (d === null) continue;
      sum += d;
      if (d > most) {
        most = d;
        dustiest = game;
      }
    }
    const datedCount = dated.length;
    return { average: datedCount > 0 ? Math.round(sum / datedCount) : 0, dustiest, most };
  }, [ranked, dated, now]);

  const bars = useMemo(() => dated.slice(0, 7), [dated]);
  const barMax = Math.max(1, ...bars.map((g) => dustDays(g, now) ?? 0));

  // The hero and the overview stay put while the search text changes.
  const hero = useMemo(
    () => (
      <PageHero
        tint="amber"
        eyebrow="DUST / 吃灰时长榜"
        title="它们没有离开，只是很久没被打开。"
        description="按最后游玩时间排序，看看哪些游戏已经从「待玩」悄悄变成了「藏品」。时间越久，灰尘越厚。"
        covers={dated.slice(0, 3)}
        coversCaption="吃灰最久的游戏"
        actions={
          <button type="button" className="k-btn k-btn--soft k-btn--compact" onClick={() => onNavigate('value')}>
            算算它们亏了多少
            <ArrowUpRight size={14} aria-hidden="true" />
          </button>
        }
        metrics={[
          { label: '玩过但仍吃灰', value: `${formatCount(ranked.length)} 款`, hint: '已打开过至少一次' },
          { label: '平均吃灰', value: `${formatCount(stats.average)} 天`, hint: '仅统计有最后游玩记录' },
          {
            label: '最久未打开',
            value: stats.dustiest ? relativeDays(stats.most) : '—',
            hint: stats.dustiest ? displayName(stats.dustiest) : undefined,
          },
        ]}
      />
    ),
    [ranked, dated, stats, onNavigate],
  );
  const overview = useMemo(
    () => (
      <div className="k-dust-overview">
        <section className="k-panel" data-testid="dust.levels">
          <header className="k-panel__head">
            <div>
              <div className="k-eyebrow">DUST LEVELS</div>
              <h3>灰尘厚度</h3>
            </div>
            <span className="k-panel__hint">最近 7 款 · 按天</span>
          </header>
          <div className="k-bars">
            {bars.map((game, i) => {
              const days = dustDays(game, now) ?? 0;
              return (
                <button
                  type="button"
                  key={game.appId}
                  className="k-bar"
                  title={`${nameTitle(game)}：${days} 天未打开`}
                  onClick={() => onOpenDetails(game.appId)}
                  data-testid="dust.bar"
                >
                  <span className="k-bar__rank">{two(i + 1)}</span>
                  <span className="k-bar__name k-ellipsis">{displayName(game)}</span>
                  <span className="k-bar__track">
                    <span className="k-bar__fill" style={{ width: `${Math.max(4, (days / barMax) * 100)}%` }} />
                  </span>
                  <span className="k-bar__value">{formatCount(days)} 天</span>
                </button>
              );
            })}
          </div>
        </section>
        <section className="k-panel" data-testid="dust.podium">
          <header className="k-panel__head">
            <div>
              <div className="k-eyebrow">HALL OF DUST</div>
              <h3>吃灰三巨头</h3>
            </div>
            <Trophy size={18} aria-hidden="true" className="k-panel__icon" />
          </header>
          <div className="k-podium">
            {dated.slice(0, 3).map((game, i) => (
              <button type="button" key={game.appId} className="k-podium__item" onClick={() => onOpenDetails(game.appId)}>
                <span className={`k-medal k-medal--${i + 1}`}>{i + 1}</span>
                <Cover game={game} className="k-mini-cover" />
                <span className="k-podium__text">
                  <strong className="k-ellipsis" title={nameTitle(game)}>
                    {displayName(game)}
                  </strong>
                  <small>
                    <Flame size={12} aria-hidden="true" />
                    {relativeDays(dustDays(game, now))} · {formatHoursText(game.playtimeMinutes)}
                  </small>
                </span>
                <Hourglass size={14} aria-hidden="true" className="k-muted" />
              </button>
            ))}
          </div>
        </section>
      </div>
    ),
    [bars, barMax, dated, now, onOpenDetails],
  );

  return (
    <div className="k-view" data-testid="view.dust">
      {hero}
      <FilterBar filter={filter} onAdjust={onOpenFilter} />
      {ranked.length === 0 ? (
        <EmptyState
          icon={Timer}
          title={hasCandidates ? '当前筛选下没有可排行的游戏' : '还没有可以排行的游戏'}
          description={
            hasCandidates
              ? '玩过的游戏都被筛掉了。调整排行筛选，或关闭自动排除免费游戏后再看看。'
              : '同步游戏库后，所有玩过但很久没打开的游戏会按吃灰天数自动排序。'
          }
          actions={
            <>
              <button type="button" className="k-btn k-btn--ghost" onClick={onOpenFilter}>
                调整排行筛选
              </button>
              {!hasCandidates ? (
                <button type="button" className="k-btn k-btn--primary" onClick={() => onNavigate('backlog')}>
                  先看买了没玩
                </button>
              ) : null}
            </>
          }
        />
      ) : (
        <>
          {overview}
          <section className="k-section">
            <Toolbar
              title="完整吃灰榜"
              hint={`${shown.length} / ${ranked.length} 款`}
              search={search}
              onSearch={setSearch}
              searchPending={searchPending}
              sortOptions={DUST_SORTS}
              sort={sort}
              onSort={setSort}
              extra={<FilterButton filter={filter} onOpen={onOpenFilter} />}
              onExport={() => onExport(shownList(sorted, search), '吃灰时长榜')}
            />
            {shown.length === 0 ? (
              <EmptyState compact icon={Timer} title="没有匹配的游戏" description="换个关键词再试试，吃灰的游戏不会凭空消失。" />
            ) : (
              <DustTable games={shown} now={now} target={target} onOpen={onOpenDetails} />
            )}
          </section>
        </>
      )}
    </div>
  );
}
