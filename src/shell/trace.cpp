/*
 * Prints a monotonic timestamp the first time each mark name is reached, and returns at once when
 * tracing is off.
 */
#include "shell/trace.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

namespace shell::trace {

void mark(const char* name) {
  static const bool enabled = [] {
    const char* v = std::getenv("MOLVARA_TRACE_STARTUP");
    return v && std::strcmp(v, "1") == 0;
  }();
  if (!enabled) return;
  static std::mutex mutex;
  static std::set<std::string> seen;
  std::lock_guard lock(mutex);
  // The set holds names already printed, so a repeat ends here; the lock covers both set and
  // output.
  if (!seen.insert(name).second) return;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  long long us = static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  std::fprintf(stderr, "trace %s %lld\n", name, us);
  std::fflush(stderr);
}

}  // namespace shell::trace
