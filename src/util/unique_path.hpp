#pragma once
// Free names in a folder, and new files created there without following or replacing anything.
#include <filesystem>
#include <string_view>

#include "util/error.hpp"
#include "util/unique_fd.hpp"

namespace util {

// The folder joined with `name`, or with "stem (n).ext" for the first n from 2 on that is free
// (the extension is the text from the last dot, when that dot is not the first character). An
// entry of any kind counts as taken, a dangling symbolic link included (links are not followed).
// A path whose metadata cannot be read for another reason than its absence is returned as it is:
// creating it then fails with that reason. The names are cut, extension kept, to fit
// kMaxNameBytes. Nothing is created.
// The n-th name of the series unique_path walks: the name itself (cut to fit) for 1, else
// "stem (n).ext", its stem cut at a character boundary so that the whole fits kMaxNameBytes.
std::string numbered_name(std::string_view name, unsigned long n);

std::filesystem::path unique_path(const std::filesystem::path& folder, std::string_view name);

struct CreatedFile {
  std::filesystem::path path;
  UniqueFd fd;  // open for writing
};

// Creates a new, empty file with mode 0600 at the path unique_path gives, exclusively and without
// following a symbolic link: when an entry appears at that name in between, the next name is
// taken. Fails with "não foi possível escrever " and the path, the system's text as cause.
Result<CreatedFile> create_unique(const std::filesystem::path& folder, std::string_view name);

// "não foi possível escrever <path>" with the text of `err` (an errno value) as its cause.
Error write_error(const std::filesystem::path& path, int err);

}  // namespace util
