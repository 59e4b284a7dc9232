#include "jobs/purge/trash_map.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <utility>

#include "imap_src/fetch_merge.hpp"
#include "jobs/message_id_of.hpp"
#include "util/work_queue.hpp"

namespace jobs {
namespace {

// Parsing a header costs more than fetching it: a few threads parse while the next chunks come.
constexpr std::size_t kParsers = 4;

struct Chunk {
  std::vector<std::uint32_t> uids;
  imap_src::Reply reply;
};
using Parsed = std::vector<std::pair<std::uint32_t, TrashMessage>>;

Parsed parse(Chunk& chunk) {
  Parsed out;
  for (const auto& m : imap_src::merge_fetch(std::move(chunk.reply.fetch), chunk.uids)) {
    const imap_src::Section* header = m.section("HEADER");
    if (!m.uid || !header || !header->data) continue;
    out.emplace_back(*m.uid, TrashMessage{m.rfc822_size.value_or(0), header_message_id(*header->data), true});
  }
  return out;
}

}  // namespace

std::optional<std::string> header_message_id(std::string_view header) {
  std::string block(header);
  block += "\r\n";
  return message_id_of(block);
}

util::Result<void> read_trash(imap_src::ImapConn& conn, std::mutex& conn_use, TrashMap& map,
                              const ReadUpTo& read_up_to) {
  imap_src::ImapResult<std::vector<std::uint32_t>> found;
  {
    std::lock_guard lock(conn_use);
    found = conn.session.uid_search("ALL");
  }
  if (!found) return util::fail(found.error());
  std::vector<std::uint32_t> uids = std::move(*found);
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  for (auto uid : uids) map.by_uid[uid];

  util::WorkQueue<Chunk, Parsed> parsers(kParsers, parse);
  std::deque<std::pair<std::uint32_t, std::future<Parsed>>> parsing;  // by the chunk's last UID
  auto take_oldest = [&] {
    for (auto& [uid, t] : parsing.front().second.get()) map.by_uid[uid] = std::move(t);
    read_up_to(parsing.front().first);
    parsing.pop_front();
  };
  for (std::size_t at = 0; at < uids.size(); at += kUidChunk) {
    Chunk chunk{{uids.begin() + static_cast<std::ptrdiff_t>(at),
                 uids.begin() + static_cast<std::ptrdiff_t>(std::min(uids.size(), at + kUidChunk))},
                {}};
    imap_src::ImapResult<imap_src::Reply> reply;
    {
      std::lock_guard lock(conn_use);
      reply = conn.session.uid_fetch(imap_src::uid_set(chunk.uids), "(UID RFC822.SIZE BODY.PEEK[HEADER])");
    }
    if (!reply) return util::fail(reply.error());
    chunk.reply = std::move(*reply);
    const std::uint32_t last = chunk.uids.back();
    parsing.emplace_back(last, parsers.submit(std::move(chunk)));
    while (parsing.size() > kParsers ||
           (!parsing.empty() &&
            parsing.front().second.wait_for(std::chrono::seconds(0)) == std::future_status::ready))
      take_oldest();
  }
  while (!parsing.empty()) take_oldest();

  for (auto& [uid, t] : map.by_uid) {
    if (!t.readable)
      ++map.unreadable;
    else if (t.message_id)
      map.by_id[*t.message_id].push_back(uid);
  }
  return {};
}

}  // namespace jobs
