#include "mime_ops/param_name.hpp"

#include "mime_ops/message.hpp"

namespace mime_ops {
namespace {

std::string one_line(std::string_view v) {
  std::string out(v);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

}  // namespace

void push_params(std::string& block, const Params& params) {
  for (const auto& [key, raw_value] : params) {
    std::string value = one_line(raw_value);
    block += ";\r\n ";
    block += one_line(key);  // a key from the server must not end the header line either
    block += '=';
    if (!key.empty() && key.back() == '*') {
      // RFC 2231 extended or continued value: written as sent.
      block += value;
    } else {
      block += '"';
      for (char c : value) {
        if (c == '"') c = '\'';
        if (c == '\\') block += '\\';  // kept as itself, never an escape of the closing quote
        block += c;
      }
      block += '"';
    }
  }
}

std::optional<std::string> decode_param_name(const Params& type_params, const Params& disposition_params) {
  std::string block = "Content-Type: application/octet-stream";
  push_params(block, type_params);
  block += "\r\nContent-Disposition: attachment";
  push_params(block, disposition_params);
  block += "\r\n\r\nx";
  auto message = parse(block);
  if (!message) return std::nullopt;
  return message->root().attachment_name();
}

}  // namespace mime_ops
