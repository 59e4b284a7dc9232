// The attachment plan, from the index alone, and the argument check of its command.
#include "jobs/attachments/attachment_plan.hpp"

#include <gtest/gtest.h>

#include "accounts/accounts_test_support.hpp"
#include "app/arg_check.hpp"
#include "app/command_table.hpp"
#include "attachment_support.hpp"
#include "db/accounts.hpp"

namespace {

using jobs::AttachmentAction;

// Each test gets a new fixture, so it starts from an index holding three accounts and no messages.
// A test fills the index through message(), collects ids and hands them to plan(); no mail server
// or message file takes part.
class Plan : public ::testing::Test {
 protected:
  // Two accounts share a label so that a test can tell whether the plan lists labels or account
  // ids.
  Plan() {
    add_account("acc-1", "Trabalho");
    add_account("acc-2", "Trabalho");  // same label
    add_account("acc-3", "Casa");
  }
  void add_account(const std::string& id, const std::string& label) {
    db::Account a;
    a.id = id;
    a.label = label;
    a.kind = "imap";
    a.host = "h";
    a.port = 993;
    a.username = "u";
    // ASSERT_TRUE returns from the function it stands in, which a constructor does not allow, so
    // it sits in this void helper. A failed insert ends only the helper; the constructor goes on
    // to the next account.
    ASSERT_TRUE(db::insert_account(*index.conn(), a));
  }
  // One message with attachments of the given sizes (inline when the size is odd).
  void message(const std::string& account, const std::string& folder, std::uint32_t uid,
               const std::vector<std::uint32_t>& sizes) {
    db::MessageRow row;
    row.uid = uid;
    row.subject = "S" + std::to_string(uid);
    // Far above the sum of the attachment sizes used here, so a plan that added up whole messages
    // would miss the expected 1060.
    row.size = 100000;
    // Part numbers start at 2, leaving 1 for the text. The file name carries uid and position: uid
    // 1, second size gives part "3" and "f1-1".
    for (std::size_t i = 0; i < sizes.size(); ++i)
      row.attachments.push_back({std::to_string(i + 2), "f" + std::to_string(uid) + "-" + std::to_string(i),
                                 "application/pdf", sizes[i], sizes[i] % 2 == 1});
    attach_test::index_message(*index.conn(), account, folder, 7, row);
  }
  // Only the first account's ids; a test that spans accounts has to query the others itself.
  std::vector<std::int64_t> ids() { return attach_test::attachment_ids(*index.conn(), "acc-1"); }
  util::Result<jobs::Plan> plan(const std::vector<std::int64_t>& ids, AttachmentAction a,
                                std::optional<std::string> dest = std::nullopt) {
    return jobs::plan_attachments(*index.conn(), ids, a, dest, "/b");
  }
  // Members are built before the constructor body runs, so the connection is already there for
  // add_account.
  accounts_test::TempIndex index;
};

TEST_F(Plan, CountsMessagesAccountsAndSize) {
  message("acc-1", "INBOX", 1, {100, 200, 300});
  message("acc-1", "INBOX", 2, {400});
  message("acc-1", "Arquivo", 1, {10});  // the same UID in another folder: another message
  message("acc-2", "INBOX", 1, {20});
  message("acc-3", "INBOX", 1, {30});
  // Ids come sorted by folder, so the front one is the 10-byte file in Arquivo. Counted twice, it
  // would give 8 attachments and 1070 bytes.
  auto all = attach_test::attachment_ids(*index.conn(), "acc-1");
  for (const char* acc : {"acc-2", "acc-3"})
    for (auto id : attach_test::attachment_ids(*index.conn(), acc)) all.push_back(id);
  // An id given twice counts once, and a missing id is skipped.
  all.push_back(all.front());
  all.push_back(999999);
  auto p = plan(all, AttachmentAction::strip, "/d");
  ASSERT_TRUE(p) << p.error().text();
  // 3 + 1 + 1 + 1 + 1 attachments, and 600 + 400 + 10 + 20 + 30 = 1060 bytes.
  EXPECT_EQ(p->attachments, 7u);
  EXPECT_EQ(p->messages, 5u);
  EXPECT_EQ(p->size, 1060);
  // Three accounts give two names: the shared label appears once, and Casa comes first although
  // its account was added last.
  EXPECT_EQ(p->accounts, (std::vector<std::string>{"Casa", "Trabalho"}));
  EXPECT_TRUE(p->frees_server);
  const auto j = jobs::to_json(*p);
  // The keys are compared as a list, so their order is part of the contract, not just their
  // presence.
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"action", "attachments", "messages", "size", "freesServer",
                                            "accounts", "backupDir", "destination", "warnings", "sample"}));
  EXPECT_EQ(j["action"], "strip");
  EXPECT_EQ(j["backupDir"], "/b");
}

