#include "disk/scan/scan_command.hpp"

#include <sys/stat.h>

#include <vector>

#include "disk/resolve.hpp"
#include "disk/scan/scan_setup.hpp"
#include "util/utf8.hpp"

namespace disk {

namespace {

// The scan with its progress, which ends once it has counted, before its index is kept.
ScanResult scan_reporting(const std::vector<std::string>& roots,
                          const std::optional<std::string>& display_root,
                          const std::vector<std::string>& exclusions, const std::atomic<bool>& cancel,
                          JobProgress& progress, const ScanOptions& options = {}) {
  auto counted = [&progress](std::uint64_t files, std::uint64_t bytes, const std::string& folder) {
    progress.report("a ler", files, 0, scan_progress_detail(bytes, folder));
  };
  ScanResult result = scan_roots(roots, display_root, exclusions, cancel, counted, options);
  progress.ended();
  return result;
}

// The bytes a root's text stands for. Before any scan a text with U+FFFD is taken as it is: it
// then names a folder only if one has that very name.
util::Result<std::string> root_bytes(const std::string& text, const DiskIndex* last) {
  if (text.find(util::kReplacementCharacter) == std::string::npos || !last) return text;
  return resolve_path(*last, text);
}

}  // namespace

util::Result<ScanResult> scan_folder(const std::string& text, const DiskIndex* last,
                                     const std::optional<std::string>& home, const std::atomic<bool>& cancel,
                                     JobProgress& progress) {
  auto root = root_bytes(text, last);
  if (!root) return util::fail(root.error());
  struct stat st;
  if (root->find('\0') != std::string::npos || ::stat(root->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return util::fail(text + " não é uma pasta");
  return scan_reporting({*root}, std::nullopt, cloud_excludes(home), cancel, progress);
}

ScanResult scan_computer(bool include_external, const std::optional<std::string>& home,
                         const std::atomic<bool>& cancel, JobProgress& progress, const ComputerScope& scope) {
  std::vector<std::string> roots = computer_roots(include_external, read_mounts(), scope);
  std::optional<std::string> display;
  if (roots.size() > 1) display = kComputerRoot;
  ScanOptions options;
  options.computer = scope;
  return scan_reporting(roots, display, computer_excludes(home), cancel, progress, options);
}

}  // namespace disk
