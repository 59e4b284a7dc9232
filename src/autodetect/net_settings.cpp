/*
 * Holds one process-wide NetSettings behind a mutex; readers get a copy, so work already under way
 * keeps its settings when they are replaced.
 */
#include "autodetect/net_settings.hpp"

#include <mutex>

namespace autodetect {
namespace {

std::mutex g_mutex;
NetSettings g_settings;

}  // namespace

NetSettings net_settings() {
  std::lock_guard lock(g_mutex);
  return g_settings;
}

void replace_net_settings(NetSettings settings) {
  std::lock_guard lock(g_mutex);
  g_settings = std::move(settings);
}

void restore_net_settings() {
  std::lock_guard lock(g_mutex);
  g_settings = NetSettings{};
}

}  // namespace autodetect
