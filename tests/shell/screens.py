"""Draws every screen in the real window (WebKitGTK, driven through WebKitWebDriver) from the
preview's sample data, in both themes. The probe build runs a script before the page's own that
hands each command to the preview back end instead of the program's.
Usage: screens.py PROGRAM OUTPUT_FOLDER"""
import glob
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import disk_window_test  # noqa: E402  (takes PROGRAM from the command line)
import window_test  # noqa: E402
from bridge_client import CLIENT  # noqa: E402

OUTPUT = os.path.abspath(sys.argv.pop(1))
WIDTH, HEIGHT = 1360, 860

# Commands go to the preview's answers, but for the platform: the pictures show the screens as this
# build draws them on Linux. The shell's own services answer nothing (a file dialog is cancelled, no
# event ever comes).
START = CLIENT + """
(() => {
  const {answer, refuse} = molvaraBridge;
  const handler = window.webkit.messageHandlers.molvara;
  const preview = import(new URL(%s, location.href).href).then((m) => Object.values(m).find((f) => typeof f === 'function'));
  handler.postMessage = ({cmd, args}) => cmd.startsWith('shell:') ? answer(null)
    : preview.then((mock) => mock(cmd, args))
        .then((v) => (cmd === 'app_paths' ? {...v, platform: 'linux x86_64'} : v))
        .then((v) => answer(v ?? null), (e) => refuse(e, 'preview'));
})();
"""


def preview_module(program):
    """The preview back end's file in the page the program embeds."""
    build = os.path.dirname(os.path.dirname(os.path.dirname(program)))
    found = glob.glob(os.path.join(build, "src", "shell", "web-dist", "assets", "mock-*.js"))
    if len(found) != 1:
        raise RuntimeError(f"no single preview file in the build: {found}")
    return "/assets/" + os.path.basename(found[0])


class Screens(disk_window_test.DiskScreens):
    def test_every_screen(self):
        script = os.path.join(self.home, "preview.js")
        with open(script, "w") as f:
            f.write(START % json.dumps(preview_module(window_test.PROGRAM)))
        self.env["MOLVARA_PROBE_START_SCRIPT"] = script
        d = self.driver()
        self.size_viewport(d)
        os.makedirs(OUTPUT, exist_ok=True)
        for theme in ("dark", "light"):
            if d.run("arguments[0](document.documentElement.dataset.theme)") != theme:
                d.run("document.querySelector('.topbar .icon-btn').click(); arguments[0]()")
            self.assertEqual(d.wait_for(f"document.documentElement.dataset.theme === '{theme}' && 1"), 1)
            self.screens(d, theme)

    def size_viewport(self, d):
        """Sizes the window so that the page's own area is WIDTH×HEIGHT."""
        rect = f"/session/{d.session}/window/rect"
        for _ in range(5):
            inner = d.run("arguments[0]([window.innerWidth, window.innerHeight])")
            if inner == [WIDTH, HEIGHT]:
                return
            outer = d.request("GET", rect)["value"]
            d.request("POST", rect, {"width": outer["width"] + WIDTH - inner[0],
                                     "height": outer["height"] + HEIGHT - inner[1]})
            d.wait_for(f"window.innerWidth === {WIDTH} && window.innerHeight === {HEIGHT}", 3000)
        self.fail(f"the page's area stays {inner}")

    def save(self, d, name, theme):
        # Once the fonts are in and the figures have stopped counting up (the text still for a
        # second, no transition running).
        d.run("""const done = arguments[0]; let last = null, since = 0;
            document.fonts.ready.then(() => requestAnimationFrame(function still(now) {
              const text = document.body.innerText;
              if (text !== last || document.getAnimations().some((a) => a.playState === 'running')) {
                last = text; since = now;
              }
              if (now - since >= 1000) done(); else requestAnimationFrame(still);
            }));""")
        path = os.path.join(OUTPUT, f"{name}-{theme}.png")
        d.screenshot(path)
        print(path)

    def nav(self, d, label, heading):
        self.click(d, f"//button[contains(@class,'nav') and normalize-space()={label!r}]")
        d.wait_for(f"document.querySelector('.topbar h1').textContent === {heading!r} && 1")

    def screens(self, d, theme):
        self.nav(d, "Painel", "Painel")
        self.text(d, ".hero2 .big")
        self.save(d, "dashboard", theme)

        self.nav(d, "Anexos", "Anexos")
        for row in (0, 2, 3):
            self.click(d, f"(//tbody/tr)[{row + 1}]/td[3]")
        self.button(d, "Retirar dos e-mails…")
        self.text(d, ".modal h2")
        self.element(d, "//button[normalize-space()='Retirar anexos' and not(@disabled)]")  # the plan drawn
        self.save(d, "attachments-plan", theme)
        self.button(d, "Cancelar", "//*[@role='dialog']//")
        d.wait_for("!document.querySelector('.modal') && 1")
        self.save(d, "attachments", theme)

        self.nav(d, "Arquivo", "Arquivo por período")
        self.element(d, "//input[@type='checkbox']")
        self.save(d, "archive", theme)

        self.nav(d, "Histórico", "Histórico e cópias")
        self.text(d, "tbody tr")
        self.save(d, "history", theme)

        self.nav(d, "Automação", "Regras de limpeza")
        self.button(d, "Nova regra")
        self.element(d, "//button[normalize-space()='Cancelar']")
        self.save(d, "rules-editor", theme)
        self.button(d, "Cancelar")

        self.nav(d, "Contas", "Contas de e-mail")
        self.button(d, "Cadastrar conta")
        self.element(d, "//input")
        self.save(d, "accounts-add", theme)

        self.nav(d, "Ajuda", "Ajuda: ligar o seu e-mail")
        self.save(d, "help", theme)
        self.nav(d, "Sobre", "Sobre o Molvara Mail")
        self.save(d, "about", theme)

        self.nav(d, "Disco", "Espaço no computador")
        self.save(d, "disk-start", theme)
        self.button(d, "Analisar todo o computador")
        self.text(d, ".tree-row")
        for tab in disk_window_test.TABS:
            self.click(d, f"//*[@aria-label='Vista']/button[normalize-space()={tab!r}]")
            if tab == "Duplicados":
                self.button(d, "Procurar duplicados")
                self.button(d, "Selecionar cópias a mais (manter a mais antiga)")
                self.text(d, ".actionbar b")
            self.save(d, "disk-" + tab.lower().replace(" ", "-").replace("á", "a"), theme)
        self.button(d, "Enviar para o Lixo…")
        self.text(d, ".modal .keeps")
        self.save(d, "disk-clean", theme)
        self.button(d, "Cancelar", "//*[@role='dialog']//")
        self.button(d, "Outro disco")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "Screens.test_every_screen"])
