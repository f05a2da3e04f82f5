import type { CommandArgs, CommandName, CommandResult } from './commands';
import { ApiError, fromBridgeRejection } from './errors';

/** What the native window puts into the page. */
interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

export interface HostWindow {
  webkit?: { messageHandlers?: { kelvora?: MessageHandler; kelvoraWindow?: MessageHandler } };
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
  return typeof host.webkit?.messageHandlers?.kelvora?.postMessage === 'function';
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
  const handlers = host.webkit?.messageHandlers;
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
