// The archive plan and the Trash summary, read from an index alone: the selection rule the run
// shares, the totals and their order, the warnings, the destinations refused, and what the
// summary counts.
#include "jobs/archive/archive_plan.hpp"

#include <gtest/gtest.h>

#include "db/folders.hpp"
#include "db/index_fixture.hpp"
#include "db/message_batch.hpp"
#include "db/trash.hpp"
#include "jobs/purge/trash_summary.hpp"

namespace {

using jobs::ArchiveMode;

constexpr std::int64_t kCutoff = 1672531200;  // 2023-01-01 00:00 UTC

// Each test starts with one account, "acc", and fills the index directly through the database
// layer, so no mail server or scan is involved and every date and size is chosen by the test.
class PlanTest : public db::testing::IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    account("acc", "Conta");
  }
  // Takes each message as a date and size pair; an empty date stands for a message whose date is
  // not known. The folder row is written before its messages. An ASSERT here only leaves this
  // helper, and the calling test carries on after recording the failure.
  void folder(const std::string& name, const std::optional<std::string>& special,
              const std::vector<std::pair<std::optional<std::int64_t>, std::uint32_t>>& messages) {
    ASSERT_TRUE(db::upsert_folder(conn, "acc", name, 1, special));
    std::vector<db::MessageRow> rows;
    for (const auto& [date, size] : messages) {
      db::MessageRow row;
      // The row is numbered before it is pushed, so UIDs run 1, 2, 3 in the order given and stay
      // unique within the folder.
      row.uid = static_cast<std::uint32_t>(rows.size() + 1);
      row.date = date;
      row.size = size;
      rows.push_back(row);
    }
    ASSERT_TRUE(db::write_messages(conn, "acc", name, rows));
  }
  // The default destination is absolute, so tests about selection never trip the destination
  // check. An empty folder list means the whole account, not an empty selection.
  util::Result<jobs::ArchivePlan> plan(ArchiveMode mode, std::optional<std::string> destination = "/arquivo",
                                       std::vector<std::string> folders = {}) {
    return jobs::plan_archive(conn, "acc", kCutoff, folders, mode, destination);
  }
};

// Archive folders are recognised by how their name begins: "Arquivo Molvara/2019" and "Arquivo
// Molvara antigo" are both left out, while "INBOX.Arquivo Molvara" stays because the words come
// later. "arquivo" and "Arquivo" stay as two separate folders.
TEST_F(PlanTest, TheSelectionLeavesOutTheTrashAndTheArchiveFoldersEvenWhenChosen) {
  // The cutoff is exclusive and a date is required: of these three only the 10-byte message, one
  // second before the cutoff, is selected.
  folder("INBOX", std::nullopt, {{kCutoff - 1, 10}, {kCutoff, 20}, {std::nullopt, 30}});
  folder("Lixo", "trash", {{1, 40}});
  folder("Arquivo Molvara/2019", std::nullopt, {{1, 50}});
  folder("Arquivo Molvara antigo", std::nullopt, {{1, 60}});
  folder("INBOX.Arquivo Molvara", std::nullopt, {{1, 70}});
  folder("arquivo", std::nullopt, {{1, 80}});
  folder("Arquivo", std::nullopt, {{1, 90}});
  auto p = plan(ArchiveMode::ServerFolder);
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->messages, 4u);
  // With every count at 1, byFolder in the JSON below comes out in byte order of name, capitals
  // before lower case, and not by size. Date 1 falls in 1970, giving 70 + 80 + 90 = 240 there, and
  // the second before the cutoff still falls in 2022.
  EXPECT_EQ(p->size, 10 + 70 + 80 + 90);
  EXPECT_EQ(
      jobs::to_json(*p).dump(),
      R"({"mode":"server_folder","messages":4,"size":250,"byFolder":[{"name":"Arquivo","count":1,"size":90},)"
      R"({"name":"INBOX","count":1,"size":10},{"name":"INBOX.Arquivo Molvara","count":1,"size":70},)"
      R"({"name":"arquivo","count":1,"size":80}],"byYear":[{"name":"1970","count":3,"size":240},)"
      R"({"name":"2022","count":1,"size":10}],"destination":"/arquivo","warnings":["Mover para uma pasta de )"
      R"(arquivo organiza a caixa mas NÃO liberta espaço na cota do Zoho: todas as pastas contam."]})");

  // Naming folders narrows the selection but never overrides the exclusions: the Trash and the
  // archive folder drop out again, leaving the one INBOX message of 10 bytes.
  auto chosen = plan(ArchiveMode::ExportOnly, "/a", {"Lixo", "Arquivo Molvara/2019", "INBOX"});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->messages, 1u);
  EXPECT_EQ(chosen->size, 10);
}

