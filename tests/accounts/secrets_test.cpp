#include "util/secrets.hpp"

#include <gtest/gtest.h>

#include "oauth/helpers.hpp"

namespace {

TEST(Keyring, StoreOverwriteLoadRemove) {
  const std::string key = oauth::new_uuid();
  ASSERT_TRUE(util::save_secret(key, "  first pw  "));
  EXPECT_EQ(util::load_secret(key).value(), "  first pw  ");  // blanks are part of it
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

}  // namespace
