"""The program in a real window (WebKitGTK under Xvfb): driven through WebKitWebDriver, or by a
script the probe build runs in the page. Usage: window_test.py PROGRAM [unittest args]."""
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

from bridge_client import CLIENT, INVOKE, PRELUDE as PROBE_PRELUDE

PROGRAM = sys.argv.pop(1)
WEB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web")
# Screenshots of the frame go here (the test's working folder unless told otherwise).
OUTPUT = os.environ.get("MOLVARA_TEST_OUTPUT", os.path.join(os.getcwd(), "window-output"))
PATH_KEYS = ["dataDir", "backupDir", "attachmentsDir", "archiveDir", "homeDir", "platform", "version", "buildTs"]

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listeners(port):
    """The socket inodes listening on 127.0.0.1:port."""
    want = "0100007F:%04X" % port
    with open("/proc/net/tcp") as f:
        next(f)
        return {fields[9] for fields in map(str.split, f) if fields[1] == want and fields[3] == "0A"}


def owns(pid, inodes):
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return False
    for fd in fds:
        try:
            link = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if link.startswith("socket:[") and link[8:-1] in inodes:
            return True
    return False


def start_on_own_port(start, what):
    """Starts `start(port)` on a free port and waits until the process itself listens there. A
    port picked by bind(0) and let go can be taken by a parallel test before its owner binds it:
    a client would then talk to the other test's process. Such a start is ended and tried again."""
    for _ in range(5):
        port = free_port()
        proc = start(port)
        deadline = time.time() + 30
        while proc.poll() is None and time.time() < deadline:
            held = listeners(port)
            if held and owns(proc.pid, held):
                return proc, port
            if held:
                break  # another process has it
            time.sleep(0.02)
        proc.kill()
        proc.wait()
    raise RuntimeError(f"{what} found no port of its own")


def program_env(home):
    env = dict(os.environ)
    for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR", "MOLVARA_PROBE_SCRIPT"):
        env.pop(key, None)
    env["HOME"] = home
    return env


class Driver:
    """A WebDriver session on the program. The test starts the program (with --automation and its
    inspector on a port it has made sure is the program's own) and WebKitWebDriver attaches to it:
    left to pick that port itself, WebKitWebDriver can hand the program one a parallel test takes
    first, and then drive the other test's window."""

    def __init__(self, env):
        def program(port):
            e = dict(env, WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{port}", GTK_OVERLAY_SCROLLING="1")
            return subprocess.Popen([PROGRAM, "--automation"], env=e, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self.program, inspector = start_on_own_port(program, "the program's inspector")
        try:
            self.proc, self.port = start_on_own_port(
                lambda port: subprocess.Popen(["WebKitWebDriver", f"--port={port}", "--host=127.0.0.1",
                                               f"--target=127.0.0.1:{inspector}"], env=env,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
                "WebKitWebDriver")
        except Exception:
            self.end(self.program)
            raise
        self.base = f"http://127.0.0.1:{self.port}"
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": PROGRAM, "args": ["--automation"]}}}}
        try:
            self.session = self.request("POST", "/session", caps)["value"]["sessionId"]
        except Exception:
            self.end(self.proc)
            self.end(self.program)
            raise

    @staticmethod
    def end(proc):
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def request(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=60) as r:
            return json.loads(r.read().decode() or "null")

    def run(self, script, *args):
        return self.request("POST", f"/session/{self.session}/execute/async",
                            {"script": script, "args": list(args)})["value"]

    def invoke(self, cmd, args=None, doc=None):
        if doc is None:
            return self.run(INVOKE, cmd, args or {}, None)
        return self.run(INVOKE, cmd, args or {}, doc)

    def ok(self, cmd, args=None):
        r = self.invoke(cmd, args)
        if not r["ok"]:
            raise AssertionError(f"{cmd}: {r['error']}")
        return r["raw"]

    def wait_for(self, js_condition, timeout_ms=20000):
        """Waits until the expression is truthy in the page; answers its value."""
        # Written into the script itself: the page's policy allows no eval.
        return self.run("""const [limit, done] = arguments; const end = Date.now() + limit;
                           (function poll() { let v = null; try { v = (%s); } catch (e) {}
                             if (v || Date.now() > end) done(v || null); else setTimeout(poll, 20); })();"""
                        % js_condition, timeout_ms)

    def element(self, using, value):
        found = self.request("POST", f"/session/{self.session}/element", {"using": using, "value": value})["value"]
        return next(iter(found.values()))

    def click(self, xpath):
        """Clicks the element the XPath names, as a person would."""
        self.request("POST", f"/session/{self.session}/element/{self.element('xpath', xpath)}/click", {})

    def type(self, css, text):
        self.request("POST", f"/session/{self.session}/element/{self.element('css selector', css)}/value",
                     {"text": text})

    def text_of(self, css):
        return self.run("arguments[1]((document.querySelector(arguments[0]) || {}).textContent ?? null)", css)

    def wait_text(self, css, part, timeout=60):
        """Waits for an element matching `css` whose text holds `part`; answers its text."""
        end = time.time() + timeout
        while time.time() < end:
            found = self.run("""const [css, part, done] = arguments;
                const e = [...document.querySelectorAll(css)].find((x) => x.textContent.includes(part));
                done(e ? e.textContent : null);""", css, part)
            if found is not None:
                return found
            time.sleep(0.05)
        raise AssertionError(f"no {css} with {part!r}; toast: {self.text_of('.toast')}")

    def screenshot(self, path):
        import base64
        png = self.request("GET", f"/session/{self.session}/screenshot")["value"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(png))

    def wait_ready(self):
        self.run("""const done = arguments[0];
                    (function poll() { document.querySelector('[data-ready="true"]') ? done(true)
                                       : setTimeout(poll, 20); })();""")

    def close(self):
        try:
            self.request("DELETE", f"/session/{self.session}")
        except Exception:
            pass
        self.end(self.proc)
        self.end(self.program)


def kill_started_with_home(home):
    """Ends whatever this test started that is still running (the driver, the program and its
    web processes all carry the test's HOME)."""
    mark = b"HOME=" + home.encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if mark in f.read().split(b"\0"):
                    os.kill(int(entry), signal.SIGKILL)
        except OSError:
            pass


def stop_mail_server(run_dir):
    """Stops the probe's Dovecot: it clears its environment, so the HOME mark does not find it;
    its command line names its own configuration under `run_dir`."""
    mark = os.path.join(run_dir, "dovecot.conf").encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                if mark in f.read().split(b"\0"):
                    os.kill(int(entry), signal.SIGTERM)
        except OSError:
            pass
    shutil.rmtree(run_dir, True)


def private_bus(test):
    """A session bus of the test's own: the application's unique name lives there, so a program
    still ending from an earlier test never receives this test's start."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = bus.stdout.readline().strip()
    def stop():
        bus.terminate()
        bus.wait(timeout=10)
        bus.stdout.close()
    test.addCleanup(stop)
    if not address:
        raise RuntimeError("dbus-daemon gave no address")
    return address


def start_keyring(env):
    """An unlocked gnome-keyring on the test's own bus (no display: it would wait for a person)."""
    e = dict(env)
    e.pop("DISPLAY", None)
    subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input="test-only-password",
                   env=e, capture_output=True, text=True, timeout=30, check=True)
    for _ in range(200):
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                            "string:org.freedesktop.secrets"], env=e, capture_output=True, text=True)
        if "boolean true" in r.stdout:
            return
        time.sleep(0.05)
    raise RuntimeError("the keyring did not come up")


