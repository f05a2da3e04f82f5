// The page: loading and failure screens, the frame, the current view and the dialogs.
import { useCallback, useEffect, useLayoutEffect, useRef } from 'react';
import type { ReactNode } from 'react';
import { useAppController } from '../data/useController';
import { selectDetailGame, selectEditableSettings } from '../data/controller';
import type { AppActions, AppState } from '../data/controller';
import type { ExportLabel } from '../data/csv';
import { DescriptionContext } from '../data/descriptions';
import { HistoryContext } from '../data/history';
import { useFirstScreenMark } from '../data/startupMark';
import type { ExternalKind, GameView } from '../data/types';
import { DEFAULT_TARGET_LINE, loadPinyin, prepareSearch } from '../data/value';
import { DetailsEditor } from './DetailsEditor';
import { EnrichmentBar } from './EnrichmentBar';
import { FilterDialog } from './FilterDialog';
import { paintBackdrop } from './backdrop';
import { ConfirmDialog, FailureScreen, LoadingScreen, SearchDialog, Sidebar, SrSyncLine, TitleBar, Toasts, TopBar } from './Frame';
import { GuidesView } from './GuidesView';
import { Onboarding } from './Onboarding';
import { BacklogView, DustView } from './RankingViews';
import { RecentView } from './RecentView';
import { SettingsPanel } from './SettingsPanel';
import { searchBoxFor, shortcutOf } from './shortcuts';
import type { Shortcut } from './shortcuts';
import { TitlesView } from './TitlesView';
import { ValueView } from './ValueView';
import './styles/frame.css';
import './styles/components.css';
import './styles/views.css';

function isEditable(node: EventTarget | Element | null): boolean {
  if (!(node instanceof Element)) return false;
  const el = node.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"]');
  if (!el) return false;
  if (el instanceof HTMLInputElement) {
    return !['checkbox', 'radio', 'range', 'button', 'submit', 'color', 'file'].includes(el.type);
  }
  return true;
}

/**
 * Makes the window behave like a native program: no context menu, selection or dragging
 * outside inputs, and the keyboard shortcuts a desktop user reaches for (views/shortcuts.ts).
 */
function useNativeFeel(state: AppState, actions: AppActions): void {
  const blockShortcut = state.settingsOpen || state.pendingConfirmation !== null;
  const dialogOpen = state.searchOpen || state.filterDialogOpen || state.detailGame !== null || state.pendingConfirmation !== null;
  const desktop = state.mode === 'desktop';
  useEffect(() => {
    const editableInPlay = (event: Event) => isEditable(event.target) || isEditable(document.activeElement);
    const onContextMenu = (event: Event) => event.preventDefault();
    const onSelectStart = (event: Event) => {
      if (!editableInPlay(event)) event.preventDefault();
    };
    const onClipboard = (event: Event) => {
      if (!editableInPlay(event)) event.preventDefault();
    };
    const onDragStart = (event: Event) => event.preventDefault();
    // True when the page acted on the shortcut; the browser's own action is kept otherwise.
    const runShortcut = (shortcut: Shortcut): boolean => {
      switch (shortcut) {
        case 'globalSearch':
          if (!blockShortcut) actions.openSearch();
          return true;
        case 'findInView': {
          if (blockShortcut) return false;
          const { box, inDialog } = searchBoxFor(document);
          if (box) {
            box.focus();
            box.select();
            return true;
          }
          if (inDialog) return false;
          // A view without a search box of its own (the titles): search the whole library.
          actions.openSearch();
          return true;
        }
        case 'settings':
          // Not over a dialog the user is still in; already open, it just stays.
          if (dialogOpen) return false;
          actions.openSettings();
          return true;
        case 'closeWindow':
          // In a browser tab these keys are the browser's.
          if (!desktop) return false;
          actions.windowControl('close');
          return true;
      }
    };
    const onKeyDown = (event: KeyboardEvent) => {
      const shortcut = shortcutOf(event);
      if (shortcut !== null) {
        if (runShortcut(shortcut)) event.preventDefault();
        return;
      }
      const mod = event.ctrlKey || event.metaKey;
      if (mod && !event.altKey && event.key.toLowerCase() === 'a' && !editableInPlay(event)) event.preventDefault();
    };
    document.addEventListener('contextmenu', onContextMenu, true);
    document.addEventListener('selectstart', onSelectStart, true);
    document.addEventListener('copy', onClipboard, true);
    document.addEventListener('cut', onClipboard, true);
    document.addEventListener('dragstart', onDragStart, true);
    window.addEventListener('keydown', onKeyDown, true);
    return () => {
      document.removeEventListener('contextmenu', onContextMenu, true);
      document.removeEventListener('selectstart', onSelectStart, true);
      document.removeEventListener('copy', onClipboard, true);
      document.removeEventListener('cut', onClipboard, true);
      document.removeEventListener('dragstart', onDragStart, true);
      window.removeEventListener('keydown', onKeyDown, true);
    };
  }, [actions, blockShortcut, dialogOpen, desktop]);
}

