#pragma once
// Totals per account and folder, year, sender and file kind, the ends of each account's date range,
// and the message columns the attachment search needs carried in each attachment row: derived from
// the index's own rows and kept by triggers in the transaction that changes those rows, so the
// dashboard, the folder list and the search read a few hundred rows whatever the mailbox size.
#include <cstdint>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "util/error.hpp"

namespace db {

// A kept total that its rows cannot add up to (a value stored in a form the sum cannot take) is
// not read: the query fails with one of these.
inline constexpr const char* kSizeNotInteger = "o índice tem um tamanho que não é um número inteiro";
inline constexpr const char* kDateOutsideCalendar = "o índice tem uma data de mensagem fora do calendário";
inline constexpr const char* kNameNotText = "o índice tem um nome ou tipo de anexo que não é texto";

// What one batch of one folder adds, summed by its writer from the rows it wrote.
struct BatchTotals {
  struct Kind {
    bool is_inline = false;
    std::string kind;
    std::string mime;
    std::int64_t count = 0;
    std::int64_t size = 0;
  };
  const std::string& account;
  const std::string& folder;
  std::int64_t messages_from = 0;  // the batch's messages have this rowid and higher ones
  std::int64_t messages = 0;
  std::int64_t size = 0;
  std::int64_t with_att = 0;
  std::vector<Kind> kinds;  // its attachments (all listed), by inline-ness, file kind and type
};
// Adds a batch written without the insert triggers to the totals: what the writer summed, and the
// years and senders of its messages as SQLite reads them from the batch's rows.
util::Result<void> add_batch_to_totals(Connection& conn, const BatchTotals& batch);

// The attachment rows of the messages from rowid `messages_from` on take those messages' columns
// and are listed (when their account exists), as the message insert trigger does.
util::Result<void> list_attachments_of(Connection& conn, std::int64_t messages_from);

// Folds the changes per sender into their totals once they are many; the writers that add or
// forget many messages call it at the end of their transaction.
util::Result<void> fold_sender_changes(Connection& conn);

// What the index's reads and writes answer while an index written by an earlier build is converted.
inline constexpr const char* kIndexConverting =
    "o índice está a ser convertido para esta versão do programa; tente de novo dentro de momentos";

// Adds the derived columns and tables to a file that lacks them. A file with no message or
// attachment rows gets its triggers and indexes at once; one with rows is left to be converted step
// by step (convert_step), and until then this connection refuses writes to the messages,
// attachments and accounts with kIndexConverting. A file that has them gets back any trigger it
// lacks (its missing order indexes are left to build_order_indexes).
util::Result<void> apply_kept_totals(Connection& conn);

// Whether the file is being converted (its kept totals do not yet count every row).
util::Result<bool> conversion_pending(Connection& conn);
// Fails with kIndexConverting while the file is being converted: the reads of kept totals call it.
util::Result<void> refuse_while_converting(Connection& conn);

enum class ConversionStep { more, done };
// One step of a conversion in one transaction, on a connection without the write guard: counts the
// next `rows` attachment rows (their message columns and totals), or once those are done the next
// `rows` message rows; the last step puts the triggers in place and ends the conversion. A step
// that fails or is cut short leaves the file as the step before left it.
util::Result<ConversionStep> convert_step(Connection& conn, std::int64_t rows);
// Lets the connection that apply_kept_totals guarded write again (after the last step).
util::Result<void> end_write_guard(Connection& conn);
// Whether messages_date, an index of the attachment list's orders, or the search's joined texts is
// missing.
util::Result<bool> order_indexes_missing(Connection& conn);

// Removes the triggers that keep the totals on an insert (apply_kept_totals puts them back).
util::Result<void> drop_insert_triggers(Connection& conn);
// Puts back the triggers drop_insert_triggers removed.
util::Result<void> restore_kept_triggers(Connection& conn);
// The indexes of the attachment list's orders.
inline constexpr const char* kOrderIndexNames[] = {
    "attachments_size",    "attachments_by_filename", "attachments_by_subject", "attachments_by_sender",
    "attachments_by_date", "attachments_by_mime",     "attachments_by_folder",  "attachments_by_account"};
// Removes messages_date, the indexes of the attachment list's orders (attachments_size and
// attachments_by_*) and the search's joined texts (search_texts.hpp); build_order_indexes builds
// them again (and a start, in the background, any left out). Without one, pages in its order come
// from passes.
util::Result<void> drop_order_indexes(Connection& conn);
util::Result<bool> has_order_index(Connection& conn, const std::string& index);
// Builds those of them that are missing.
util::Result<void> create_order_indexes(Connection& conn);
// Whether the insert triggers are in place (no bulk load has them removed).
util::Result<bool> has_insert_triggers(Connection& conn);

}  // namespace db
