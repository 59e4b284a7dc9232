#pragma once
// Which place a path is: the file system and the folder of it that the path shows, whatever
// mount reaches it. A kernel bind shows a folder of its file system at another path; a FUSE view
// of a local folder (bindfs) or a share this computer exports to itself shows that folder again,
// under a device of its own; an overlay or a FUSE union shows a file from the folder that holds
// it, and an overlay deletes from its upper folder. The protection rules, the
// Trash, the volume list and the administrator helper all ask this one question of the mount
// table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/mounts.hpp"

namespace disk {

// A place shown through a view of local folders that cannot be told which (see union_views.hpp),
// such as bindfs of a folder whose path holds a character its option list cannot carry, or
// unionfs-fuse, which names no branch: told apart from every other place (a fs of its own, "?"
// and the view's device), known to be no particular folder.
bool unknown_place(const Region& r);

// Where an overlay writes what is done through it: the path in its upper folder of `real` (a path
// under m's mount point). None for any other mount, or an overlay with no upper folder.
std::optional<std::string> upper_path(const Mount& m, std::string_view real);

// What a mount shows at its mount point: through a union view, every folder it merges. A network
// share that is not this computer's is named by its server and path.
std::vector<Region> shown_by(const MountTable& table, const Mount& m);

// The places an absolute, normalized, link-free path shows: through the mount that holds it, or
// through `m` when the caller knows the very mount (a descriptor's mount id). One, but through a
// union view the folder that holds the file: an overlay's upper folder if it holds it, else the
// first lower one that does; every branch of a FUSE union that holds it; an unknown place when
// that cannot be told. A path no mount holds is a place of its own text.
std::vector<Region> places_of(const MountTable& table, std::string_view real);
std::vector<Region> places_in(const MountTable& table, const Mount& m, std::string_view real);

// The places a folder shows: through a union view, every folder of it that holds it (a merged
// folder shows what each holds).
std::vector<Region> folder_places_of(const MountTable& table, std::string_view real);

// The places `path` shows, its folders followed and its last name kept (a link is itself); none
// for a path with no parent or name.
std::vector<Region> places_of_named(const MountTable& table, const std::string& path);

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
// mount or layer it is reached through, or an unknown place (which may be one): emptying the Trash
// takes it.
// Or when a Trash of the owner is there but reached through such a view (a union mounted on the
// home): emptying it takes what the view shows, wherever that lies.
bool in_trash(const MountTable& table, const std::string& path, const TrashOwner& owner);
// Its parts: `path` shows a place inside a Trash folder's place; a Trash folder of the owner is
// there and reached through a view whose folders cannot be told.
bool in_told_trash(const MountTable& table, const std::string& path, const TrashOwner& owner);
bool trash_untold(const MountTable& table, const TrashOwner& owner);

}  // namespace disk
