/*
 * Saves, loads and deletes passwords through the keyring functions, first for one key, then for
 * two, then from eight threads. Fresh random keys keep the tests apart from each other and from
 * items already stored, and each test deletes its keys at the end.
 */
#include "keyring/secrets.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// A key like an account id: a random version-4 UUID.
std::string new_key() {
  // GLib allocates this string, so it is copied before being freed.
  gchar* id = g_uuid_string_random();
  std::string out(id);
  g_free(id);
  return out;
}

TEST(Keyring, StoreOverwriteLoadRemove) {
  const std::string key = new_key();
  ASSERT_TRUE(keyring::save_secret(key, "  first pw  "));
  EXPECT_EQ(keyring::load_secret(key).value(), "  first pw  ");  // blanks are part of it
  // Saving under a key already in use replaces the value. The two escaped bytes are one UTF-8
  // letter and must come back unchanged.
  ASSERT_TRUE(keyring::save_secret(key, "second \xC3\xA9"));
  EXPECT_EQ(keyring::load_secret(key).value(), "second \xC3\xA9");
  keyring::delete_secret(key);
  auto gone = keyring::load_secret(key);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(),
            "senha não encontrada no cofre do sistema (No matching entry found in secure storage); volte a "
            "cadastrar a "
            "conta");
  keyring::delete_secret(key);  // a missing item is not an error
}

TEST(Keyring, ItemsAreSeparateByKey) {
  const std::string a = new_key(), b = new_key();
  ASSERT_TRUE(keyring::save_secret(a, "A"));
  ASSERT_TRUE(keyring::save_secret(b, "B"));
  keyring::delete_secret(a);
  EXPECT_FALSE(keyring::load_secret(a));
  EXPECT_EQ(keyring::load_secret(b).value(), "B");
  keyring::delete_secret(b);
}

// Jobs and account commands reach the keyring from several blocking threads at once.
TEST(Keyring, SeveralThreadsAtOnce) {
  std::vector<std::string> keys;
  for (int i = 0; i < 8; ++i) keys.push_back(new_key());
  // Each thread writes only its own int, so no lock is needed. A vector<bool> would pack several
  // flags into one byte and make the threads collide.
  std::vector<int> ok(keys.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < keys.size(); ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) {
        // The value names thread and round, such as "v3-2", so reading another key's value or an
        // older round does not count. A failed load becomes "" and does not count either.
        std::string value = "v" + std::to_string(i) + "-" + std::to_string(round);
        if (keyring::save_secret(keys[i], value) && keyring::load_secret(keys[i]).value_or("") == value)
          ++ok[i];
      }
    });
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(ok[i], 5) << i;
    keyring::delete_secret(keys[i]);
  }
}

}  // namespace
