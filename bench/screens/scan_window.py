#!/usr/bin/env python3
"""The scan as the user gets it: from the page's disk_scan call to its answer parsed in the page,
in the real window (WebKitGTK under Xvfb), on the benchmark tree of about 1,000,000 entries,
against `gdu -n -p -c` on the same tree in the same run (warm, alternating, medians).
In the same run: the scan alone in a process of its own against gdu, the
answer's size, its JSON value and text in-process, and the page's parse. Prints "name: value unit"
lines; with a file name, writes the answers the disk screens' benchmark serves there."""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
if not os.environ.get("DISPLAY"):
    tool = os.path.join(ROOT, "scripts/with-test-env")
    os.execv(tool, [tool, sys.executable] + sys.argv)

BUILD = os.environ.get("MOLVARA_BUILD", os.path.join(ROOT, "build-bench"))
sys.path.insert(0, os.path.join(ROOT, "tests/shell"))
from bridge_client import PRELUDE  # noqa: E402

PROBE = os.path.join(BUILD, "tests/shell/molvara-mail-probe")
MAKE_TREE = os.path.join(BUILD, "bench/disk_scan/bench_disk_scan")
RUNS = int(os.environ.get("MOLVARA_BENCH_RUNS", "5"))

# Each round: the page's call until its answer text is there, then its JSON.parse; then gdu and
# the scan alone, while the page waits (nothing else runs while each is timed). After the
# rounds, the answers the disk screens' own benchmark (disk.mjs) serves: the report, the children
# and nodes of the root and of the wide folder, as the real back end gave them.
SCRIPT = PRELUDE + """
(function poll() {
  if (!document.querySelector('.shell[data-ready="true"]')) return setTimeout(poll, 10);
  (async () => {
    await text('disk_scan', {root: %(tree)r});  // a warm-up, as gdu's first run
    let answerText = '';
    for (let i = 0; i < %(runs)d; i++) {
      await call('test_wait');  // until the harness's own runs of the round before are over
      const t0 = performance.now();
      answerText = await text('disk_scan', {root: %(tree)r});
      const t1 = performance.now();
      const answer = JSON.parse(answerText);
      const t2 = performance.now();
      await report('scan ' + (t1 - t0) + ' ' + (t2 - t1) + ' ' + answerText.length + ' ' + answer.totalFiles);
    }
    const answers = {disk_scan: JSON.parse(answerText), disk_children: {}, disk_node: {}};
    for (const path of [%(tree)r, %(tree)r + '/wide']) {
      answers.disk_children[path] = await call('disk_children', {path});
      answers.disk_node[path] = await call('disk_node', {path});
    }
    await report('answers ' + JSON.stringify(answers));
    await report('end');
  })().catch((e) => report('failed ' + e));
})();
"""


def gdu_seconds(tree):
    t0 = time.monotonic()
    subprocess.run(["gdu", "-n", "-p", "-c", tree], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.monotonic() - t0


def in_process_parts(tree):
    """The scan alone in a process of its own, its answer's parts and the index let go
    (ms, ms, ms, bytes, ms, ms)."""
    out = subprocess.run([MAKE_TREE, "--parts", tree], capture_output=True, text=True, check=True).stdout.split()
    return [float(x) for x in out[1:7]]


def main():
    answers_file = sys.argv[1] if len(sys.argv) > 1 else None
    tree = subprocess.run([MAKE_TREE, "--make-tree"], capture_output=True, text=True, check=True).stdout.strip()
    home = tempfile.mkdtemp(prefix="molvara-bench-scan-")
    script = os.path.join(home, "probe.js")
    with open(script, "w") as f:
        f.write(SCRIPT % {"tree": tree, "runs": RUNS})
    env = dict(os.environ, HOME=home, MOLVARA_PROBE_SCRIPT=script)
    for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        env.pop(key, None)
    gdu_seconds(tree)  # warm-up
    in_process_parts(tree)
    gdu, page, parts = [], [], []
    proc = subprocess.Popen([PROBE], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)

    def next_round():
        proc.stdin.write("go\n")
        proc.stdin.flush()

    try:
        next_round()
        for line in proc.stdout:
            if line.startswith("probe: scan "):
                call_ms, parse_ms, chars = (float(x) for x in line.split()[2:5])
                page.append((call_ms / 1000, parse_ms / 1000, chars))
                gdu.append(gdu_seconds(tree))
                parts.append(in_process_parts(tree))
                if len(page) < RUNS:
                    next_round()
            elif line.startswith("probe: answers ") and answers_file:
                with open(answers_file, "w") as f:
                    f.write(line[len("probe: answers "):])
            elif line.startswith("probe: failed") or line.startswith("probe: end"):
                print(line.strip(), file=sys.stderr)
                break
    finally:
        proc.stdin.close()  # a page still waiting gets no more rounds, and the probe can end
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        shutil.rmtree(home, ignore_errors=True)
    if len(page) != RUNS:
        raise SystemExit(f"the page reported {len(page)} scans of {RUNS}")
    med = lambda xs: statistics.median(xs)
    call, parse = med(p[0] for p in page), med(p[1] for p in page)
    g = med(gdu)
    scan, to_json, dump, size, reparse, free = (med(p[i] for p in parts) for i in range(6))
    print(f"load: {os.getloadavg()[0]:.2f} (1 min); each round's page call, gdu, scan alone (ms):", file=sys.stderr)
    for p, gd, pa in zip(page, gdu, parts):
        print(f"  {p[0] * 1000:.0f} {gd * 1000:.0f} {pa[0]:.0f}", file=sys.stderr)
    print(f"disk_scan_answer_bytes: {size:.0f} bytes")
    print(f"disk_scan_in_process_ms: {scan:.1f} ms")
    print(f"disk_scan_to_json_ms: {to_json:.1f} ms")
    print(f"disk_scan_dump_ms: {dump:.1f} ms")
    print(f"disk_scan_reparse_in_process_ms: {reparse:.1f} ms")
    print(f"disk_scan_index_free_ms: {free:.1f} ms")
    print(f"disk_scan_page_call_ms: {call * 1000:.1f} ms")
    print(f"disk_scan_page_parse_ms: {parse * 1000:.1f} ms")
    print(f"gdu_s: {g:.3f} s")
    print(f"gdu_vs_disk_scan_in_process: {g * 1000 / scan:.2f} x")
    print(f"gdu_vs_disk_scan_command: {g / (call + parse):.2f} x")


main()