function Backdrop() {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  // Drawn before the first frame that shows it; again at once when the theme or accent
  // changes (the observer runs before that change is drawn), and at most once a frame
  // while the window is resized.
  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const root = document.documentElement;
    const paint = () => paintBackdrop(canvas, root, window.innerWidth, window.innerHeight, window.devicePixelRatio || 1);
    let frame = 0;
    const repaint = () => {
      if (frame === 0)
        frame = requestAnimationFrame(() => {
          frame = 0;
          paint();
        });
    };
    paint();
    window.addEventListener('resize', repaint);
    const looks = new MutationObserver(paint);
    looks.observe(root, { attributes: true, attributeFilter: ['data-theme', 'data-accent'] });
    return () => {
      window.removeEventListener('resize', repaint);
      looks.disconnect();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, []);
  return (
    <div className="k-backdrop" aria-hidden="true">
      <canvas ref={canvasRef} className="k-backdrop__canvas" />
    </div>
  );
}

function CurrentView({ state, actions }: { state: AppState; actions: AppActions }) {
  const bootstrap = state.bootstrap!;
  const games = bootstrap.games;
  const target = bootstrap.settings.valueThreshold ?? DEFAULT_TARGET_LINE;
  const now = state.pageClock;
  const onExport = useCallback((list: readonly GameView[], label: ExportLabel) => void actions.exportList(list, label), [actions]);
  const onOpenExternal = useCallback((kind: ExternalKind, game: GameView) => void actions.openExternal(kind, game), [actions]);
  const onEnrich = useCallback(() => void actions.enrich(), [actions]);
  const onEnrichAll = useCallback(() => void actions.enrichLibrary(), [actions]);
  const enriching = state.enriching || state.libraryRun !== null;
  const view = state.currentView;
  if (games.length === 0 && view !== 'guides' && view !== 'titles') {
    return (
      <Onboarding
        demoMode={bootstrap.demoMode}
        preview={state.mode === 'preview'}
        syncing={state.syncing}
        onConfigure={actions.openSettings}
        onLoadDemo={() => void actions.loadDemo()}
        onSync={() => void actions.sync()}
      />
    );
  }
  const ranking = {
    games,
    filter: bootstrap.rankingFilter,
    target,
    now,
    onOpenDetails: actions.openDetails,
    onOpenFilter: actions.openFilterDialog,
    onExport,
    onNavigate: actions.navigate,
  };
  let content: ReactNode;
  switch (view) {
    case 'dust':
      content = <DustView {...ranking} />;
      break;
    case 'recent':
      content = (
        <RecentView games={games} target={target} now={now} onOpenDetails={actions.openDetails} onExport={onExport} onNavigate={actions.navigate} />
      );
      break;
    case 'value':
      content = (
        <ValueView
          games={games}
          target={target}
          enriching={enriching}
          enrichStatus={state.enrichStatus}
          onThreshold={actions.changeThreshold}
          onOpenDetails={actions.openDetails}
          onExport={onExport}
          onNavigate={actions.navigate}
          onEnrich={onEnrich}
          onEnrichAll={onEnrichAll}
        />
      );
      break;
    case 'guides':
      content = <GuidesView games={games} onOpenExternal={onOpenExternal} />;
      break;
    case 'titles':
      content = (
        <TitlesView report={bootstrap.titles} enriching={enriching} enrichStatus={state.enrichStatus} onEnrich={onEnrich} onEnrichAll={onEnrichAll} />
      );
      break;
    default:
      content = <BacklogView {...ranking} />;
  }
  return content;
}

