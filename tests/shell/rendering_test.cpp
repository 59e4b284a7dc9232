/*
 * Runs choose_page_rendering against a temporary folder in place of the DRI one and reads the
 * outcome back from the process environment. A render node leaves the variable unset, the lack of
 * one sets it to "1", and a value already there stays. Each case rebuilds folder and variable
 * before the call.
 */
#include "shell/rendering.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace shell {
namespace {

namespace fs = std::filesystem;
constexpr const char* kVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

TEST(PageRendering, CpuOnlyWithoutRenderNode) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;  // files in the DRI folder; none: no folder at all
    bool folder;
    std::optional<std::string> before;  // the user's own setting
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {"no DRI folder", {}, false, std::nullopt, "1"},
      {"a card but no render node", {"card0"}, true, std::nullopt, "1"},
      {"a render node", {"card0", "renderD128"}, true, std::nullopt, std::nullopt},
      {"the user's choice kept", {}, false, "0", "0"},
  };
  const fs::path dir = fs::temp_directory_path() / ("molvara-dri-" + std::to_string(getpid()));
  for (const Case& c : cases) {
    fs::remove_all(dir);
    if (c.folder) fs::create_directories(dir);
    for (const std::string& e : c.entries) std::ofstream(dir / e).put('\n');
    // The "1" set by the case before would otherwise count as the user's own setting, so a case
    // that names none clears the variable.
    if (c.before)
      setenv(kVariable, c.before->c_str(), 1);
    else
      unsetenv(kVariable);
    choose_page_rendering(dir.string());
    const char* now = std::getenv(kVariable);
    EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, c.after) << c.name;
  }
  fs::remove_all(dir);
  unsetenv(kVariable);
}

}  // namespace
}  // namespace shell
