// A view as the screens are built: it reads through useCommand and runs through useAction, in the
// frame's providers. Two failures with one and the same text are told apart by their code alone:
// an index being converted is asked again without a word, a taken job slot is the user's to see.
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

const post = vi.hoisted(() => {
  const fn = vi.fn();
  window.webkit = { messageHandlers: { molvara: { postMessage: fn } } };
  return fn;
});

import { CONVERTING_RETRY_MS, JobProvider, ToastProvider, useAction, useCommand } from '../state';

const TEXT = 'a mesma frase';
const failure = (code: string) => Promise.reject(new Error(JSON.stringify({ code, text: TEXT })));

function ProbeView() {
  const folders = useCommand('list_folders', { account: null });
  const run = useAction();
  return (
    <>
      <p data-testid="state">{folders.converting ? 'a converter' : folders.data ? `${folders.data.length} pastas` : ''}</p>
      <button onClick={() => void run('scan_account', { id: 'a1' })}>Ler</button>
    </>
  );
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('a view', () => {
  it('tells a converting index from a taken job slot by the code, not the text', async () => {
    vi.useFakeTimers();
    post.mockReset().mockImplementation(({ cmd }: { cmd: string }) => {
      if (cmd === 'scan_account') return failure('slot_taken');
      const n = post.mock.calls.filter((c) => c[0].cmd === 'list_folders').length;
      return n === 1 ? failure('index_converting') : Promise.resolve('[]');
    });
    render(
      <JobProvider>
        <ToastProvider>
          <ProbeView />
        </ToastProvider>
      </JobProvider>,
    );
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByTestId('state').textContent).toBe('a converter');
    expect(screen.queryByRole('alert')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(CONVERTING_RETRY_MS));
    expect(screen.getByTestId('state').textContent).toBe('0 pastas');

    await act(async () => screen.getByText('Ler').click());
    const toast = screen.getByRole('alert');
    expect([toast.textContent, toast.className]).toEqual([TEXT, 'toast err']);
  });
});
