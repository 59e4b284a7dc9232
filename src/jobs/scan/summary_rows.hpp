#pragma once
// The index's rows of the summaries the IMAP layer read. The texts are moved, never copied: this
// runs for every message a scan reads.
#include <vector>

#include "db/mail_rows.hpp"
#include "imap_src/fetch_summary.hpp"

namespace jobs {

db::MessageRow to_row(imap_src::FetchSummary&& summary);

// Appends the rows of `summaries` to `rows`, in their order (reserving is the caller's: it knows
// how many more come).
void append_rows(std::vector<imap_src::FetchSummary>&& summaries, std::vector<db::MessageRow>& rows);

}  // namespace jobs
