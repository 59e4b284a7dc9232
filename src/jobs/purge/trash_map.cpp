/*
 * Fills the map of the selected Trash from header fetches, a chunk of UIDs at a time. Worker
 * threads parse while the calling thread fetches on, and parsed chunks are taken back in the order
 * they were sent, so a UID reported as read has every earlier chunk in the map too. The index by
 * Message-ID is built last, after the final chunk.
 */
#include "jobs/purge/trash_map.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <utility>

#include "jobs/message_id_of.hpp"
#include "jobs/write_verified.hpp"
#include "mime_ops/header_block.hpp"
#include "util/work_queue.hpp"

namespace jobs {
namespace {

// Parsing a header costs more than fetching it: a few threads parse while the next chunks come.
constexpr std::size_t kParsers = 4;

using Parsed = std::vector<std::pair<std::uint32_t, TrashMessage>>;

Parsed parse(imap_src::Fetched& chunk) {
  Parsed out;
  for (const auto& m : chunk.messages) {
    const imap_src::Section* header = m.section("HEADER");
    // A message skipped here keeps its default, unreadable entry, which leaves the map incomplete.
    if (!m.uid || !header || !header->data) continue;
    out.emplace_back(*m.uid, TrashMessage{m.rfc822_size.value_or(0), header_message_id(*header->data),
                                          header_sha256(*header->data), true});
  }
  return out;
}

}  // namespace

std::string header_sha256(std::string_view header) { return sha256_hex(mime_ops::header_block(header)); }

bool proves(const HeldProof& proof, std::uint32_t size, std::string_view head) {
  // The cheap comparisons come first: a head of the wrong length fails without being hashed.
  return size == proof.size && head.size() == proof.header_length && sha256_hex(head) == proof.header_sha256;
}

std::optional<std::string> header_message_id(std::string_view header) {
  std::string block(header);
  block += "\r\n";
  return message_id_of(block);
}

util::Result<void> read_trash(SharedConn& conn, TrashMap& map, const ReadUpTo& read_up_to) {
  auto found = conn.with([](imap_src::ImapConn& c) { return c.search_all(); });
  if (!found) return util::fail(found.error());
  const std::vector<std::uint32_t> uids = std::move(*found);
  // Each UID gets an entry before any fetch, so one the server never answers for is still counted
  // as unreadable.
  for (auto uid : uids) map.by_uid[uid];

  util::WorkQueue<imap_src::Fetched, Parsed> parsers(kParsers, parse);
  std::deque<std::pair<std::uint32_t, std::future<Parsed>>> parsing;  // by the chunk's last UID
  auto take_oldest = [&] {
    for (auto& [uid, t] : parsing.front().second.get()) map.by_uid[uid] = std::move(t);
    read_up_to(parsing.front().first);
    parsing.pop_front();
  };
  for (std::size_t at = 0; at < uids.size(); at += kUidChunk) {
    // With 450 UIDs the chunks hold 200, 200 and 50.
    const std::vector<std::uint32_t> chunk(
        uids.begin() + static_cast<std::ptrdiff_t>(at),
        uids.begin() + static_cast<std::ptrdiff_t>(std::min(uids.size(), at + kUidChunk)));
    auto headers = conn.with([&](imap_src::ImapConn& c) { return c.fetch_headers(map.uidvalidity, chunk); });
    if (!headers) return util::fail(headers.error());
    parsing.emplace_back(chunk.back(), parsers.submit(std::move(*headers)));
    // Waits for the oldest chunk only when a fifth is queued, which bounds the headers held;
    // otherwise takes just those already parsed.
    while (parsing.size() > kParsers ||
           (!parsing.empty() &&
            parsing.front().second.wait_for(std::chrono::seconds(0)) == std::future_status::ready))
      take_oldest();
  }
  while (!parsing.empty()) take_oldest();

  // Walking the ordered map puts each Message-ID's UIDs in ascending order.
  for (auto& [uid, t] : map.by_uid) {
    if (!t.readable)
      ++map.unreadable;
    else if (t.message_id)
      map.by_id[*t.message_id].push_back(uid);
  }
  return {};
}

}  // namespace jobs
