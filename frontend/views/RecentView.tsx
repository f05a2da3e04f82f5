import { useMemo, useState } from 'react';
import { ArrowRight, Clock, Play, RotateCcwClock, Timer } from 'lucide-react';
import type { GameView } from '../data/types';
import type { ExportLabel } from '../data/csv';
import type { ViewId } from '../data/controller';
import { formatCount, formatHoursText } from '../data/format';
import { relativeDays, sortByHours, sortByName, sortByRecent, sortByTwoWeeks, twoWeekMinutes } from '../data/value';
import { Cover, EmptyState, PageHero, GameSparkline, Toolbar } from './components';
import { derived } from './derived';
import { shownList, useListSearch } from './search';
import type { SortOption } from './components';
import { GameGrid } from './GameCard';

type RecentSort = 'recent' | 'twoWeeks' | 'hours' | 'name';
const RECENT_SORTS: readonly SortOption<RecentSort>[] = [
  { value: 'recent', label: '最近游玩' },
  { value: 'twoWeeks', label: '近两周新增' },
  { value: 'hours', label: '总时长最高' },
  { value: 'name', label: '名称 A-Z' },
];

function lastOpenedDays(game: GameView, now: number): number | null {
  if (!(game.lastPlayed > 0)) return null;
  return Math.max(0, Math.floor((now - game.lastPlayed) / 86400));
}

export function RecentView({
  games,
  target,
  now,
  onOpenDetails,
  onExport,
  onNavigate,
}: {
  games: readonly GameView[];
  target: number;
  now: number;
  onOpenDetails: (appId: number) => void;
  onExport: (games: readonly GameView[], label: ExportLabel) => void;
  onNavigate: (view: ViewId) => void;
}) {
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<RecentSort>('recent');
  const recorded = useMemo(
    () => derived(games, 'recent.recorded', [], () => games.filter((g) => g.lastPlayed > 0 || g.playtime2weeksMinutes > 0)),
    [games],
  );
  const inRecentOrder = useMemo(() => derived(recorded, 'recent.sorted.recent', [], () => sortByRecent(recorded)), [recorded]);
  const latest = inRecentOrder[0] ?? null;
  const sorted = useMemo(
    () =>
      derived(recorded, `recent.sorted.${sort}`, [], () => {
        switch (sort) {
          case 'twoWeeks':
            return sortByTwoWeeks(recorded);
          case 'hours':
            return sortByHours(recorded);
          case 'name':
            return sortByName(recorded);
          default:
            return inRecentOrder;
        }
      }),
    [recorded, inRecentOrder, sort],
  );
  const { shown, pending: searchPending } = useListSearch(sorted, search);
  const withNew = recorded.filter((g) => g.playtime2weeksMinutes > 0).length;
  const latestText = latest ? relativeDays(lastOpenedDays(latest, now)) : '—';

  return (
    <div className="k-view" data-testid="view.recent">
      <PageHero
        tint="blue"
        eyebrow="RECENT / 最近在玩"
        title="欢迎回来，继续上次的旅程。"
        description="按最后游玩时间排列，附一条轻量的本地时长曲线。曲线只使用本机历史快照，不会上传到任何服务器。"
        covers={inRecentOrder.slice(0, 3)}
        coversCaption="最近在玩的游戏"
        actions={
          <button type="button" className="k-btn k-btn--soft k-btn--compact" onClick={() => onNavigate('titles')}>
            看看口味档案
            <ArrowRight size={14} aria-hidden="true" />
          </button>
        }
        metrics={[
          { label: '最近两周', value: formatHoursText(twoWeekMinutes(recorded)), hint: `${formatCount(withNew)} 款有新增` },
          { label: '最近打开', value: latestText, hint: latest ? latest.name : undefined },
          { label: '有记录的游戏', value: `${formatCount(recorded.length)} 款`, hint: '按最后游玩时间' },
        ]}
      />
      {recorded.length === 0 || !latest ? (
        <EmptyState
          icon={RotateCcwClock}
          title="还没有最近游玩的记录"
          description="Steam WebAPI 没有返回最后游玩时间，或你还没有启动过游戏。同步游戏库后再来看看。"
          actions={
            <button type="button" className="k-btn k-btn--primary" onClick={() => onNavigate('backlog')}>
              回到买了没玩
            </button>
          }
        />
      ) : (
        <>
          <section className="k-continue" data-testid="recent.continue">
            <Cover game={latest} eager className="k-continue__cover" />
            <div className="k-continue__body">
              <div className="k-eyebrow">PICK UP WHERE YOU LEFT OFF</div>
              <h2 className="k-continue__name">{latest.name}</h2>
              <p className="k-continue__meta">
                <Clock size={14} aria-hidden="true" /> 总共 {formatHoursText(latest.playtimeMinutes)}
                <span className="k-dot">·</span>
                最后打开 {latestText}
              </p>
              <div className="k-continue__spark">
                <GameSparkline game={latest} />
              </div>
              <footer className="k-continue__foot">
                <span>
                  <Timer size={14} aria-hidden="true" /> 近两周{' '}
                  {latest.playtime2weeksMinutes > 0 ? formatHoursText(latest.playtime2weeksMinutes) : '无新增'}
                </span>
                <button type="button" className="k-btn k-btn--primary k-btn--compact" onClick={() => onOpenDetails(latest.appId)}>
                  <Play size={14} aria-hidden="true" />
                  查看详情
                </button>
              </footer>
            </div>
          </section>
          <section className="k-section">
            <Toolbar
              title="游玩时间线"
              hint={`${shown.length} / ${recorded.length} 款`}
              search={search}
              onSearch={setSearch}
              searchPending={searchPending}
              sortOptions={RECENT_SORTS}
              sort={sort}
              onSort={setSort}
              onExport={() => onExport(shownList(sorted, search), '最近在玩')}
            />
            {shown.length === 0 ? <EmptyState compact icon={RotateCcwClock} title="没有匹配的游戏" description="换一个关键词，或清空搜索。" /> : null}
            {/* Mounted while the results are empty too: cards rise in once, when the view opens. */}
            <GameGrid games={shown} kind="recent" now={now} target={target} onOpen={onOpenDetails} />
          </section>
        </>
      )}
    </div>
  );
}
