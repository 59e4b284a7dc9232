#pragma once
// Folders that hold copies of the user's mail: created readable by the user alone, and flushed
// to the disk with the files put in them, so that a power cut cannot take a copy the program
// already counted on.
#include <filesystem>
#include <vector>

#include "util/error.hpp"

namespace util {

// Creates `path` and every missing parent with mode 0700; an existing folder is kept as it is.
// Answers the folders it created, outermost first. A failure is the system's text with the path.
Result<std::vector<std::filesystem::path>> create_private_dirs(const std::filesystem::path& path);

// fsync of an open file; of a folder (its entries) by its path.
Result<void> sync_fd(int fd, const std::filesystem::path& path);
Result<void> sync_dir(const std::filesystem::path& path);

// The system's text for `err` (an errno value) about `path`: "Permission denied: /a/b".
Error file_error(int err, const std::filesystem::path& path);

}  // namespace util
