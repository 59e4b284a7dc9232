// Deletion as administrator as disk/clean runs it, through stand-ins for pkexec: an accepted
// prompt, a dismissed one, and a request that leaves the helper nothing to do.
#include "disk/clean/admin_clean.hpp"

#include <gtest/gtest.h>

#include "disk/clean/clean_support.hpp"

namespace {

using clean_test::Elevate;
using clean_test::exists_here;
using clean_test::kAccept;
using clean_test::TempTree;

// Calls the clean directly with an index in memory, so the result fields and the log rows are read
// without the command's JSON between them.
TEST(AdminClean, AcceptedPromptDeletesAndLogs) {
  TempTree t;
  const std::string f = t.write("f", std::string(700, 'f'));
  Elevate e(t, kAccept);
  auto db = clean_test::memory_index();
  // Measured before the clean, since the file is gone afterwards. The freed figure is the space
  // allocated on disk, which need not equal the 700 bytes written.
  const std::uint64_t blocks = clean_test::allocated(f);
  auto r = disk::admin_clean({.paths = {f, "/usr/lib/molvara-no-such"}}, *db);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->done, 1u);
  EXPECT_EQ(r->freed, blocks);
  EXPECT_EQ(r->errors,
            std::vector<std::string>{"/usr/lib/molvara-no-such: protegido (ficheiros do sistema)"});
  EXPECT_FALSE(exists_here(f));
  // The single row is marked not ok because of the protected path, while it still carries the
  // bytes that f gave back.
  EXPECT_EQ(clean_test::rows_of(*db),
            (std::vector<clean_test::Row>{{"disco-admin", false, static_cast<std::int64_t>(blocks),
                                           "1 itens apagados como administrador · 0 MB"}}));
}

// Cancelling is an error with its own code, so a caller can tell it from a failure without
// comparing text. Nothing ran, so the file stays and no row is written.
TEST(AdminClean, DismissedPromptIsCancelledAndLeavesNoTrace) {
  TempTree t;
  const std::string f = t.write("f", "x");
  Elevate e(t, "exit 126");
  auto db = clean_test::memory_index();
  auto r = disk::admin_clean({.paths = {f}}, *db);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "cancelado: a senha de administrador não foi dada");
  EXPECT_EQ(r.error().code(), util::ErrorCode::Cancelled);
  EXPECT_TRUE(exists_here(f));
  EXPECT_TRUE(clean_test::rows_of(*db).empty());
}

TEST(AdminClean, NothingToDeleteRunsNoHelper) {
  TempTree t;
  // Even this stub's success would leave the "asked" file behind, so its absence proves that no
  // prompt was started.
  Elevate e(t, "touch " + t.at("asked") + "; exit 0");
  auto db = clean_test::memory_index();
  // A protected folder and a path that does not exist are both settled before the helper is
  // needed.
  auto r = disk::admin_clean({.paths = {"/etc", t.at("never_existed")}}, *db);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->done, 0u);
  // Each path gets its own line with its own reason, in the order of the request; a missing path
  // is reported too, not skipped.
  EXPECT_EQ(r->errors, (std::vector<std::string>{"/etc: protegido (pasta do sistema)",
                                                 t.at("never_existed") + ": já não existe"}));
  EXPECT_FALSE(exists_here(t.at("asked")));
  // Unlike a dismissed prompt, a request with nothing to delete leaves a row, with zero bytes and
  // not ok.
  EXPECT_EQ(clean_test::rows_of(*db),
            (std::vector<clean_test::Row>{
                {"disco-admin", false, 0, "0 itens apagados como administrador · 0 MB"}}));
}

}  // namespace
