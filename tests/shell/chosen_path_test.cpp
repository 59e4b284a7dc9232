// What a file dialog hands the page for the name it chose.
#include <gtest/gtest.h>

#include "shell/shell_ops.hpp"

namespace {

TEST(ChosenPath, AnswersAValidNameAsItIsAndRefusesOneThatIsNotUtf8) {
  EXPECT_EQ(shell::chosen_path("/home/ana/Relatórios 2024").value(), "/home/ana/Relatórios 2024");
  // Latin-1 "café": GLib's display form would be "caf\uFFFD", another folder.
  auto refused = shell::chosen_path("/home/ana/caf\xe9");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(
      refused.error().text(),
      "o nome de /home/ana/caf\xef\xbf\xbd não é texto UTF-8 válido; o Molvara não o pode usar sem o trocar "
      "por outro: mude-lhe o nome ou escolha outro");
}

}  // namespace
