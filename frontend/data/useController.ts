// React binding of the application controller: one controller per page,
// created with the data layer on first use, started while the app is mounted.
import { createContext, useContext, useEffect, useSyncExternalStore } from 'react';
import { createDataLayer } from './api';
import { AppController } from './controller';
import type { AppActions, AppState } from './controller';
import { applyAccent, useDocumentTheme } from '../styles/theme';
import { quietScheduler } from './quiet';
import { installDragRegion } from './windowDrag';

let pageController: AppController | null = null;

function scrollMainToTop(): void {
  const area = document.querySelector<HTMLElement>('[data-main-scroll]');
  area?.scrollTo({ top: 0, behavior: 'smooth' });
}

/** The page's one controller. The data layer (and the native event hook) is set up on first call. */
export function getPageController(): AppController {
  if (!pageController) {
    pageController = new AppController(createDataLayer(), {
      scrollMainToTop,
      applyAccent: (a) => applyAccent(a),
      // A monotonic clock: the wall clock can jump, and tests fix it.
      whenQuiet: quietScheduler(document, () => performance.now(), {
        setTimeout: (fn, ms) => window.setTimeout(fn, ms),
        clearTimeout: (handle) => window.clearTimeout(handle as number),
      }),
    });
  }
  return pageController;
}

/** Lets tests and stories hand in their own controller. */
export const AppControllerContext = createContext<AppController | null>(null);

export interface ControllerHandle {
  state: AppState;
  actions: AppActions;
  controller: AppController;
}

/**
 * State and actions for the views. Call it once near the top of the tree (it
 * starts the initial load and the page clock, applies theme and accent and, in
 * the desktop window, makes [data-drag-region] elements move the window); pass
 * state and actions down as props. Several mounted callers share one controller.
 */
export function useAppController(): ControllerHandle {
  const injected = useContext(AppControllerContext);
  const controller = injected ?? getPageController();
  useEffect(() => {
    controller.start();
    const removeDrag = controller.getState().mode === 'desktop' ? installDragRegion(document, controller.actions.windowControl) : () => {};
    return () => {
      removeDrag();
      controller.dispose();
    };
  }, [controller]);
  const state = useSyncExternalStore(controller.subscribe, controller.getState, controller.getState);
  useDocumentTheme(state.bootstrap?.settings.theme ?? null, state.bootstrap?.settings.accent ?? null);
  return { state, actions: controller.actions, controller };
}
