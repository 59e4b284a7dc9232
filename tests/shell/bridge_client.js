// How a script from outside the page (a window test, a benchmark, a browser harness) speaks the
// program's bridge. The shell answers every request through the reply's error message: an answer
// is its JSON text behind the answer mark, anything else a refusal, the JSON object {code, text}.
// This is the one place outside the program that knows the mark; load it before any script that
// calls the window, and let the stand-ins of the shell answer through it too.
globalThis.molvaraBridge = (() => {
  const MARK = 'answer ';
  const messageOf = (e) => (e instanceof Error ? e.message : e);
  const refusalOf = (m) => {
    try {
      const f = JSON.parse(m);
      if (f && typeof f === 'object') return { ok: false, error: f.text, code: f.code };
    } catch (_) {
      // not the shell's object: the text alone
    }
    return { ok: false, error: String(m), code: 'not an object' };
  };
  // Settles with {ok: true, raw} (raw: the answer's JSON text; undefined where the shell dropped
  // the request) or {ok: false, error, code}.
  const outcome = (reply) =>
    reply.then(
      (raw) => ({ ok: true, raw }),
      (e) => {
        const m = messageOf(e);
        return typeof m === 'string' && m.startsWith(MARK) ? { ok: true, raw: m.slice(MARK.length) } : refusalOf(m);
      },
    );
  const post = (cmd, args = {}, doc = undefined) =>
    globalThis.webkit.messageHandlers.molvara.postMessage({ cmd, args, doc: doc ?? globalThis.__molvaraDoc });
  const refused = (r) => Object.assign(new Error(r.error), { code: r.code });
  // Resolves with the answer's JSON text; rejects with the refusal (an Error: its text, its code).
  const text = (cmd, args, doc) =>
    outcome(post(cmd, args, doc)).then((r) => {
      if (!r.ok) throw refused(r);
      return r.raw ?? 'null';
    });
  // Resolves with the parsed answer; rejects as `text` does.
  const call = (cmd, args, doc) => text(cmd, args, doc).then((t) => JSON.parse(t));
  // For stand-ins of the shell: the reply it gives to an answer and to a refusal.
  const answer = (value) => Promise.reject(new Error(MARK + JSON.stringify(value === undefined ? null : value)));
  const refuse = (error, code = '') => Promise.reject(new Error(JSON.stringify({ code, text: String(error) })));
  return { outcome, post, text, call, answer, refuse };
})();
