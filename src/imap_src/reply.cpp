/*
 * Keeps the bytes of a server reply's literals and answers questions about the parsed result.
 * Small literals share chunks while large ones get a string each, which lets take() hand a big
 * message body over without copying it. Flag, section and capability lookups ignore ASCII case.
 */
#include "imap_src/reply.hpp"

#include <algorithm>

#include "util/ascii.hpp"

namespace imap_src {

char* ReplyBuffer::allocate(std::size_t size) {
  if (size >= kOwnString) {
    // Not zero-filled: the reader writes every byte.
    std::string& own = own_.emplace_back();
    own.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
    return own.data();
  }
  // The unused tail of the old chunk is abandoned, but the chunk itself stays, so pointers handed
  // out earlier remain valid.
  if (chunks_.empty() || size > chunk_size_ - chunk_used_) {
    // Large literals get a chunk of their own; small ones share chunks that grow as the reply does.
    std::size_t want = std::max(size, next_chunk_);
    chunks_.emplace_back(new char[want]);
    chunk_size_ = want;
    chunk_used_ = 0;
    next_chunk_ = std::min<std::size_t>(next_chunk_ * 2, 4 << 20);
  }
  char* at = chunks_.back().get() + chunk_used_;
  chunk_used_ += size;
  return at;
}

std::string ReplyBuffer::take(std::string_view literal) {
  // Only a view of the whole literal matches; a part of one is copied.
  for (auto& own : own_) {
    if (own.data() == literal.data() && own.size() == literal.size()) return std::move(own);
  }
  return std::string(literal);
}

const Section* FetchMessage::section(std::string_view spec) const {
  for (const auto& s : sections)
    if (util::iequals_ascii(s.spec, spec)) return &s;
  return nullptr;
}

bool FetchMessage::has_flag(std::string_view flag) const {
  // False also when no flags were fetched; marked_copies tests `flags` first to tell these apart.
  if (!flags) return false;
  return std::any_of(flags->begin(), flags->end(),
                     [&](std::string_view f) { return util::iequals_ascii(f, flag); });
}

bool Reply::has_capability(std::string_view name) const {
  return std::any_of(capabilities.begin(), capabilities.end(),
                     [&](std::string_view c) { return util::iequals_ascii(c, name); });
}

void in_arrival_order(const Reply& reply, const std::function<void(const FetchMessage&)>& fetch,
                      const std::function<void(std::uint32_t seq)>& expunge) {
  // An expunge renumbers later messages, so order matters: with three fetches and after_fetch 2,
  // calls run fetch, fetch, expunge, fetch.
  std::size_t fetched = 0;
  for (const Expunged& e : reply.expunged) {
    for (; fetched < e.after_fetch && fetched < reply.fetch.size(); ++fetched) fetch(reply.fetch[fetched]);
    expunge(e.seq);
  }
  for (; fetched < reply.fetch.size(); ++fetched) fetch(reply.fetch[fetched]);
}

}  // namespace imap_src