# The fonts' subsets and a character of each: loading them all must load every face.
FONT_SAMPLES = {"latin": "Aa", "latin-ext": "Ł", "cyrillic": "Ж", "cyrillic-ext": "Ѣ",
                "greek": "Ω", "vietnamese": "Ạ"}


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="molvara-window-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.addCleanup(kill_started_with_home, self.home)
        self.env = program_env(self.home)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = private_bus(self)

    def driver(self):
        d = Driver(self.env)
        self.addCleanup(d.close)
        d.wait_ready()
        return d

    def probe(self, body, env=None):
        """Starts the probe build running `body` in the page; answers the process."""
        path = os.path.join(self.home, "probe.js")
        with open(path, "w") as f:
            f.write(PROBE_PRELUDE + "(async () => {\n" + body + "\n})();\n")
        e = dict(env or self.env)
        e["MOLVARA_PROBE_SCRIPT"] = path
        proc = subprocess.Popen([PROGRAM], env=e, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        def stop():
            if proc.poll() is None:
                proc.kill()
            proc.communicate()
        self.addCleanup(stop)
        return proc

    def finished(self, proc):
        """Waits for a probe to end; one that does not is killed and shown as far as it got."""
        try:
            return proc.communicate(timeout=90)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            self.fail(f"the probe did not end; it printed:\n{out}\n{err}")

    # --- driven through WebKitWebDriver ---

    def test_app_paths_keys_in_order(self):
        d = self.driver()
        r = d.invoke("app_paths")
        self.assertTrue(r["ok"], r)
        paths = json.loads(r["raw"], object_pairs_hook=list)
        self.assertEqual([k for k, _ in paths], PATH_KEYS)
        values = dict(paths)
        self.assertEqual(values["homeDir"], self.home)
        self.assertEqual(values["dataDir"], os.path.join(self.home, ".local/share/Pentrove Molvara Mail"))
        self.assertEqual(values["version"], "0.2.4")
        self.assertEqual(values["platform"], "linux x86_64")
        self.assertEqual(os.stat(values["dataDir"]).st_mode & 0o777, 0o700)

    def test_unknown_command(self):
        r = self.driver().invoke("x")
        self.assertEqual(r, {"ok": False, "error": "Command x not found", "code": "unknown_command"})

    def test_missing_argument(self):
        r = self.driver().invoke("write_text_file", {"content": "abc"})
        self.assertFalse(r["ok"])
        self.assertEqual(r["error"], "invalid args `path` for command `write_text_file`: "
                                     "command write_text_file missing required key path")

    def test_domain_commands_answer_through_the_bridge(self):
        d = self.driver()
        def ok(cmd, args=None):
            r = d.invoke(cmd, args)
            self.assertTrue(r["ok"], (cmd, r))
            return json.loads(r["raw"], object_pairs_hook=list)
        # The index, empty on a first start.
        self.assertEqual(ok("list_accounts"), [])
        self.assertEqual(ok("list_folders", {"account": None}), [])
        self.assertEqual(ok("list_log"), [])
        page = ok("query_attachments", {"query": {"includeInline": True, "sort": "size", "desc": True,
                                                  "offset": 0, "limit": 200}})
        self.assertEqual(page, [("total", 0), ("totalSize", 0), ("items", [])])
        self.assertEqual(dict(ok("dashboard"))["messages"], 0)
        r = d.invoke("query_attachments", {"query": {"sort": "size"}})
        self.assertEqual(r["error"], "invalid args `query` for command `query_attachments`: "
                                     "missing field `includeInline`")
        # Accounts and detection (a known provider needs no network).
        self.assertEqual(ok("local_mail_accounts"), [])
        self.assertEqual(dict(ok("detect_email", {"email": "ana@gmail.com"}))["host"], "imap.gmail.com")
        self.assertIn("microsoft", dict(ok("oauth_available")))
        self.assertFalse(d.invoke("test_account", {"id": "nope"})["ok"])

    def test_inline_script_blocked(self):
        out = self.driver().run("""
            const done = arguments[0];
            let violation = null;
            document.addEventListener('securitypolicyviolation', (e) => { violation = e.violatedDirective; });
            window.__inlineRan = false;
            const s = document.createElement('script');
            s.textContent = 'window.__inlineRan = true;';
            document.head.appendChild(s);
            setTimeout(() => done({ran: window.__inlineRan, violation,
                                   mounted: document.getElementById('root').childElementCount > 0}), 300);""")
        self.assertEqual(out["ran"], False)
        self.assertTrue(out["violation"].startswith("script-src"), out)
        self.assertTrue(out["mounted"], "the page's own module script runs under the same policy")

    def test_bridge_client_reads_answers_and_refusals(self):
        out = self.driver().run(CLIENT + """
            const done = arguments[0];
            const {call, text} = molvaraBridge;
            const settle = (p) => p.then((value) => ({value}), (e) => ({error: e.message, code: e.code}));
            (async () => done({
              paths: await settle(call('app_paths')),
              marked: await settle(call('test_echo', {text: 'answer {"x":1}'})),
              markedText: await settle(text('test_echo', {text: 'answer 1'})),
              likeRefusal: await settle(call('test_echo', {text: '{"code":"unknown_command","text":"y"}'})),
              refused: await settle(call('x')),
            }))();""")
        self.assertEqual(sorted(out["paths"]["value"]), sorted(PATH_KEYS))
        self.assertEqual(out["marked"], {"value": 'answer {"x":1}'})
        self.assertEqual(out["markedText"], {"value": '"answer 1"'})
        self.assertEqual(out["likeRefusal"], {"value": '{"code":"unknown_command","text":"y"}'})
        self.assertEqual(out["refused"], {"error": "Command x not found", "code": "unknown_command"})

    def test_stale_document_dropped(self):
        d = self.driver()
        old = d.run("arguments[0](window.__molvaraDoc)")
        d.request("POST", f"/session/{d.session}/refresh", {})
        d.wait_ready()
        new = d.run("arguments[0](window.__molvaraDoc)")
        self.assertNotEqual(old, new)
        for doc in (old, "forged"):
            r = d.invoke("app_paths", {}, doc)
            self.assertEqual(r["error"], "refused: the document that sent this is gone", doc)
        self.assertTrue(d.invoke("app_paths")["ok"])

    def test_shell_operations(self):
        d = self.driver()
        refused = [
            {"url": "http://example.com/"},
            {"url": "HTTPS://example.com/"},
            {"url": "mailto:someone@example.com"},
            {"url": "tel:+5511999999999"},
            {"url": "https://example.com/", "with": "firefox"},
        ]
        for args in refused:
            r = d.invoke("shell:open_url", args)
            self.assertFalse(r["ok"], args)
            self.assertEqual(r["error"], "refused to open " + args["url"])
        self.assertEqual(d.invoke("shell:no_such_operation")["error"], "shell operation no_such_operation not allowed")
        self.assertEqual(d.invoke("shell:reveal_items", {"paths": []})["error"], "reveal_items needs a list of paths")
        # The shell's operations read their arguments with the command table's checks and texts.
        mismatch = "[json.exception.type_error.302] type must be {}, but is {}"
        refused_args = [
            ("reveal_items", {}, "paths", "command shell:reveal_items missing required key paths"),
            ("reveal_items", {"paths": "/tmp"}, "paths", mismatch.format("array", "string")),
            ("reveal_items", {"paths": [1]}, "paths", mismatch.format("string", "number")),
            ("open_url", {"with": None}, "url", "command shell:open_url missing required key url"),
            ("open_url", {"url": "https://example.com/", "with": 1}, "with", mismatch.format("string", "number")),
            ("show_notification", {"title": True}, "title", mismatch.format("string", "boolean")),
            ("open_dialog", {"directory": "yes"}, "directory", mismatch.format("boolean", "string")),
            ("save_dialog", {"filters": [{"name": "CSV"}]}, "filters", "missing field `extensions`"),
        ]
        for op, args, key, reason in refused_args:
            self.assertEqual(d.invoke("shell:" + op, args)["error"],
                             f"invalid args `{key}` for command `shell:{op}`: {reason}", (op, args))
        self.assertEqual(d.invoke("shell:notification_granted")["raw"], "true")
        self.assertEqual(d.invoke("shell:request_notification_permission")["raw"], '"granted"')
        # No notification service on this bus: the notification is dropped, not an error.
        self.assertEqual(d.invoke("shell:show_notification", {"title": "t", "body": "b"})["raw"], "null")

        entry = os.path.join(self.home, ".config/autostart/com.pentrove.molvara-mail.desktop")
        self.assertEqual(d.invoke("shell:launch_at_login_enabled")["raw"], "false")
        self.assertTrue(d.invoke("shell:enable_launch_at_login")["ok"])
        self.assertEqual(d.invoke("shell:launch_at_login_enabled")["raw"], "true")
        with open(entry) as f:
            text = f.read()
        self.assertIn("Type=Application\n", text)
        self.assertIn("Exec=" + os.path.realpath(PROGRAM) + "\n", text)
        self.assertTrue(d.invoke("shell:disable_launch_at_login")["ok"])
        self.assertFalse(os.path.exists(entry))
        self.assertEqual(d.invoke("shell:launch_at_login_enabled")["raw"], "false")

    def test_window_table(self):
        d = self.driver()
        facts = json.loads(d.invoke("test_window_facts", {"shrink": False})["raw"])
        # Xvfb's screen is 1600 x 1000 (scripts/with-test-env): centred means at (120, 70).
        self.assertEqual(facts, {"title": "Pentrove Molvara Mail", "size": [1360, 860], "position": [120, 70],
                                 "resizable": True,
                                 "icon": [[n, n, True] for n in (16, 32, 48, 64, 128)]})
        d.run("setTimeout(arguments[0], 300)")
        shrunk = json.loads(d.invoke("test_window_facts", {"shrink": True})["raw"])
        d.run("setTimeout(arguments[0], 300)")
        after = json.loads(d.invoke("test_window_facts", {"shrink": False})["raw"])
        for f in (shrunk, after):
            self.assertGreaterEqual(f["size"][0], 1024, f)
            self.assertGreaterEqual(f["size"][1], 680, f)

    def test_file_dialogs(self):
        d = self.driver()
        out = d.run(CLIENT + """
            const [home, done] = arguments;
            const {call} = molvaraBridge;
            const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
            // Answers until the dialog is gone: a dialog still loading its folder may ignore an answer.
            async function answer(accept) {
              let seen = null;
              for (let i = 0; i < 300; i++) {
                try { seen = await call('test_dialog', {accept}); } catch (e) { if (seen) return seen; }
                await sleep(50);
              }
              return seen || 'no dialog';
            }
            (async () => {
              const save = call('shell:save_dialog', {title: 'Exportar CSV', defaultPath: home + '/relatorio.csv',
                                                     filters: [{name: 'CSV', extensions: ['csv']}]});
              const saveSeen = await answer(true);
              const saved = await save;
              const open = call('shell:open_dialog', {directory: true, title: 'Escolher pasta', defaultPath: home});
              const openSeen = await answer(false);
              done({saveSeen, saved, openSeen, opened: await open});
            })();""", self.home)
        self.assertEqual(out, {
            "saveSeen": {"title": "Exportar CSV", "action": 1},  # GTK_FILE_CHOOSER_ACTION_SAVE
            "saved": os.path.join(self.home, "relatorio.csv"),
            "openSeen": {"title": "Escolher pasta", "action": 2},  # GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
            "opened": None,
        })

    def mail_account(self, d, messages=400):
        """A real account on a private Dovecot, added through the page's bridge; answers its record."""
        server = json.loads(d.ok("test_mail_server", {"messages": messages}))
        run_dir = server["runDir"]
        self.addCleanup(lambda: (kill_started_with_home(self.home), stop_mail_server(run_dir)))
        raw = d.ok("add_account", {"input": {"label": "Teste", "host": server["host"], "port": server["port"],
                                             "username": server["username"], "password": server["password"]}})
        return raw

    def shots(self, d, name):
        """Screenshots of the page in both themes, to the test output."""
        os.makedirs(OUTPUT, exist_ok=True)
        for theme in ("dark", "light"):
            d.run("document.documentElement.dataset.theme = arguments[0]; arguments[1](true)", theme)
            d.screenshot(os.path.join(OUTPUT, f"{name}-{theme}.png"))
        d.run("document.documentElement.dataset.theme = 'dark'; arguments[0](true)")

    def add_account_through_the_form(self, d, address="ana@empresa-teste.com.br"):
        """A mailbox of 12 messages on a private Dovecot, added through the accounts form as a person
        would: the address, the settings its domain publishes, the password; answers the server."""
        server = json.loads(d.ok("test_mail_server", {"messages": 1}))
        self.addCleanup(lambda: (kill_started_with_home(self.home), stop_mail_server(server["runDir"])))
        d.ok("test_discovery", {"address": address, "password": "ana-pw"})
        # Without accounts the window opens on the form.
        d.type("#new-address", address)
        d.click("//button[normalize-space()='Continuar']")
        # The domain's published settings name the server (and its port, kept out of sight).
        box = d.wait_text(".ok-box", "127.0.0.1")
        self.assertIn("Outro servidor", box)
        d.type("input[type=password]", "ana-pw")
        self.shots(d, "accounts-form")
        d.click("//button[normalize-space()='Testar e cadastrar']")
        d.wait_text(".toast", "Leitura concluída: 12 e-mails novos")
        return server

    def test_account_added_through_the_form(self):
        start_keyring(self.env)
        d = self.driver()
        self.add_account_through_the_form(d)
        self.assertEqual(d.wait_text("tbody tr td b", "ana@empresa-teste.com.br", timeout=10), "ana@empresa-teste.com.br")
        self.shots(d, "accounts-list")

    def make_and_run_rule(self, d, name):
        """A rule that exports everything, made in the rules view and run at once; answers the
        figures of its result."""
        d.click("//button[contains(@class,'nav') and normalize-space()='Automação']")
        d.click("//button[normalize-space()='Nova regra']")
        d.type(".modal input[placeholder='Arquivo mensal']", name)
        d.run("""const s = document.querySelectorAll('.modal select')[1];
                 Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, 'export_only');
                 s.dispatchEvent(new Event('change', {bubbles: true})); arguments[0](true)""")
        d.click("//button[normalize-space()='Guardar regra']")
        d.wait_text(".toast", "Regra guardada.")
        self.assertEqual(d.wait_text("tbody tr td b", name, timeout=10), name)
        d.click("//button[normalize-space()='Executar agora']")
        self.shots(d, "rules-run")
        d.click("//div[contains(@class,'modal')]//button[normalize-space()='Executar']")
        d.wait_text(".modal h2", "Concluído")
        facts = d.text_of(".modal .facts")
        d.click("//div[contains(@class,'modal')]//button[normalize-space()='Fechar']")
        return facts

    def test_rule_made_and_run_in_the_view(self):
        start_keyring(self.env)
        d = self.driver()
        self.mail_account(d, messages=30)
        d.request("POST", f"/session/{d.session}/refresh", {})
        d.wait_ready()
        facts = self.make_and_run_rule(d, "Exportar tudo")
        self.assertIn("libertados já", facts)
        # The run recorded its result and the back end's "rules-changed" reloaded the row.
        last = d.wait_for("(t => t !== '—' && t)(document.querySelector('tbody tr td.num').firstChild.textContent)")
        self.assertRegex(last or "", r"^\d\d/\d\d/\d{4}")
        self.shots(d, "rules-list")

    def test_launch_at_login_switch(self):
        d = self.driver()
        entry = os.path.join(self.home, ".config/autostart/com.pentrove.molvara-mail.desktop")
        d.click("//button[contains(@class,'nav') and normalize-space()='Automação']")
        d.wait_text("label", "Abrir o Molvara ao iniciar sessão")
        box = "//label[contains(normalize-space(),'Abrir o Molvara ao iniciar sessão')]/input"
        d.click(box)
        d.wait_for("document.querySelector('label input[type=checkbox]').checked")
        self.assertTrue(os.path.exists(entry))
        d.click(box)
        d.wait_for("!document.querySelector('label input[type=checkbox]').checked")
        self.assertFalse(os.path.exists(entry))

    def test_page_loads_under_the_policy_with_its_fonts(self):
        d = self.driver()
        out = d.run("""
            const [samples, done] = arguments;
            (async () => {
              const families = ['Unbounded Variable', 'Manrope Variable', 'JetBrains Mono Variable'];
              for (const family of families)
                for (const text of Object.values(samples))
                  await document.fonts.load(`16px "${family}"`, text).catch(() => {});
              const faces = [...document.fonts].map((f) => [f.family.replace(/"/g, ''), f.unicodeRange, f.status]);
              const sheets = [...document.styleSheets].map((s) => [new URL(s.href).pathname, s.cssRules.length]);
              done({faces, sheets,
                    font: getComputedStyle(document.body).fontFamily,
                    side: document.querySelector('.side-foot button').textContent,
                    status: document.querySelector('.footer').textContent,
                    title: document.querySelector('.topbar h1').textContent});
            })();""", FONT_SAMPLES)
        self.assertEqual(len(out["faces"]), 17, out["faces"])
        self.assertEqual([f for f in out["faces"] if f[2] != "loaded"], [], "every face loads under the policy")
        self.assertEqual({f[0] for f in out["faces"]},
                         {"Unbounded Variable", "Manrope Variable", "JetBrains Mono Variable"})
        (sheet, rules), = out["sheets"]
        self.assertTrue(sheet.startswith("/assets/") and sheet.endswith(".css") and rules > 100, out["sheets"])
        self.assertTrue(out["font"].startswith('"Manrope Variable"'), out["font"])
        # app_paths answered through the page's own client
        self.assertEqual(out["side"], "v0.2.4 · Sobre")
        self.assertIn("Molvara Mail 0.2.4 · linux x86_64", out["status"])
        self.assertEqual(out["title"], "Contas de e-mail")  # no account yet

    def test_frame_in_both_themes(self):
        d = self.driver()
        os.makedirs(OUTPUT, exist_ok=True)
        seen = {}
        for theme, toggle in (("dark", "Tema claro"), ("light", "Tema escuro")):
            self.assertEqual(d.run("arguments[0](document.documentElement.dataset.theme)"), theme)
            d.run("document.fonts.ready.then(() => requestAnimationFrame(() => arguments[0]()))")
            path = os.path.join(OUTPUT, f"frame-{theme}.png")
            d.screenshot(path)
            with open(path, "rb") as f:
                head = f.read(24)
            self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
            seen[theme] = (int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big"))
            print(f"screenshot: {path}", file=sys.stderr)
            d.run(f"document.querySelector('[aria-label=\"{toggle}\"]').click(); arguments[0]()")
        self.assertEqual(seen["dark"], seen["light"])
        self.assertEqual(d.run("arguments[0](localStorage.getItem('molvara-theme'))"), "dark")

    def test_date_field_reads_day_first_whatever_the_system_language(self):
        """The "Antes de" field in the day, month, year order of the interface's language under an
        American system: typed as a person reads it, 24/12 is 24 December."""
        for key in ("LANGUAGE", "LC_ALL", "LC_TIME", "LC_MESSAGES"):
            self.env.pop(key, None)
        self.env["LANG"] = "en_US.UTF-8"
        d = self.driver()
        d.wait_text(".topbar h1", "Contas de e-mail")  # without accounts the window opens there
        d.run("[...document.querySelectorAll('.nav')].find((b) => b.textContent === 'Anexos').click(); arguments[0]()")
        field = "input[type=date]"
        self.assertTrue(d.wait_for(f"document.querySelector('{field}')"))
        d.type(field, "24/12/2026")
        value = d.run(f"arguments[0](document.querySelector('{field}').value)")
        # The first part took the day and the second the month (in a month-first field 24 is no
        # month); the year is not the point.
        self.assertEqual(value[4:], "-12-24", value)
        self.assertEqual(d.run("arguments[0]([document.documentElement.lang, navigator.language])"), ["pt-BR", "pt-BR"])
        self.shots(d, "date-field-day-first")

    def test_answers_match_the_client_records(self):
        start_keyring(self.env)
        d = self.driver()
        answers = []
        def call(cmd, args=None):
            r = d.invoke(cmd, args)
            if not r["ok"] and r["error"] == f"Command {cmd} not found":
                return None  # not served by this back end yet
            self.assertTrue(r["ok"], (cmd, r))
            answers.append({"cmd": cmd, "raw": r["raw"]})
            return json.loads(r["raw"])
        query = {"account": None, "search": None, "folder": None, "minSize": None, "before": None,
                 "includeInline": True, "sort": "size", "desc": True, "offset": 0, "limit": 200}
        reads = [("app_paths", {}), ("list_accounts", {}), ("local_mail_accounts", {}), ("oauth_available", {}),
                 ("get_ms_settings", {}), ("detect_email", {"email": "ana@gmail.com"}), ("dashboard", {"account": None}),
                 ("list_folders", {"account": None}), ("query_attachments", {"query": query}), ("list_log", {}),
                 ("trash_summary", {"account": None}), ("list_rules", {}), ("disk_volumes", {}),
                 ("disk_check", {"paths": [self.home]})]
        for cmd, args in reads:
            call(cmd, args)
        answers.append({"cmd": "add_account", "raw": self.mail_account(d)})
        account = json.loads(answers[-1]["raw"])
        call("test_account", {"id": account["id"]})
        progress = d.run("""const done = arguments[0]; window.__events = [];
            const emit = window.__molvaraEmit;
            window.__molvaraEmit = (e, p) => { if (e === 'progress') window.__events.push(JSON.stringify(p)); emit(e, p); };
            done(true);""")
        self.assertTrue(progress)
        summary = call("scan_account", {"id": account["id"]})
        self.assertEqual(summary["newMessages"], 400)
        for event in d.run("arguments[0](window.__events)"):
            answers.append({"cmd": "progress", "raw": event})
        self.assertEqual(json.loads(answers[-1]["raw"])["stage"], "fim")
        for cmd, args in reads[1:2] + reads[6:12]:
            call(cmd, dict(args, account=account["id"]) if "account" in args else args)
        query["account"] = account["id"]
        page = call("query_attachments", {"query": query})
        ids = [item["id"] for item in page["items"][:3]]
        self.assertTrue(ids, "the sample mail has attachments")
        out = os.path.join(self.home, "saida")
        os.makedirs(out)
        call("plan_attachments", {"ids": ids, "action": "strip", "destination": None})
        call("plan_attachments", {"ids": ids, "action": "save", "destination": out})
        call("plan_archive", {"account": account["id"], "before": int(time.time()) + 86400, "folders": [],
                              "mode": "export_and_trash", "destination": out})
        rule = call("save_rule", {"rule": {
            "id": "", "name": "Anexos grandes", "accountId": account["id"], "kind": "strip",
            "params": {"olderThanDays": 365, "minSize": 10000000, "folders": [], "mode": None,
                       "destination": out, "purge": False},
            "schedule": "weekly", "auto": False, "enabled": True, "lastRun": None, "lastResult": None,
            "nextRun": 0}})
        call("list_rules")
        if rule:
            call("delete_rule", {"id": rule["id"]})
        tree = os.path.join(self.home, "arvore")
        for i in range(3):
            os.makedirs(os.path.join(tree, f"d{i}"))
            for name in ("a.bin", "b.bin"):
                with open(os.path.join(tree, f"d{i}", name), "wb") as f:
                    f.write(b"x" * 5000)
        if call("disk_scan", {"root": tree}) is not None:
            call("disk_node", {"path": tree})
            call("disk_children", {"path": tree})
            call("disk_duplicates", {"minSize": 1})
        call("write_text_file", {"path": os.path.join(out, "lista.csv"), "content": "a;b"})
        call("get_ms_settings")
        call("cancel_job")
        call("remove_account", {"id": account["id"]})
        call("list_accounts")
        path = os.path.join(self.home, "answers.json")
        with open(path, "w") as f:
            json.dump(answers, f)
        check = subprocess.run([os.path.join(WEB, "node_modules/.bin/vite-node"), "tests/contract/check.ts", path],
                               cwd=WEB, capture_output=True, text=True, timeout=120)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        print(check.stdout.strip().splitlines()[-1], file=sys.stderr)

    def test_progress_of_a_real_scan_reaches_the_panel(self):
        start_keyring(self.env)
        d = self.driver()
        self.mail_account(d, messages=1500)
        d.request("POST", f"/session/{d.session}/refresh", {})
        d.wait_ready()
        d.run("""window.__panel = []; const done = arguments[0];
            new MutationObserver(() => {
              const label = document.querySelector('.progress .drag b');
              if (label && window.__panel[window.__panel.length - 1] !== label.textContent)
                window.__panel.push(label.textContent);
            }).observe(document.body, {subtree: true, childList: true, characterData: true});
            done(true);""")
        button = d.request("POST", f"/session/{d.session}/element",
                           {"using": "xpath", "value": "//button[normalize-space()='Ler caixas']"})["value"]
        element = next(iter(button.values()))
        d.request("POST", f"/session/{d.session}/element/{element}/click", {})
        toast = d.wait_for("document.querySelector('.toast') && document.querySelector('.toast').textContent")
        self.assertEqual(toast, "Leitura concluída: 1.500 e-mails novos em 6 pastas.")
        self.assertIn("A ler a caixa de correio", d.run("arguments[0](window.__panel)"))
        # The panel goes with the scan's last event and the side bar reads the accounts again: each
        # may come a frame after the toast.
        self.assertTrue(d.wait_for("document.querySelectorAll('.progress').length === 0", 10000))
        self.assertEqual(d.wait_for("(e => e && e.textContent === 'Teste' && e.textContent)"
                                    "(document.querySelector('.acct b'))", 10000), "Teste")

    def test_mail_screens_against_the_real_back_end(self):
        """A real account: scan, then through the screens: the dashboard's figures, a strip after its
        plan, an archive exported to the program's folder, the purge of its Trash, the history."""
        start_keyring(self.env)
        d = self.driver()
        self.mail_account(d, messages=60)
        d.request("POST", f"/session/{d.session}/refresh", {})
        d.wait_ready()
        os.makedirs(OUTPUT, exist_ok=True)
        session = f"/session/{d.session}"

        def element(css=None, text=None):
            query = ({"using": "css selector", "value": css} if css else
                     {"using": "xpath", "value": f"//button[normalize-space()='{text}']"})
            found = d.request("POST", f"{session}/element", query)["value"]
            return next(iter(found.values()))

        def click(css=None, text=None):
            d.request("POST", f"{session}/element/{element(css, text)}/click", {})

        def type_into(css, text):
            d.request("POST", f"{session}/element/{element(css)}/value", {"text": text})

        def text_of(css):
            return d.wait_for(f"document.querySelector({json.dumps(css)}) && "
                              f"document.querySelector({json.dumps(css)}).textContent")

        def shots(name):
            for theme in ("dark", "light"):
                d.run(f"""const [theme, done] = arguments;
                    if (document.documentElement.dataset.theme !== theme)
                      document.querySelector('.topbar .icon-btn').click();
                    document.fonts.ready.then(() => setTimeout(done, 900));""", theme)
                path = os.path.join(OUTPUT, f"{name}-{theme}.png")
                d.screenshot(path)
                print(f"screenshot: {path}", file=sys.stderr)

        def finish():
            """Waits for the result dialog of a run; answers its figures and closes it."""
            d.wait_for("document.querySelector('.modal h2').textContent.startsWith('Concluído')", 60000)
            facts = d.run("arguments[0](document.querySelector('.modal .facts').innerText)")
            click(text="Fechar")
            return facts

        def nav(label):
            d.run(f"[...document.querySelectorAll('.nav')].find((b) => b.textContent === {json.dumps(label)}).click();"
                  "arguments[0]()")

        click(text="Ler caixas")
        self.assertEqual(text_of(".toast"), "Leitura concluída: 60 e-mails novos em 6 pastas.")
        figures = json.loads(d.ok("dashboard", {"account": None}))
        self.assertEqual(figures["messages"], 60)
        d.wait_for(f"document.querySelector('.kpi .value') && "
                   f"document.querySelector('.kpi .value').textContent === '60'")
        self.assertEqual(d.run("arguments[0]([...document.querySelectorAll('.kpi .value')][2].textContent)"),
                         str(figures["attachments"]))
        shots("mail-dashboard")

        # One attachment stripped after its plan (the folder dialog cancelled: the copy is the .eml).
        nav("Anexos")
        d.wait_for("document.querySelector('tbody .chip.mono')")
        click("tbody tr td:nth-child(3)")
        shots("mail-attachments")
        click(text="Retirar dos e-mails…")
        for _ in range(200):
            if d.invoke("test_dialog", {"accept": False})["ok"]:
                break
            time.sleep(0.05)
        self.assertEqual(text_of(".modal h2"), "Retirar anexos dos e-mails")
        shots("mail-attachment-plan")
        click(text="Retirar anexos")
        self.assertEqual(finish().split("\n")[:2], ["1", "tratados"])

        # Everything before 2025 exported to the program's archive folder, then into the Trash.
        nav("Arquivo")
        d.wait_for("document.querySelector('input[type=checkbox]')")
        shots("mail-archive")
        click(text="Ver plano")
        self.assertEqual(text_of(".modal h2"), "Plano de arquivo")
        type_into(".modal input", "ARQUIVAR")
        shots("mail-archive-plan")
        click(text="Arquivar")
        facts = finish()
        self.assertEqual(facts.split("\n")[1], "tratados")
        archive = json.loads(d.ok("app_paths"))["archiveDir"]
        exported = [f for _, _, files in os.walk(archive) for f in files if f.endswith(".eml")]
        self.assertEqual(len(exported), int(facts.split("\n")[0]))

        # The pending Trash purged for good.
        nav("Painel")
        self.assertIn("à espera no Lixo do servidor", text_of(".trash-card h2"))
        click(text="Libertar agora")
        type_into(".modal input", "APAGAR")
        shots("mail-purge")
        click(text="Apagar de vez e libertar")
        finish()
        d.wait_for("!document.querySelector('.trash-card')")

        nav("Histórico")
        d.wait_for("document.querySelectorAll('tbody tr').length >= 4")
        shots("mail-history")
        done = d.run("arguments[0]([...document.querySelectorAll('tbody tr td:nth-child(2)')].map((t) => t.textContent))")
        for label in ("Leitura da caixa", "Anexos retirados", "Exportado e movido para o Lixo", "Libertado do Lixo"):
            self.assertIn(label, done)

    # --- driven by a script in the page (probe build) ---

    def test_close_blocked_while_busy(self):
        proc = self.probe("""
            await ready();
            // Each event resolves the promise `next` handed out last.
            let blocked = 0, progress = [], arrived = () => {};
            const next = () => new Promise((r) => { arrived = r; });
            const emit = window.__molvaraEmit;
            window.__molvaraEmit = (event, payload) => {
              if (event === 'close-blocked' && payload === null) blocked++;
              if (event === 'progress') progress.push(payload);
              arrived();
              emit(event, payload);
            };
            const first_progress = next();
            call('test_long_job', {seconds: 60}).catch(() => {});
            await call('test_long_job', {seconds: 60}).catch((e) => report('second job: ' + e.message));
            if (!progress.length) await first_progress;
            await report('progress ' + JSON.stringify(progress));
            for (let i = 1; i <= 2; i++) {
              const event = next();
              await call('test_close_window');
              await event;  // a close that went through ends the program instead
              await report('close ' + i + ' blocked ' + blocked);
            }
            // The page explains why the window stayed open; its own button ends the program.
            let heading = null;
            for (let i = 0; i < 200 && !heading; i++) {
              heading = document.querySelector('[role="dialog"] h3');
              await new Promise((r) => setTimeout(r, 10));
            }
            await report('dialog ' + (heading && heading.textContent));
            [...document.querySelectorAll('[role="dialog"] button')]
              .find((b) => b.textContent === 'Fechar mesmo assim').click();
        """)
        out, err = self.finished(proc)
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(out.splitlines(), [
            "probe: second job: já há uma operação em curso; aguarde ou cancele",
            'probe: progress [{"job":"probe","stage":"a trabalhar","done":0,"total":0,"detail":"long job"}]',
            "probe: close 1 blocked 1",
            "probe: close 2 blocked 2",
            "probe: dialog Há uma operação em curso",
        ])

    def test_native_script_dialogs_refused(self):
        proc = self.probe("""
            await ready();
            alert('um aviso');
            const yes = confirm('Apagar?');
            const typed = prompt('Nome?', 'x');
            await report(`confirm ${yes} prompt ${typed}`);
            call('force_quit');
        """)
        out, err = self.finished(proc)
        self.assertEqual(out, "probe: confirm false prompt null\n", err)

    def test_idle_close_exits_zero(self):
        proc = self.probe("""
            await ready();
            await report('ready');
            await call('test_close_window');
        """)
        out, err = self.finished(proc)
        self.assertEqual(out, "probe: ready\n", err)
        self.assertEqual(proc.returncode, 0, err)

    def test_local_storage_survives_restart(self):
        for quit_by in ("test_close_window", "force_quit"):
            first = self.probe(f"""
                await ready();
                localStorage.setItem('theme', 'dark-{quit_by}');
                await report('stored');
                call('{quit_by}');
            """)
            out, err = self.finished(first)
            self.assertEqual((first.returncode, out), (0, "probe: stored\n"), err)
            second = self.probe("await ready(); await report(localStorage.getItem('theme')); call('force_quit');")
            out, err = self.finished(second)
            self.assertEqual(out, f"probe: dark-{quit_by}\n", err)

    def test_stored_theme_and_first_reads_before_the_interface(self):
        first = self.probe("await ready(); localStorage.setItem('molvara-theme', 'light'); await report('stored'); "
                           "call('force_quit');")
        out, err = self.finished(first)
        self.assertEqual(out, "probe: stored\n", err)
        # At document start: what the page holds when the interface's script takes its root, and
        # every read sent until the frame is ready.
        start = os.path.join(self.home, "start.js")
        with open(start, "w") as f:
            f.write("""
              const handler = window.webkit.messageHandlers.molvara, post = handler.postMessage.bind(handler);
              window.__sent = [];
              handler.postMessage = (m) => (window.__sent.push(m.cmd), post(m));
              const byId = document.getElementById.bind(document);
              document.getElementById = (id) => {
                if (id === 'root' && !window.__atRoot)
                  window.__atRoot = {theme: document.documentElement.getAttribute('data-theme'), sent: [...window.__sent]};
                return byId(id);
              };""")
        second = self.probe("""
            await ready();
            const first = ['dashboard', 'trash_summary', 'list_accounts', 'app_paths'];
            const count = (cmd) => window.__sent.filter((c) => c === cmd).length;
            await report(JSON.stringify({...window.__atRoot, once: first.map(count)}));
            call('force_quit');""", env=dict(self.env, MOLVARA_PROBE_START_SCRIPT=start))
        out, err = self.finished(second)
        self.assertTrue(out.startswith("probe: "), err)
        seen = json.loads(out[len("probe: "):])
        self.assertEqual(seen["theme"], "light", "the stored theme is shown before the interface's script runs")
        self.assertEqual(seen["sent"], ["dashboard", "trash_summary", "list_accounts", "app_paths"])
        self.assertEqual(seen["once"], [1, 1, 1, 1], "each first read is sent once")

    def test_webview_storage_in_the_program_folders(self):
        data = os.path.join(self.home, ".local/share")
        storage = os.path.join(data, "Pentrove Molvara Mail", "webview")
        earlier = os.path.join(data, "molvara-mail")
        first = self.probe("await ready(); localStorage.setItem('theme', 'dark'); await report('stored'); "
                           "call('test_close_window');")
        out, err = self.finished(first)
        self.assertEqual((first.returncode, out), (0, "probe: stored\n"), err)
        self.assertEqual(os.listdir(data), ["Pentrove Molvara Mail"])
        self.assertNotEqual(os.listdir(storage), [])
        self.assertEqual(os.stat(storage).st_mode & 0o777, 0o700)
        self.assertTrue(os.path.isdir(os.path.join(self.home, ".cache", "Pentrove Molvara Mail", "webview")))
        self.assertFalse(os.path.exists(os.path.join(self.home, ".cache", "molvara-mail")))
        # Storage where an earlier build kept it is moved over once, preferences and all.
        os.rename(storage, earlier)
        second = self.probe("await ready(); await report(localStorage.getItem('theme')); call('force_quit');")
        out, err = self.finished(second)
        self.assertEqual(out, "probe: dark\n", err)
        self.assertEqual(os.listdir(data), ["Pentrove Molvara Mail"])

    def test_window_class_and_icon_seen_by_the_desktop(self):
        proc = self.probe("await ready(); await report('ready');")
        self.assertEqual(proc.stdout.readline(), "probe: ready\n")
        # The listing fails when another test's window closes while it is walked: taken again then.
        for _ in range(50):
            listing = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True)
            if listing.returncode == 0:
                break
            time.sleep(0.1)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        tree = listing.stdout
        def xprop(window, *names):
            return subprocess.run(["xprop", "-id", window, *names], capture_output=True, text=True,
                                  check=True).stdout
        # Other tests' windows may share the display: this probe's is the one with its process id
        # (another's may close between the listing and the look at it).
        ids = [line.split()[0] for line in tree.splitlines() if '"Pentrove Molvara Mail"' in line]
        pid = lambda w: subprocess.run(["xprop", "-id", w, "_NET_WM_PID"], capture_output=True, text=True).stdout
        ids = [i for i in ids if pid(i).split("= ")[-1].strip() == str(proc.pid)]
        self.assertEqual(len(ids), 1, tree)
        props = xprop(ids[0], "WM_CLASS", "_NET_WM_ICON", "_GTK_APPLICATION_ID")
        # The names the installed .desktop file and icon carry.
        self.assertIn('WM_CLASS(STRING) = "com.pentrove.molvara-mail", "com.pentrove.molvara-mail"', props)
        self.assertIn('_GTK_APPLICATION_ID(UTF8_STRING) = "com.pentrove.molvara-mail"', props)
        for n in (16, 32, 48, 64, 128):
            self.assertIn(f"Icon ({n} x {n}):", props)

    def test_second_start_raises_first(self):
        env = dict(self.env)
        env["MOLVARA_TRACE_STARTUP"] = "1"
        first = self.probe("await ready(); await report('ready');", env)
        self.assertEqual(first.stdout.readline(), "probe: ready\n")
        second = subprocess.run([PROGRAM], env=self.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertNotIn("probe:", second.stdout)
        # Reads the first instance's trace as it comes, until it says it was raised.
        deadline = time.time() + 10
        fd = first.stderr.fileno()
        seen = b""
        while b"trace raised " not in seen and time.time() < deadline:
            if not select.select([fd], [], [], max(0, deadline - time.time()))[0]:
                break
            chunk = os.read(fd, 4096)
            if not chunk:
                break
            seen += chunk
        self.assertIn("trace raised ", seen.decode(errors="replace"))
        self.assertIsNone(first.poll(), "the first instance keeps running")
        first.terminate()
        first.wait(timeout=10)


if __name__ == "__main__":
    unittest.main(verbosity=2)
