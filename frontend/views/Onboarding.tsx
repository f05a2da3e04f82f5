import { ArrowRight, Crown, Key, LoaderCircle, RefreshCw, Shield, Sparkles } from 'lucide-react';
import type { LucideIcon } from 'lucide-react';

const STEPS: readonly { n: string; icon: LucideIcon; title: string; text: string }[] = [
  { n: '01', icon: Key, title: '填写凭据', text: '在设置里填入 Steam64ID 与 Web API Key。只读取公开游戏库，不登录你的账号。' },
  { n: '02', icon: RefreshCw, title: '同步游戏库', text: '拉取游戏、总时长与最后游玩时间；需要时再分批补全商店标签与参考价。' },
  { n: '03', icon: Crown, title: '领取称号', text: '按真实游玩时长生成主称号、副称号与 28 个称号图鉴，不靠问卷，不猜喜好。' },
];

export function Onboarding({
  demoMode,
  preview,
  syncing,
  onConfigure,
  onLoadDemo,
  onSync,
}: {
  demoMode: boolean;
  preview: boolean;
  syncing: boolean;
  onConfigure: () => void;
  onLoadDemo: () => void;
  onSync: () => void;
}) {
  return (
    <div className="k-view" data-testid="onboarding">
      <section className="k-hero k-hero--welcome" data-tint="violet">
        <div className="k-hero__main">
          <div className="k-eyebrow">WELCOME / 欢迎回来</div>
          <h1 className="k-hero__title">你的游戏库，值得被认真看一眼。</h1>
          <p className="k-hero__desc">看看哪些游戏买了没玩、哪些已经吃灰很久，算清每一小时的性价比，再领一个只属于你的游戏称号。</p>
          <div className="k-hero__actions">
            <button type="button" className="k-btn k-btn--primary" onClick={onConfigure}>
              <Key size={15} aria-hidden="true" />
              配置 Steam
              <ArrowRight size={15} aria-hidden="true" />
            </button>
            <button type="button" className="k-btn k-btn--ghost" disabled={syncing} onClick={onLoadDemo}>
              {demoMode ? '重新载入演示' : '先逛演示数据'}
            </button>
          </div>
          <p className="k-hero__note">
            <Shield size={14} aria-hidden="true" /> 不上传 Steam 隐私；API Key 加密后只保存在本机数据目录。
          </p>
        </div>
        <div className="k-welcome-ornament" aria-hidden="true">
          <span className="k-ring k-ring--a" />
          <span className="k-ring k-ring--b" />
          <span className="k-ring__disc">
            <Sparkles size={26} />
          </span>
          <span className="k-float-tag k-float-tag--a">0 min</span>
          <span className="k-float-tag k-float-tag--b">¥ / hour</span>
        </div>
      </section>
      <div className="k-steps">
        {STEPS.map((step) => {
          const Icon = step.icon;
          return (
            <article className="k-step" key={step.n}>
              <div className="k-step__head">
                <span className="k-step__n">{step.n}</span>
                <Icon size={18} aria-hidden="true" />
              </div>
              <h3>{step.title}</h3>
              <p>{step.text}</p>
            </article>
          );
        })}
      </div>
      <p className="k-onboard-foot">
        已经配置好凭据？
        <button type="button" className="k-text-btn" disabled={syncing || preview} onClick={onSync}>
          {syncing ? <LoaderCircle size={14} className="k-spin" aria-hidden="true" /> : <RefreshCw size={14} aria-hidden="true" />}
          {syncing ? '正在同步…' : '立即同步游戏库'}
        </button>
        {preview ? <span className="k-muted">浏览器预览无法连接 Steam，请运行桌面端。</span> : null}
      </p>
    </div>
  );
}
