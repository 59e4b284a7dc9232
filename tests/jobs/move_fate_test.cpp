// What a move's outcome tells the user of the copy it left in the Trash: recorded for the purge
// only where the purge can find it, by its Message-ID.
#include <gtest/gtest.h>

#include "jobs/move_fate.hpp"

namespace {

using Found = jobs::LookedMove::Found;

TEST(MoveFate, ACopyInTheTrashIsSaidRecordedOnlyWhereThePurgeCanFindIt) {
  const imap_src::FolderUid copy{7, 42};
  const struct {
    const char* name;
    jobs::LookedMove found;
  } cases[] = {
      {"both places", {Found::Both, copy}},
      {"removed elsewhere", {Found::Elsewhere, copy}},
      {"unproven", {Found::Unproven, std::nullopt}},
      {"unsure", {Found::Unsure, std::nullopt}},
  };
  for (const auto& c : cases)
    for (bool recordable : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (recordable ? ", with a Message-ID" : ", without"));
      const jobs::MoveFate f = jobs::trash_fate(c.found, "/copias/a.eml", "ligação perdida", recordable);
      ASSERT_TRUE(f.text);
      EXPECT_EQ(f.text->find("fica registada") != std::string::npos, recordable) << *f.text;
      EXPECT_EQ(f.text->find("sem Message-ID") != std::string::npos, !recordable) << *f.text;
    }
}

}  // namespace
