"""The whole program in one run, as a user goes through it, in the real window against the real
back end: a mailbox on Dovecot added through the accounts form and read, the dashboard against the
index, an attachment stripped after its plan, a rule made and run, old mail archived to .eml, the
server's Trash purged, a disk tree scanned and two duplicates cleaned into the Trash, and the
history of it all. Usage: journey_test.py PROGRAM [unittest args]."""
import email
import json
import os
import sqlite3
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import disk_window_test  # noqa: E402  (takes PROGRAM from the command line)
import window_test  # noqa: E402

ADDRESS = "ana@empresa-teste.com.br"


def messages_in(folder):
    """The messages of a Maildir folder: [(Message-ID, bytes)]."""
    found = []
    for sub in ("cur", "new"):
        path = os.path.join(folder, sub)
        for name in os.listdir(path) if os.path.isdir(path) else []:
            with open(os.path.join(path, name), "rb") as f:
                raw = f.read()
            # As the server hands it out: its Maildir keeps an appended message's lines with LF.
            raw = raw.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            found.append((email.message_from_bytes(raw)["Message-ID"], raw))
    return found


def eml_files(root):
    return {os.path.join(top, f) for top, _, files in os.walk(root) for f in files if f.endswith(".eml")}


def message_id(path):
    with open(path, "rb") as f:
        return email.message_from_bytes(f.read())["Message-ID"]


