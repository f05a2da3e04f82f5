import { memo, useEffect, useState } from 'react';
import type { CSSProperties } from 'react';
import { Clock, Hourglass, Sparkles } from 'lucide-react';
import type { GameView } from '../data/types';
import { formatHoursText, formatMoney } from '../data/format';
import { acquiredText, daysSinceAcquired, displayName, dustDays, gameValue, priceBasis, relativeDays, secondaryName } from '../data/value';
import { Cover, nameTitle, GameSparkline, ValueBadge } from './components';
import { VirtualGrid } from './VirtualGrid';

export type CardKind = 'backlog' | 'recent';

export const GameCard = memo(function GameCard({
  game,
  kind,
  position,
  entering = true,
  now,
  target,
  onOpen,
}: {
  game: GameView;
  kind: CardKind;
  position: number;
  entering?: boolean;
  now: number;
  target: number;
  onOpen: (appId: number) => void;
}) {
  const value = gameValue(game, target);
  const dust = relativeDays(dustDays(game, now));
  const basis = priceBasis(game);
  const style = { '--delay': `${28 * Math.min(position, 12)}ms` } as CSSProperties;
  const tail = kind === 'backlog' ? `入库 ${acquiredText(game)}` : `最后 ${dust}`;
  const price = basis.price === null ? '价格待补全' : `${formatMoney(basis.price)}${basis.source === 'current' ? '（发售价）' : ''}`;
  return (
    // Named by what it shows (a speech user says what they read on it), the game's name
    // first: the body comes before the cover in the markup, the style puts the cover on top.
    <button
      type="button"
      className={`k-card${entering ? ' is-entering' : ''}`}
      style={style}
      onClick={() => onOpen(game.appId)}
      data-testid="game-card"
    >
      <span className="k-card__body">
        <span className="k-card__names" title={nameTitle(game)}>
          <span className="k-card__name">{displayName(game)}</span>
          {/* Always present, so every card in a grid row has the same height. */}
          <span className="k-card__alt">{secondaryName(game) ?? ''}</span>
        </span>
        <span className="k-card__meta">
          <Clock size={12} aria-hidden="true" />
          <span>{formatHoursText(game.playtimeMinutes)}</span>
          <span className="k-dot">·</span>
          <span className="k-card__meta-tail" title={tail}>
            {tail}
          </span>
        </span>
        {kind === 'recent' ? (
          <span className="k-card__spark">
            <GameSparkline game={game} />
            <span className="k-card__two-weeks">
              近两周 {game.playtime2weeksMinutes > 0 ? formatHoursText(game.playtime2weeksMinutes) : '无新增'}
            </span>
          </span>
        ) : null}
        <span className="k-card__foot">
          <ValueBadge value={value} />
          {kind === 'backlog' ? (
            <span className="k-card__wait">
              <Hourglass size={12} aria-hidden="true" />
              等了 {daysSinceAcquired(game, now)} 天
            </span>
          ) : (
            <span className="k-card__price" title={price}>
              {price}
            </span>
          )}
        </span>
      </span>
      <Cover game={game} eager={position < 4} decorative className="k-card__cover">
        <span className={`k-card__badge${kind === 'backlog' ? ' is-backlog' : ''}`}>{kind === 'backlog' ? '从未启动' : dust}</span>
        {/* Part of the name only while it shows (hover, keyboard focus). */}
        <span className="k-card__hover">
          <Sparkles size={14} aria-hidden="true" /> 查看详情
        </span>
      </Cover>
    </button>
  );
});

const CARD_GAP = 14;

/** Cards rise in one after another when a grid first appears; cards scrolled in later just show. */
function useEntrance(): boolean {
  const [settled, setSettled] = useState(false);
  useEffect(() => {
    const handle = window.setTimeout(() => setSettled(true), 800);
    return () => window.clearTimeout(handle);
  }, []);
  return !settled;
}

/** Memoised: a key typed in a list's search box renders its view at once, the grid only with the results. */
export const GameGrid = memo(function GameGrid({
  games,
  kind,
  now,
  target,
  onOpen,
}: {
  games: readonly GameView[];
  kind: CardKind;
  now: number;
  target: number;
  onOpen: (appId: number) => void;
}) {
  const entering = useEntrance();
  return (
    <VirtualGrid
      items={games}
      minColumn={() => (window.innerWidth <= 800 ? 152 : 174)}
      gap={CARD_GAP}
      // Narrow cards (under 240 px) give their meta line and footer two lines each.
      estimateHeight={(w) => (w * 4) / 3 + (kind === 'recent' ? 160 : 104) + (w < 240 ? 34 : 0)}
      itemKey={(game) => game.appId}
      testId="game-grid"
      renderItem={(game, index) => (
        <GameCard game={game} kind={kind} position={index} entering={entering} now={now} target={target} onOpen={onOpen} />
      )}
    />
  );
});
