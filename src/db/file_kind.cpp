#include "db/file_kind.hpp"

#include <glib.h>

#include <algorithm>

namespace db {

namespace {

// Full Unicode lower-casing; ASCII text (the common case) without allocation by glib.
void lower_into(std::string_view s, std::string& out) {
  out.clear();
  bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Text that is not valid UTF-8 (the index stores what the server sent) is lowered as ASCII.
  if (ascii || !g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) {
    out.reserve(s.size());
    for (char c : s) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return;
  }
  gchar* low = g_utf8_strdown(s.data(), static_cast<gssize>(s.size()));
  out.assign(low);
  g_free(low);
}

}  // namespace

void file_kind_into(std::string_view filename, std::string_view mime, std::string& out) {
  auto dot = filename.rfind('.');
  if (dot != std::string_view::npos) {
    auto ext = filename.substr(dot + 1);
    if (!ext.empty() && ext.size() <= 6) return lower_into(ext, out);
  }
  auto slash = mime.rfind('/');
  lower_into(slash == std::string_view::npos ? mime : mime.substr(slash + 1), out);
}

std::string file_kind(std::string_view filename, std::string_view mime) {
  std::string out;
  file_kind_into(filename, mime, out);
  return out;
}

}  // namespace db
