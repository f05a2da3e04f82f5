// One game's details: store data, the cost-per-hour working, the playtime
// curve, and the user's own purchase price and date.
import { useEffect, useState } from 'react';
import { Calendar, Clock, Coins, Compass, ExternalLink, Info, MessageCircle, Pencil, Save, Store } from 'lucide-react';
import type { ExternalKind, GameView } from '../data/types';
import { toApiError } from '../data/errors';
import {
  fixedDecimals,
  formatCost,
  formatDate,
  formatHoursNumber,
  formatHoursText,
  formatMoney,
  formatPercent,
  localDateKey,
  plainNumber,
} from '../data/format';
import { useGameDescription } from '../data/descriptions';
import { acquiredSourceNote, displayName, dustText, gameValue, secondaryName } from '../data/value';
import { Cover, Modal, GameSparkline, ValueBadge } from './components';
import { FieldError, fieldOfFailure, invalidWhen } from './FieldError';

// The back end's checks name the field they are about.
const FIELD_NAMES = [
  ['入手价', 'price'],
  ['购买日期', 'date'],
] as const;
const ERROR_ID = 'details-error';

/**
 * Rounds typed yuan to cents, halves up, as the user reads the decimal text:
 * 12.345 × 100 is 1234.4999… in binary, so the product is first cut back to
 * twelve significant digits.
 */
export function toCents(yuan: number): number {
  return Math.round(Number((yuan * 100).toPrecision(12))) / 100;
}

function tagsOf(game: GameView): string[] {
  const seen = new Set<string>();
  const tags: string[] = [];
  for (const tag of [...game.genres, ...game.categories]) {
    if (seen.has(tag)) continue;
    seen.add(tag);
    tags.push(tag);
    if (tags.length === 6) break;
  }
  return tags;
}

