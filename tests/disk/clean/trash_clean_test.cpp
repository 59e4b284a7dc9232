// The moves to the Trash and the emptying of it as disk/clean runs them, each with its log row.
#include "disk/clean/trash_clean.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "disk/clean/clean_support.hpp"
#include "disk/clean/empty_trash.hpp"

namespace {

using clean_test::exists_here;
using clean_test::TempTree;

// A refused or missing path becomes a line in errors, in the order asked, while the call itself
// succeeds and the remaining paths are still handled.
TEST(TrashClean, MovesWhatItMayAndLogsTheClean) {
  TempTree t;
  const std::string f = t.write("f", "12345");
  auto db = clean_test::memory_index();
  // Measured before the move, while f is still at this path. The expected figure is the storage
  // allocated to f, not its 5 bytes of text.
  const std::uint64_t blocks = clean_test::allocated(f);
  auto r = disk::trash_clean({.paths = {f, "/usr/bin/ls", t.at("gone")}}, *db);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->done, 1u);
  EXPECT_EQ(r->freed, blocks);
  EXPECT_EQ(r->errors, (std::vector<std::string>{"/usr/bin/ls: protegido (ficheiros do sistema)",
                                                 t.at("gone") + ": já não existe"}));
  EXPECT_FALSE(exists_here(f));
  EXPECT_TRUE(exists_here("/usr/bin/ls"));
  // One item moved, yet the row's ok is false because two paths gave errors. The row keeps the
  // exact byte count; only the text rounds it to 0 MB.
  EXPECT_EQ(clean_test::rows_of(*db),
            (std::vector<clean_test::Row>{{"disco-para-lixo", false, static_cast<std::int64_t>(blocks),
                                           "1 itens para o Lixo · 0 MB · 0 precisam de administrador"}}));
}

// A clean from the duplicates list with no search to place its copies in moves nothing.
TEST(TrashClean, DuplicateCleanWithoutASearchMovesNothing) {
  TempTree t;
  const std::string a = t.write("a", "same");
  const std::string b = t.write("b", "same");
  auto db = clean_test::memory_index();
  // Setting keep makes this a duplicates clean. That b exists with the same content is not enough:
  // without a search listing a, a stays.
  auto r = disk::trash_clean({.paths = {a}, .keep = std::vector<std::string>{b}}, *db);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->done, 0u);
  EXPECT_EQ(r->errors,
            std::vector<std::string>{a + ": não está na última procura de duplicados; nada foi apagado"});
  EXPECT_TRUE(exists_here(a));
  EXPECT_TRUE(exists_here(b));
  // A clean that moves nothing still leaves a row, with ok false and 0 freed.
  EXPECT_EQ(clean_test::rows_of(*db),
            (std::vector<clean_test::Row>{
                {"disco-para-lixo", false, 0, "0 itens para o Lixo · 0 MB · 0 precisam de administrador"}}));
}

TEST(EmptyUserTrash, EmptiesAndLogs) {
  const std::string trash = clean_test::test_home() + "/.local/share/Trash";
  TempTree t;
  auto db = clean_test::memory_index();
  ASSERT_TRUE(disk::trash_clean({.paths = {t.write("old", "x")}}, *db));
  // Without an item in files/ first, the emptiness checks below would prove nothing.
  ASSERT_FALSE(std::filesystem::is_empty(trash + "/files"));
  ASSERT_TRUE(disk::empty_user_trash(*db));
  EXPECT_TRUE(std::filesystem::is_empty(trash + "/files"));
  EXPECT_TRUE(std::filesystem::is_empty(trash + "/info"));
  auto rows = clean_test::rows_of(*db);
  // The move logged one row and the emptying another; the newest comes first.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (clean_test::Row{"lixo-esvaziado", true, 0, "Lixo do sistema esvaziado"}));
}

}  // namespace
