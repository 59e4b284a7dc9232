/*
 * Checks how util::Error grows on its way up: context puts a new message in front and makes the
 * old one the first cause, while the code stays the same.
 */
#include "util/error.hpp"

#include <gtest/gtest.h>

TEST(Error, TextIsMessageThenEachCause) {
  struct Case {
    util::Error e;
    std::string text;
  };
  const Case cases[] = {
      {util::Error("sem pasta de dados"), "sem pasta de dados"},
      {util::Error("connection reset").context("falha ao ler"), "falha ao ler: connection reset"},
      {util::Error("c").context("b").context("a"), "a: b: c"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.e.text(), c.text);
}

TEST(Error, ContextKeepsCausesInOrder) {
  // After "middle" the causes are {inner}; after "outer" they are {middle, inner}, so the
  // innermost failure comes last.
  auto e = util::Error("inner").context("middle").context("outer");
  EXPECT_EQ(e.message(), "outer");
  EXPECT_EQ(e.causes(), (std::vector<std::string>{"middle", "inner"}));
}

TEST(Error, ContextKeepsTheKindAndTheText) {
  auto e = util::Error("o índice está a ser convertido", util::ErrorCode::IndexConverting).context("painel");
  EXPECT_EQ(e.code(), util::ErrorCode::IndexConverting);
  EXPECT_EQ(e.text(), "painel: o índice está a ser convertido");
  EXPECT_EQ(util::code_name(e.code()), "index_converting");
  // An error built without a code has an empty name.
  EXPECT_EQ(util::code_name(util::Error("x").code()), "");
}