class Journey(disk_window_test.DiskScreens):
    def finish(self, d):
        """Waits for a mail run's result dialog; answers its figures and closes it."""
        d.wait_for("document.querySelector('.modal h2').textContent.startsWith('Concluído') && 1", 60000)
        facts = d.run("arguments[0](document.querySelector('.modal .facts').innerText)").split("\n")
        self.button(d, "Fechar", "//*[@role='dialog']//")
        d.wait_for("!document.querySelector('.modal') && 1")
        return facts

    def answer_file_dialog(self, d, accept):
        """Answers the file dialog once it is open."""
        for _ in range(400):
            if d.invoke("test_dialog", {"accept": accept})["ok"]:
                return
            d.run("setTimeout(arguments[0], 50)")
        self.fail("no file dialog opened")

    def nav(self, d, label):
        self.click(d, f"//button[contains(@class,'nav') and normalize-space()={label!r}]")

    def test_as_a_user(self):
        window_test.start_keyring(self.env)
        tree, copies = self.make_tree()
        d = self.driver()
        paths = json.loads(d.ok("app_paths"))

        # The account through the form; adding it reads it.
        server = self.add_account_through_the_form(d)
        maildir = os.path.join(server["runDir"], "mail", ADDRESS, "Maildir")
        inbox, trash = maildir, os.path.join(maildir, ".Trash")
        on_server = dict(messages_in(inbox))
        self.assertEqual(len(on_server), 12)

        # The dashboard's figures are the index's.
        self.nav(d, "Painel")
        index = sqlite3.connect(f"file:{os.path.join(paths['dataDir'], 'index.sqlite')}?mode=ro", uri=True)
        indexed = index.execute("SELECT count(*) FROM messages").fetchone()[0]
        index.close()
        self.assertEqual(indexed, 12)
        figures = json.loads(d.ok("dashboard", {"account": None}))
        d.wait_for("document.querySelector('.kpi .value') && document.querySelector('.kpi .value').textContent === '12'")
        kpis = d.run("arguments[0]([...document.querySelectorAll('.kpi .value')].map((v) => v.textContent))")
        self.assertEqual((kpis[0], kpis[2]), (str(indexed), str(figures["attachments"])))

        # The largest attachment stripped after its plan (the folder dialog cancelled).
        self.nav(d, "Anexos")
        name = self.text(d, "tbody tr td:nth-child(2)")
        self.click(d, "(//tbody/tr)[1]/td[3]")
        self.button(d, "Retirar dos e-mails…")
        self.answer_file_dialog(d, False)
        self.assertEqual(self.text(d, ".modal h2"), "Retirar anexos dos e-mails")
        self.button(d, "Retirar anexos", "//*[@role='dialog']//")
        self.assertEqual(self.finish(d)[:2], ["1", "tratados"])
        stripped = dict(messages_in(inbox))
        changed = [m for m in on_server if stripped.get(m) != on_server[m]]
        self.assertEqual(len(changed), 1, changed)
        self.check_cut(on_server[changed[0]], stripped[changed[0]], name)
        backups = [p for p in eml_files(paths["backupDir"]) if message_id(p) == changed[0]]
        self.assertEqual(len(backups), 1, eml_files(paths["backupDir"]))
        with open(backups[0], "rb") as f:
            self.assertEqual(f.read(), on_server[changed[0]])

        # A rule that exports everything, made and run in its view.
        before_rule = eml_files(paths["archiveDir"])
        facts = self.make_and_run_rule(d, "Exportar tudo")
        self.assertTrue(facts.startswith("12"), facts)
        self.assertEqual(len(eml_files(paths["archiveDir"]) - before_rule), 12)

        # Everything before 2025 exported to .eml and moved into the server's Trash.
        self.nav(d, "Arquivo")
        self.element(d, "//input[@type='checkbox']")
        moved = sorted(i for i, _ in messages_in(inbox))
        self.button(d, "Ver plano")
        self.assertEqual(self.text(d, ".modal h2"), "Plano de arquivo")
        self.type_into(d, "//*[@role='dialog']//input", "ARQUIVAR")
        self.button(d, "Arquivar", "//*[@role='dialog']//")
        facts = self.finish(d)
        self.assertEqual(facts[:2], [str(len(moved)), "tratados"])
        self.assertEqual(messages_in(inbox), [])
        # The rule's exports already held these messages: the archive keeps them, one copy each.
        exported = sorted(message_id(p) for p in eml_files(paths["archiveDir"]))
        self.assertEqual(exported, moved)

        # The pending Trash purged: exactly the messages that have a local copy.
        pending = messages_in(trash)
        local = {message_id(p) for p in eml_files(paths["archiveDir"]) | eml_files(paths["backupDir"])}
        self.assertEqual(sorted(i for i, _ in pending), moved)
        self.assertLessEqual({i for i, _ in pending}, local)
        self.nav(d, "Painel")
        self.assertIn("à espera no Lixo do servidor", self.text(d, ".trash-card h2"))
        self.button(d, "Libertar agora")
        self.type_into(d, "//*[@role='dialog']//input", "APAGAR")
        self.button(d, "Apagar de vez e libertar", "//*[@role='dialog']//")
        self.finish(d)
        d.wait_for("!document.querySelector('.trash-card') && 1")
        self.assertEqual(messages_in(trash), [])

        # The disk tree scanned, its duplicates found, two extra copies cleaned into the Trash.
        self.nav(d, "Disco")
        self.button(d, "Só uma pasta…")
        self.answer_file_dialog(d, True)
        self.text(d, ".tree-row")
        self.click(d, "//*[@aria-label='Vista']/button[normalize-space()='Duplicados']")
        self.button(d, "Procurar duplicados")
        for p in copies[1:]:
            self.click(d, f"//input[@aria-label={'Selecionar ' + p!r}]")
        self.assertEqual(self.text(d, ".actionbar b"), "2 selecionados")
        self.button(d, "Enviar para o Lixo…")
        self.button(d, "Enviar para o Lixo", "//*[@role='dialog']//")
        d.wait_for("document.querySelector('.modal h2').textContent === 'Limpeza concluída' && 1")
        self.button(d, "Fechar")
        self.assertEqual([os.path.exists(p) for p in copies], [True, False, False])
        self.assertEqual(sorted(os.listdir(os.path.join(self.home, ".local/share/Trash/files"))),
                         ["filme (1).mp4", "filme.mp4"])

        # The history lists every operation.
        self.nav(d, "Histórico")
        labels = ("Conta cadastrada", "Leitura da caixa", "Anexos retirados", "Regra criada", "Exportado",
                  "Exportado e movido para o Lixo", "Libertado do Lixo", "Disco: para o Lixo")
        rows = f"[...document.querySelectorAll('tbody tr td:nth-child(2)')].map((t) => t.textContent)"
        seen = d.wait_for(f"(r => {json.dumps(labels)}.every((l) => r.includes(l)) && r)({rows})")
        self.assertTrue(seen, d.run(f"arguments[0]({rows})"))

    def check_cut(self, original, stripped, name):
        """The server's message equals the original byte for byte outside the attachment's part and
        the one header that marks it as stripped."""
        mark, stripped = stripped.split(b"\r\n", 1)
        self.assertRegex(mark, rb"^X-Molvara-Stripped: [0-9a-f-]{36}$")
        start = original.index(b"--b\r\nContent-Type: application/pdf") + len(b"--b\r\n")
        end = original.index(b"\r\n--b", start)
        head = 0
        while head < min(len(original), len(stripped)) and original[head] == stripped[head]:
            head += 1
        tail = 0
        while tail < min(len(original), len(stripped)) - head and original[-1 - tail] == stripped[-1 - tail]:
            tail += 1
        self.assertGreaterEqual(head, start, name)
        self.assertLessEqual(len(original) - tail, end, name)
        self.assertNotIn(b"QQQQQQQQ", stripped)


if __name__ == "__main__":
    unittest.main()
