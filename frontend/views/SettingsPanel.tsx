// The settings sheet: credentials, appearance, target line, network and local data.
import { useEffect, useRef, useState } from 'react';
import {
  Check,
  ExternalLink,
  Eye,
  EyeOff,
  FolderOpen,
  HardDrive,
  Key,
  Keyboard,
  Monitor,
  Moon,
  Save,
  Shield,
  SlidersHorizontal,
  Sun,
  Trash,
  Wifi,
  X,
} from 'lucide-react';
import type { BootstrapPayload, SettingsInput, SettingsView } from '../data/types';
import { toApiError } from '../data/errors';
import { fixedDecimals, formatCount, formatSize, formatSyncTime } from '../data/format';
import { clamp } from '../data/value';
import { ACCENT_OPTIONS } from '../styles/theme';
import { useDialogFocus } from './components';
import { EnrichAllButton } from './EnrichmentBar';
import { SHORTCUT_LIST } from './shortcuts';
import { FieldError, fieldOfFailure, invalidWhen } from './FieldError';

export interface SettingsActions {
  saveSettings: (input: SettingsInput) => Promise<void>;
  testConnection: (steamId: string, apiKey: string | null) => Promise<string>;
  previewAccent: (accent: string) => void;
  openApiKeyPage: () => void;
  openDataFolder: () => void;
  requestClearCache: () => void;
  enrichLibrary: () => void;
  close: () => void;
}

/** What a message is about: a field, or the action that failed. */
type MessageAbout = 'steamId' | 'apiKey' | 'proxy' | 'test' | 'save';
type Message = { tone: 'ok' | 'error'; text: string; about: MessageAbout } | null;

// The back end's checks name the field they are about.
const FIELD_NAMES = [
  ['Steam64ID', 'steamId'],
  ['API Key', 'apiKey'],
  ['代理', 'proxy'],
] as const;
const MESSAGE_ID = 'settings-message';
const KEY_UNAVAILABLE_ID = 'settings-key-unavailable';

// Kept between openings of the panel, as a user would expect of a "show key" toggle.
let showKeyRemembered = false;

export const DEMO_NOTICE = {
  preview: '当前是演示模式。浏览器预览只保存主题与目标线，不会保存 Steam 凭据；桌面端才会真正写入本机 JSON。',
  desktop:
    '当前是演示模式：演示游戏库只在内存中，对它的编辑和清除不会写入本机。这里的设置是你本机的真实设置，保存后写入本机；退出演示即回到你的游戏库。',
} as const;

/**
 * `settings` is what the form edits: the stored settings, which in the desktop window's
 * demo are not the demo's own (`bootstrap` still gives the figures and the data path shown).
 */
