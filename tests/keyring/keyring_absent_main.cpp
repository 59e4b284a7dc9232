// Run on a session bus without a Secret Service (see CMakeLists.txt): every keyring operation
// names the system keyring and nothing is written anywhere else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "keyring/secrets.hpp"

namespace {

TEST(NoKeyring, ClearErrorNamingTheSystemKeyring) {
  char tmpl[] = "/tmp/molvara-nokeyring-XXXXXX";
  std::filesystem::path home = mkdtemp(tmpl);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  auto saved = keyring::save_secret("00000000-0000-4000-8000-000000000000", "pw");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().text().starts_with("o cofre do sistema (Secret Service) não está disponível: "))
      << saved.error().text();
  auto loaded = keyring::load_secret("00000000-0000-4000-8000-000000000000");
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().text().starts_with("o cofre do sistema (Secret Service) não está disponível: "));
  keyring::delete_secret("00000000-0000-4000-8000-000000000000");  // dropped quietly
  EXPECT_TRUE(std::filesystem::is_empty(home)) << "a secret went to a file";
  std::filesystem::remove_all(home);
}

}  // namespace
