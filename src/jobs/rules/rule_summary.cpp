/*
 * Builds the one-line texts for the outcome of a rule run, with sizes in decimal units.
 */
#include "jobs/rules/rule_summary.hpp"

#include <cstdio>

namespace jobs {

std::string rule_size_text(std::int64_t bytes) {
  char buf[64];
  // printf rounds the exact binary value, ties to even.
  if (bytes <= 999'999'999)
    std::snprintf(buf, sizeof buf, "%.0f MB", static_cast<double>(bytes) / 1e6);
  else
    std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(bytes) / 1e9);
  return buf;
}

std::string rule_summary(const RunResult& r, bool cancelled) {
  std::string text = std::to_string(r.ok) + " e-mails · " + rule_size_text(r.freed) + " libertados";
  if (r.in_trash > 0) text += " · " + rule_size_text(r.in_trash) + " no Lixo";
  if (r.failed != 0) text += " · " + std::to_string(r.failed) + " falhas";
  if (cancelled) text += " · cancelada";
  return text;
}

std::string failed_summary(const util::Error& e) { return "falhou: " + e.text(); }

}  // namespace jobs
