#pragma once
// The folders of this computer that a view shows at its mount point: a FUSE view of a local
// folder (bindfs), a share this computer exports to itself, an overlay's layers, a FUSE union's
// branches (mergerfs, unionfs-fuse, fuse-overlayfs). Read from the mount table, or from the
// view's own options where it keeps them; a union view that names none is one whose folders
// cannot be told.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/mounts.hpp"

namespace disk {

struct ViewFolders {
  enum Kind {
    Own,      // no view: the mount shows its own file system
    Folders,  // the folders below
    Unknown,  // a view of local folders that cannot be told which
  } kind = Own;
  std::vector<std::string> folders;  // the mount's root joined; the topmost (an overlay's upper) first
  // An overlay: a name is read from the topmost folder that holds it. Otherwise every folder
  // that holds it may be what the view reads or acts on.
  bool topmost = false;
  // An overlay's upper folder may hold a file's attributes while its bytes stay below.
  bool bytes_may_be_below = false;
};

// A share's source "server:/path" (NFS, sshfs; a user name before an "@" left out); none for
// "//server/share".
struct Share {
  std::string host;
  std::string path;
};
std::optional<Share> share_of(std::string_view source);

// `visible`: nothing is mounted over `m` (its own options may then be read through its point).
ViewFolders view_folders(const Mount& m, bool visible);

}  // namespace disk
