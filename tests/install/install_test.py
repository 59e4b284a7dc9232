"""cmake --install into a temporary prefix or DESTDIR: the program, its helper and polkit action,
the desktop entry and the icons in their places, and the installed program's helper lookup."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD = sys.argv.pop(1)
LOOKUP = sys.argv.pop(1)
ICON_SIZES = [int(n) for n in sys.argv.pop(1).split(";")]
SOURCE = sys.argv.pop(1)
# The tests' own helper, built with the tests' hooks; empty when this build has none.
TEST_HELPER = sys.argv.pop(1)
APP_ID = "com.pentrove.molvara-mail"


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", path
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    with open(path, encoding="utf-8") as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="molvara-install-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def install(self, prefix, destdir=None):
        """Installs; answers the folder the prefix's files lie in."""
        env = dict(os.environ)
        env.pop("DESTDIR", None)
        if destdir:
            env["DESTDIR"] = destdir
        args = ["cmake", "--install", BUILD] + (["--prefix", prefix] if prefix else [])
        run = subprocess.run(args, env=env, capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        return (destdir or "") + prefix

    def check_installed(self, files, prefix):
        program = os.path.join(files, "bin/molvara-mail")
        helper = os.path.join(files, "libexec/molvara-mail/molvara-admin-helper")
        for exe in (program, helper):
            self.assertTrue(os.access(exe, os.X_OK), exe)

        # The polkit action names the helper where it will run (the prefix, not the DESTDIR).
        with open(os.path.join(files, "share/polkit-1/actions/com.pentrove.molvara.admin-delete.policy")) as f:
            policy = f.read()
        self.assertIn(f'"org.freedesktop.policykit.exec.path">{prefix}/libexec/molvara-mail/molvara-admin-helper<',
                      policy)

        desktop = os.path.join(files, f"share/applications/{APP_ID}.desktop")
        entry = desktop_entry(desktop)
        self.assertEqual((entry["Exec"], entry["Icon"], entry["StartupWMClass"], entry["Type"]),
                         (f'"{prefix}/bin/molvara-mail"', APP_ID, APP_ID, "Application"))
        check = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
        self.assertEqual((check.returncode, check.stdout), (0, ""), check.stderr)

        icons = os.path.join(files, "share/icons/hicolor")
        for n in ICON_SIZES:
            self.assertEqual(png_size(os.path.join(icons, f"{n}x{n}/apps/{APP_ID}.png")), (n, n))
        with open(os.path.join(icons, f"scalable/apps/{APP_ID}.svg")) as f:
            self.assertTrue(re.search(r'<svg[^>]*viewBox="0 0 64 64"', f.read()))

        # The program looks for its helper from its own folder: placed beside the installed
        # program, the same lookup must find the installed helper and, as root, trust it.
        lookup = os.path.join(files, "bin/helper_lookup")
        shutil.copy(LOOKUP, lookup)
        env = {k: v for k, v in os.environ.items() if k not in ("MOLVARA_ADMIN_HELPER", "MOLVARA_ELEVATE")}
        found, verdict = subprocess.run([lookup], env=env, capture_output=True, text=True,
                                        check=True).stdout.splitlines()
        self.assertEqual(os.path.realpath(found), os.path.realpath(helper))
        # The temporary folders are the test's: they pass the check when the test runs as root.
        if os.geteuid() == 0:
            self.assertEqual(verdict, "trusted")
        else:
            self.assertTrue(verdict.endswith(" não pertence ao root"), verdict)

    def test_under_a_prefix(self):
        prefix = os.path.join(self.root, "opt")
        self.check_installed(self.install(prefix), prefix)

    def test_under_destdir(self):
        stage = os.path.join(self.root, "stage")
        self.check_installed(self.install("/usr", destdir=stage), "/usr")

    def test_refuses_test_hooks(self):
        """The install's check of the helper: the installed one passes, the tests' own stops it."""
        def check(helper):
            return subprocess.run(["cmake", f"-DMOLVARA_HELPER={helper}", "-P",
                                   os.path.join(SOURCE, "cmake/RefuseTestHooks.cmake")],
                                  capture_output=True, text=True)
        self.assertTrue(TEST_HELPER, "this build has no test helper to refuse")
        run = check(os.path.join(BUILD, "src/shell/molvara-admin-helper"))
        self.assertEqual(run.returncode, 0, run.stderr)
        run = check(TEST_HELPER)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("holds test hooks", " ".join(run.stderr.split()))


if __name__ == "__main__":
    unittest.main(verbosity=2)
