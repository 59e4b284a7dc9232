#pragma once
// The clutter categories: the static table, and which files and folders belong to one.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/word_set.hpp"

namespace disk {

// In the order of the table, which is the order offenders are built in.
enum class Kind : std::uint8_t {
  Trash,
  Sysupdate,
  Logs,
  Outlook,
  Mail,
  Installer,
  Archive,
  Video,
  Vm,
  Devcache,
  Cache,
  Download,
  Backup
};
inline constexpr std::size_t kKindCount = 13;
// Each category's word on the wire.
inline constexpr util::WordSet<Kind, kKindCount> kKinds{{"trash", "sysupdate", "logs", "outlook", "mail",
                                                         "installer", "archive", "video", "vm", "devcache",
                                                         "cache", "download", "backup"}};

// What the user reads of a category.
struct Rule {
  std::string_view label;
  std::string_view hint;
};
extern const std::array<Rule, kKindCount> kRules;

inline const Rule& rule_of(Kind k) { return kRules[static_cast<std::size_t>(k)]; }

// The bucket name of files without a usable extension.
inline constexpr std::string_view kNoExtension = "(sem extensão)";

// The extension text of a file's name (its last path component).
std::string extension_of(std::string_view name);

// The category of a file from its lower-cased path text ("\" made "/") and extension text.
std::optional<Kind> classify_path(std::string_view lower_path, std::string_view ext);

// The category of a folder of 1,000,000 bytes or more. `lookup_path` names the folder on disk
// (for the "Cargo.toml" beside a "target").
std::optional<Kind> dir_kind(std::string_view lower_path, std::string_view lower_name,
                             std::string_view lower_parent, std::string_view lookup_path);

// The path text as the category tests read it: lossy, lower-cased, every "\" made "/".
std::string category_text(std::string_view path_bytes);

// The same answer as classify_path, in two steps: the tests that only look at the folder part
// are made once per folder, the rest per file.
class FolderMarks {
 public:
  explicit FolderMarks(std::string_view folder_bytes);
  std::optional<Kind> classify(std::string_view name_bytes, std::string_view ext) const;

 private:
  std::string folder_bytes_;
  std::size_t first_match_;  // the first step whose folder test holds; the step count for none
};

}  // namespace disk
