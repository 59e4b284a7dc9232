#pragma once
// The server archive folder "Arquivo Molvara" with one folder per year under it, made where the
// server lets the user make folders: at the top level, or under the personal namespace it
// announces when the top level is refused (a server whose folders live under "INBOX.").
#include <optional>
#include <string>

#include "imap_src/imap_conn.hpp"
#include "util/error.hpp"

namespace jobs {

// The server's hierarchy delimiter (LIST "" ""); "/" when it tells none.
char hierarchy_delimiter(imap_src::ImapConn& conn);

class ArchiveFolders {
 public:
  explicit ArchiveFolders(char delimiter) : delimiter_(delimiter) {}

  // The year's folder, created on `conn` when missing (the root first); the error of the year's
  // folder when it cannot be made.
  util::Result<std::string> ensure_year(imap_src::ImapConn& conn, const std::string& year);
  // The folder the years' folders are made under, as far as ensure_year has found it.
  std::string root() const;
  // The root made under the personal namespace, once the top level was refused.
  const std::optional<std::string>& root_under_namespace() const { return root_under_namespace_; }

 private:
  char delimiter_;
  std::optional<std::string> root_under_namespace_;  // once the top level was refused
};

}  // namespace jobs