export function DetailsEditor({
  game,
  target,
  now,
  onSave,
  onOpenExternal,
  onClose,
}: {
  game: GameView;
  target: number;
  now: number;
  onSave: (appId: number, price: number | null, date: string | null) => Promise<void>;
  onOpenExternal: (kind: ExternalKind, game: GameView) => void;
  onClose: () => void;
}) {
  const [record, setRecord] = useState(game);
  const description = useGameDescription(game);
  const [priceText, setPriceText] = useState(game.purchasePrice === null ? '' : plainNumber(game.purchasePrice));
  const [dateText, setDateText] = useState(game.purchaseDate ?? '');
  const [error, setError] = useState<{ text: string; field: 'price' | 'date' | null } | null>(null);
  const [saving, setSaving] = useState(false);
  if (record !== game) {
    // A new record for this game (opening it, or a fresh state) replaces unsaved typing.
    setRecord(game);
    setPriceText(game.purchasePrice === null ? '' : plainNumber(game.purchasePrice));
    setDateText(game.purchaseDate ?? '');
  }

  const value = gameValue(game, target);
  const tags = tagsOf(game);
  const price = game.currentPrice;

  const save = async () => {
    const p = priceText.trim();
    const d = dateText.trim();
    const parsed = p.length === 0 ? null : Number(p);
    if (parsed !== null && (!Number.isFinite(parsed) || parsed < 0)) {
      setError({ text: '入手价需要是大于或等于 0 的数字。', field: 'price' });
      return;
    }
    if (d.length > 0 && !/^\d{4}-\d{2}-\d{2}$/.test(d)) {
      setError({ text: '购买日期请使用 YYYY-MM-DD 格式。', field: 'date' });
      return;
    }
    if (d.length > 0 && d > localDateKey(new Date())) {
      setError({ text: '购买日期不能晚于今天。', field: 'date' });
      return;
    }
    setError(null);
    setSaving(true);
    try {
      await onSave(game.appId, parsed === null ? null : toCents(parsed), d.length > 0 ? d : null);
    } catch (failure) {
      const error = toApiError(failure);
      setError({ text: error.message || '保存失败，请稍后再试。', field: fieldOfFailure(error, FIELD_NAMES) });
    } finally {
      setSaving(false);
    }
  };

  // The field may lie below the fold of the editor when "保存入手信息" finds it wrong.
  useEffect(() => {
    if (error) document.getElementById(ERROR_ID)?.scrollIntoView({ block: 'nearest' });
  }, [error]);
  const errorLine = error ? (
    <FieldError id={ERROR_ID} testId="details.error">
      {error.text}
    </FieldError>
  ) : null;

  let note: string;
  if (value.tone === 'zero') note = '尚未开局，暂无性价比。0 小时不会参与除法，先玩一小时再回来看看。';
  else if (value.tone === 'missing') note = '当前发售价和入手价都未填写。可以在下方补入手价，或先补全商店发售价。';
  else if (value.tone === 'sample') note = '总游玩时间不足 1 小时，样本太短，暂不估算每小时成本；总价和总时长仍然保留，玩满 1 小时后会自动计算。';
  else if (value.priceSource === 'current') note = '未填写入手价，当前结果按商店当前发售价估算；补上入手价后会自动改用入手价。';
  else note = `按固定口径四档：<2 血赚 / 2~5 中规中矩 / 5~10 有点亏 / >10 纯大冤种。你的个人目标线为 ¥${fixedDecimals(target, 2)}/小时。`;

  const costCalc =
    value.tone === 'sample'
      ? '游玩不足 1 小时，暂不把 1 分钟外推成 1 小时'
      : value.price === null
        ? '价格待补全'
        : `${value.priceLabel} ${formatMoney(value.price)} ÷ ${formatHoursNumber(game.playtimeMinutes)} 小时`;

  return (
    <Modal
      eyebrow="游戏详情 · 本地记录"
      title={
        <>
          {displayName(game)}
          {secondaryName(game) !== null ? <small className="k-modal__subtitle">{secondaryName(game)}</small> : null}
        </>
      }
      onClose={onClose}
      size="wide"
      testId="details"
      footer={
        <>
          <div className="k-modal__foot-left">
            <button type="button" className="k-btn k-btn--ghost k-btn--compact" onClick={() => onOpenExternal('store', game)}>
              <Store size={14} aria-hidden="true" /> Steam 商店
            </button>
            <button type="button" className="k-btn k-btn--ghost k-btn--compact" onClick={() => onOpenExternal('guide', game)}>
              <Compass size={14} aria-hidden="true" /> 查看游侠攻略
            </button>
            <button type="button" className="k-btn k-btn--ghost k-btn--compact" onClick={() => onOpenExternal('tieba', game)}>
              <MessageCircle size={14} aria-hidden="true" /> 跳转贴吧
            </button>
          </div>
          <button
            type="button"
            className="k-btn k-btn--primary"
            disabled={saving}
            onClick={() => void save()}
            aria-describedby={error?.field === null ? ERROR_ID : undefined}
          >
            <Save size={15} aria-hidden="true" />
            {saving ? '保存中…' : '保存入手信息'}
          </button>
        </>
      }
    >
      <div className="k-details__top">
        <Cover game={game} eager className="k-details__cover" />
        <div className="k-details__info">
          <div className="k-tags">
            {tags.length > 0 ? (
              tags.map((t) => (
                <span key={t} className="k-tag">
                  {t}
                </span>
              ))
            ) : (
              <span className="k-tag k-tag--muted">标签待补全</span>
            )}
          </div>
          <p className="k-details__desc" aria-busy={description === undefined ? true : undefined}>
            {description === undefined ? null : description || '还没有商店简介。补全商店标签后，这里会显示游戏的官方简介。'}
          </p>
          <p className="k-details__source">
            <Info size={13} aria-hidden="true" /> {acquiredSourceNote(game)}
          </p>
          <dl className="k-strip" data-testid="details.strip">
            <div>
              <dt>总游玩</dt>
              <dd>{formatHoursText(game.playtimeMinutes)}</dd>
            </div>
            <div>
              <dt>吃灰</dt>
              <dd>{dustText(game, now)}</dd>
            </div>
            <div>
              <dt>当前发售价</dt>
              <dd>{price ? formatMoney(price.finalPrice) : '未补全'}</dd>
            </div>
            <div>
              <dt>入手价</dt>
              <dd>{formatMoney(game.purchasePrice)}</dd>
            </div>
            <div>
              <dt>每小时</dt>
              <dd>{value.tone === 'sample' ? '样本不足' : formatCost(value.cost)}</dd>
            </div>
          </dl>
        </div>
      </div>

      <div className="k-details__grid">
        <section className="k-panel k-panel--flat">
          <header className="k-panel__head">
            <div className="k-eyebrow">性价比</div>
            <ValueBadge value={value} long />
          </header>
          <div className="k-formula-line">
            <span>总游玩天数</span>
            <strong>{fixedDecimals(value.days, 2)} 天</strong>
            <small>{formatHoursNumber(game.playtimeMinutes)} 小时 ÷ 24</small>
          </div>
          <div className="k-formula-line">
            <span>每小时成本</span>
            <strong>{value.tone === 'sample' ? '样本不足' : formatCost(value.cost)}</strong>
            <small>{costCalc}</small>
          </div>
          <p className="k-panel__text" data-testid="details.note">
            {note}
          </p>
        </section>

        <section className="k-panel k-panel--flat">
          <header className="k-panel__head">
            <div className="k-eyebrow">游玩曲线</div>
            <span className="k-panel__hint">按本地历史快照</span>
          </header>
          <div className="k-details__spark">
            <GameSparkline game={game} />
          </div>
          <div className="k-details__dates">
            <span>首次收录 {formatDate(game.firstSeenAt)}</span>
            <span>最后游玩 {formatDate(game.lastPlayed)}</span>
          </div>
        </section>

        <section className="k-panel k-panel--flat">
          <header className="k-panel__head">
            <div className="k-eyebrow">入手信息</div>
            <span className="k-panel__hint">
              <Pencil size={12} aria-hidden="true" /> 仅保存在本机
            </span>
          </header>
          <label className="k-field">
            <span className="k-field__label">入手价（元）</span>
            <span className="k-input-icon">
              <Coins size={14} aria-hidden="true" />
              <input
                type="number"
                min={0}
                step={0.01}
                inputMode="decimal"
                placeholder="例如 198"
                value={priceText}
                onChange={(e) => setPriceText(e.target.value)}
                {...invalidWhen(ERROR_ID, error?.field === 'price')}
              />
            </span>
            <small className="k-field__note">留空时按当前发售价估算</small>
          </label>
          {error?.field === 'price' ? errorLine : null}
          <label className="k-field">
            <span className="k-field__label">购买日期</span>
            <span className="k-input-icon">
              <Calendar size={14} aria-hidden="true" />
              <input
                type="text"
                placeholder="YYYY-MM-DD"
                value={dateText}
                onChange={(e) => setDateText(e.target.value)}
                {...invalidWhen(ERROR_ID, error?.field === 'date')}
              />
            </span>
          </label>
          {error?.field === 'date' ? errorLine : null}
          {error?.field === null ? errorLine : null}
          <small className="k-field__note">
            Steam WebAPI 不提供购买日期，留空时显示首次收录时间，不会伪造购买记录。清空价格和日期即可移除手动记录。
          </small>
        </section>

        <section className="k-panel k-panel--flat">
          <header className="k-panel__head">
            <div className="k-eyebrow">游戏档案</div>
            <ExternalLink size={14} aria-hidden="true" className="k-muted" />
          </header>
          <dl className="k-profile-list">
            <div>
              <dt>AppID</dt>
              <dd>{game.appId}</dd>
            </div>
            <div>
              <dt>发行日期</dt>
              <dd>{game.releaseDate || '—'}</dd>
            </div>
            <div>
              <dt>开发商</dt>
              <dd>{game.developers.length > 0 ? game.developers.join(' / ') : '—'}</dd>
            </div>
            <div>
              <dt>发行商</dt>
              <dd>{game.publishers.length > 0 ? game.publishers.join(' / ') : '—'}</dd>
            </div>
            <div>
              <dt>当前发售价</dt>
              <dd>
                {price
                  ? `${formatMoney(price.finalPrice)}${price.discountPercent > 0 ? `（-${formatPercent(price.discountPercent / 100)}）` : ''}`
                  : '商店未提供'}
              </dd>
            </div>
            <div>
              <dt>近两周</dt>
              <dd>
                <Clock size={12} aria-hidden="true" /> {formatHoursText(game.playtime2weeksMinutes)}
              </dd>
            </div>
          </dl>
        </section>
      </div>
      <p className="k-tip">攻略与社区只打开默认浏览器中的游侠 / 贴吧搜索页，不抓取、不内嵌第三方内容。</p>
    </Modal>
  );
}
