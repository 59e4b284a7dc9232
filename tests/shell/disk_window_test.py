"""The disk screens in the real window against the real back end: a scan of a temporary tree,
the clean of a duplicate group's extra copies, a clean through the dialog into the HOME's Trash,
emptying the Trash, and screenshots of every tab in both themes.
Usage: disk_window_test.py PROGRAM [unittest args]."""
import hashlib
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_test  # noqa: E402  (takes PROGRAM from the command line)

TABS = ["Árvore", "Mapa", "Tipos", "Idade", "Maiores ficheiros", "Duplicados", "Ofensores"]


def digest(path):
    with open(path, "rb") as f:
        return hashlib.blake2b(f.read()).hexdigest()


class DiskScreens(window_test.WindowTest):
    def element(self, d, xpath, timeout_ms=20000):
        found = d.wait_for(f"document.evaluate({xpath!r}, document, null, 9, null).singleNodeValue && true",
                           timeout_ms)
        self.assertTrue(found, xpath)
        value = d.request("POST", f"/session/{d.session}/element", {"using": "xpath", "value": xpath})["value"]
        return next(iter(value.values()))

    def click(self, d, xpath):
        d.request("POST", f"/session/{d.session}/element/{self.element(d, xpath)}/click", {})

    def button(self, d, label, scope="//"):
        self.click(d, f"{scope}button[normalize-space()={label!r} and not(@disabled)]")

    def type_into(self, d, xpath, text):
        d.request("POST", f"/session/{d.session}/element/{self.element(d, xpath)}/value", {"text": text})

    def text(self, d, css):
        return d.wait_for(f"document.querySelector({css!r}) && document.querySelector({css!r}).textContent")

    def toast(self, d, want):
        seen = d.wait_for(f"[...document.querySelectorAll('.toast')].some((t) => t.textContent === {want!r})"
                          f" && {want!r}")
        self.assertEqual(seen, want)

    def make_tree(self):
        tree = os.path.join(self.home, "arvore")
        for sub in ("a", "b", "c", "docs/2024"):
            os.makedirs(os.path.join(tree, sub))
        copy = os.urandom(2_000_000)
        copies = [os.path.join(tree, p) for p in ("a/filme.mp4", "b/filme.mp4", "c/filme (1).mp4")]
        for i, p in enumerate(copies):
            with open(p, "wb") as f:
                f.write(copy)
            os.utime(p, (1_700_000_000 + i * 1000, 1_700_000_000 + i * 1000))  # the first is the oldest
        second = os.urandom(1_200_000)
        for p in ("b/dados.bin", "docs/dados.bin"):
            with open(os.path.join(tree, p), "wb") as f:
                f.write(second)
        for name, size in (("docs/relatorio.pdf", 1_500_000), ("docs/2024/notas.txt", 40_000),
                           ("velho.iso", 3_000_000)):
            with open(os.path.join(tree, name), "wb") as f:
                f.write(os.urandom(size))
        return tree, copies

    def shot(self, d, name):
        d.run("document.fonts.ready.then(() => requestAnimationFrame(() => arguments[0]()))")
        path = os.path.join(window_test.OUTPUT, f"{name}.png")
        d.screenshot(path)
        print(f"screenshot: {path}", file=sys.stderr)

    def tab_shots(self, d, prefix):
        os.makedirs(window_test.OUTPUT, exist_ok=True)
        for theme, toggle in (("dark", "Tema claro"), ("light", "Tema escuro")):
            self.assertEqual(d.run("arguments[0](document.documentElement.dataset.theme)"), theme)
            for tab in TABS:
                self.click(d, f"//*[@aria-label='Vista']/button[normalize-space()={tab!r}]")
                d.run("document.fonts.ready.then(() => requestAnimationFrame(() => arguments[0]()))")
                if tab == "Mapa":
                    # The blocks fill the map's whole box, as measured when it is first drawn.
                    reach = d.run("""const box = document.querySelector('.treemap');
                        const ends = [...box.children].map((b) => [b.offsetLeft + b.offsetWidth, b.offsetTop + b.offsetHeight]);
                        arguments[0]([Math.max(...ends.map((e) => e[0])) / box.clientWidth,
                                      Math.max(...ends.map((e) => e[1])) / box.clientHeight])""")
                    self.assertGreater(min(reach), 0.98, reach)
                path = os.path.join(window_test.OUTPUT, f"{prefix}-{tab.replace(' ', '_')}-{theme}.png")
                d.screenshot(path)
                print(f"screenshot: {path}", file=sys.stderr)
            d.run(f"document.querySelector('[aria-label=\"{toggle}\"]').click(); arguments[0]()")

    def test_disk_screens(self):
        tree, copies = self.make_tree()
        kept = digest(copies[0])
        trash = os.path.join(self.home, ".local", "share", "Trash", "files")
        d = self.driver()
        self.click(d, "//a[contains(@class,'nav') and normalize-space()='Disco'] | "
                      "//button[contains(@class,'nav') and normalize-space()='Disco']")
        # The folder picker opens in the home folder; choosing it scans the home.
        self.button(d, "Só uma pasta…")
        d.wait_for("true")
        for _ in range(100):
            if d.invoke("test_dialog", {"accept": True})["ok"]:
                break
            d.run("setTimeout(arguments[0], 50)")
        self.text(d, ".tree-row")
        self.assertEqual(self.text(d, ".crumbs button"), self.home)
        self.click(d, f"//a[@title={'Entrar em ' + tree!r}]")
        d.wait_for("document.querySelectorAll('.crumbs button').length === 2")
        self.tab_shots(d, "disk")

        # The extra copies of the duplicate group go to the Trash; the oldest copy stays, unchanged.
        self.click(d, "//*[@aria-label='Vista']/button[normalize-space()='Duplicados']")
        self.button(d, "Procurar duplicados")
        # Every copy of a group picked by hand: the back end refuses that group, nothing of it goes.
        for p in ("b/dados.bin", "docs/dados.bin"):
            self.click(d, f"//input[@aria-label={'Selecionar ' + os.path.join(tree, p)!r}]")
        self.button(d, "Enviar para o Lixo…")
        self.button(d, "Enviar para o Lixo", "//*[@role='dialog']//")
        d.wait_for("document.querySelector('.modal h2').textContent === 'Limpeza concluída'")
        self.assertIn("o pedido apaga todas as cópias do grupo; nada do grupo foi apagado", self.text(d, ".modal"))
        self.button(d, "Fechar")
        self.assertTrue(all(os.path.exists(os.path.join(tree, p)) for p in ("b/dados.bin", "docs/dados.bin")))
        self.button(d, "Selecionar cópias a mais (manter a mais antiga)")
        self.assertEqual(self.text(d, ".actionbar b"), "3 selecionados")
        self.shot(d, "disk-dups-found")
        self.button(d, "Enviar para o Lixo…")
        self.assertIn(f"fica: {copies[0]}", self.text(d, ".modal .keeps"))
        self.shot(d, "disk-clean-dialog")
        self.button(d, "Enviar para o Lixo", "//*[@role='dialog']//")
        self.assertEqual(self.text(d, ".modal h2") and d.wait_for(
            "document.querySelector('.modal h2').textContent === 'Limpeza concluída' && 'ok'"), "ok")
        self.button(d, "Fechar")
        self.assertTrue(os.path.exists(copies[0]))
        self.assertEqual(digest(copies[0]), kept)
        self.assertFalse(os.path.exists(copies[1]) or os.path.exists(copies[2]))
        self.assertEqual(sorted(os.listdir(trash)), ["dados.bin", "filme (1).mp4", "filme.mp4"])
        self.assertEqual(sum(os.path.exists(os.path.join(tree, p)) for p in ("b/dados.bin", "docs/dados.bin")), 1)

        # Open a folder, select two files by their boxes, clean them through the dialog.
        self.click(d, "//*[@aria-label='Vista']/button[normalize-space()='Árvore']")
        self.click(d, f"//input[@aria-label={'Selecionar ' + os.path.join(tree, 'velho.iso')!r}]")
        self.click(d, f"//button[@aria-label='Abrir' and ancestor::div[contains(@class,'tree-row')]"
                      f"//a[@title={'Entrar em ' + os.path.join(tree, 'docs')!r}]]")
        self.click(d, f"//input[@aria-label={'Selecionar ' + os.path.join(tree, 'docs', 'relatorio.pdf')!r}]")
        self.assertEqual(self.text(d, ".actionbar b"), "2 selecionados")
        self.button(d, "Enviar para o Lixo…")
        self.button(d, "Enviar para o Lixo", "//*[@role='dialog']//")
        d.wait_for("document.querySelector('.modal h2').textContent === 'Limpeza concluída'")
        self.assertEqual(self.text(d, ".modal .facts"), "2itens limpos4,5 MBlibertados0não tratados")
        self.button(d, "Fechar")
        self.toast(d, "Limpeza concluída · 4,5 MB")
        self.assertFalse(os.path.exists(os.path.join(tree, "velho.iso")))
        self.assertEqual(sorted(os.listdir(trash)), ["dados.bin", "filme (1).mp4", "filme.mp4", "relatorio.pdf",
                                                "velho.iso"])

        # Emptying the Trash, from the Trash's category after a new scan.
        self.button(d, "Outro disco")
        self.button(d, "Só uma pasta…")
        for _ in range(100):
            if d.invoke("test_dialog", {"accept": True})["ok"]:
                break
            d.run("setTimeout(arguments[0], 50)")
        self.text(d, ".tree-row")
        self.click(d, "//*[@aria-label='Vista']/button[normalize-space()='Ofensores']")
        self.click(d, "//details[.//b[normalize-space()='Lixo']]/summary | //summary[.//b[contains(., 'Lixo')]]")
        self.button(d, "Esvaziar o Lixo do sistema")
        self.type_into(d, "//*[@role='dialog']//input", "ESVAZIAR")
        self.button(d, "Esvaziar", "//*[@role='dialog']//")
        self.toast(d, "Lixo esvaziado.")
        self.assertEqual(os.listdir(trash), [])


if __name__ == "__main__":
    unittest.main()
