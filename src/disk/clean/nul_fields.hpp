#pragma once
// Records of NUL-terminated fields, as the program, the administrator helper and the helper's
// own records of the copies it moved aside write them: paths may hold any byte but NUL.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "disk/clean/acted_path.hpp"
#include "disk/clean/kept_copy.hpp"

namespace disk {

inline void field(std::string& out, std::string_view f) {
  out.append(f);
  out.push_back('\0');
}
inline void field(std::string& out, std::uint64_t n) { field(out, std::to_string(n)); }
inline void field(std::string& out, const FileId& id) {
  field(out, id.dev);
  field(out, id.ino);
}

// Reads the NUL-terminated fields of `bytes` one at a time; `ok` turns false at the first that
// is missing or malformed.
struct Fields {
  std::string_view rest;
  bool ok = true;

  std::string_view next() {
    std::size_t end = rest.find('\0');
    if (end == std::string_view::npos) {
      ok = false;
      return {};
    }
    std::string_view f = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return f;
  }
  std::uint64_t number() {
    std::string_view f = next();
    std::uint64_t n = 0;
    auto [p, ec] = std::from_chars(f.data(), f.data() + f.size(), n);
    if (f.empty() || ec != std::errc() || p != f.data() + f.size()) ok = false;
    return n;
  }
  Digest digest() {
    auto d = digest_from_hex(next());
    if (!d) ok = false;
    return d.value_or(Digest{});
  }
  FileId id() {
    FileId i;
    i.dev = number();
    i.ino = number();
    return i;
  }
};

}  // namespace disk
