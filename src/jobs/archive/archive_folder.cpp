/*
 * Finds where the archive root can live by trying to create it, remembers a root under the
 * personal namespace for later calls, and creates the year's folder beneath it.
 */
#include "jobs/archive/archive_folder.hpp"

namespace jobs {
namespace {
constexpr const char* kRoot = "Arquivo Molvara";
}

char hierarchy_delimiter(imap_src::ImapConn& conn) { return conn.hierarchy_delimiter().value_or('/'); }

std::string ArchiveFolders::root() const { return root_under_namespace_.value_or(kRoot); }

util::Result<std::string> ArchiveFolders::ensure_year(imap_src::ImapConn& conn, const std::string& year) {
  std::string root = this->root();
  if (!root_under_namespace_ && !conn.ensure_folder(root)) {
    // The top level is refused: the user's own folders live under the personal namespace.
    if (auto ns = conn.personal_namespace(); ns && !ns->prefix.empty()) {
      // The prefix is joined as announced, so "INBOX." gives "INBOX.Arquivo Molvara".
      root_under_namespace_ = ns->prefix + kRoot;
      root = *root_under_namespace_;
      (void)conn.ensure_folder(root);
    }
  } else if (root_under_namespace_) {
    (void)conn.ensure_folder(root);
  }
  std::string target = root + delimiter_ + year;
  // Failures to make the root are dropped above; this result alone decides whether the call
  // succeeds.
  if (auto made = conn.ensure_folder(target); !made) return util::fail(made.error());
  return target;
}

}  // namespace jobs
