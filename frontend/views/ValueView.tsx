import { memo, useMemo, useState } from 'react';
import type { KeyboardEvent } from 'react';
import { Calculator, Info, RefreshCw, Sparkles, TrendingDown, Trophy } from 'lucide-react';
import type { GameView } from '../data/types';
import type { ExportLabel } from '../data/csv';
import type { ViewId } from '../data/controller';
import {
  fixedDecimals,
  formatCost,
  formatCount,
  formatHoursNumber,
  formatHoursText,
  formatMoney,
  formatPercent,
  formatPriceSum,
} from '../data/format';
import {
  clamp,
  displayName,
  gameValue,
  isUsablePrice,
  sortByBasisPrice,
  sortByCost,
  sortByHours,
  sortByName,
  TIERS,
  totalMinutes,
} from '../data/value';
import type { GameValue } from '../data/value';
import { EnrichAllButton } from './EnrichmentBar';
import { Cover, EmptyState, GameTableRow, nameTitle, PageHero, Toolbar, ValueBadge } from './components';
import { derived } from './derived';
import { shownList, useListSearch } from './search';
import type { SortOption } from './components';
import { GameNameCell } from './RankingViews';
import { rangeIndices, useVirtualRows } from './virtual';

type ValueSort = 'cost' | 'price' | 'hours' | 'name';
const VALUE_SORTS: readonly SortOption<ValueSort>[] = [
  { value: 'cost', label: '每小时成本低→高' },
  { value: 'price', label: '计算价格高→低' },
  { value: 'hours', label: '总时长高→低' },
  { value: 'name', label: '名称升序' },
];

const ROW_HEIGHT = 72;

export interface ValueFigures {
  pricedCount: number;
  purchasedCount: number;
  estimatedCount: number;
  unpricedCount: number;
  storeGap: number;
  currentSum: number;
  purchaseSum: number;
  /** The two sums as the page writes them: unknown, not free, while no game has such a price. */
  currentText: string;
  purchaseText: string;
  weightedCost: number | null;
  stealCount: number;
  unstarted: number;
  short: number;
  topFive: { game: GameView; value: GameValue }[];
}

export function valueFigures(games: readonly GameView[], values: ReadonlyMap<GameView, GameValue>): ValueFigures {
  let pricedCount = 0;
  let purchasedCount = 0;
  let estimatedCount = 0;
  let unpricedCount = 0;
  let currentSum = 0;
  let purchaseSum = 0;
  let weightedPrice = 0;
  let weightedMinutes = 0;
  let stealCount = 0;
  let unstarted = 0;
  let short = 0;
  const costed: { game: GameView; value: GameValue }[] = [];
  for (const game of games) {
    const value = values.get(game)!;
    const current = game.currentPrice?.finalPrice;
    const hasCurrent = isUsablePrice(current);
    const paid = game.purchasePrice;
    const hasPurchase = isUsablePrice(paid);
    if (hasCurrent) {
      pricedCount += 1;
      currentSum += current;
    }
    if (hasPurchase) purchasedCount += 1;
    if (!hasPurchase && hasCurrent) estimatedCount += 1;
    if (value.priceSource === 'missing') unpricedCount += 1;
    if (hasPurchase) purchaseSum += paid;
    if (game.playtimeMinutes >= 60 && value.price !== null) {
      weightedPrice += value.price;
      weightedMinutes += game.playtimeMinutes;
    }
    if (value.tone === 'steal') stealCount += 1;
    if (game.playtimeMinutes === 0) unstarted += 1;
    else if (game.playtimeMinutes > 0 && game.playtimeMinutes < 60) short += 1;
    if (value.cost !== null) costed.push({ game, value });
  }
  costed.sort((a, b) => (a.value.cost ?? 0) - (b.value.cost ?? 0));
  return {
    pricedCount,
    purchasedCount,
    estimatedCount,
    unpricedCount,
    storeGap: games.length - pricedCount,
    currentSum,
    purchaseSum,
    currentText: formatPriceSum(currentSum, pricedCount, games.length - pricedCount, '未补全'),
    purchaseText: formatPriceSum(purchaseSum, purchasedCount, games.length - purchasedCount, '未填写'),
    weightedCost: weightedMinutes > 0 ? (weightedPrice * 60) / weightedMinutes : null,
    stealCount,
    unstarted,
    short,
    topFive: costed.slice(0, 5),
  };
}

