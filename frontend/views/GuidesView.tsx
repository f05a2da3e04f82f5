import { memo, useEffect, useMemo, useState } from 'react';
import { displayName } from '../data/value';
import type { CSSProperties } from 'react';
import { Compass, ExternalLink, MessageCircle, Search, Shield } from 'lucide-react';
import type { ExternalKind, GameView } from '../data/types';
import { formatHoursText } from '../data/format';
import { AltName, Cover, EmptyState, nameTitle, PageHero, SearchBox } from './components';
import { derived } from './derived';
import { useListSearch } from './search';
import { VirtualGrid } from './VirtualGrid';

const CARD_HEIGHT = 136;
const MIN_COLUMN = 340;
const GAP = 14;

// Memoised, like the grid: a key typed in the search box renders the view again at once,
// and only the results' own render a moment later should reach the cards.
const GuideCard = memo(function GuideCard({
  game,
  position,
  entering,
  onOpen,
}: {
  game: GameView;
  position: number;
  entering: boolean;
  onOpen: (kind: ExternalKind, game: GameView) => void;
}) {
  const style = { '--delay': `${24 * Math.min(position, 12)}ms` } as CSSProperties;
  return (
    <article className={`k-guide${entering ? ' is-entering' : ''}`} style={style} data-testid="guide-card">
      <ExternalLink size={13} className="k-guide__corner" aria-hidden="true" />
      <div className="k-guide__top">
        <Cover game={game} className="k-mini-cover k-mini-cover--guide" />
        <div className="k-guide__text">
          <div className="k-guide__title">
            <strong className="k-ellipsis" title={nameTitle(game)}>
              {displayName(game)}
            </strong>
            <span className="k-muted">{formatHoursText(game.playtimeMinutes)}</span>
          </div>
          <small className="k-ellipsis k-muted">
            <AltName game={game} />
            {game.genres.length > 0 ? game.genres.slice(0, 3).join(' · ') : '类型待补全'}
          </small>
        </div>
      </div>
      <div className="k-guide__actions">
        <button type="button" className="k-btn k-btn--ghost k-btn--compact" onClick={() => onOpen('guide', game)}>
          <Compass size={14} aria-hidden="true" />
          查看游侠攻略
        </button>
        <button type="button" className="k-btn k-btn--soft k-btn--compact" onClick={() => onOpen('tieba', game)}>
          <MessageCircle size={14} aria-hidden="true" />
          跳转贴吧
        </button>
      </div>
    </article>
  );
});

const GuideGrid = memo(function GuideGrid({ games, onOpen }: { games: readonly GameView[]; onOpen: (kind: ExternalKind, game: GameView) => void }) {
  const [entering, setEntering] = useState(true);
  useEffect(() => {
    const handle = window.setTimeout(() => setEntering(false), 800);
    return () => window.clearTimeout(handle);
  }, []);
  return (
    <VirtualGrid
      items={games}
      minColumn={MIN_COLUMN}
      gap={GAP}
      estimateHeight={() => CARD_HEIGHT}
      forceColumns={() => (window.innerWidth <= 960 ? 1 : null)}
      itemKey={(game) => game.appId}
      testId="guide-grid"
      renderItem={(game, index) => <GuideCard game={game} position={index} entering={entering} onOpen={onOpen} />}
    />
  );
});

export function GuidesView({ games, onOpenExternal }: { games: readonly GameView[]; onOpenExternal: (kind: ExternalKind, game: GameView) => void }) {
  const [search, setSearch] = useState('');
  const ordered = useMemo(
    () =>
      derived(games, 'guides.ordered', [], () => games.slice().sort((a, b) => b.lastPlayed - a.lastPlayed || b.playtimeMinutes - a.playtimeMinutes)),
    [games],
  );
  const { shown, pending } = useListSearch(ordered, search);
  return (
    <div className="k-view" data-testid="view.guides">
      <PageHero
        tint="rose"
        eyebrow="GUIDES / 攻略社区"
        title="卡关的时候，别硬撑。"
        description="只构造搜索链接，打开你默认浏览器里的游侠攻略频道与百度贴吧。不抓取内容、不内嵌第三方网页，也不保存任何浏览记录。"
        covers={games.slice(0, 3)}
        coversCaption="来自你的游戏库"
        metrics={[
          { label: '可查游戏', value: `${games.length} 款`, hint: '来自你的本地库' },
          { label: '攻略来源', value: '2 个', hint: '游侠 · 贴吧' },
          { label: '站内抓取', value: '0 条', hint: '只跳转，不转载' },
        ]}
      />
      <section className="k-panel k-guide-search">
        <div>
          <div className="k-eyebrow">FIND A GUIDE</div>
          <h3>先选游戏，再去找组织</h3>
        </div>
        <SearchBox wide pending={pending} value={search} onChange={setSearch} placeholder="搜索游戏名称、类型或开发商…" label="搜索攻略游戏" />
      </section>
      {games.length === 0 ? (
        <EmptyState icon={Compass} title="游戏库还是空的" description="同步 Steam 游戏库后，这里会列出每款游戏的攻略入口。" />
      ) : (
        <>
          {shown.length === 0 ? (
            <EmptyState compact icon={Search} title="没有找到匹配的游戏" description="试试更短的关键词，或换一个类型名称。" />
          ) : null}
          {/* Mounted while the results are empty too: cards rise in once, when the view opens. */}
          <GuideGrid games={shown} onOpen={onOpenExternal} />
        </>
      )}
      <p className="k-footnote">
        <Shield size={14} aria-hidden="true" />
        <span>
          <strong>边界说明</strong>{' '}
          本程序不抓取、不缓存、不转载游侠或贴吧的内容；按钮只会在默认浏览器中打开搜索页。第三方页面的可用性与内容由对应网站负责。
        </span>
      </p>
    </div>
  );
}
