// The index's journal is copied into the file by a thread of the process, not in the commits, and
// a writer that writes step after step keeps it bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "db/checkpointer.hpp"
#include "db/schema.hpp"
#include "db/statement.hpp"
#include "temp_folder.hpp"

namespace db {
namespace {

TEST(Checkpoints, RunBesideTheWriterAndKeepTheJournalBounded) {
  testing::TempFolder folder;
  const std::string path = folder.index();
  auto conn = Connection::open(path);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(apply_schema(*conn));
  namespace fs = std::filesystem;
  const auto file_before = fs::file_size(path);
  // 25 commits of 1000 rows of 4 kB (some 8 MB of pages each), the writer letting the checkpoint
  // catch up between them.
  const std::string value(4000, 'x');
  for (int step = 0; step < 25; ++step) {
    ASSERT_TRUE(conn->exec("BEGIN"));
    for (int i = 0; i < 1000; ++i)
      ASSERT_TRUE(execute(*conn, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)",
                          std::to_string(step * 1000 + i), value));
    ASSERT_TRUE(conn->exec("COMMIT"));
    conn->let_checkpoint_catch_up();
  }
  constexpr auto kBound = static_cast<std::uintmax_t>(Checkpointer::kBoundPages) * 4096;
  // Past the bound, the next commit or two; without starting again it would hold all 200 MB.
  EXPECT_LE(fs::file_size(path + "-wal"), kBound + (24U << 20)) << "the journal starts again";
  // The rows reach the file with no checkpoint of the writer's own.
  for (int i = 0; i < 500 && fs::file_size(path) < file_before + (90U << 20); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(fs::file_size(path), file_before + (90U << 20));
}

}  // namespace
}  // namespace db
