/*
 * Saves, loads and deletes secrets in the system keyring under new random keys, from one thread
 * and from several. Each test deletes the items it made, because the keyring outlives the process.
 */
#include "util/secrets.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "oauth/helpers.hpp"

namespace {

TEST(Keyring, StoreOverwriteLoadRemove) {
  const std::string key = oauth::new_uuid();
  ASSERT_TRUE(util::save_secret(key, "  first pw  "));
  EXPECT_EQ(util::load_secret(key).value(), "  first pw  ");  // blanks are part of it
  // Saving under a key already in use replaces the value; this one also holds a character outside
  // ASCII.
  ASSERT_TRUE(util::save_secret(key, "second \xC3\xA9"));
  EXPECT_EQ(util::load_secret(key).value(), "second \xC3\xA9");
  util::delete_secret(key);
  auto gone = util::load_secret(key);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(),
            "senha não encontrada no cofre do sistema (No matching entry found in secure storage); volte a "
            "cadastrar a "
            "conta");
  util::delete_secret(key);  // a missing item is not an error
}

TEST(Keyring, ItemsAreSeparateByKey) {
  const std::string a = oauth::new_uuid(), b = oauth::new_uuid();
  ASSERT_TRUE(util::save_secret(a, "A"));
  ASSERT_TRUE(util::save_secret(b, "B"));
  util::delete_secret(a);
  EXPECT_FALSE(util::load_secret(a));
  EXPECT_EQ(util::load_secret(b).value(), "B");
  util::delete_secret(b);
}

// Jobs and account commands reach the keyring from several blocking threads at once.
TEST(Keyring, SeveralThreadsAtOnce) {
  std::vector<std::string> keys;
  for (int i = 0; i < 8; ++i) keys.push_back(oauth::new_uuid());
  // One int for each thread. A vector<bool> would pack several flags into one byte, and threads
  // writing neighbouring flags would race.
  std::vector<int> ok(keys.size(), 0);
  std::vector<std::thread> threads;
  // `i` is copied because the loop changes it; the vectors can be shared by reference as the
  // threads are joined before they go away.
  for (std::size_t i = 0; i < keys.size(); ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) {
        std::string value = "v" + std::to_string(i) + "-" + std::to_string(round);
        // A failed load becomes an empty string, which never equals the value, so it simply does
        // not count.
        if (util::save_secret(keys[i], value) && util::load_secret(keys[i]).value_or("") == value) ++ok[i];
      }
    });
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(ok[i], 5) << i;
    util::delete_secret(keys[i]);
  }
}

}  // namespace