export function SettingsPanel({
  bootstrap,
  settings: s,
  preview,
  enriching,
  actions,
}: {
  bootstrap: BootstrapPayload;
  settings: SettingsView;
  preview: boolean;
  enriching: boolean;
  actions: SettingsActions;
}) {
  const [steamId, setSteamId] = useState(s.steamId);
  const [apiKey, setApiKey] = useState('');
  const [clearKey, setClearKey] = useState(false);
  const [theme, setTheme] = useState(s.theme);
  const [accent, setAccent] = useState(s.accent);
  const [threshold, setThreshold] = useState(s.valueThreshold);
  const [proxy, setProxy] = useState(s.proxyUrl);
  const [autoEnrich, setAutoEnrich] = useState(s.autoEnrich);
  const [message, setMessage] = useState<Message>(null);
  const [testing, setTesting] = useState(false);
  const [saving, setSaving] = useState(false);
  const [showKey, setShowKeyState] = useState(showKeyRemembered);
  // What is typed in the number box while it has focus; the form value is clamped as it goes.
  const [boxText, setBoxText] = useState<string | null>(null);
  const panelRef = useRef<HTMLDivElement | null>(null);
  useDialogFocus(panelRef, 50);
  // Escape closes the sheet even in the moment before focus has moved into it.
  const close = actions.close;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !event.defaultPrevented) close();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [close]);

  const setShowKey = (v: boolean) => {
    showKeyRemembered = v;
    setShowKeyState(v);
  };

  const test = async () => {
    setMessage(null);
    setTesting(true);
    try {
      const text = await actions.testConnection(steamId.trim(), apiKey.trim().length > 0 ? apiKey.trim() : null);
      setMessage({ tone: 'ok', text, about: 'test' });
    } catch (failure) {
      const error = toApiError(failure);
      setMessage({ tone: 'error', text: error.message || '连接失败，请检查网络与凭据。', about: fieldOfFailure(error, FIELD_NAMES) ?? 'test' });
    } finally {
      setTesting(false);
    }
  };

  const save = async () => {
    const id = steamId.trim();
    const key = apiKey.trim();
    if (id.length > 0 && !/^\d{17}$/.test(id)) {
      setMessage({ tone: 'error', text: 'Steam64ID 应为 17 位纯数字。', about: 'steamId' });
      return;
    }
    if (key.length > 0 && !/^[0-9a-fA-F]{32}$/.test(key)) {
      setMessage({ tone: 'error', text: 'Steam Web API Key 应为 32 位十六进制字符。', about: 'apiKey' });
      return;
    }
    setSaving(true);
    setMessage(null);
    try {
      await actions.saveSettings({
        steamId: id,
        apiKey: clearKey ? null : key.length > 0 ? key : null,
        clearApiKey: clearKey,
        theme,
        accent,
        valueThreshold: threshold,
        proxyUrl: proxy.trim(),
        autoEnrich,
      });
      setApiKey('');
    } catch (failure) {
      const error = toApiError(failure);
      setMessage({ tone: 'error', text: error.message || '保存失败，请稍后再试。', about: fieldOfFailure(error, FIELD_NAMES) ?? 'save' });
    } finally {
      setSaving(false);
    }
  };

  const accentLabel = ACCENT_OPTIONS.find((a) => a.id === accent)?.label ?? '';
  const errorAbout = message?.tone === 'error' ? message.about : null;
  // The field may lie out of sight in the sheet when "保存设置" finds it wrong.
  useEffect(() => {
    if (message?.tone === 'error') document.getElementById(MESSAGE_ID)?.scrollIntoView({ block: 'nearest' });
  }, [message]);
  // An error shows under the field it is about; any other message on the line under the test.
  const errorUnder = (about: MessageAbout) =>
    message && errorAbout === about ? (
      <FieldError id={MESSAGE_ID} testId="settings.message">
        {message.text}
      </FieldError>
    ) : null;

  return (
    <div
      className="k-sheet-overlay"
      onMouseDown={(event) => {
        if (event.target !== event.currentTarget) return;
        event.preventDefault();
        actions.close();
      }}
    >
      <aside ref={panelRef} className="k-sheet" role="dialog" aria-modal="true" aria-labelledby="settings-title" tabIndex={-1} data-testid="settings">
        <header className="k-sheet__head">
          <div>
            <div className="k-eyebrow">SETTINGS</div>
            <h2 id="settings-title">设置</h2>
          </div>
          <button type="button" className="k-icon-btn" aria-label="关闭设置" title="关闭设置" onClick={actions.close}>
            <X size={16} />
          </button>
        </header>
        <div className="k-sheet__body">
          {bootstrap.demoMode ? (
            <p className="k-notice" data-testid="settings.demoNotice">
              {preview ? DEMO_NOTICE.preview : DEMO_NOTICE.desktop}
            </p>
          ) : null}

          <section className="k-form-section">
            <h3 className="k-form-section__title">
              <Key size={15} aria-hidden="true" /> Steam 账户
            </h3>
            <p className="k-form-section__desc">只读取公开的游戏库与商店信息，不登录、不保存密码。</p>
            <label className="k-field">
              <span className="k-field__label">Steam64ID</span>
              <input
                type="text"
                value={steamId}
                placeholder="7656119xxxxxxxxxx"
                inputMode="numeric"
                spellCheck={false}
                onChange={(e) => setSteamId(e.target.value)}
                {...invalidWhen(MESSAGE_ID, errorAbout === 'steamId')}
              />
              <small className="k-field__note">17 位数字，可以在 Steam 个人资料页的地址栏里找到，也可以在公开的 Steam ID 查询网站上查到。</small>
            </label>
            {errorUnder('steamId')}
            <label className="k-field">
              <span className="k-field__label">Steam Web API Key</span>
              <span className="k-input-with-btn">
                <input
                  type={showKey ? 'text' : 'password'}
                  value={apiKey}
                  placeholder={s.hasApiKey ? '已保存，留空保持不变' : '32 位十六进制 Key'}
                  autoComplete="off"
                  spellCheck={false}
                  onChange={(e) => {
                    setApiKey(e.target.value);
                    setClearKey(false);
                  }}
                  aria-invalid={errorAbout === 'apiKey' || undefined}
                  aria-describedby={
                    [s.apiKeyUnavailable ? KEY_UNAVAILABLE_ID : '', errorAbout === 'apiKey' ? MESSAGE_ID : ''].filter(Boolean).join(' ') || undefined
                  }
                />
                <button
                  type="button"
                  className="k-icon-btn"
                  aria-label={showKey ? '隐藏 API Key' : '显示 API Key'}
                  title={showKey ? '隐藏 API Key' : '显示 API Key'}
                  onClick={() => setShowKey(!showKey)}
                >
                  {showKey ? <EyeOff size={15} /> : <Eye size={15} />}
                </button>
              </span>
              <small className="k-field__note">Key 加密后仅写入本机数据目录（见下方“本地数据”），不会上传到本项目之外的服务器。</small>
            </label>
            {errorUnder('apiKey')}
            {s.apiKeyUnavailable ? (
              <FieldError id={KEY_UNAVAILABLE_ID} testId="settings.keyUnavailable">
                已保存的 API Key 现在无法解密：系统密钥环已锁定或不可用。解锁密钥环后重试，或在上面重新填写 Key。
              </FieldError>
            ) : null}
            <button type="button" className="k-text-btn" onClick={actions.openApiKeyPage}>
              获取 API Key <ExternalLink size={13} aria-hidden="true" />
            </button>
            {s.hasApiKey ? (
              <label className="k-check">
                <input type="checkbox" checked={clearKey} onChange={(e) => setClearKey(e.target.checked)} />
                保存时清除已存储的 API Key
              </label>
            ) : null}
            <div className="k-test-row">
              <button
                type="button"
                className="k-btn k-btn--ghost k-btn--compact"
                disabled={testing || steamId.trim().length === 0}
                onClick={() => void test()}
                aria-describedby={errorAbout === 'test' ? MESSAGE_ID : undefined}
              >
                <Wifi size={14} aria-hidden="true" />
                {testing ? '测试中…' : '测试连接'}
              </button>
              <small className="k-muted">{s.lastSyncAt ? `上次同步：${formatSyncTime(s.lastSyncAt)}` : '尚未同步游戏库'}</small>
            </div>
            {message?.tone === 'ok' ? (
              <p className="k-message k-message--ok" role="status" data-testid="settings.message">
                <Check size={14} aria-hidden="true" />
                {message.text}
              </p>
            ) : null}
            {errorUnder('test')}
            {errorUnder('save')}
          </section>

          <section className="k-form-section">
            <h3 className="k-form-section__title">
              <Sun size={15} aria-hidden="true" /> 外观
            </h3>
            <p className="k-form-section__desc">默认跟随系统。切换后保存即可应用到整个窗口。</p>
            <div className="k-segmented k-segmented--wide" role="radiogroup" aria-label="主题">
              {(
                [
                  ['system', '跟随系统', Monitor],
                  ['light', '浅色', Sun],
                  ['dark', '深色', Moon],
                ] as const
              ).map(([id, label, Icon]) => (
                <button
                  type="button"
                  key={id}
                  role="radio"
                  aria-checked={theme === id}
                  className={theme === id ? 'is-on' : undefined}
                  onClick={() => setTheme(id)}
                >
                  <Icon size={14} aria-hidden="true" /> {label}
                </button>
              ))}
            </div>
            <div className="k-subhead">
              <div>
                <strong>主题色</strong>
                <small>主题渐变会同步到页面光晕、主按钮、图表和选中状态。</small>
              </div>
              <span className="k-muted">{accentLabel}</span>
            </div>
            <div className="k-accents" role="radiogroup" aria-label="主题渐变">
              {ACCENT_OPTIONS.map((option) => (
                <button
                  type="button"
                  key={option.id}
                  role="radio"
                  aria-checked={accent === option.id}
                  className={`k-accent${accent === option.id ? ' is-on' : ''}`}
                  onClick={() => {
                    setAccent(option.id);
                    actions.previewAccent(option.id);
                  }}
                >
                  <span className="k-accent__swatch" style={{ background: `var(--swatch-${option.id})` }}>
                    {accent === option.id ? <Check size={13} aria-hidden="true" /> : null}
                  </span>
                  <strong>{option.label}</strong>
                  <small>{option.hint}</small>
                </button>
              ))}
            </div>
          </section>

          <section className="k-form-section">
            <h3 className="k-form-section__title">
              <SlidersHorizontal size={15} aria-hidden="true" /> 性价比基准
            </h3>
            <p className="k-form-section__desc">默认 ¥2.00/小时。自定义目标线只做达标标记，不改变固定的四档公式。</p>
            <div className="k-threshold">
              <input
                type="range"
                min={0.1}
                max={4.9}
                step={0.1}
                aria-label="性价比目标线"
                value={clamp(threshold, 0.1, 4.9)}
                onChange={(e) => {
                  setBoxText(null);
                  setThreshold(Number(e.target.value));
                }}
              />
              <label className="k-threshold__box">
                ¥
                <input
                  type="number"
                  min={0.1}
                  max={4.99}
                  step={0.1}
                  aria-label="目标线数值"
                  value={boxText ?? fixedDecimals(threshold, 2).replace(/\.?0+$/, '')}
                  onChange={(e) => {
                    setBoxText(e.target.value);
                    const v = Number(e.target.value);
                    if (Number.isFinite(v)) setThreshold(clamp(v, 0.1, 4.99));
                  }}
                  onBlur={() => setBoxText(null)}
                />
                / 小时
              </label>
            </div>
            <small className="k-field__note">固定口径：&lt;2 血赚 / 2~5 中规中矩 / 5~10 有点亏 / &gt;10 纯大冤种，吃灰亏麻了。</small>
          </section>

          <section className="k-form-section">
            <h3 className="k-form-section__title">
              <Wifi size={15} aria-hidden="true" /> 网络
            </h3>
            <p className="k-form-section__desc">留空会自动跟随桌面的系统代理设置；也可以填写本地代理覆盖它。</p>
            <label className="k-field">
              <span className="k-field__label">本地代理（可选）</span>
              <input
                type="text"
                value={proxy}
                placeholder="http://127.0.0.1:7890"
                spellCheck={false}
                onChange={(e) => setProxy(e.target.value)}
                {...invalidWhen(MESSAGE_ID, errorAbout === 'proxy')}
              />
              <small className="k-field__note">只支持 http:// 或 https://。留空自动使用系统代理，填写则覆盖。</small>
            </label>
            {errorUnder('proxy')}
            <label className="k-switch-row">
              <span className="k-switch-row__text">
                <strong>自动补全商店标签</strong>
                <small>同步后自动补全全部游戏；上次补全被意外中断时，启动后接着补完。</small>
              </span>
              <input type="checkbox" role="switch" className="k-switch" checked={autoEnrich} onChange={(e) => setAutoEnrich(e.target.checked)} />
            </label>
            <div className="k-row-btns">
              <EnrichAllButton busy={enriching} onClick={actions.enrichLibrary} />
            </div>
          </section>

          <section className="k-form-section">
            <h3 className="k-form-section__title">
              <HardDrive size={15} aria-hidden="true" /> 本地数据
            </h3>
            <p className="k-form-section__desc">所有缓存、手动价格与游玩历史都保存在本机 JSON。</p>
            <dl className="k-stats">
              <div>
                <dt>游戏</dt>
                <dd>{formatCount(bootstrap.cacheStats.gameCount)}</dd>
              </div>
              <div>
                <dt>标签</dt>
                <dd>{formatCount(bootstrap.cacheStats.metadataCount)}</dd>
              </div>
              <div>
                <dt>价格</dt>
                <dd>{formatCount(bootstrap.cacheStats.priceCount)}</dd>
              </div>
              <div>
                <dt>文件</dt>
                <dd>{formatSize(bootstrap.cacheStats.dataBytes)}</dd>
              </div>
            </dl>
            <p className="k-path" title={bootstrap.dataPath}>
              {bootstrap.dataPath}
            </p>
            <div className="k-row-btns">
              <button type="button" className="k-btn k-btn--ghost k-btn--compact" onClick={actions.openDataFolder}>
                <FolderOpen size={14} aria-hidden="true" /> 打开数据目录
              </button>
              <button type="button" className="k-btn k-btn--ghost k-btn--compact k-btn--danger-text" onClick={actions.requestClearCache}>
                <Trash size={14} aria-hidden="true" /> 清除本地缓存
              </button>
            </div>
            <small className="k-field__note">清除缓存会删除游戏库、标签、价格、历史与手动入手信息；主题、Key 与代理设置会保留。</small>
          </section>

          <section className="k-form-section" data-testid="settings.shortcuts">
            <h3 className="k-form-section__title">
              <Keyboard size={15} aria-hidden="true" /> 键盘快捷键
            </h3>
            <dl className="k-shortcuts">
              {SHORTCUT_LIST.map((entry) => (
                <div key={entry.label}>
                  <dt>
                    {entry.keys.map((keys) => (
                      <kbd key={keys}>{keys}</kbd>
                    ))}
                  </dt>
                  <dd>
                    {entry.label}
                    {entry.note ? <small>{entry.note}</small> : null}
                  </dd>
                </div>
              ))}
            </dl>
          </section>

          <p className="k-privacy">
            <Shield size={15} aria-hidden="true" />
            <span>
              <strong>隐私优先</strong>
              本程序不上传 Steam 隐私数据，不包含统计 SDK，不抓取第三方页面。API Key 只用于直接请求 Steam 官方接口，加密保存在当前用户的本地数据目录。
            </span>
          </p>
        </div>
        <footer className="k-sheet__foot">
          <button type="button" className="k-btn k-btn--ghost" onClick={actions.close}>
            关闭
          </button>
          <button
            type="button"
            className="k-btn k-btn--primary"
            disabled={saving}
            onClick={() => void save()}
            aria-describedby={errorAbout === 'save' ? MESSAGE_ID : undefined}
          >
            <Save size={15} aria-hidden="true" />
            {saving ? '保存中…' : '保存设置'}
          </button>
        </footer>
      </aside>
    </div>
  );
}
