/*
 * Turns a part's Content-Type and Content-Disposition parameters into one file name. A single pass
 * over the parameters collects the segmented, extended and plain spellings of a name, then the
 * first usable form is decoded. Control characters are replaced only after decoding, so those
 * written as %XX or inside encoded words are caught too. When no usable name results, one is made
 * from the part number and type.
 */
#include "mime_ops/param_name.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "mime_ops/charset.hpp"
#include "util/percent.hpp"
#include "util/utf8.hpp"

namespace mime_ops {
namespace {

// Every "." replaced by "-": the part number as it appears in made file names.
std::string dashed(std::string_view part_number) {
  std::string out(part_number);
  std::replace(out.begin(), out.end(), '.', '-');
  return out;
}

// Splits an extended value "charset'language'text" into the charset and the text.
std::pair<std::string, std::string_view> split_extended(std::string_view v) {
  const std::size_t a = v.find('\'');
  // With no first quote the search stops here, since npos + 1 would wrap to 0. Fewer than two
  // quotes leaves the whole value as text with an empty charset.
  const std::size_t b = a == std::string_view::npos ? a : v.find('\'', a + 1);
  if (b == std::string_view::npos) return {std::string(), v};
  return {std::string(v.substr(0, a)), v.substr(b + 1)};
}

// The segment number of key "name*N" or "name*N*" (extended: the trailing star), if it is one.
std::optional<unsigned> segment_of(std::string_view key, std::string_view name, bool& extended) {
  // Requires at least one character after the star, so a bare "name*" is not a segment and the
  // index below stays in range.
  if (key.size() <= name.size() + 1 || key.compare(0, name.size(), name) != 0 || key[name.size()] != '*')
    return std::nullopt;
  std::string_view n = key.substr(name.size() + 1);
  extended = !n.empty() && n.back() == '*';
  if (extended) n.remove_suffix(1);
  // Four digits at most keep the number at 9999 or less, so the sum cannot overflow.
  if (n.empty() || n.size() > 4) return std::nullopt;
  unsigned v = 0;
  for (char c : n) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

std::optional<std::string> raw_param_value(const Params& params, std::string_view name) {
  std::map<unsigned, std::pair<bool, const std::string*>> segments;  // first of each number
  const std::string* extended = nullptr;
  const std::string* plain = nullptr;
  const std::string star = std::string(name) + "*";
  for (const auto& [key, value] : params) {
    bool ext = false;
    if (key == name) {
      if (!plain) plain = &value;
    } else if (key == star) {
      if (!extended) extended = &value;
    } else if (auto n = segment_of(key, name, ext)) {
      // "name*1" and "name*01" share number 1, and the earlier one stays.
      segments.try_emplace(*n, ext, &value);
    }
  }
  // Without segment 0 the others are ignored and the extended or plain value is used.
  if (segments.count(0)) {
    std::string charset, bytes;
    unsigned expect = 0;
    for (const auto& [n, seg] : segments) {
      if (n != expect++) break;  // a gap ends the value
      std::string_view v = *seg.second;
      if (n == 0 && seg.first) {
        auto [cs, rest] = split_extended(v);
        charset = std::move(cs);
        v = rest;
      }
      // Bytes are joined before charset conversion because a multibyte character may be split
      // between segments.
      bytes += seg.first ? util::percent_decode(v) : std::string(v);
    }
    return to_utf8(bytes, charset);
  }
  if (extended) {
    auto [charset, rest] = split_extended(*extended);
    return to_utf8(util::percent_decode(rest), charset);
  }
  if (plain) return decode_encoded_words(*plain);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> param_value(const Params& params, std::string_view name) {
  auto v = raw_param_value(params, name);
  if (!v) return v;
  return without_controls(*v);
}

std::optional<std::string> decode_param_name(const Params& type_params, const Params& disposition_params) {
  // A blank "filename" falls through to "name".
  for (auto name : {param_value(disposition_params, "filename"), param_value(type_params, "name")})
    if (name && !util::is_blank(*name)) return name;
  return std::nullopt;
}

PartName name_part(std::string_view id, const MediaType& type, const Params& disposition_params) {
  if (auto name = decode_param_name(type.params, disposition_params)) return {std::move(*name), true};
  if (type.is("message", "rfc822")) return {"mensagem-encaminhada-" + dashed(id) + ".eml", false};
  return {"anexo-" + dashed(id) + "." + (type.subtype.empty() ? std::string("bin") : type.subtype), false};
}

}  // namespace mime_ops
