#pragma once
// Paths as the scan keeps them: raw bytes, compared component by component.
#include <string>
#include <string_view>

namespace disk {

// The path with doubled separators collapsed, "." components dropped and no trailing
// separator ("/" stays "/"), so /a/b/, /a//b and /a/./b are all /a/b.
std::string normalize(std::string_view path);

// The directory joined with a name: one separator, none added when the directory ends with one.
std::string join(std::string_view dir, std::string_view name);

// The path without its last component (of a normalized path); empty when there is none.
std::string_view parent_of(std::string_view path);

// The last component when it is an ordinary name (not "/", "." or ".."), else empty.
std::string_view last_name(std::string_view path);

// True when `path` is `folder` or lies below it, on whole components (both normalized).
bool lies_under(std::string_view path, std::string_view folder);

// What `path` adds to `folder`, which holds it (lies_under): empty, or its rest from the
// separator on ("/a/b" below "/a" is "/b"; below "/" a path is itself).
std::string_view below(std::string_view path, std::string_view folder);

// Number of components of a normalized path ("/" has none, "/a/b" has two).
std::size_t depth_of(std::string_view path);

// The text the interface sees: the bytes read as UTF-8, invalid units replaced by U+FFFD.
std::string path_text(std::string_view bytes);

}  // namespace disk
