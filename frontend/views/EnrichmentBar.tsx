// The one strip that follows a whole-library enrichment run across every view,
// and the offer to continue a run that was cut off.
import { RefreshCw, WifiOff, X } from 'lucide-react';
import { ENRICHMENT_MESSAGES, runFraction, runLine } from '../data/enrichment';
import type { LibraryRun, ResumeReason } from '../data/enrichment';
import { formatCount } from '../data/format';
import './styles/enrichment.css';

export const ENRICH_ALL_LABEL = '补全全部';

export function EnrichmentBar({
  run,
  resumeOffer,
  remaining,
  onCancel,
  onResume,
  onDismiss,
}: {
  run: LibraryRun | null;
  resumeOffer: ResumeReason | null;
  remaining: number | null;
  onCancel: () => void;
  onResume: () => void;
  onDismiss: () => void;
}) {
  if (run) {
    const percent = Math.round(runFraction(run) * 1000) / 10;
    const line = runLine(run);
    return (
      <div className="k-enrich-bar" data-testid="enrichment.bar">
        <RefreshCw size={14} aria-hidden="true" className="k-spin k-enrich-bar__icon" />
        <div className="k-enrich-bar__body">
          {/* Not a live region: a line that changes every second would talk over everything else. */}
          <p className="k-enrich-bar__line" data-testid="enrichment.line">
            {line}
          </p>
          <div
            className="k-enrich-bar__track"
            role="progressbar"
            aria-label="商店信息补全进度"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent}
            aria-valuetext={line}
          >
            <span style={{ width: `${percent}%` }} />
          </div>
        </div>
        <button type="button" className="k-btn k-btn--ghost k-btn--compact" disabled={run.cancelling} onClick={onCancel}>
          取消
        </button>
      </div>
    );
  }
  if (resumeOffer === null) return null;
  const left = remaining !== null && remaining > 0 ? `，还剩 ${formatCount(remaining)} 款。` : '。';
  const offline = resumeOffer === 'offline';
  return (
    <div className={`k-enrich-bar is-offer${offline ? ' is-error' : ''}`} data-testid="enrichment.offer" role={offline ? 'alert' : undefined}>
      {offline ? (
        <WifiOff size={14} aria-hidden="true" className="k-enrich-bar__icon" />
      ) : (
        <RefreshCw size={14} aria-hidden="true" className="k-enrich-bar__icon" />
      )}
      <p className="k-enrich-bar__line">
        {offline ? ENRICHMENT_MESSAGES.offlineOffer : ENRICHMENT_MESSAGES.interrupted}
        {left}
      </p>
      <button type="button" className="k-btn k-btn--primary k-btn--compact" onClick={onResume}>
        {ENRICHMENT_MESSAGES.resume}
      </button>
      <button type="button" className="k-icon-btn" aria-label="暂不补全" onClick={onDismiss}>
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}

/** The "补全全部" button the value view, the titles view and the settings panel share. */
export function EnrichAllButton({ busy, onClick, tone = 'ghost' }: { busy: boolean; onClick: () => void; tone?: 'ghost' | 'primary' }) {
  return (
    <button type="button" className={`k-btn k-btn--${tone} k-btn--compact`} disabled={busy} onClick={onClick}>
      <RefreshCw size={14} aria-hidden="true" />
      {ENRICH_ALL_LABEL}
    </button>
  );
}
