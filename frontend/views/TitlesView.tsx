import { useState } from 'react';
import type { CSSProperties } from 'react';
import { Check, Crown, Lock, RefreshCw, Sparkles, Trophy } from 'lucide-react';
import type { TitleReport, TitleStatus } from '../data/types';
import { formatCount, formatHoursText, formatPercent } from '../data/format';
import { EmptyState } from './components';
import { EnrichAllButton } from './EnrichmentBar';

type Group = 'all' | 'unlocked' | 'locked';

function accentStyle(accent: string | null | undefined): CSSProperties {
  return { '--title-accent': accent && accent.length > 0 ? accent : '#D6D6D6' } as CSSProperties;
}

function TitleCardView({ title }: { title: TitleStatus }) {
  return (
    <article
      className={`k-title-card${title.unlocked ? ' is-unlocked' : ' is-locked'}${title.active ? ' is-active' : ''}`}
      style={accentStyle(title.accent)}
      data-testid="title-card"
    >
      <header>
        <span className="k-title-card__cat">{title.categoryLabel}</span>
        <span className="k-title-card__status">
          {title.active ? (
            <>
              <Check size={12} aria-hidden="true" /> 当前
            </>
          ) : title.unlocked ? (
            '已解锁'
          ) : (
            <Lock size={12} aria-label="未解锁" />
          )}
        </span>
      </header>
      <h4>{title.name}</h4>
      <p>{title.description}</p>
      <footer>
        <span>{title.unlocked ? formatHoursText(title.minutes) : '尚未解锁'}</span>
        {title.unlocked && title.share > 0 ? <span>{formatPercent(title.share)}</span> : null}
      </footer>
    </article>
  );
}

