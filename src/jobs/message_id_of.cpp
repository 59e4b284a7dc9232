/*
 * Takes a raw message's Message-ID from its root headers in two steps: it picks one identifier out
 * of the header value, then strips the brackets and treats an empty rest as none.
 */
#include "jobs/message_id_of.hpp"

#include "mime_ops/message.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace jobs {
namespace {

// The last identifier of a header value: the last "<...>" when there is one, else its last word.
std::string_view last_identifier(std::string_view value) {
  // The '<' is sought backwards from the last '>', so "<a@x> <b@y>" gives "<b@y>"; a '>' with no
  // '<' before it falls through to the last word.
  const std::size_t close = value.rfind('>');
  if (close != std::string_view::npos) {
    const std::size_t open = value.rfind('<', close);
    if (open != std::string_view::npos) return value.substr(open, close - open + 1);
  }
  const auto words = util::split_white_space(value);
  return words.empty() ? std::string_view() : words.back();
}

}  // namespace

std::optional<std::string> message_id_of(std::string_view raw) {
  auto message = mime_ops::parse(raw);
  if (!message) return std::nullopt;
  std::optional<std::string> value;
  // No break here: a later Message-ID header replaces an earlier one.
  for (const auto& h : message->root().headers())
    if (util::iequals_ascii(util::trim_white(h.name), "Message-ID")) value = h.value;
  if (!value) return std::nullopt;
  std::string_view id = util::trim_white(last_identifier(*value));
  while (!id.empty() && (id.front() == '<' || id.front() == '>')) id.remove_prefix(1);
  while (!id.empty() && (id.back() == '<' || id.back() == '>')) id.remove_suffix(1);
  if (id.empty()) return std::nullopt;
  return std::string(id);
}

}  // namespace jobs