const ValueRow = memo(function ValueRow({
  game,
  value,
  index,
  onOpen,
  onRowKeyDown,
}: {
  game: GameView;
  value: GameValue;
  index: number;
  onOpen: (appId: number) => void;
  onRowKeyDown: (event: KeyboardEvent<HTMLElement>, index: number) => void;
}) {
  const price = game.currentPrice;
  const hasCurrent = isUsablePrice(price?.finalPrice);
  const hasPurchase = isUsablePrice(game.purchasePrice);
  let costCell;
  if (value.tone === 'zero') costCell = <span className="k-muted">尚未开局</span>;
  else if (value.tone === 'missing') costCell = <span className="k-muted">价格待补全</span>;
  else if (value.tone === 'sample') costCell = <span className="k-muted">样本不足</span>;
  else
    costCell = (
      <span className="k-td__stack">
        <span>
          <strong>{formatCost(value.cost)}</strong>
          <small className="k-unit">/小时</small>
        </span>
        {value.priceSource === 'current' ? <small className="k-muted">按发售价</small> : null}
      </span>
    );
  let verdict;
  if (value.tone === 'zero') verdict = <span className="k-muted">尚未开局，暂无性价比</span>;
  else if (value.tone === 'missing') verdict = <span className="k-warn">当前发售价和入手价都未填写，暂无性价比</span>;
  else if (value.tone === 'sample') verdict = <span className="k-muted">游玩不足 1 小时，暂不估算每小时成本</span>;
  else
    verdict = (
      <span className="k-verdict">
        <ValueBadge value={value} long />
        {value.priceSource === 'current' ? <span className="k-mark k-mark--estimate">按发售价估算</span> : null}
        {value.meetsTarget ? <span className="k-mark k-mark--good">达标</span> : null}
      </span>
    );
  return (
    <GameTableRow index={index} rowHeight={ROW_HEIGHT} appId={game.appId} onOpen={onOpen} onRowKeyDown={onRowKeyDown}>
      <GameNameCell game={game} />
      <span role="cell" className="k-td">
        {hasCurrent && price ? (
          <span className="k-td__stack">
            <strong>{formatMoney(price.finalPrice)}</strong>
            {price.discountPercent > 0 ? (
              <small className="k-muted">
                原价 {formatMoney(price.initialPrice)} · -{formatPercent(price.discountPercent / 100)}
              </small>
            ) : null}
          </span>
        ) : (
          <span className="k-muted">未补全</span>
        )}
      </span>
      <span role="cell" className="k-td">
        {hasPurchase ? (
          <strong>{formatMoney(game.purchasePrice)}</strong>
        ) : (
          <span className="k-td__stack">
            <span className="k-muted">未填写</span>
            {hasCurrent ? <small className="k-muted">按发售价估算</small> : null}
          </span>
        )}
      </span>
      <span role="cell" className="k-td k-td--hours">
        {formatHoursText(game.playtimeMinutes)}
      </span>
      <span role="cell" className="k-td">
        {game.playtimeMinutes > 0 ? `${fixedDecimals(value.days, 2)} 天` : '—'}
      </span>
      <span role="cell" className="k-td">
        {costCell}
      </span>
      <span role="cell" className="k-td k-td--verdict">
        {verdict}
      </span>
    </GameTableRow>
  );
});

