#pragma once
// The words naming the values of an enumeration, listed once in the enumeration's order: reading
// a word and writing one use the same list.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace util {

template <class E, std::size_t N>
struct WordSet {
  std::array<std::string_view, N> words;

  constexpr std::optional<E> parse(std::string_view word) const {
    for (std::size_t i = 0; i < N; ++i)
      if (words[i] == word) return static_cast<E>(i);
    return std::nullopt;
  }
  constexpr std::string_view word(E value) const { return words[static_cast<std::size_t>(value)]; }
};

}  // namespace util
