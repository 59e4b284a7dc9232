"""The bridge under load in a real window (WebKitGTK under Xvfb): many requests answered out of
order, half of them after more than ten quiet seconds, among events of the program, messages with
many names of their own and a reload with answers still on their way. The program must live to
the end and every request of a living document be answered, with its own answer.
Usage: bridge_stress_test.py PROGRAM [unittest args]; MOLVARA_BRIDGE_ROUNDS sets the rounds of
the first document (2 by default)."""
import json
import os
import subprocess
import unittest

import window_test  # takes PROGRAM from the command line

ROUNDS = int(os.environ.get("MOLVARA_BRIDGE_ROUNDS", "2"))
# A round lasts as long as its latest answer, plus its start.
ROUND_SECONDS = 19

STRESS = """
await ready();
const rounds = %(rounds)d;
const doc = sessionStorage.getItem('stress-doc') || 'first';
let events = 0;
const emit = window.__molvaraEmit;
window.__molvaraEmit = (event, payload) => { if (event === 'probe') events++; emit(event, payload); };
const asked = [], settled = {}, wrong = [];
const ask = (tag, ms, size) => {
  asked.push(tag);
  return call('test_answer_after', {ms, tag, size}).then((a) => {
    settled[tag] = (settled[tag] || 0) + 1;
    const fill = (tag + ';').repeat(Math.ceil(size / (tag.length + 1))).slice(0, size);
    if (a.tag !== tag || a.fill !== fill) wrong.push(tag);
  }, (e) => wrong.push(tag + ': ' + e));
};
// A message with many names of its own, each new to whatever reads it.
const wide = (tag) => {
  const args = {ms: 0, tag, size: 0};
  for (let k = 0; k < 400; k++) args[tag + '_' + k] = k;
  return call('test_answer_after', args);
};
const SIZES = [0, 9, 5000, 200000];
// Half the answers come within a second and a half, among events and wide messages; the other
// half after more than ten quiet seconds, in another order than asked.
async function round(r) {
  const asks = [];
  for (let i = 0; i < 32; i++) {
    const late = i %% 2 === 1;
    asks.push(ask(`${doc}-${r}-${i}`, late ? 13500 + (i * 7919) %% 3000 : (i * 389) %% 1500, SIZES[i %% 4]));
  }
  const sent = call('test_events', {count: 40, ms: 25});
  for (let k = 0; k < 4; k++) await wide(`${doc}-${r}-w${k}`);
  await sent;
  await Promise.all(asks);
}
const summary = () => ({asked: asked.length, once: asked.every((t) => settled[t] === 1), wrong, events});
if (doc === 'first') {
  for (let r = 0; r < rounds; r++) await round(r);
  sessionStorage.setItem('stress-first', JSON.stringify(summary()));
  sessionStorage.setItem('stress-doc', 'second');
  // Answers still on their way when the document goes: they reach nothing.
  for (let i = 0; i < 8; i++) ask(`gone-${i}`, 1000 + i * 700, SIZES[i %% 4]);
  location.reload();
} else {
  await round(0);
  await report(JSON.stringify({first: JSON.parse(sessionStorage.getItem('stress-first')), second: summary()}));
  call('force_quit');
}
"""


class BridgeStress(unittest.TestCase):
    setUp = window_test.WindowTest.setUp
    probe = window_test.WindowTest.probe

    def test_late_answers_out_of_order_across_idle_and_reload(self):
        proc = self.probe(STRESS % {"rounds": ROUNDS})
        try:
            out, err = proc.communicate(timeout=(ROUNDS + 1) * ROUND_SECONDS + 60)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            self.fail(f"the probe did not end; it printed:\n{out}\n{err}")
        self.assertEqual(proc.returncode, 0, f"the program ended with {proc.returncode}:\n{err}")
        self.assertTrue(out.startswith("probe: "), err)
        seen = json.loads(out[len("probe: "):])
        self.assertEqual(seen["first"], {"asked": 32 * ROUNDS, "once": True, "wrong": [], "events": 40 * ROUNDS})
        self.assertEqual(seen["second"], {"asked": 32, "once": True, "wrong": [], "events": 40})


if __name__ == "__main__":
    unittest.main(verbosity=2)
