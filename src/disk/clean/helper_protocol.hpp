#pragma once
// What the program and the administrator helper say to each other. The request (the helper's
// standard input) holds, for each target, the path the program resolved and the device and
// inode it found there (of the target and of its parent), and the copies a duplicate clean
// keeps (and, of each copy it removes, the size and digest the search read and which kept copy
// is its group's, or that it names none); the report (its
// standard output) holds, for each target, what became of it, and a line for each copy an
// earlier, stopped run had left aside. Both are records of NUL-terminated fields: paths may hold
// any byte but NUL.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/clean/acted_path.hpp"
#include "disk/clean/kept_copy.hpp"
#include "util/error.hpp"

namespace disk {

struct AdminTarget {
  Checked checked;
  std::optional<std::size_t> keep;  // a copy of a duplicate group: its kept copy in `kept`
  std::uint64_t size = 0;           // of a copy: its size and digest in the search
  Digest digest{};
  // A copy of a duplicate group (set whenever `keep` is): one that names no kept copy is refused.
  bool copy = false;

  bool is_copy() const { return copy || keep.has_value(); }
};

// A target no longer the file or folder the program checked.
inline constexpr const char* kChangedSinceCheck = " mudou desde a verificação; nada foi apagado";

struct AdminRequest {
  std::vector<KeptCopy> kept;
  std::vector<AdminTarget> targets;
};
std::string encode(const AdminRequest& r);
util::Result<AdminRequest> decode_request(std::string_view bytes);

// Restored and Stranded are of no target: a copy an earlier, stopped run had left aside, put
// back to its place or still aside.
enum class Outcome { Deleted, Absent, Refused, Failed, Restored, Stranded };

struct TargetReport {
  std::size_t index = 0;  // the target's place in the request
  Outcome outcome = Outcome::Failed;
  std::uint64_t bytes =
      0;               // the bytes freed: of the regular files whose last name went (also by a failed one)
  std::string tail;    // Refused and Failed: the line's text after the path; Restored, Stranded: the line
  bool about = false;  // `bytes` is an estimate of what the disk gave back
};
std::string encode(const TargetReport& r);
// The reports in `bytes`, up to the first record that cannot be read.
std::vector<TargetReport> decode_reports(std::string_view bytes);

}  // namespace disk