TEST_F(PlanTest, FoldersShareOneEntryPerDisplayNameAndAnEmptyPlanKeepsItsWarnings) {
  // This must run before any folder is added, because it checks the JSON of a plan with nothing
  // selected: empty arrays rather than missing keys, and the warnings of the mode still present.
  auto empty = plan(ArchiveMode::ExportAndTrash);
  ASSERT_TRUE(empty);
  EXPECT_EQ(
      jobs::to_json(*empty).dump(),
      R"({"mode":"export_and_trash","messages":0,"size":0,"byFolder":[],"byYear":[],"destination":"/arquivo",)"
      R"("warnings":["Cada e-mail é gravado em .eml no computador, verificado, e só depois vai para o Lixo do )"
      R"(servidor.","O espaço na cota só é libertado quando o Lixo for esvaziado (no Zoho: automático após 30 )"
      R"(dias, ou manual)."]})");
  // "&APM-" is the modified UTF-7 that IMAP uses for "ó", so this name and the plain UTF-8 one
  // below are two index folders that display alike. Their counts add up to 2 under a single entry.
  folder("Relat&APM-rios", std::nullopt, {{1, 5}});
  folder("Relatórios", std::nullopt, {{1, 7}});
  auto p = plan(ArchiveMode::ExportOnly);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->by_folder.size(), 1u);
  EXPECT_EQ(p->by_folder[0].name, "Relatórios");
  EXPECT_EQ(p->by_folder[0].count, 2);
  EXPECT_EQ(p->warnings, std::vector<std::string>{"Só cria a cópia local; o servidor fica igual."});
}

TEST_F(PlanTest, AnExportNeedsAnAbsoluteDestination) {
  // An empty destination is refused with the same message as a missing one, and a relative path
  // gets its own. Moving to a server folder writes no local files, so there a missing destination
  // is accepted.
  struct Case {
    ArchiveMode mode;
    std::optional<std::string> destination;
    std::string error;  // empty: the plan is made
  } cases[] = {
      {ArchiveMode::ExportOnly, std::nullopt, "escolha a pasta onde guardar o arquivo"},
      {ArchiveMode::ExportAndTrash, "", "escolha a pasta onde guardar o arquivo"},
      {ArchiveMode::ExportOnly, "arquivo/velho", "o destino tem de ser um caminho absoluto"},
      {ArchiveMode::ExportOnly, "/home/ana/arquivo", ""},
      {ArchiveMode::ServerFolder, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination.value_or("null"));
    auto p = plan(c.mode, c.destination);
    if (c.error.empty()) {
      ASSERT_TRUE(p) << p.error().text();
      // The plan carries the destination through unchanged, including its absence.
      EXPECT_EQ(p->destination, c.destination);
    } else {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error().text(), c.error);
    }
  }
  // Mode names are matched with their exact case, and an unknown name gives no value instead of a
  // default mode.
  EXPECT_EQ(jobs::archive_mode("export_only"), ArchiveMode::ExportOnly);
  EXPECT_EQ(jobs::archive_mode("Export_only"), std::nullopt);
}

