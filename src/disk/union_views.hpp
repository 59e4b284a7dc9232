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
  // An overlay whose lower folders cannot be found here (named relative to where it was mounted
  // from, or moved since): only what its upper folder holds is told.
  bool lower_untold = false;
  // What the mount table names may not be what the view shows: a FUSE file system's source is
  // what its mounter named it (any FUSE program takes "-o fsname="); an overlay's layer is named
  // as it was given (a link may lead elsewhere since), and a folder of it may be read from another
  // path of a lower one (a renamed folder's redirect). It is that folder only where the view
  // shows the same files (see places.cpp).
  bool check_inodes = false;
  // Of an overlay, whose numbers of lower files on another file system carry its layer in the
  // high bits (xino): only the low 32 bits are compared.
  bool low_ino_bits = false;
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
