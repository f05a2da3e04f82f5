import { describe, expect, it } from 'vitest';
import { createDataLayer } from './api';
import { createNativeBridge, hasNativeBridge } from './bridge';
import type { HostWindow, WebViewHost } from './bridge';

interface Posted {
  id: number;
  channel: string;
  body: Record<string, unknown>;
}

/** A stand-in for WebView2's `window.chrome.webview`: records what the page posts and lets the test answer. */
function fakeWebView() {
  const posted: Posted[] = [];
  const listeners: ((event: { data: unknown }) => void)[] = [];
  const webview: WebViewHost = {
    postMessage: (message) => posted.push(message as Posted),
    addEventListener: (_type, listener) => listeners.push(listener),
  };
  const send = (data: unknown) => listeners.forEach((l) => l({ data }));
  return { host: { chrome: { webview } } as HostWindow, posted, send };
}

describe('the WebView2 transport', () => {
  it('is the desktop bridge when the page runs inside WebView2', () => {
    const { host } = fakeWebView();
    expect(hasNativeBridge(host)).toBe(true);
    expect(hasNativeBridge({ chrome: {} })).toBe(false);
    expect(createDataLayer(host).mode).toBe('desktop');
  });

  it('pairs each answer with its question, in any order, on both channels', async () => {
    const { host, posted, send } = fakeWebView();
    const bridge = createNativeBridge(host);
    const first = bridge.invoke('get_bootstrap', {} as never);
    const second = bridge.invoke('cancel_enrichment', {} as never);
    const dialog = bridge.saveDialog('游戏库.csv');
    expect(posted.map((p) => [p.channel, p.body])).toEqual([
      ['kelvora', { cmd: 'get_bootstrap', args: {} }],
      ['kelvora', { cmd: 'cancel_enrichment', args: {} }],
      ['kelvoraWindow', { op: 'saveDialog', defaultName: '游戏库.csv' }],
    ]);
    expect(new Set(posted.map((p) => p.id)).size).toBe(3);
    // Answers come back out of order; one arrives as text, as PostWebMessageAsString sends it.
    send({ id: posted[1]!.id, reply: JSON.stringify({ cancelled: true }) });
    send(JSON.stringify({ id: posted[2]!.id, reply: JSON.stringify('C:\\Users\\玩家\\游戏库.csv') }));
    send({ id: posted[0]!.id, reply: JSON.stringify({ demoMode: false }) });
    await expect(second).resolves.toEqual({ cancelled: true });
    await expect(first).resolves.toEqual({ demoMode: false });
    await expect(dialog).resolves.toBe('C:\\Users\\玩家\\游戏库.csv');
    // A second answer to the same question, or one to no question, changes nothing.
    send({ id: posted[0]!.id, reply: JSON.stringify({ demoMode: true }) });
    send({ id: 999, reply: '1' });
  });

  it('turns a refusal into the same error the WebKit bridge gives', async () => {
    const { host, posted, send } = fakeWebView();
    const bridge = createNativeBridge(host);
    const failed = bridge.invoke('sync_library', {} as never);
    send({ id: posted[0]!.id, error: JSON.stringify({ code: 'NETWORK', message: '网络连接失败。' }) });
    await expect(failed).rejects.toMatchObject({ code: 'NETWORK', message: '网络连接失败。' });
    const garbled = bridge.invoke('get_bootstrap', {} as never);
    send({ id: posted[1]!.id, reply: 'not json' });
    await expect(garbled).rejects.toMatchObject({ message: '操作没有完成，请稍后再试。' });
  });

  it('delivers events to their subscribers and ignores malformed messages', () => {
    const { host, send } = fakeWebView();
    const bridge = createNativeBridge(host);
    const seen: unknown[] = [];
    bridge.subscribe('enrich-progress', (payload) => seen.push(payload));
    send({ event: 'enrich-progress', payload: JSON.stringify({ done: 1, total: 2 }) });
    send('{broken');
    send(null);
    send({ event: 'enrich-progress', payload: { done: 2 } });
    send(JSON.stringify({ event: 'enrich-progress', payload: JSON.stringify({ done: 2, total: 2 }) }));
    expect(seen).toEqual([
      { done: 1, total: 2 },
      { done: 2, total: 2 },
    ]);
  });
});
