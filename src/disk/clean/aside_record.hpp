#pragma once
// Where a copy the administrator helper moved aside belongs. Before a copy of a duplicate group
// leaves its name for its hidden one, the helper writes a record of it in a folder of its own
// and syncs it to the disk; the record goes once the copy is gone or back. Whatever stops the
// helper in between (a kill, a power cut), the next run of the helper finds the record and puts
// the copy back under its own name, never over what stands there now.
#include <expected>
#include <string>
#include <vector>

#include "disk/clean/acted_path.hpp"
#include "disk/clean/helper_protocol.hpp"
#include "util/unique_fd.hpp"

namespace disk {

struct AsideRecord {
  unsigned uid = 0;    // the user the clean was for
  std::string folder;  // the real path of the folder that holds the copy
  FileId folder_id;
  std::string name;    // the copy's own name there
  std::string hidden;  // the name it was moved to
  FileId file;
};

// The records' folder: root's, which anyone may list (a record's name says only whose it is)
// and only root may read into. It and the folder that holds it are the helper's own: made, and
// kept, 0755 whatever umask it was started with (pkexec passes the caller's on), since the program
// lists it as its user.
inline constexpr const char* kAsideFolder = "/var/lib/molvara-mail/aside";
// The folder `chosen` names (test builds are told one through MOLVARA_ASIDE_DIR), else
// kAsideFolder.
std::string aside_folder(const char* chosen);

// A record written, and its lock held while the helper that wrote it still deals with its copy:
// another run's put-back leaves a locked record's copy alone. A helper that dies lets it go.
struct Recorded {
  std::string folder;  // the records' folder
  std::string name;
  util::UniqueFd held;
};

// Writes the record into `folder`, synced with it, and returns it; the errno when it cannot
// (EEXIST: a record of that hidden name is there already).
std::expected<Recorded, int> write_record(const std::string& folder, const AsideRecord& r);
// Removes a record that is done with, once what became of its copy in the folder `dir` (moved
// back, or unlinked) is synced to the disk: a record never goes before that.
void drop_record(const Recorded& record, int dir);

// The names of the records for `uid` in `folder`, sorted (anyone may ask); none when the folder
// is not there. The errno when it is there but cannot be listed.
std::expected<std::vector<std::string>, int> record_names(const std::string& folder, unsigned uid);

// As root: puts back each copy a stopped helper left aside for `uid` (its record in `folder`, not
// held) and drops its record; one report each (Restored or Stranded, the line for the user). A
// record whose folder cannot be reached now (a volume not mounted) stays for a later run; one
// whose copy is no longer under its hidden name (it went, or came back) is dropped without a
// word. The records' folders get their modes back first.
std::vector<TargetReport> put_back_left_aside(const std::string& folder, unsigned uid);

}  // namespace disk
