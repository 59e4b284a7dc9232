// The read hook in the real providers, with the desktop shell's bridge played by the test.
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const post = vi.hoisted(() => {
  const fn = vi.fn();
  window.webkit = { messageHandlers: { molvara: { postMessage: fn } } };
  return fn;
});

import type { CommandName } from '../api/commands';
import { startEarly } from '../api/early';
import { CONVERTING_RETRY_MS, JobProvider, readCommand, SessionProvider, useCommand, useSession, type DataKey } from '.';

// Answers per command: a value (sent as JSON), a failure {code, text}, or a promise left open.
type Reply = { ok: unknown } | { fail: [string | null, string] } | { wait: Promise<unknown> };
let replies: Partial<Record<CommandName, Reply[]>> = {};
const asked = (cmd: CommandName) => post.mock.calls.filter((c) => c[0].cmd === cmd).map((c) => c[0].args);

beforeEach(() => {
  replies = {};
  post.mockReset().mockImplementation(({ cmd }: { cmd: CommandName }) => {
    const r = replies[cmd]?.shift() ?? { ok: null };
    if ('wait' in r) return r.wait.then((v) => JSON.stringify(v));
    if ('fail' in r) return Promise.reject(new Error(JSON.stringify({ code: r.fail[0], text: r.fail[1] })));
    return Promise.resolve(JSON.stringify(r.ok));
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function Folders({ account, keys }: { account: string | null; keys?: DataKey[] }) {
  const r = useCommand('list_folders', { account }, { keys });
  return (
    <p data-testid="read">
      {r.loading ? 'loading' : r.converting ? 'converting' : r.error ? `error ${r.error.code} ${r.error.text}` : ''}
      {r.data ? ` ${r.data.map((f) => f.name).join(',')}` : ''}
    </p>
  );
}

function Polled() {
  const r = useCommand('disk_volumes', undefined, { every: 60_000 });
  return <p data-testid="read">{r.data ? `${r.data.length}` : ''}</p>;
}

// Reads again when asked and shows how that read ended.
function Rereading() {
  const r = useCommand('list_folders', { account: null });
  const [outcome, setOutcome] = useState('');
  const again = () =>
    r.reread().then(
      (d) => setOutcome(`read ${d.length}`),
      (e: { text: string }) => setOutcome(`failed ${e.text}`),
    );
  return (
    <>
      <button onClick={() => void again()}>again</button>
      <p data-testid="outcome">{outcome}</p>
    </>
  );
}

function Switchable() {
  const [account, setAccount] = useState<string | null>('a1');
  return (
    <>
      <button onClick={() => setAccount('a2')}>a2</button>
      <Folders account={account} />
    </>
  );
}

const folder = (name: string) => ({ name, label: name, count: 1, size: 1 });
const shown = () => screen.getByTestId('read').textContent;
const progress = (job: string, last: boolean) =>
  act(() =>
    window.__molvaraEmit!('progress', { job, account: null, stage: last ? 'fim' : 'a ler', done: 0, total: 0, detail: '', last }),
  );

describe('useCommand', () => {
  it.each<[string, () => Promise<void>]>([
    [
      'shows the answer of its command, sent with its arguments',
      async () => {
        replies.list_folders = [{ ok: [folder('INBOX')] }];
        render(<JobProvider><Folders account="a1" /></JobProvider>);
        expect(shown()).toBe('loading');
        await waitFor(() => expect(shown()).toBe(' INBOX'));
        expect(asked('list_folders')).toEqual([{ account: 'a1' }]);
      },
    ],
    [
      'shows a failure with its code and text',
      async () => {
        replies.list_folders = [{ fail: ['not_found', 'conta não encontrada'] }];
        render(<JobProvider><Folders account="a9" /></JobProvider>);
        await waitFor(() => expect(shown()).toBe('error not_found conta não encontrada'));
      },
    ],
    [
      'drops an answer that comes after its arguments changed',
      async () => {
        let late!: (v: unknown) => void;
        replies.list_folders = [{ wait: new Promise((r) => (late = r)) }, { ok: [folder('Sent')] }];
        render(<JobProvider><Switchable /></JobProvider>);
        act(() => screen.getByText('a2').click());
        await waitFor(() => expect(shown()).toBe(' Sent'));
        await act(async () => late([folder('INBOX')]));
        expect(shown()).toBe(' Sent');
        expect(asked('list_folders')).toEqual([{ account: 'a1' }, { account: 'a2' }]);
      },
    ],
    [
      'asks an index being converted again after a moment, and stops asking once gone',
      async () => {
        vi.useFakeTimers();
        const converting = { fail: ['index_converting', 'o índice está a ser convertido'] } as Reply;
        replies.list_folders = [converting, converting, { ok: [folder('INBOX')] }];
        const view = render(<JobProvider><Folders account={null} /></JobProvider>);
        await act(() => vi.advanceTimersByTimeAsync(0));
        expect(shown()).toBe('converting');
        await act(() => vi.advanceTimersByTimeAsync(CONVERTING_RETRY_MS));
        expect([shown(), asked('list_folders').length]).toEqual(['converting', 2]);
        view.unmount();
        await act(() => vi.advanceTimersByTimeAsync(10 * CONVERTING_RETRY_MS));
        expect(asked('list_folders')).toHaveLength(2);
      },
    ],
    [
      'reads again when a job that changes its data ends, not for another job or before the end',
      async () => {
        replies.list_folders = [{ ok: [folder('INBOX')] }, { ok: [folder('INBOX'), folder('Novos')] }];
        render(<JobProvider><Folders account={null} keys={['mail']} /></JobProvider>);
        await waitFor(() => expect(shown()).toBe(' INBOX'));
        progress('scan', false);
        progress('disk', true);
        expect(asked('list_folders')).toHaveLength(1);
        progress('scan', true);
        await waitFor(() => expect(shown()).toBe(' INBOX,Novos'));
        expect(asked('list_folders')).toHaveLength(2);
      },
    ],
    [
      'draws an early answer already in at its first render and asks no more; one still on its way is awaited',
      async () => {
        replies.list_folders = [{ ok: [folder('INBOX')] }];
        await startEarly('list_folders', { account: 'a1' });
        render(<JobProvider><Folders account="a1" /></JobProvider>);
        expect(shown()).toBe(' INBOX');
        cleanup();
        let late!: (v: unknown) => void;
        replies.list_folders = [{ wait: new Promise((r) => (late = r)) }];
        void startEarly('list_folders', { account: 'a2' });
        render(<JobProvider><Folders account="a2" /></JobProvider>);
        expect(shown()).toBe('loading');
        await act(async () => late([folder('Sent')]));
        expect(shown()).toBe(' Sent');
        expect(asked('list_folders')).toEqual([{ account: 'a1' }, { account: 'a2' }]);
      },
    ],
    [
      'with `every` asks again that long after each answer, failed or not, and stops once gone',
      async () => {
        vi.useFakeTimers();
        replies.disk_volumes = [{ ok: [] }, { fail: [null, 'sem acesso'] }, { ok: [] }];
        const view = render(<JobProvider><Polled /></JobProvider>);
        await act(() => vi.advanceTimersByTimeAsync(59_000));
        expect(asked('disk_volumes')).toHaveLength(1);
        await act(() => vi.advanceTimersByTimeAsync(2 * 60_000));
        expect(asked('disk_volumes')).toHaveLength(3);
        view.unmount();
        await act(() => vi.advanceTimersByTimeAsync(10 * 60_000));
        expect(asked('disk_volumes')).toHaveLength(3);
      },
    ],
    [
      'settles a reread with the read it asked for, not with one already on its way',
      async () => {
        let first!: (v: unknown) => void;
        replies.list_folders = [
          { wait: new Promise((r) => (first = r)) },
          { fail: [null, 'o índice está ocupado'] },
          { ok: [folder('INBOX'), folder('Sent')] },
        ];
        render(<JobProvider><Rereading /></JobProvider>);
        const outcome = () => screen.getByTestId('outcome').textContent;
        act(() => screen.getByText('again').click());
        await act(async () => first([folder('INBOX')]));
        await waitFor(() => expect(outcome()).toBe('failed o índice está ocupado'));
        act(() => screen.getByText('again').click());
        await waitFor(() => expect(outcome()).toBe('read 2'));
      },
    ],
  ])('%s', async (_, run) => run());
});

describe('readCommand', () => {
  it.each<[string, () => Promise<void>]>([
    [
      'answers with the command\'s answer, or fails with the code and text of the failure',
      async () => {
        replies.disk_children = [{ ok: [] }, { fail: ['not_found', 'a pasta não existe'] }];
        await expect(readCommand('disk_children', { path: '/a' })).resolves.toEqual([]);
        await expect(readCommand('disk_children', { path: '/b' })).rejects.toMatchObject({
          code: 'not_found',
          text: 'a pasta não existe',
        });
        expect(asked('disk_children')).toEqual([{ path: '/a' }, { path: '/b' }]);
      },
    ],
    [
      'takes the early answer of the same read instead of asking again',
      async () => {
        replies.list_folders = [{ ok: [folder('INBOX')] }];
        void startEarly('list_folders', { account: 'a3' });
        await expect(readCommand('list_folders', { account: 'a3' })).resolves.toEqual([folder('INBOX')]);
        expect(asked('list_folders')).toHaveLength(1);
      },
    ],
    [
      'asks an index being converted again after a moment until it answers, telling each wait',
      async () => {
        vi.useFakeTimers();
        const converting = { fail: ['index_converting', 'o índice está a ser convertido'] } as Reply;
        replies.list_folders = [converting, converting, { ok: [folder('INBOX')] }];
        const onConverting = vi.fn();
        const answer = readCommand('list_folders', { account: null }, { onConverting });
        await vi.advanceTimersByTimeAsync(2 * CONVERTING_RETRY_MS);
        await expect(answer).resolves.toEqual([folder('INBOX')]);
        expect([onConverting.mock.calls.length, asked('list_folders').length]).toEqual([2, 3]);
      },
    ],
    [
      'stops asking once aborted, and settles with the abort',
      async () => {
        vi.useFakeTimers();
        replies.list_folders = [{ fail: ['index_converting', 'o índice está a ser convertido'] }];
        const stop = new AbortController();
        const answer = readCommand('list_folders', { account: null }, { signal: stop.signal });
        const seen = answer.catch((e: unknown) => e);
        await vi.advanceTimersByTimeAsync(0);
        stop.abort('gone');
        await vi.advanceTimersByTimeAsync(10 * CONVERTING_RETRY_MS);
        expect([await seen, asked('list_folders').length]).toEqual(['gone', 1]);
      },
    ],
  ])('%s', async (_, run) => run());
});

function Accounts() {
  const { accounts, loaded, reloadAccounts } = useSession();
  const [outcome, setOutcome] = useState('');
  const again = () => reloadAccounts().then((list) => setOutcome(list ? `read ${list.length}` : 'failed'));
  return (
    <>
      <button onClick={() => void again()}>again</button>
      <p data-testid="read">{loaded ? accounts.map((a) => a.id).join(',') : 'loading'}</p>
      <p data-testid="outcome">{outcome}</p>
    </>
  );
}

describe('the session', () => {
  it('takes its early account list, and keeps the list when a reload fails', async () => {
    const account = {
      id: 'a1',
      label: 'Trabalho',
      kind: 'imap',
      host: 'imap.example.org',
      port: 993,
      username: 'eu@example.org',
      createdAt: 0,
      lastScan: null,
      quotaUsed: null,
      quotaLimit: null,
    };
    replies.list_accounts = [{ ok: [account] }, { fail: [null, 'o índice está ocupado'] }];
    await startEarly('list_accounts', {});
    render(<JobProvider><SessionProvider><Accounts /></SessionProvider></JobProvider>);
    expect(shown()).toBe('a1');
    act(() => screen.getByText('again').click());
    await waitFor(() => expect(screen.getByTestId('outcome').textContent).toBe('failed'));
    expect([shown(), asked('list_accounts').length]).toEqual(['a1', 2]);
  });
});
