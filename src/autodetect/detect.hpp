#pragma once
// Proposes the IMAP server for an e-mail address: the known-domain table, the domain's MX
// records, its autoconfig documents, the public settings database, then guesses confirmed by
// probes, in that order, stopping at the first answer.
#include <string>

#include "autodetect/detection.hpp"
#include "util/error.hpp"

namespace autodetect {

// Fails only for an address without a usable domain; every network failure lets the next stage run.
util::Result<Detection> detect(const std::string& email);

}  // namespace autodetect