TEST_F(Plan, WarningsByAction) {
  message("acc-1", "INBOX", 1, {1001, 3001, 2000});  // two inline
  const std::string strip1 =
      "Cada e-mail é regravado sem os anexos escolhidos e com uma nota no lugar. O original fica guardado em "
      ".eml "
      "nas cópias de segurança.";
  const std::string strip2 =
      "Sem pasta de destino: os anexos só ficam dentro da cópia .eml do e-mail original.";
  const std::string trash1 =
      "O e-mail inteiro vai para o Lixo, com texto e todos os anexos (não só os selecionados).";
  const std::string trash2 =
      "No Zoho, o Lixo ainda conta na cota até ser esvaziado (automaticamente após 30 dias).";
  const std::string inline2 =
      "2 são imagens embutidas no texto (logótipos, assinaturas); o e-mail passa a mostrar a nota no lugar "
      "delas.";
  // The expected lists are compared whole, so the order of the warnings counts too. The inline
  // warning comes last for every action, and a destination removes only the second strip warning.
  struct Case {
    AttachmentAction action;
    std::optional<std::string> dest;
    std::vector<std::string> warnings;
  } cases[] = {
      {AttachmentAction::strip, std::nullopt, {strip1, strip2, inline2}},
      {AttachmentAction::strip, "/d", {strip1, inline2}},
      {AttachmentAction::save, "/d", {inline2}},
      {AttachmentAction::trash_message, std::nullopt, {trash1, trash2, inline2}},
  };
  for (const auto& c : cases) {
    auto p = plan(ids(), c.action, c.dest);
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->warnings, c.warnings) << jobs::action_text(c.action);
    EXPECT_EQ(p->destination, c.dest);
  }
}

TEST_F(Plan, SampleHoldsTheTwelveLargestInStableOrder) {
  std::vector<std::uint32_t> sizes;
  // Sizes are 2, then 500 three times, then 108 to 124 in steps of 2. All are even, so none is
  // inline. The smallest is written first, so a cut to twelve made before sorting by size would
  // keep it.
  for (int i = 0; i < 13; ++i) sizes.push_back(i == 0 ? 2 : (i < 4 ? 500 : 100 + i * 2));
  message("acc-1", "INBOX", 1, sizes);
  auto p = plan(ids(), AttachmentAction::save, "/d");
  ASSERT_TRUE(p);
  ASSERT_EQ(p->sample.size(), 12u);
  EXPECT_EQ(p->sample[0].filename, "f1-1");  // the three of 500, in the order of the ids
  EXPECT_EQ(p->sample[1].filename, "f1-2");
  EXPECT_EQ(p->sample[2].filename, "f1-3");
  for (const auto& a : p->sample) EXPECT_NE(a.size, 2);
}

TEST_F(Plan, Refusals) {
  message("acc-1", "INBOX", 1, {10});
  // An id that matches nothing leaves the selection empty, and the answer is the same as for an
  // empty list.
  auto none = plan({424242}, AttachmentAction::strip);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "nenhum anexo selecionado");
  EXPECT_EQ(plan({}, AttachmentAction::strip).error().text(), "nenhum anexo selecionado");
  // The ids are valid here, so the missing destination is the only ground for refusal. Strip
  // accepts the same gap with a warning.
  EXPECT_EQ(plan(ids(), AttachmentAction::save).error().text(), "escolha a pasta de destino");
}

TEST(PlanCommand, ActionMustBeOneOfThree) {
  const auto table = app::command_table();
  for (const char* name : {"plan_attachments", "run_attachments"}) {
    const auto it =
        std::find_if(table.begin(), table.end(), [&](const app::Command& c) { return c.name == name; });
    // Stops before the iterator is dereferenced if the name is not in the table.
    ASSERT_NE(it, table.end()) << name;
    // An unknown word, a wrong type and an explicit null must all be refused with the same message
    // prefix.
    for (const util::Json& action : {util::Json("delete"), util::Json(3), util::Json(nullptr)}) {
      auto r = app::check_args(*it, util::Json{{"ids", {1}}, {"action", action}, {"confirmed", true}});
      ASSERT_FALSE(r) << name;
      // rfind with position 0 matches only at the start, so the text after the prefix stays free
      // to change.
      EXPECT_EQ(r.error().text().rfind("invalid args `action` for command `" + std::string(name) + "`", 0),
                0u)
          << r.error().text();
    }
    // The same ids and confirmed values with a valid action pass, which shows that the refusals
    // above came from the action alone.
    auto ok =
        app::check_args(*it, util::Json{{"ids", {1}}, {"action", "trash_message"}, {"confirmed", true}});
    EXPECT_TRUE(ok) << ok.error().text();
  }
  // The loop has already asserted that this name exists, so the result can be dereferenced without
  // another check.
  const auto run = std::find_if(table.begin(), table.end(),
                                [](const app::Command& c) { return c.name == "run_attachments"; });
  EXPECT_TRUE(run->confirmed && run->slot);
}

}  // namespace
