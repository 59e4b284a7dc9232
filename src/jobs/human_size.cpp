#include "jobs/human_size.hpp"

#include <cstdio>

namespace jobs {

std::string human_size(std::int64_t bytes) {
  const double n = static_cast<double>(bytes);
  char text[64];
  // printf rounds the exact binary value, ties to even: 1 250 000 gives 1.2 MB.
  if (bytes >= 1'000'000'000)
    std::snprintf(text, sizeof text, "%.2f GB", n / 1e9);
  else if (bytes >= 1'000'000)
    std::snprintf(text, sizeof text, "%.1f MB", n / 1e6);
  else
    std::snprintf(text, sizeof text, "%.0f KB", n / 1e3);
  return text;
}

}  // namespace jobs
