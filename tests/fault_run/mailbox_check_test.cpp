// The checks the fault-injection run ends each run with: they must see a lost message, a doubled
// version and a doubled local copy, and accept what a finished job leaves.
#include "fault_run/mailbox_check.hpp"

#include <gtest/gtest.h>

namespace {

using fault_run::Mailbox;
using fault_run::Stored;

// A and A_STRIPPED share the ID a@x but differ in bytes, so they are two versions of one message,
// and the stripped one alone does not save A from being lost.
const std::string A = "Message-ID: <a@x>\r\n\r\nA\r\n";
const std::string B = "Message-ID: <b@x>\r\n\r\nB\r\n";
const std::string A_STRIPPED = "Message-ID: <a@x>\r\nX-Molvara-Stripped: 1\r\n\r\nA\r\n";

TEST(MailboxCheck, SeesWhatIsLostDoubledOrLeft) {
  // The copies come last with a default, so a case that expects no doubled local copies can leave
  // them out.
  struct Case {
    const char* what;
    Mailbox now;
    bool done_in_trash;
    std::vector<std::string> lost, doubled, unfinished;
    std::vector<fault_run::LocalCopies> copies = {};
  };
  // In the side-by-side case INBOX holds A and A_STRIPPED: two versions of a@x outside the Trash,
  // and one exact A still in INBOX, so unfinished reports both. B in the Trash adds nothing, as
  // done_in_trash is false.
  const std::vector<Case> cases = {
      {"stripped, backups kept",
       {{{"INBOX", A_STRIPPED}, {"INBOX", B}}, {{"/b/a.eml", A}}},
       false,
       {},
       {},
       {"b@x still in INBOX"}},
      {"only a changed copy of a: lost",
       {{{"INBOX", A_STRIPPED}, {"Trash", B, true}}, {{"/b/a.eml", A + "x"}}},
       false,
       {"a@x"},
       {},
       {}},
      {"original and new version side by side",
       {{{"INBOX", A}, {"INBOX", A_STRIPPED}, {"Trash", B, true}}, {{"/b/a.eml", A}}},
       false,
       {},
       {"a@x"},
       {"a@x still in INBOX", "a@x: two versions outside the Trash"}},
      {"two local copies",
       {{}, {{"/d/a.eml", A}, {"/d/a (2).eml", A}, {"/d/b.eml", B}}},
       false,
       {},
       {},
       {},
       {{"a@x", {"/d/a.eml", "/d/a (2).eml"}}}},
      {"a saved attachment beside the copy is no second copy",
       {{}, {{"/d/a.eml", A}, {"/d/a.pdf", "A\r\n"}, {"/d/b.eml", B}}},
       false,
       {},
       {},
       {},
       {}},
      {"purge left one in the Trash",
       {{{"Trash", A, true}}, {{"/d/a.eml", A}, {"/d/b.eml", B}}},
       true,
       {},
       {},
       {"a@x still in the Trash"}},
  };
  // Both originals are checked in every case, so each mailbox has to account for B too, even where
  // the case is about A.
  const std::vector<std::string> originals = {A, B};
  for (const auto& c : cases) {
    EXPECT_EQ(fault_run::lost(originals, c.now), c.lost) << c.what;
    EXPECT_EQ(fault_run::doubled(originals, c.now), c.doubled) << c.what;
    EXPECT_EQ(fault_run::unfinished(originals, c.now, c.done_in_trash), c.unfinished) << c.what;
    EXPECT_EQ(fault_run::doubled_copies(originals, c.now), c.copies) << c.what;
  }
}

}  // namespace