function ValueTable({
  games,
  values,
  onOpen,
}: {
  games: readonly GameView[];
  values: ReadonlyMap<GameView, GameValue>;
  onOpen: (appId: number) => void;
}) {
  const { anchorRef, range, totalHeight, onRowKeyDown } = useVirtualRows(games.length, ROW_HEIGHT);
  const rows = rangeIndices(range).map((index) => {
    const game = games[index];
    if (!game) return null;
    return <ValueRow key={game.appId} game={game} value={values.get(game)!} index={index} onOpen={onOpen} onRowKeyDown={onRowKeyDown} />;
  });
  return (
    <div className="k-table-frame">
      <div className="k-table k-table--value" role="table" aria-label="逐款计算" aria-rowcount={games.length + 1}>
        <div role="row" className="k-thead">
          {['游戏', '当前发售价', '入手价', '总时长', '游玩天数', '每小时成本', '性价比'].map((h) => (
            <span role="columnheader" key={h} className={`k-th${h === '总时长' ? ' k-td--hours' : ''}`}>
              {h}
            </span>
          ))}
        </div>
        <div ref={anchorRef} className="k-tbody" role="rowgroup" style={{ height: totalHeight }}>
          {rows}
        </div>
      </div>
    </div>
  );
}

export function ValueView({
  games,
  target,
  enriching,
  enrichStatus,
  onThreshold,
  onOpenDetails,
  onExport,
  onNavigate,
  onEnrich,
  onEnrichAll,
}: {
  games: readonly GameView[];
  target: number;
  enriching: boolean;
  enrichStatus: string | null;
  onThreshold: (value: number) => void;
  onOpenDetails: (appId: number) => void;
  onExport: (games: readonly GameView[], label: ExportLabel) => void;
  onNavigate: (view: ViewId) => void;
  onEnrich: () => void;
  onEnrichAll: () => void;
}) {
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<ValueSort>('cost');
  const values = useMemo(
    () => derived(games, 'value.values', [target], () => new Map(games.map((g) => [g, gameValue(g, target)] as const))),
    [games, target],
  );
  const figures = useMemo(() => derived(games, 'value.figures', [values], () => valueFigures(games, values)), [games, values]);
  const sorted = useMemo(
    () =>
      derived(games, `value.sorted.${sort}`, [], () => {
        switch (sort) {
          case 'price':
            return sortByBasisPrice(games);
          case 'hours':
            return sortByHours(games);
          case 'name':
            return sortByName(games);
          default:
            return sortByCost(games);
        }
      }),
    [games, sort],
  );
  // Searching keeps the sorted order, so a keystroke costs one pass over the list.
  const { shown, pending: searchPending } = useListSearch(sorted, search);
  const n = games.length;
  const targetText = fixedDecimals(target, 2);
  const footnote =
    `已填写入手价的游戏总花费 ${figures.purchaseText}；` +
    ` 当前发售价合计 ${figures.currentText}，` +
    ` 总时长 ${formatHoursNumber(totalMinutes(games))} 小时。计算时优先使用入手价，未填写时才按当前发售价估算。` +
    (figures.weightedCost !== null
      ? ` 加权成本为 ${formatCost(figures.weightedCost)}/小时，约为个人目标线的 ${formatPercent(figures.weightedCost / Math.max(0.01, target))}。`
      : '');

  // Everything above the table stays put while the search text changes.
  const top = useMemo(
    () => (
      <>
        <PageHero
          tint="mint"
          eyebrow="性价比计算器"
          title="每一小时，究竟值多少钱？"
          description="固定公式，不玩文字游戏：总游玩天数 = 总游玩小时 ÷ 24；每小时成本 = 计算价格 ÷ 总游玩小时。计算价格优先取入手价，没填入手价时取当前发售价；0 小时不参与除法。游玩不足 1 小时的样本，直接按 1 小时外推会把 1 分钟游戏算成几千元/小时，因此标记为“样本不足”，不估算每小时成本。"
          covers={games.slice(0, 3)}
          coversCaption="来自你的游戏库"
          actions={
            <button type="button" className="k-btn k-btn--soft k-btn--compact" onClick={() => onNavigate('dust')}>
              <TrendingDown size={14} aria-hidden="true" />
              看看谁最亏
            </button>
          }
          metrics={[
            {
              label: '当前发售价',
              value: figures.currentText,
              hint: `${formatCount(figures.pricedCount)} 款有商店价格`,
            },
            {
              label: '入手价',
              value: figures.purchaseText,
              hint: `${formatCount(figures.purchasedCount)} 款已填写`,
            },
            { label: '加权每小时', value: formatCost(figures.weightedCost), hint: '只计满 1 小时的已定价游戏' },
            { label: '血赚', value: `${formatCount(figures.stealCount)} 款`, hint: `按 ¥${targetText} 目标线` },
          ]}
        />

        <section className="k-panel k-formula" data-testid="value.formula">
          <header className="k-panel__head">
            <div>
              <div className="k-eyebrow">固定计算口径</div>
              <h3>口径写死，结果才可信</h3>
            </div>
            <Calculator size={18} aria-hidden="true" className="k-panel__icon" />
          </header>
          <div className="k-pills">
            <span className="k-pill">
              总游玩天数 <strong>总游玩小时 ÷ 24</strong>
            </span>
            <span className="k-pill">
              每小时成本 <strong>计算价格 ÷ 总游玩小时</strong>
            </span>
            <span className="k-pill">
              计算价格 <strong>入手价优先；未填写时用当前发售价</strong>
            </span>
            <span className="k-pill">
              0 小时 <strong className="k-warn">尚未开局，暂无性价比</strong>
            </span>
            <span className="k-pill">
              不足 1 小时 <strong className="k-accent2">样本太短，暂不估算每小时成本</strong>
            </span>
          </div>
          <div className="k-legend">
            {TIERS.map((tier) => (
              <div className="k-legend__item" data-tone={tier.tone} key={tier.tone}>
                <i className="k-badge__dot" aria-hidden="true" />
                <span>{tier.range}</span>
                <strong>{tier.legendLabel}</strong>
              </div>
            ))}
          </div>
          <div className="k-target">
            <div className="k-target__text">
              <strong>个人目标线</strong>
              <small>只用于标记是否达标；四档文案仍按固定的 2 / 5 / 10 元计算，避免口径漂移。</small>
            </div>
            <input
              type="range"
              min={0.5}
              max={4.9}
              step={0.1}
              value={clamp(target, 0.5, 4.9)}
              aria-label="个人性价比目标线"
              onChange={(event) => onThreshold(Number(event.target.value))}
            />
            <span className="k-target__value" data-testid="value.target">
              ¥{targetText}/小时
            </span>
          </div>
        </section>

        <div className="k-two-col">
          <section className="k-panel" data-testid="value.basis">
            <header className="k-panel__head">
              <div>
                <div className="k-eyebrow">价格口径</div>
                <h3>两个价格，按顺序使用</h3>
              </div>
            </header>
            <p className="k-panel__text">有入手价就用入手价；没填才按当前发售价估算，估算结果会在表格里标出来。</p>
            <div className="k-basis">
              <div className="k-basis__card">
                <div className="k-basis__head">
                  当前发售价 <span className="k-tag">备选</span>
                </div>
                <div className="k-basis__figure">{figures.currentText}</div>
                <p>
                  {figures.pricedCount} 款有商店价格{figures.storeGap > 0 ? `，${figures.storeGap} 款待补全` : ''}
                </p>
                {figures.storeGap > 0 ? (
                  <button type="button" className="k-btn k-btn--ghost k-btn--compact" disabled={enriching} onClick={onEnrich}>
                    <RefreshCw size={14} aria-hidden="true" className={enriching ? 'k-spin' : undefined} />
                    {enriching ? '正在补全…' : '补全当前发售价'}
                  </button>
                ) : null}
                {figures.storeGap > 0 ? <EnrichAllButton busy={enriching} onClick={onEnrichAll} /> : null}
                {enrichStatus ? <p className="k-status-line">{enrichStatus}</p> : null}
              </div>
              <div className="k-basis__card is-primary">
                <div className="k-basis__head">
                  入手价 <span className="k-tag k-tag--accent">优先</span>
                </div>
                <div className="k-basis__figure">{figures.purchaseText}</div>
                <p>{figures.purchasedCount} 款已填写，计算时优先使用</p>
                <p className="k-muted">
                  {figures.purchasedCount > 0
                    ? `另有 ${figures.estimatedCount} 款未填写，按发售价估算`
                    : `还没有入手价，${figures.estimatedCount} 款按当前发售价估算`}
                  {figures.unpricedCount > 0 ? `；${figures.unpricedCount} 款价格待补全` : ''}
                </p>
              </div>
            </div>
          </section>

          <section className="k-panel" data-testid="value.leaderboard">
            <header className="k-panel__head">
              <div>
                <div className="k-eyebrow">全局前五</div>
                <h3>全局性价比榜</h3>
              </div>
              <span className="k-panel__hint">有入手价优先；没填按当前发售价估算</span>
            </header>
            {figures.topFive.length === 0 ? (
              <p className="k-muted k-leader-empty">
                <Info size={14} aria-hidden="true" />
                还没有可排行的游戏。补全当前发售价，或给玩过的游戏填写入手价后，榜单会自动生成。
              </p>
            ) : (
              <ol className="k-leader">
                {figures.topFive.map(({ game, value }, i) => (
                  <li key={game.appId}>
                    <button type="button" className="k-leader__row" onClick={() => onOpenDetails(game.appId)} data-testid="leader.row">
                      <span className={`k-leader__rank${i === 0 ? ' is-first' : ''}`}>
                        {i === 0 ? <Trophy size={14} aria-label="01" /> : String(i + 1).padStart(2, '0')}
                      </span>
                      <Cover game={game} className="k-mini-cover" />
                      <span className="k-leader__text">
                        <strong className="k-ellipsis" title={nameTitle(game)}>
                          {displayName(game)}
                        </strong>
                        <small>
                          {formatHoursText(game.playtimeMinutes)} · {formatMoney(value.price)}
                          {value.priceSource === 'current' ? '（按发售价）' : ''}
                        </small>
                      </span>
                      <span className="k-leader__bar">
                        <span style={{ width: `${Math.max(6, Math.min(100, ((value.cost ?? 0) / 15) * 100))}%` }} />
                      </span>
                      <span className="k-leader__cost" data-testid="leader.cost">
                        {formatCost(value.cost)}
                        <small>/小时</small>
                      </span>
                      <span className="k-leader__badge">
                        <ValueBadge value={value} />
                      </span>
                    </button>
                  </li>
                ))}
              </ol>
            )}
          </section>
        </div>
      </>
    ),
    [games, figures, target, targetText, enriching, enrichStatus, onThreshold, onOpenDetails, onNavigate, onEnrich, onEnrichAll],
  );

  return (
    <div className="k-view" data-testid="view.value">
      {top}

      <section className="k-section">
        <Toolbar
          title="逐款计算"
          hint={`${shown.length} / ${n} 款 · ${figures.unstarted} 款未开局${figures.short > 0 ? ` · ${figures.short} 款不足 1 小时` : ''}`}
          search={search}
          onSearch={setSearch}
          searchPending={searchPending}
          sortOptions={VALUE_SORTS}
          sort={sort}
          onSort={setSort}
          onExport={() => onExport(shownList(sorted, search), '性价比')}
        />
        {shown.length === 0 ? (
          <EmptyState compact icon={Calculator} title="没有匹配的游戏" description="换一个关键词，或清空搜索。" />
        ) : (
          <ValueTable games={shown} values={values} onOpen={onOpenDetails} />
        )}
        <p className="k-footnote" data-testid="value.footnote">
          <Sparkles size={14} aria-hidden="true" />
          <span>{footnote}</span>
        </p>
      </section>
    </div>
  );
}
