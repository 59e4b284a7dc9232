// The page's side of the command bridge: commands and shell operations go out through the
// message handler the desktop shell installs; events come back through window.__molvaraEmit.
import { asCommandError, CommandError } from './errors';

export interface BridgeHandler {
  postMessage(message: { cmd: string; args: object; doc: string | undefined }): Promise<unknown>;
}

export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { molvara?: BridgeHandler } };
    __molvaraDoc?: string;
    __molvaraEmit?: (event: string, payload: unknown) => void;
  }
}

const handler: BridgeHandler | undefined =
  typeof window !== 'undefined' ? window.webkit?.messageHandlers?.molvara : undefined;

// True inside the desktop window: the shell puts its message handler into every page it shows.
export const IN_WEBVIEW = Boolean(handler);

// The shell gives each document its own token so that it can drop the messages of a document
// that has been replaced (a reload keeps delivering the old document's messages for a while).
const docToken = typeof window !== 'undefined' ? window.__molvaraDoc : undefined;

export const NO_SHELL = 'no desktop shell';

// The shell answers with text alone, through the reply's error message: an answer is its JSON
// text behind this mark, any other text a failure. (A resolved value is WebKit's undefined for a
// request the shell dropped, or a stand-in handler's answer text.)
export const ANSWER_MARK = 'answer ';

const parseAnswer = (text: unknown) => (text === undefined || text === null ? null : JSON.parse(text as string));

// Calls a command (or a "shell:" operation); resolves with its answer, rejects with a
// CommandError (the back end's text and code).
export function invoke<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  if (!handler) return Promise.reject(new CommandError(NO_SHELL));
  return handler.postMessage({ cmd, args, doc: docToken }).then(
    (text) => parseAnswer(text) as T,
    (e: unknown) => {
      const message = e instanceof Error ? e.message : e;
      if (typeof message === 'string' && message.startsWith(ANSWER_MARK))
        return parseAnswer(message.slice(ANSWER_MARK.length)) as T;
      throw asCommandError(e);
    },
  );
}

type Listener = { event: string; handler: (e: BridgeEvent) => void };
const listeners = new Map<number, Listener>();
let nextListener = 1;

function emit(event: string, payload: unknown) {
  for (const [id, l] of [...listeners]) {
    if (l.event !== event) continue;
    try {
      l.handler({ event, id, payload });
    } catch (e) {
      console.error(e);
    }
  }
}

if (typeof window !== 'undefined') window.__molvaraEmit = emit;

// Subscribes to a back-end event; resolves with the function that ends the subscription.
export function listen<T = unknown>(event: string, handlerFn: (e: BridgeEvent<T>) => void): Promise<() => void> {
  if (!handler) return Promise.reject(new CommandError(NO_SHELL));
  const id = nextListener++;
  listeners.set(id, { event, handler: handlerFn as (e: BridgeEvent) => void });
  return Promise.resolve(() => {
    listeners.delete(id);
  });
}
