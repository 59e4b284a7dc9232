#pragma once
// The dashboard's two large reads, one pass over the messages and one over the attachments. Each
// is split into rowid ranges read in parallel by the readers; the parts are added together after.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "db/connection.hpp"
#include "db/readers.hpp"
#include "db/tally.hpp"
#include "util/error.hpp"

namespace db {

struct YearTotals {
  std::int64_t messages = 0;
  std::int64_t size = 0;
  std::int64_t att_size = 0;
};

struct MessageTotals {
  std::int64_t count = 0;
  std::int64_t size = 0;
  std::int64_t with_att = 0;
  std::optional<std::int64_t> oldest;
  std::optional<std::int64_t> newest;
  std::map<std::int64_t, YearTotals> years;  // UTC calendar years of the dated messages
  TallyMap senders;                          // messages with attachments, by stored address
  Tally no_sender;                           // messages with attachments and no address
  TallyMap folders;                          // every message, by raw folder name
};

struct AttachmentTotals {
  std::int64_t count = 0;
  std::int64_t size = 0;
  TallyMap kinds;  // by file kind
};

struct DashboardPasses {
  MessageTotals messages;
  AttachmentTotals attachments;
};

// Both passes for all accounts (none) or one; the first failure of any part ends the call.
util::Result<DashboardPasses> dashboard_passes(Connection& conn, Readers& readers,
                                               const std::optional<std::string>& account);

}  // namespace db
