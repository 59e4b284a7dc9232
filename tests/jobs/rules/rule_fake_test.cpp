// Rule runs against the scripted server, for what a real server cannot show: a folder the scan
// cannot open.
#include <gtest/gtest.h>

#include <atomic>

#include "imap_src/fake_fixture.hpp"
#include "jobs/rules/rule_run.hpp"
#include "jobs/scan_support.hpp"
#include "rule_test_support.hpp"

namespace {

class RuleFake : public fake_fixture::FakeTest {
 protected:
  util::Result<jobs::RunResult> run(const std::string& id) {
    return jobs::execute_rule(jobs::RuleRun{*stored.index.db, "/nonexistent", cancel, events,
                                            [] { return std::int64_t{1'900'000'000}; }},
                              id);
  }

  scan_test::StoredAccount stored{"localhost", fake.port(), "user", "pw"};
  std::atomic<bool> cancel{false};
  rule_test::Recorder events;
};

// A rule without chosen folders takes the account's own folders, never its Junk or Drafts. When
// the scan could open none of them (here the INBOX, on the account's first reading), the index
// holds only those others: the rule has nothing to take, rather than taking every folder.
TEST_F(RuleFake, RuleWithoutItsFoldersIndexedTakesNoJunkNorDrafts) {
  const std::string old = "Date: Tue, 05 Mar 2019 14:03:22 +0000\r\nSubject: antigo\r\n\r\ncorpo\r\n";
  {
    std::lock_guard lock(fake.mutex());
    fake.folder("INBOX");
    fake.folder("Drafts", "\\HasNoChildren \\Drafts");
    fake.folder("Junk", "\\HasNoChildren \\Junk");
    fake.folder("Trash", "\\HasNoChildren \\Trash");
    for (const char* f : {"INBOX", "Drafts", "Junk"}) fake.add(f, {.raw = old});
    fake.rewrite = [](const std::string& tag, const std::string& line, std::string& reply, bool&) {
      if (line.starts_with("EXAMINE") && line.find("INBOX") != std::string::npos)
        reply = tag + " NO [UNAVAILABLE] ocupado\r\n";
    };
  }
  auto r = rule_test::rule("Arquivo antigo");
  r.id = "rule-archive";
  r.account_id = stored.account.id;
  r.params.older_than_days = 30;
  rule_test::store(*stored.index.conn(), r);  // server_folder: no destination needed

  auto result = run(r.id);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->ok, 0u);
  for (const char* f : {"INBOX", "Drafts", "Junk"}) EXPECT_TRUE(holds(fake, f, old)) << f;
  EXPECT_EQ(rule_test::stored(*stored.index.conn(), r.id)->last_result, "0 e-mails · 0 MB libertados");
}

}  // namespace
