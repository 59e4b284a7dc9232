#pragma once
// Which place a path is: the file system and the folder of it that the path shows, whatever
// mount reaches it. A kernel bind shows a folder of its file system at another path; a FUSE view
// of a local folder (bindfs) or a share this computer exports to itself shows that folder again,
// under a device of its own; an overlay deletes from its upper folder. The protection rules, the
// Trash, the volume list and the administrator helper all ask this one question of the mount
// table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/mounts.hpp"

namespace disk {

// The place shown through a FUSE view of a local folder that the mount table does not name:
// bindfs writes its source folder there unless that folder's path holds a character the option
// list cannot carry (a space), and then only its own name. Such a place is told apart from every
// other (a fs of its own, "?" and the view's device) but is known to be no particular folder.
bool unknown_place(const Region& r);

// Where an overlay writes what is done through it: the path in its upper folder of `real` (a path
// under m's mount point). None for any other mount, or an overlay with no upper folder.
std::optional<std::string> upper_path(const Mount& m, std::string_view real);

// What a mount shows at its mount point. A network share that is not this computer's is named
// by its server and path.
Region shown_by(const MountTable& table, const Mount& m);

// The place an absolute, normalized, link-free path shows: through the mount that holds it, or
// through `m` when the caller knows the very mount (a descriptor's mount id). A path no mount
// holds is a place of its own text.
Region place_of(const MountTable& table, std::string_view real);
Region place_in(const MountTable& table, const Mount& m, std::string_view real);

// The place `path` shows, its folders followed and its last name kept (a link is itself); an empty
// folder for a path with no parent or name.
Region place_of_named(const MountTable& table, const std::string& path);

// Every path at which `place` is seen: through each visible mount whose view holds it.
std::vector<std::string> paths_to(const MountTable& table, const Region& place);

// Whose Trash: the user's id and the home Trash folder ($XDG_DATA_HOME/Trash).
struct TrashOwner {
  std::uint64_t uid = 0;
  std::string home_trash;
};

// Where that user's Trash folders are, whether they exist or not: the home Trash, then
// ".Trash-$uid" and ".Trash/$uid" at the top of every mount that is not a pseudo file system.
std::vector<std::string> trash_candidates(const MountTable& table, const TrashOwner& owner);

// True when `path` (its folders followed) shows a place inside one of those folders, whatever
// mount it is reached through, or an unknown place (which may be one): emptying the Trash takes it.
bool in_trash(const MountTable& table, const std::string& path, const TrashOwner& owner);

}  // namespace disk