// Loads the pinyin converter, then builds every game's search keys (pinyin is the slow
// part) in small slices while the page is idle, so that the first key press in any search
// box finds them ready. Both wait until the first screen is up. (A search typed in that
// first moment matches characters and Latin names; its next key press matches pinyin too.)
function useSearchWarmUp(games: readonly GameView[]) {
  useEffect(() => {
    let next = 0;
    let handle = 0;
    let cancelled = false;
    // Slices of about 8 ms keep every frame free for input while the keys are built.
    const slice = () => {
      const started = performance.now();
      while (next < games.length && performance.now() - started < 8) {
        const end = Math.min(next + 25, games.length);
        prepareSearch(games.slice(next, end));
        next = end;
      }
      if (next < games.length) handle = window.setTimeout(slice, 16);
      // Tells the window benchmark that the page has gone quiet.
      else document.documentElement.dataset.searchKeys = 'ready';
    };
    handle = window.setTimeout(() => {
      loadPinyin().then(
        () => {
          // Tells tests (and anyone inspecting the page) that search matches pinyin now.
          document.documentElement.dataset.pinyin = 'ready';
          if (!cancelled) handle = window.setTimeout(slice, 0);
        },
        // Without the converter, search still matches characters and Latin names.
        () => {},
      );
    }, 300);
    return () => {
      cancelled = true;
      window.clearTimeout(handle);
    };
  }, [games]);
}

function Running({ state, actions }: { state: AppState; actions: AppActions }) {
  const bootstrap = state.bootstrap!;
  const detail = selectDetailGame(state);
  const target = bootstrap.settings.valueThreshold ?? DEFAULT_TARGET_LINE;
  useNativeFeel(state, actions);
  useSearchWarmUp(bootstrap.games);
  return (
    <div className="k-app">
      <Backdrop />
      <TitleBar desktop={state.mode === 'desktop'} onWindow={actions.windowControl} />
      <div className="k-workspace">
        <Sidebar bootstrap={bootstrap} current={state.currentView} onNavigate={actions.navigate} onOpenSettings={actions.openSettings} />
        <main className="k-main k-glass">
          <TopBar state={state} actions={actions} />
          <EnrichmentBar
            run={state.libraryRun}
            resumeOffer={state.resumeOffer}
            remaining={bootstrap.enrichment?.remaining ?? null}
            onCancel={() => void actions.cancelEnrichment()}
            onResume={() => void actions.enrichLibrary()}
            onDismiss={actions.dismissResumeOffer}
          />
          <div className="k-scroll" data-main-scroll="">
            <div className="k-content" key={state.currentView}>
              <CurrentView state={state} actions={actions} />
            </div>
          </div>
        </main>
      </div>
      <SrSyncLine bootstrap={bootstrap} />
      <Toasts toasts={state.toasts} onDismiss={actions.dismissToast} />
      {state.searchOpen ? (
        <SearchDialog
          games={bootstrap.games}
          target={target}
          onClose={actions.closeSearch}
          onPick={(appId) => {
            actions.openDetails(appId);
            actions.closeSearch();
          }}
        />
      ) : null}
      {state.filterDialogOpen ? (
        <FilterDialog
          games={bootstrap.games}
          saved={bootstrap.rankingFilter}
          onSave={actions.saveRankingFilter}
          onClose={actions.closeFilterDialog}
        />
      ) : null}
      {detail ? (
        <DetailsEditor
          key={detail.appId}
          game={detail}
          target={target}
          now={state.pageClock}
          onSave={actions.saveGameDetails}
          onOpenExternal={(kind, game) => void actions.openExternal(kind, game)}
          onClose={actions.closeDetails}
        />
      ) : null}
      {state.settingsOpen ? (
        <SettingsPanel
          bootstrap={bootstrap}
          settings={selectEditableSettings(state) ?? bootstrap.settings}
          preview={state.mode === 'preview'}
          enriching={state.enriching || state.libraryRun !== null}
          actions={{
            saveSettings: actions.saveSettings,
            testConnection: actions.testConnection,
            previewAccent: actions.previewAccent,
            openApiKeyPage: () => void actions.openExternal('apikey', null),
            openDataFolder: () => void actions.openDataFolder(),
            enrichLibrary: () => void actions.enrichLibrary(),
            requestClearCache: actions.requestClearCache,
            close: actions.closeSettings,
          }}
        />
      ) : null}
      <ConfirmDialog state={state} actions={actions} />
    </div>
  );
}

export function App() {
  const { state, actions, controller } = useAppController();
  useFirstScreenMark(!state.loading && state.loadError === null && state.bootstrap !== null);
  if (state.loading) return <LoadingScreen />;
  if (state.loadError !== null || !state.bootstrap) return <FailureScreen message={state.loadError} />;
  return (
    <HistoryContext.Provider value={state.bootstrap.historyOmitted === true ? controller.histories : null}>
      <DescriptionContext.Provider value={state.bootstrap.descriptionsOmitted === true ? controller.descriptions : null}>
        <Running state={state} actions={actions} />
      </DescriptionContext.Provider>
    </HistoryContext.Provider>
  );
}
