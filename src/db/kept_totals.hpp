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

// Adds the derived tables to a file that lacks them (the attachment columns they fill are the
// schema's). A file with no message or attachment rows gets its triggers and indexes at once; one
// with rows is left to be converted step by step (convert_step, kept_conversion.hpp), and until
// then this connection refuses writes to the messages, attachments and accounts with
// kIndexConverting. A file that has them gets back any trigger it lacks (its missing order indexes
// are left to build_order_indexes).
util::Result<void> apply_kept_totals(Connection& conn);

// The statements that create the kept totals' triggers where they are missing: all of them once a
// file's rows are counted (a conversion's last step, a bulk load's end).
std::string kept_triggers();

}  // namespace db
