#pragma once
// The texts a rule run leaves in its row and shows in its notification.
#include <cstdint>
#include <string>

#include "jobs/run_result.hpp"
#include "util/error.hpp"

namespace jobs {

// Whole megabytes up to 999 999 999 bytes ("35 MB"), then gigabytes with one decimal ("1.2 GB");
// halfway values take the even digit.
std::string rule_size_text(std::int64_t bytes);

// "12 e-mails · 35 MB libertados", then " · 400 MB no Lixo" when something waits in the Trash,
// " · 1 falhas" when items failed, and " · cancelada" when the user stopped the run.
std::string rule_summary(const RunResult& r, bool cancelled);

// "falhou: " and the error's whole text.
std::string failed_summary(const util::Error& e);

}  // namespace jobs
