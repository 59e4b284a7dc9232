#!/usr/bin/env python3
"""The scan as the user gets it: from the page's disk_scan call to its answer parsed in the page,
in the real window (WebKitGTK under Xvfb), on the benchmark tree of about 1,000,000 entries,
against `gdu -n -p -c` on the same tree in the same run (warm, alternating, medians).
Prints "gdu_vs_disk_scan_command: R x"."""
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
PROBE = os.path.join(BUILD, "tests/shell/molvara-mail-probe")
MAKE_TREE = os.path.join(BUILD, "bench/disk_scan/bench_disk_scan")
RUNS = 5

SCRIPT = """
const call = (cmd, args = {}) => window.webkit.messageHandlers.molvara.postMessage({cmd, args, doc: window.__molvaraDoc});
(function poll() {
  if (!document.querySelector('.shell[data-ready="true"]')) return setTimeout(poll, 10);
  (async () => {
    await call('disk_scan', {root: %(tree)r});  // a warm-up, as gdu's first run
    for (let i = 0; i < %(runs)d; i++) {
      const t0 = performance.now();
      const report = JSON.parse(await call('disk_scan', {root: %(tree)r}));
      const ms = performance.now() - t0;
      await call('test_report', {text: 'scan ' + ms + ' ' + report.totalFiles});
    }
    await call('test_report', {text: 'end'});
  })();
})();
"""


def gdu_seconds(tree):
    t0 = time.monotonic()
    subprocess.run(["gdu", "-n", "-p", "-c", tree], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.monotonic() - t0


def main():
    tree = subprocess.run([MAKE_TREE, "--make-tree"], capture_output=True, text=True, check=True).stdout.strip()
    home = tempfile.mkdtemp(prefix="molvara-bench-scan-")
    script = os.path.join(home, "probe.js")
    with open(script, "w") as f:
        f.write(SCRIPT % {"tree": tree, "runs": RUNS})
    env = dict(os.environ, HOME=home, MOLVARA_PROBE_SCRIPT=script)
    for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        env.pop(key, None)
    gdu = [gdu_seconds(tree)]  # warm-up
    gdu = []
    page = []
    proc = subprocess.Popen([PROBE], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        for line in proc.stdout:
            if line.startswith("probe: scan "):
                page.append(float(line.split()[2]) / 1000)
                gdu.append(gdu_seconds(tree))
            elif line.startswith("probe: end"):
                break
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        shutil.rmtree(home, ignore_errors=True)
    if len(page) != RUNS:
        raise SystemExit(f"the page reported {len(page)} scans of {RUNS}")
    p, g = statistics.median(page), statistics.median(gdu)
    print(f"warm: page's disk_scan {p:.3f} s, gdu {g:.3f} s", file=sys.stderr)
    print(f"gdu_vs_disk_scan_command: {g / p:.2f} x")


main()
