import { afterEach, describe, expect, it, vi } from 'vitest';
import type { BridgeHandler } from './bridge';
import { CommandError, type ErrorCode } from './errors';

type Post = BridgeHandler['postMessage'];

// bridge.ts reads the shell's handler when it loads: give it one, then load a fresh copy.
async function loadBridge(postMessage: Post | null) {
  vi.resetModules();
  delete window.webkit;
  if (postMessage) {
    window.webkit = { messageHandlers: { molvara: { postMessage } } };
    Object.defineProperty(window, '__molvaraDoc', { value: 'doc-1', configurable: true });
  }
  return import('./bridge');
}

const emit = (event: string, payload: unknown) => window.__molvaraEmit!(event, payload);

afterEach(() => {
  delete window.webkit;
});

describe('invoke', () => {
  it('sends the command, its arguments and the document token; parses the answer', async () => {
    const post = vi.fn<Post>().mockResolvedValueOnce('{"b":1,"a":[null]}').mockResolvedValueOnce('null');
    const { invoke, IN_WEBVIEW } = await loadBridge(post);
    expect(IN_WEBVIEW).toBe(true);
    const answer = await invoke<Record<string, unknown>>('dashboard', { account: null });
    expect(post).toHaveBeenCalledWith({ cmd: 'dashboard', args: { account: null }, doc: 'doc-1' });
    expect(Object.keys(answer)).toEqual(['b', 'a']);
    await expect(invoke('cancel_job')).resolves.toBeNull();
    expect(post).toHaveBeenLastCalledWith({ cmd: 'cancel_job', args: {}, doc: 'doc-1' });
  });

  it.each([
    ['the failure object', new Error('{"code":"unknown_command","text":"Command x not found"}'), 'unknown_command'],
    ['an Error of plain text', new Error('Command x not found'), null],
    ['a plain text', 'Command x not found', null],
  ])('rejects with the error text and code when the shell rejects with %s', async (_, rejection, code) => {
    const { invoke } = await loadBridge(vi.fn<Post>().mockRejectedValue(rejection));
    await expect(invoke('x')).rejects.toEqual(new CommandError('Command x not found', code as ErrorCode | null));
  });

  it.each([
    ['an object', 'answer {"b":1,"a":[null]}', { b: 1, a: [null] }],
    ['null', 'answer null', null],
    ['a text that looks like a failure', 'answer {"code":"x","text":"y"}', { code: 'x', text: 'y' }],
  ])('resolves with %s the shell sends behind the answer mark', async (_, message, answer) => {
    const { invoke } = await loadBridge(vi.fn<Post>().mockRejectedValue(new Error(message)));
    await expect(invoke('x')).resolves.toEqual(answer);
  });

  it('rejects outside the desktop shell', async () => {
    const { invoke, listen, IN_WEBVIEW } = await loadBridge(null);
    expect(IN_WEBVIEW).toBe(false);
    await expect(invoke('app_paths')).rejects.toEqual(new CommandError('no desktop shell'));
    await expect(listen('progress', () => {})).rejects.toEqual(new CommandError('no desktop shell'));
  });
});

describe('listen', () => {
  it('calls each listener of the event with its payload until it unsubscribes', async () => {
    const { listen } = await loadBridge(vi.fn<Post>());
    const progress: unknown[] = [];
    const blocked: unknown[] = [];
    const stopProgress = await listen('progress', (e) => progress.push(e.payload));
    await listen('close-blocked', (e) => blocked.push(e.payload));
    emit('progress', { done: 1 });
    emit('close-blocked', null);
    emit('rules-changed', null);
    stopProgress();
    emit('progress', { done: 2 });
    expect(progress).toEqual([{ done: 1 }]);
    expect(blocked).toEqual([null]);
  });

  it('a throwing listener does not stop the others', async () => {
    const { listen } = await loadBridge(vi.fn<Post>());
    const seen: unknown[] = [];
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    await listen('progress', () => {
      throw new Error('boom');
    });
    await listen('progress', (e) => seen.push(e.payload));
    emit('progress', 7);
    expect(seen).toEqual([7]);
    spy.mockRestore();
  });
});
