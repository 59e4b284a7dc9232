#pragma once
// The smoke form of a benchmark (MOLVARA_BENCH_SMOKE=1): the same run on a small workload and
// one round, so that the test command sees every benchmark still run to its figures. Its values
// mean nothing; only the full form's do.
#include <cstdlib>
#include <string_view>

namespace bench {

inline bool smoke() {
  const char* v = std::getenv("MOLVARA_BENCH_SMOKE");
  return v && *v && std::string_view(v) != "0";
}

// The full form's figure, or the smoke form's.
template <class T>
T sized(T full, T small) {
  return smoke() ? small : full;
}

}  // namespace bench
