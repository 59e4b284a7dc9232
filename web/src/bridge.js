// The page's side of the command bridge: commands and shell operations go out through the
// message handler the desktop shell installs; events come back through window.__molvaraEmit.

const handler = typeof window !== 'undefined' ? window.webkit?.messageHandlers?.molvara : undefined;

export const IN_WEBVIEW = Boolean(handler);

// The shell gives each document its own token so that it can drop the messages of a document
// that has been replaced (a reload keeps delivering the old document's messages for a while).
const docToken = typeof window !== 'undefined' ? window.__molvaraDoc : undefined;

function errorText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

// Calls a command (or a "shell:" operation); resolves with its answer, rejects with its error text.
export function invoke(cmd, args = {}) {
  if (!handler) return Promise.reject('no desktop shell');
  return handler.postMessage({ cmd, args, doc: docToken }).then(
    (text) => (text === undefined || text === null ? null : JSON.parse(text)),
    (e) => {
      throw errorText(e);
    },
  );
}

const listeners = new Map();
let nextListener = 1;

function emit(event, payload) {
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
export function listen(event, handlerFn) {
  if (!handler) return Promise.reject('no desktop shell');
  const id = nextListener++;
  listeners.set(id, { event, handler: handlerFn });
  return Promise.resolve(() => {
    listeners.delete(id);
  });
}
