#pragma once
// Message summaries and attachment rows from FETCH responses, without downloading bodies.
#include <optional>
#include <string>
#include <vector>

#include "imap_src/fetch_summary.hpp"
#include "imap_src/reply.hpp"
#include "mime_ops/param_name.hpp"

namespace imap_src {

// The summary of one FETCH response; none when it carries no UID.
std::optional<FetchSummary> summary_from_fetch(const FetchMessage& fetch);

// Appends the attachment parts of `node` and its descendants, `part` being its section number.
void walk(const BodyNode& node, std::string part, std::vector<FetchedPart>& rows);

// A body parameter list as (key in ASCII lower case, value) text pairs, in order.
mime_ops::Params params_vec(const std::vector<BodyParam>& params);

}  // namespace imap_src
