#include "imap_src/summary_from_fetch.hpp"

#include "mime_ops/message.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace imap_src {
namespace {

using util::ascii_lower;
using util::lossy_utf8;

std::string text_of(const OptText& v) { return v ? lossy_utf8(*v) : std::string(); }

// Each CR and LF becomes `with` (or is dropped when `with` is 0), so a value stays on its line.
std::string one_line(std::string s, char with = ' ') {
  if (with) {
    for (char& c : s)
      if (c == '\r' || c == '\n') c = with;
    return s;
  }
  std::erase_if(s, [](char c) { return c == '\r' || c == '\n'; });
  return s;
}

// The envelope's subject, first sender and date as a header block for the MIME parser, which
// decodes encoded words and reads the address and the date.
std::string envelope_block(const Envelope& env) {
  std::string block;
  if (env.subject) block += "Subject: " + one_line(text_of(env.subject)) + "\r\n";
  if (!env.from.empty()) {
    const Address& a = env.from.front();
    // Mailbox and host lose CR and LF too: a server's reply must not add a header line.
    const std::string addr = one_line(text_of(a.mailbox), 0) + "@" + one_line(text_of(a.host), 0);
    std::string name = text_of(a.name);
    for (char& c : name)
      if (c == '"' || c == '\r' || c == '\n') c = ' ';
    // Inside the quotes a backslash escapes the next character: a name ending in one would swallow
    // the closing quote and lose the whole sender.
    std::string quoted;
    for (char c : name) {
      if (c == '\\') quoted += '\\';
      quoted += c;
    }
    if (a.name && !util::is_blank(name))
      block += "From: \"" + quoted + "\" <" + addr + ">\r\n";
    else
      block += "From: <" + addr + ">\r\n";
  }
  if (env.date) block += "Date: " + one_line(text_of(env.date)) + "\r\n";
  std::string out(util::trim_white_end(block));
  out += "\r\n\r\n";
  return out;
}

}  // namespace

mime_ops::Params params_vec(const std::vector<BodyParam>& params) {
  mime_ops::Params out;
  out.reserve(params.size());
  // Values stay raw bytes: the naming decodes them exactly as it decodes a raw message's.
  for (const BodyParam& p : params) out.emplace_back(ascii_lower(p.key), std::string(p.value));
  return out;
}

void walk(const BodyNode& node, std::string part, std::vector<FetchedPart>& rows) {
  if (node.kind == BodyNode::Kind::Multipart) {
    for (std::size_t i = 0; i < node.children.size(); ++i)
      walk(node.children[i], part + "." + std::to_string(i + 1), rows);
    return;
  }
  // An attached message is one part: its insides are not walked.
  const mime_ops::MediaType type = mime_ops::media_type_of(node.type, node.subtype, params_vec(node.params));
  const mime_ops::FieldValue disposition =
      node.disposition ? mime_ops::field_of(node.disposition->type, params_vec(node.disposition->params))
                       : mime_ops::FieldValue{};
  const bool message = type.is("message", "rfc822");
  mime_ops::PartName name = mime_ops::name_part(part, type, disposition.params);
  const bool attachment = disposition.value == "attachment";
  if (!attachment && !message && (type.type == "text" || type.type == "multipart") && !name.named) return;
  FetchedPart row;
  row.filename = std::move(name.file_name);
  row.part = std::move(part);
  row.mime = type.text();
  row.size = node.size;
  row.is_inline = type.type == "image" && !attachment;
  rows.push_back(std::move(row));
}

std::optional<FetchSummary> summary_from_fetch(const FetchMessage& fetch) {
  if (!fetch.uid) return std::nullopt;
  FetchSummary row;
  row.uid = *fetch.uid;
  row.size = fetch.rfc822_size.value_or(0);
  row.seen = fetch.has_flag("\\Seen");

  if (fetch.envelope) {
    const std::string block = envelope_block(*fetch.envelope);
    if (auto parsed = mime_ops::parse(block)) {
      row.subject = parsed->subject();
      const auto from = parsed->from();
      if (!from.empty()) {
        row.from_name = from.front().name;
        row.from_addr = util::lower(from.front().address);
      }
      if (auto date = parsed->date()) row.date = date->unix_seconds;
    }
  }
  if (!row.date && fetch.internal_date) row.date = fetch.internal_date->unix_seconds;

  if (fetch.body_structure) {
    const BodyNode& top = *fetch.body_structure;
    if (top.kind == BodyNode::Kind::Multipart) {
      for (std::size_t i = 0; i < top.children.size(); ++i)
        walk(top.children[i], std::to_string(i + 1), row.attachments);
    } else {
      walk(top, "1", row.attachments);
    }
  }
  return row;
}

}  // namespace imap_src
