/*
 * Checks the desktop entry that starts the program at login: how the program's path is quoted into
 * the Exec line, and how the entry is created, detected and removed. Quoting is compared with
 * literal results and then read back through GLib. The file test points XDG_CONFIG_HOME at a
 * temporary folder before its first call, so the user's own autostart folder stays untouched.
 */
#include "shell/autostart.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace shell {
namespace {

namespace fs = std::filesystem;

TEST(Autostart, ExecQuoting) {
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/molvara-mail", "/usr/bin/molvara-mail"},
      {"/opt/Molvara Mail/molvara-mail", "\"/opt/Molvara Mail/molvara-mail\""},
      {"/opt/a$b/m", "\"/opt/a\\\\$b/m\""},
      {"/opt/a\\b/m", "\"/opt/a\\\\\\\\b/m\""},
      {"/opt/100%/m", "/opt/100%%/m"},
  };
  // Two layers of escaping apply. The command line's quoting turns "$" into "\$" and the entry's
  // string format doubles that backslash; a backslash in the path is doubled twice and ends up as
  // four.
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(desktop_exec(in).value(), out) << in;
    if (in.find('%') != std::string::npos) continue;  // field codes are the launcher's to expand
    // What a launcher reads back: the entry's string, then the command line's quoting.
    GKeyFile* key = g_key_file_new();
    const std::string entry = "[Desktop Entry]\nExec=" + out + "\n";
    ASSERT_TRUE(g_key_file_load_from_data(key, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr));
    gchar* exec = g_key_file_get_string(key, "Desktop Entry", "Exec", nullptr);
    gchar** argv = nullptr;
    ASSERT_TRUE(exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) << out;
    EXPECT_EQ(std::string(argv[0]), in);
    g_strfreev(argv);
    g_free(exec);
    g_key_file_free(key);
  }
  EXPECT_FALSE(desktop_exec("relative/molvara-mail"));
  // A line break would end the Exec line and let the rest of the path add a key of its own.
  EXPECT_FALSE(desktop_exec("/opt/a\nExec=/bin/evil"));
}

TEST(Autostart, EnableDisable) {
  // The process id keeps parallel runs apart; the removal clears what an earlier run with the same
  // id may have left.
  fs::path dir = fs::temp_directory_path() / ("molvara-autostart-" + std::to_string(getpid()));
  fs::remove_all(dir);
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", dir.c_str(), 1), 0);
  fs::path entry = dir / "autostart" / "com.pentrove.molvara-mail.desktop";
  EXPECT_EQ(autostart_file(), entry.string());
  EXPECT_FALSE(autostart_enabled());
  ASSERT_TRUE(enable_autostart("/usr/bin/molvara-mail"));
  EXPECT_TRUE(autostart_enabled());
  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "[Desktop Entry]\nType=Application\nName=Molvara Mail\nExec=/usr/bin/molvara-mail\n");
  ASSERT_TRUE(enable_autostart("/usr/bin/molvara-mail"));  // again: still one entry, no error
  ASSERT_TRUE(disable_autostart());
  EXPECT_FALSE(autostart_enabled());
  EXPECT_TRUE(disable_autostart());  // already off
  // A file where the folder should be: enabling fails and says why.
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "autostart") << "x";
  auto r = enable_autostart("/usr/bin/molvara-mail");
  EXPECT_FALSE(r);
  fs::remove_all(dir);
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace shell
