import type { CommandArgs, CommandName, CommandResult } from './commands';
import { ApiError, fromBridgeRejection } from './errors';

/** What the native window puts into the page. */
interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

/** The WebView2 host object of the Windows window (`window.chrome.webview`). */
export interface WebViewHost {
  postMessage(message: unknown): void;
  addEventListener(type: 'message', listener: (event: { data: unknown }) => void): void;
}

export interface HostWindow {
  webkit?: { messageHandlers?: { kelvora?: MessageHandler; kelvoraWindow?: MessageHandler } };
  chrome?: { webview?: WebViewHost };
  __kelvoraEvent?: (name: string, payloadJson: string) => void;
  /** get_bootstrap with LEAN_BOOTSTRAP_ARGS, asked by first-question.js before this script ran. */
  __kelvoraFirstBootstrap?: Promise<unknown>;
}

/**
 * The page's bootstrap question: no histories, no descriptions, the games as rows.
 * public/first-question.js asks it too, with these very arguments.
 */
export const LEAN_BOOTSTRAP_ARGS = { history: false, descriptions: false, rows: true } as const;

function isLeanBootstrap(cmd: CommandName, args: unknown): boolean {
  if (cmd !== 'get_bootstrap' || args === null || typeof args !== 'object') return false;
  const given = args as Record<string, unknown>;
  const keys = Object.keys(LEAN_BOOTSTRAP_ARGS) as (keyof typeof LEAN_BOOTSTRAP_ARGS)[];
  return Object.keys(given).length === keys.length && keys.every((k) => given[k] === LEAN_BOOTSTRAP_ARGS[k]);
}

export type WindowOp = 'minimize' | 'toggleMaximize' | 'close' | 'startDrag';

export interface NativeBridge {
  invoke<K extends CommandName>(cmd: K, args: CommandArgs<K>): Promise<CommandResult<K>>;
  windowOp(op: WindowOp): Promise<void>;
  /** Resolves with the chosen absolute path, or null when the user cancelled. */
  saveDialog(defaultName: string): Promise<string | null>;
  /** Subscribes to a native event; the returned function removes the subscription. */
  subscribe(event: string, handler: (payload: unknown) => void): () => void;
}

export function hasNativeBridge(host: HostWindow): boolean {
  return typeof host.webkit?.messageHandlers?.kelvora?.postMessage === 'function' || typeof host.chrome?.webview?.postMessage === 'function';
}

type Pending = { resolve: (reply: unknown) => void; reject: (failure: unknown) => void };

/**
 * The two channels over WebView2's one message pipe, answering as WebKit's handlers do.
 * The page sends {id, channel, body}; the window answers {id, reply} (the JSON text of
 * the result) or {id, error} (the rejection's text), and sends events as {event, payload}.
 */
function webViewHandlers(webview: WebViewHost, host: HostWindow): { kelvora: MessageHandler; kelvoraWindow: MessageHandler } {
  const pending = new Map<number, Pending>();
  let nextId = 1;
  webview.addEventListener('message', ({ data }) => {
    let message = data;
    if (typeof message === 'string') {
      try {
        message = JSON.parse(message);
      } catch {
        return;
      }
    }
    if (message === null || typeof message !== 'object') return;
    const m = message as { id?: unknown; reply?: unknown; error?: unknown; event?: unknown; payload?: unknown };
    if (typeof m.id === 'number') {
      const waiting = pending.get(m.id);
      if (!waiting) return;
      pending.delete(m.id);
      if (m.error !== undefined) waiting.reject(new Error(String(m.error)));
      else waiting.resolve(m.reply);
    } else if (typeof m.event === 'string' && typeof m.payload === 'string') {
      host.__kelvoraEvent?.(m.event, m.payload);
    }
  });
  const channel = (name: string): MessageHandler => ({
    postMessage: (body: unknown) =>
      new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        webview.postMessage({ id, channel: name, body });
      }),
  });
  return { kelvora: channel('kelvora'), kelvoraWindow: channel('kelvoraWindow') };
}

function parseReply(reply: unknown): unknown {
  if (typeof reply !== 'string') throw new ApiError('操作没有完成，请稍后再试。');
  try {
    return JSON.parse(reply);
  } catch {
    throw new ApiError('操作没有完成，请稍后再试。');
  }
}

/**
 * Wires the page to the native window. Installs the event entry point at once,
 * so this must run before the first command is sent.
 */
export function createNativeBridge(host: HostWindow): NativeBridge {
  const webview = host.chrome?.webview;
  const handlers = host.webkit?.messageHandlers ?? (typeof webview?.postMessage === 'function' ? webViewHandlers(webview, host) : undefined);
  const commands = handlers?.kelvora;
  if (!commands) throw new Error('native bridge missing');
  const windowHandler = handlers?.kelvoraWindow;
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  let bootstrapTimed = false;

  host.__kelvoraEvent = (name: string, payloadJson: string) => {
    const set = listeners.get(name);
    if (!set || set.size === 0) return;
    let payload: unknown;
    try {
      payload = JSON.parse(payloadJson);
    } catch {
      return;
    }
    for (const listener of [...set]) {
      try {
        listener(payload);
      } catch {
        // One faulty listener must not starve the others.
      }
    }
  };

  async function windowMessage(message: Record<string, unknown>): Promise<unknown> {
    if (!windowHandler) throw new ApiError('窗口接口不可用。');
    try {
      return parseReply(await windowHandler.postMessage(message));
    } catch (failure) {
      throw fromBridgeRejection(failure);
    }
  }

  return {
    async invoke(cmd, args) {
      let reply: unknown;
      // The first lean bootstrap was asked before the page script ran; take that answer once.
      const early = isLeanBootstrap(cmd, args) ? host.__kelvoraFirstBootstrap : undefined;
      if (early) delete host.__kelvoraFirstBootstrap;
      try {
        reply = await (early ?? commands.postMessage({ cmd, args }));
      } catch (failure) {
        throw fromBridgeRejection(failure);
      }
      // Start-up timing: when the first bootstrap reached the page, and when it was parsed.
      const timed = cmd === 'get_bootstrap' && !bootstrapTimed && typeof performance !== 'undefined';
      if (timed) {
        bootstrapTimed = true;
        performance.mark('kelvora-bootstrap-received');
      }
      const result = parseReply(reply);
      if (timed) performance.mark('kelvora-bootstrap-parsed');
      return result as never;
    },
    async windowOp(op) {
      await windowMessage({ op });
    },
    async saveDialog(defaultName) {
      const chosen = await windowMessage({ op: 'saveDialog', defaultName });
      return typeof chosen === 'string' && chosen.length > 0 ? chosen : null;
    },
    subscribe(event, handler) {
      let set = listeners.get(event);
      if (!set) {
        set = new Set();
        listeners.set(event, set);
      }
      set.add(handler);
      return () => {
        set.delete(handler);
      };
    },
  };
}