// Odd numbers go to "acc" (7 records) and even ones to "acc2" (6). Sizes are 100 + i, except that
// m1 and m13 are both 101.
TEST_F(PlanTest, TheTrashSummaryCountsPendingRecordsAndSamplesTheTwelveLargest) {
  account("acc2", "Conta");
  // 13 records; m1 and m13 tie for the smallest, m1 first in account and id order.
  for (int i = 1; i <= 13; ++i)
    ASSERT_TRUE(db::record_trashed(conn, i % 2 ? "acc" : "acc2", "m" + std::to_string(i) + "@x",
                                   i == 1 || i == 13 ? 101 : 100 + i, "/b/" + std::to_string(i) + ".eml",
                                   i == 1 ? std::nullopt : std::optional<std::string>("S")));
  // These two are larger than all the pending records, so they would head the sample and raise the
  // count to 15 if the summary ignored the state set below.
  ASSERT_TRUE(db::record_trashed(conn, "acc", "x@x", 5000, "/b/x.eml", std::nullopt));
  ASSERT_TRUE(db::record_trashed(conn, "acc", "y@x", 6000, "/b/y.eml", std::nullopt));
  sql("UPDATE trashed SET state='purged' WHERE message_id='x@x'");
  sql("UPDATE trashed SET state='gone' WHERE message_id='y@x'");

  auto all = jobs::trash_summary(conn, std::nullopt);
  ASSERT_TRUE(all) << all.error().text();
  EXPECT_EQ(all->messages, 13u);
  EXPECT_EQ(all->accounts, std::vector<std::string>{"Conta"});  // two accounts, one label
  // Largest first, m12 (112) down to m2 (102) fills eleven places. The twelfth goes to m1, which
  // wins the tie at 101, and m13 is counted but not sampled.
  ASSERT_EQ(all->sample.size(), 12u);
  EXPECT_EQ(all->sample.front().message_id, "m12@x");
  EXPECT_EQ(all->sample.back().message_id, "m1@x");
  // m1 was recorded without a subject, which must appear as a JSON null and not as an empty
  // string.
  EXPECT_EQ(jobs::to_json(*all).at("sample").back().at("subject"), nullptr);

  auto one = jobs::trash_summary(conn, std::string("acc2"));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->messages, 6u);
  EXPECT_EQ(one->size, 102 + 104 + 106 + 108 + 110 + 112);

  // A record whose account cannot be read counts, and adds no label.
  sql("PRAGMA foreign_keys = OFF");
  // No accounts row exists for this id, which is why foreign key enforcement is switched off
  // first.
  ASSERT_TRUE(db::record_trashed(conn, "sem-conta", "z@x", 7, "/b/z.eml", std::nullopt));
  auto more = jobs::trash_summary(conn, std::nullopt);
  ASSERT_TRUE(more);
  EXPECT_EQ(more->messages, 14u);
  EXPECT_EQ(more->accounts, std::vector<std::string>{"Conta"});
}

// Opens its own in-memory database so that the old tables exist before the schema is applied; the
// upgrade then has to add columns to a table that already holds a row.
TEST(TrashColumns, AnOlderIndexGainsTheCopyColumnsAndItsRecordsReadWithoutThem) {
  auto conn = db::Connection::open(":memory:");
  ASSERT_TRUE(conn);
  // The trashed table as older builds made it, with one record.
  ASSERT_TRUE(conn->exec(
      "CREATE TABLE accounts (id TEXT PRIMARY KEY, label TEXT NOT NULL, kind TEXT NOT NULL, host TEXT NOT "
      "NULL, "
      "port INTEGER NOT NULL, username TEXT NOT NULL, created_at INTEGER NOT NULL, last_scan INTEGER);"
      "INSERT INTO accounts VALUES ('acc','Conta','imap','h',993,'u',1,NULL);"
      "CREATE TABLE trashed (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id TEXT NOT NULL REFERENCES "
      "accounts(id) ON DELETE CASCADE, message_id TEXT NOT NULL, size INTEGER NOT NULL, backup_path TEXT NOT "
      "NULL, subject TEXT, ts INTEGER NOT NULL, state TEXT NOT NULL DEFAULT 'pending');"
      "INSERT INTO trashed (account_id,message_id,size,backup_path,ts) VALUES "
      "('acc','old@x',10,'/b/o.eml',5);"));
  ASSERT_TRUE(db::apply_schema(*conn));
  ASSERT_TRUE(
      db::record_trashed(*conn, "acc", "new@x", 20, "/b/n.eml", std::nullopt, {"ab12", 7, 99, "Lixo"}));
  auto pending = db::pending_trash(*conn, std::nullopt);
  ASSERT_TRUE(pending) << pending.error().text();
  ASSERT_EQ(pending->size(), 2u);
  // Records come back oldest first. The row from before the upgrade has no values in the added
  // columns and must read as an empty copy, not as an error.
  EXPECT_EQ((*pending)[0].copy, db::TrashCopy{});
  EXPECT_EQ((*pending)[1].copy, (db::TrashCopy{"ab12", 7, 99, "Lixo"}));
  EXPECT_EQ(db::to_json((*pending)[1]).size(), 7u);  // the copy stays out of the record's JSON form
  // Both records, with and without copy details, must be able to leave the pending state.
  ASSERT_TRUE(db::set_trash_states(*conn, {(*pending)[0].id, (*pending)[1].id}, "purged"));
  EXPECT_TRUE(db::pending_trash(*conn, std::nullopt)->empty());
}

}  // namespace