export function TitlesView({
  report,
  enriching,
  enrichStatus,
  onEnrich,
  onEnrichAll,
}: {
  report: TitleReport;
  enriching: boolean;
  enrichStatus: string | null;
  onEnrich: () => void;
  onEnrichAll: () => void;
}) {
  const [group, setGroup] = useState<Group>('all');
  if (report.allTitles.length === 0) {
    return (
      <div className="k-view" data-testid="view.titles">
        <EmptyState icon={Crown} title="称号库没有加载出来" description="重新启动应用后再试。称号库是内置资源，不会联网下载。" />
      </div>
    );
  }
  const unlocked = report.allTitles.filter((t) => t.unlocked).length;
  const total = report.allTitles.length;
  const scale = Math.max(1, report.totalMinutes);
  const primary = report.primary;
  const gallery = report.allTitles.filter((t) => (group === 'all' ? true : group === 'unlocked' ? t.unlocked : !t.unlocked));

  return (
    <div className="k-view" data-testid="view.titles">
      <section className="k-title-hero" style={accentStyle(primary?.accent)} data-testid="titles.hero">
        <div className="k-title-hero__main">
          <div className="k-eyebrow">我的称号</div>
          <div className="k-kicker">
            <Sparkles size={13} aria-hidden="true" /> 主称号
          </div>
          <h1 className="k-hero__title" data-testid="titles.primary">
            {primary ? primary.name : '还在等一个能代表你的称号'}
          </h1>
          <p className="k-hero__desc">
            {primary ? primary.description : '同步游戏库、补全商店标签后，这里会根据你的真实游玩时长生成主称号与副称号。'}
          </p>
          {report.secondary.length > 0 ? (
            <div className="k-chips" data-testid="titles.secondary">
              {report.secondary.map((s) => (
                <span key={s.id} className="k-chip" style={accentStyle(s.accent)}>
                  <span className="k-chip__cat">{s.categoryLabel}</span>
                  <span className="k-chip__rule" aria-hidden="true" />
                  <span>{s.name}</span>
                </span>
              ))}
            </div>
          ) : null}
          <dl className="k-hero__metrics">
            <div className="k-metric">
              <dt className="k-metric__label">已解锁</dt>
              <dd className="k-metric__value">
                {unlocked} / {total}
              </dd>
              <dd className="k-metric__hint">内置称号图鉴</dd>
            </div>
            <div className="k-metric">
              <dt className="k-metric__label">游玩总时长</dt>
              <dd className="k-metric__value">{formatHoursText(report.totalMinutes)}</dd>
              <dd className="k-metric__hint">{formatCount(report.playedGames)} 款已开局</dd>
            </div>
            <div className="k-metric">
              <dt className="k-metric__label">0 小时占比</dt>
              <dd className="k-metric__value">{formatPercent(report.zeroRatio)}</dd>
              <dd className="k-metric__hint">{formatCount(report.zeroGames)} 款还在吃灰</dd>
            </div>
          </dl>
        </div>
        <div className="k-emblem" aria-hidden="true">
          <span className="k-emblem__ring" />
          <Crown size={26} />
          <span className="k-emblem__cat">{primary ? primary.categoryLabel : '游戏库'}</span>
          <strong className="k-emblem__share">{primary ? formatPercent(primary.share) : '0%'}</strong>
          <small>品类占比</small>
        </div>
      </section>

      <div className="k-two-col k-two-col--titles">
        <section className="k-panel">
          <div className="k-eyebrow">口味画像</div>
          <h3>你的口味构成</h3>
          <p className="k-panel__text">{report.summary}</p>
        </section>
        <section className="k-panel" data-testid="titles.categories">
          {report.categories.length === 0 ? (
            <p className="k-muted">还没有足够的类型数据。补全商店标签后，这里会显示你的品类分布。</p>
          ) : (
            <ul className="k-cats">
              {report.categories.slice(0, 6).map((c) => (
                <li key={c.id} style={accentStyle(c.accent)}>
                  <span className="k-cats__label">
                    <i aria-hidden="true" />
                    {c.label}
                  </span>
                  <span className="k-cats__track">
                    <span style={{ width: `${Math.max(3, Math.min(100, (c.minutes / scale) * 100))}%` }} />
                  </span>
                  <span className="k-cats__value">
                    {formatPercent(c.share)} · {formatHoursText(c.minutes)}
                  </span>
                </li>
              ))}
            </ul>
          )}
        </section>
      </div>

      {report.coverage < 0.999 ? (
        <section className="k-panel k-coverage" data-testid="titles.coverage">
          <div>
            <div className="k-eyebrow">标签覆盖</div>
            <h3>标签覆盖率 {formatPercent(report.coverage)}</h3>
            <p className="k-panel__text">还有部分游戏缺少商店类型/分类。补全后，品类时长与称号会更准确。每次最多 30 款，避免触发 Steam 限流。</p>
            {enrichStatus ? <p className="k-status-line">{enrichStatus}</p> : null}
            <div className="k-coverage__bar">
              <span style={{ width: `${Math.max(2, report.coverage * 100)}%` }} />
            </div>
          </div>
          <div className="k-row-btns">
            <button type="button" className="k-btn k-btn--primary k-btn--compact" disabled={enriching} onClick={onEnrich}>
              <RefreshCw size={14} aria-hidden="true" className={enriching ? 'k-spin' : undefined} />
              {enriching ? '补全中…' : '补全 30 款标签'}
            </button>
            <EnrichAllButton busy={enriching} onClick={onEnrichAll} />
          </div>
        </section>
      ) : null}

      <section className="k-section">
        <div className="k-gallery-head">
          <div>
            <div className="k-eyebrow">称号图鉴</div>
            <h2>称号图鉴</h2>
          </div>
          <div className="k-segmented" role="radiogroup" aria-label="称号分组">
            {(
              [
                ['all', `全部 ${total}`],
                ['unlocked', `已解锁 ${unlocked}`],
                ['locked', `未解锁 ${total - unlocked}`],
              ] as const
            ).map(([id, text]) => (
              <button
                type="button"
                key={id}
                role="radio"
                aria-checked={group === id}
                className={group === id ? 'is-on' : undefined}
                onClick={() => setGroup(id)}
              >
                {text}
              </button>
            ))}
          </div>
        </div>
        {gallery.length === 0 ? (
          group === 'unlocked' ? (
            <EmptyState compact icon={Trophy} title="还没有解锁任何称号" description="同步游戏库并补全标签，称号会随着你的游玩记录逐渐亮起来。" />
          ) : (
            <EmptyState compact icon={Trophy} title="这个分组是空的" description="切换回「全部」看看完整的 28 个内置称号。" />
          )
        ) : (
          <div className="k-title-grid">
            {gallery.map((t) => (
              <TitleCardView key={t.id} title={t} />
            ))}
          </div>
        )}
      </section>
      <p className="k-footnote">
        <Sparkles size={14} aria-hidden="true" />
        <span>
          称号根据 Steam
          公开的类型、分类、名称与本地游玩时长推断，不使用隐私数据。同一款游戏可同时计入多个品类，因此品类时长会重叠；占比以你的总游玩时长为分母。全部
          28 个称号始终保留在本地图鉴中。
        </span>
      </p>
    </div>
  );
}
