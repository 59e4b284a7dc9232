// The interface's only door to the back end: `call` with a command of the contract
// (commands.ts), its arguments typed by it, and `callShell` with one of the shell's operations.
// Inside the desktop window every call goes through the bridge; in an ordinary browser, to the
// preview back end, which is a separate file loaded on the first call and never inside the window.
import { IN_WEBVIEW, invoke } from './bridge';
import {
  wireArgs,
  wireShellArgs,
  type AnswerOf,
  type CallArgs,
  type CommandName,
  type ShellAnswerOf,
  type ShellCallArgs,
  type ShellOpName,
} from './commands';
import { asCommandError } from './errors';

type MockInvoke = (cmd: CommandName, args: Record<string, unknown>) => Promise<unknown>;
let preview: Promise<MockInvoke> | null = null;

export function call<N extends CommandName>(name: N, ...[args]: CallArgs<N>): Promise<AnswerOf<N>> {
  const sent = wireArgs(name, args);
  if (IN_WEBVIEW) return invoke<AnswerOf<N>>(name, sent);
  preview ??= import('./mock').then((m) => m.mockInvoke);
  return preview.then((mock) => mock(name, sent) as Promise<AnswerOf<N>>).catch((e: unknown) => {
    throw asCommandError(e);
  });
}

// A command of the window alone (force_quit): through the bridge, never the preview back end.
export function callInWindow<N extends CommandName>(name: N, ...[args]: CallArgs<N>): Promise<AnswerOf<N>> {
  return invoke<AnswerOf<N>>(name, wireArgs(name, args));
}

// One of the shell's own operations; outside the desktop window it fails (there is no shell).
export function callShell<N extends ShellOpName>(name: N, ...[args]: ShellCallArgs<N>): Promise<ShellAnswerOf<N>> {
  return invoke<ShellAnswerOf<N>>(`shell:${name}`, wireShellArgs(name, args));
}
