#pragma once
// What the attachment tests share: messages of several shapes, index rows for a message, the
// attachment ids of the index, a message's leaves as bytes, temporary folders.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "db/mail_rows.hpp"

namespace attach_test {

// A folder under /tmp, removed with what it holds.
struct TempDir {
  TempDir();
  ~TempDir();
  std::filesystem::path path;
};

// Deterministic bytes of `n` (not text), and their Base64 in lines of 76.
std::string payload(std::size_t n, int seed);
std::string base64_lines(std::string_view bytes, const std::string& eol);

// A message with the given top header lines (no Content-Type), a text part and, after it, the
// `parts` (each a complete part: headers, empty line, body) in a multipart/mixed.
std::string mixed(const std::string& head, const std::vector<std::string>& parts,
                  const std::string& eol = "\r\n", const std::string& boundary = "b1");
// One attachment part with Base64 content.
std::string file_part(const std::string& name, const std::string& type, std::string_view content,
                      const std::string& eol = "\r\n", const std::string& disposition = "attachment");
// Header lines "From, To, Subject, Date, Message-ID, MIME-Version" ending with eol.
std::string head(const std::string& subject, const std::string& message_id, const std::string& eol = "\r\n");

// Writes a folder row, a message and its attachment rows into the index, as a scan would.
void index_message(db::Connection& conn, const std::string& account_id, const std::string& folder,
                   std::uint32_t uidvalidity, const db::MessageRow& row);
// The ids of the account's attachments, by folder, UID and part; only `filename` when given.
std::vector<std::int64_t> attachment_ids(db::Connection& conn, const std::string& account_id,
                                         const std::optional<std::string>& filename = std::nullopt);
std::int64_t count(db::Connection& conn, const std::string& sql);

// The leaves of a raw message by part number, each as its header and body bytes.
std::map<std::string, std::string> leaf_bytes(std::string_view raw);
std::string read_file(const std::filesystem::path& p);

}  // namespace attach_test
