// The ranking-filter dialog: a working copy of the saved filter, saved only on request.
import { useMemo, useRef, useState } from 'react';
import { RotateCcw } from 'lucide-react';
import type { GameView, RankingFilter } from '../data/types';
import { formatHoursText } from '../data/format';
import { displayName, isFreeGame, normaliseFilter, sortByName } from '../data/value';
import { toApiError } from '../data/errors';
import { AltName, altLineTitle, Modal, nameTitle, SearchBox } from './components';
import { FieldError } from './FieldError';
import { derived } from './derived';
import { useListSearch } from './search';
import { rangeIndices, useVirtualRows } from './virtual';

const ROW_HEIGHT = 52;
const FAILURE_ID = 'filter-failure';

function tagLine(game: GameView): string {
  if (game.genres.length > 0) return game.genres.slice(0, 2).join(' · ');
  if (game.categories.length > 0) return game.categories.slice(0, 2).join(' · ');
  return '标签待补全';
}

function Switch({ checked, onChange, label, note }: { checked: boolean; onChange: (v: boolean) => void; label: string; note: string }) {
  return (
    <label className="k-switch-row">
      <span className="k-switch-row__text">
        <strong>{label}</strong>
        <small>{note}</small>
      </span>
      <input type="checkbox" role="switch" className="k-switch" checked={checked} onChange={(e) => onChange(e.target.checked)} />
    </label>
  );
}

function ExclusionList({
  games,
  excluded,
  onToggle,
}: {
  games: readonly GameView[];
  excluded: ReadonlySet<number>;
  onToggle: (appId: number, on: boolean) => void;
}) {
  const { anchorRef, range, totalHeight, onRowKeyDown } = useVirtualRows(games.length, ROW_HEIGHT, 8);
  const rows = rangeIndices(range).map((index) => {
    const game = games[index];
    if (!game) return null;
    const isExcluded = excluded.has(game.appId);
    return (
      <label
        key={game.appId}
        role="listitem"
        className={`k-exclude${isExcluded ? ' is-excluded' : ''}`}
        style={{ transform: `translateY(${index * ROW_HEIGHT}px)`, height: ROW_HEIGHT }}
      >
        <input
          type="checkbox"
          data-row-index={index}
          checked={isExcluded}
          aria-label={`将 ${displayName(game)} 移出排行`}
          onChange={(e) => onToggle(game.appId, e.target.checked)}
          onKeyDown={(e) => onRowKeyDown(e, index)}
        />
        <span className="k-exclude__text">
          <strong className="k-ellipsis" title={nameTitle(game)}>
            {displayName(game)}
          </strong>
          <small className="k-ellipsis" title={altLineTitle(game, tagLine(game))}>
            <AltName game={game} />
            {tagLine(game)}
          </small>
        </span>
        <span className="k-exclude__tags">
          {isFreeGame(game) ? <span className="k-tag">免费</span> : null}
          {game.playtimeMinutes === 0 ? <span className="k-tag k-tag--muted">0 分钟</span> : null}
          <span className="k-exclude__hours">{formatHoursText(game.playtimeMinutes)}</span>
        </span>
      </label>
    );
  });
  return (
    <div ref={anchorRef} className="k-exclude-list" role="list" aria-label="游戏排除名单" style={{ height: totalHeight }}>
      {rows}
    </div>
  );
}

export function FilterDialog({
  games,
  saved,
  onSave,
  onClose,
}: {
  games: readonly GameView[];
  saved: RankingFilter;
  onSave: (filter: RankingFilter) => Promise<void>;
  onClose: () => void;
}) {
  const [working, setWorking] = useState<RankingFilter>(() => normaliseFilter(saved));
  const [search, setSearch] = useState('');
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [source, setSource] = useState(saved);
  const bodyRef = useRef<HTMLDivElement | null>(null);
  if (source !== saved) {
    // The saved filter changed while open: start again from it.
    setSource(saved);
    setWorking(normaliseFilter(saved));
    setSearch('');
    setBusy(false);
  }
  // Kept with the library, so only the first opening sorts 10,000 names.
  const named = useMemo(() => derived(games, 'filter.named', [], () => sortByName(games)), [games]);
  const { shown, pending } = useListSearch(named, search);
  const freeCount = useMemo(() => derived(games, 'filter.free', [], () => games.filter(isFreeGame).length), [games]);
  const excluded = useMemo(() => new Set(working.excludedAppIds), [working.excludedAppIds]);

  const toggle = (appId: number, on: boolean) => {
    setWorking((w) => ({
      ...w,
      excludedAppIds: on
        ? w.excludedAppIds.includes(appId)
          ? w.excludedAppIds
          : [...w.excludedAppIds, appId]
        : w.excludedAppIds.filter((id) => id !== appId),
    }));
  };
  const selectAll = () => {
    const ids = new Set(shown.map((g) => g.appId));
    setWorking((w) => ({ ...w, excludedAppIds: [...w.excludedAppIds.filter((id) => !ids.has(id)), ...shown.map((g) => g.appId)] }));
  };
  const deselectAll = () => {
    const ids = new Set(shown.map((g) => g.appId));
    setWorking((w) => ({ ...w, excludedAppIds: w.excludedAppIds.filter((id) => !ids.has(id)) }));
  };
  const save = async () => {
    setBusy(true);
    setFailure(null);
    try {
      await onSave(normaliseFilter(working));
    } catch (error) {
      // The controller has raised a notice too, which goes; this stays beside the buttons
      // with the working copy as it is.
      setFailure(toApiError(error).message);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      eyebrow="RANKING SCOPE"
      title="排行筛选"
      onClose={onClose}
      testId="filter-dialog"
      bodyRef={bodyRef}
      footer={
        <>
          {failure !== null ? (
            <FieldError id={FAILURE_ID} testId="filter.error">
              {failure}
            </FieldError>
          ) : null}
          <span className="k-modal__foot-note" data-testid="filter.count">
            已手动排除 {working.excludedAppIds.length} 款{working.excludeFreeGames ? ' · 免费游戏不计入' : ''}
          </span>
          <button type="button" className="k-btn k-btn--ghost" disabled={busy} onClick={onClose}>
            取消
          </button>
          <button
            type="button"
            className="k-btn k-btn--primary"
            disabled={busy}
            onClick={() => void save()}
            aria-describedby={failure !== null ? FAILURE_ID : undefined}
          >
            {busy ? '保存中…' : '保存筛选'}
          </button>
        </>
      }
    >
      <p className="k-intro">
        免费入库、喜加一、没买的小游戏，不该被算成“吃灰”。这里只调整<strong>「吃灰时长榜」</strong>和<strong>「买了没玩」</strong>
        的参与范围； 性价比公式、总时长与称号仍按完整游戏库计算，不会改动既有参数。
      </p>
      <section className="k-form-section">
        <header className="k-form-section__head">
          <div>
            <div className="k-eyebrow">AUTO RULES</div>
            <h3>自动规则</h3>
          </div>
          <span className="k-panel__hint">已识别 {freeCount} 款免费游戏</span>
        </header>
        <Switch
          label="排除免费游戏"
          note="按 Steam 永久免费标记判断，免费周末不算；填过正数入手价的游戏按买过保留。"
          checked={working.excludeFreeGames}
          onChange={(v) => setWorking((w) => ({ ...w, excludeFreeGames: v }))}
        />
        <Switch
          label="排除 0 分钟游戏"
          note="连同付费但从未启动的游戏一起移出“买了没玩”；吃灰榜本来就只统计玩过的游戏。"
          checked={working.excludeNeverPlayed}
          onChange={(v) => setWorking((w) => ({ ...w, excludeNeverPlayed: v }))}
        />
      </section>
      <section className="k-form-section">
        <header className="k-form-section__head">
          <div>
            <div className="k-eyebrow">MANUAL EXCLUSIONS</div>
            <h3>指定不参与排行的游戏</h3>
          </div>
          <button
            type="button"
            className="k-btn k-btn--ghost k-btn--compact"
            disabled={working.excludedAppIds.length === 0}
            onClick={() => setWorking((w) => ({ ...w, excludedAppIds: [] }))}
          >
            <RotateCcw size={14} aria-hidden="true" />
            清空名单
          </button>
        </header>
        <div className="k-exclude-tools">
          <SearchBox pending={pending} value={search} onChange={setSearch} placeholder="搜索游戏名称、类型或开发商…" label="搜索要排除的游戏" />
          <button type="button" className="k-btn k-btn--ghost k-btn--compact" disabled={shown.length === 0} onClick={selectAll}>
            全选结果
          </button>
          <button type="button" className="k-btn k-btn--ghost k-btn--compact" disabled={shown.length === 0} onClick={deselectAll}>
            取消选择
          </button>
        </div>
        {shown.length === 0 ? (
          <p className="k-muted k-exclude-empty">没有匹配的游戏，换个关键词试试。</p>
        ) : (
          <ExclusionList games={shown} excluded={excluded} onToggle={toggle} />
        )}
      </section>
    </Modal>
  );
}
