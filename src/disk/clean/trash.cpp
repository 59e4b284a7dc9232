/*
 * Moves one path at a time to the Trash through GIO and files each refusal or failure under the
 * caller's CleanResult. trash_move opens and judges the path, notes its identity and size while it
 * is still in place, lets move_to_trash do the move, then checks that the name is gone. What moved
 * is returned with its parent folder still open, so put_back can return it there. The totals
 * change only in count, which lets trash_clean undo a move before it is counted.
 */
#include "disk/clean/trash.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include "disk/clean/acted_path.hpp"
#include "disk/clean/path_check.hpp"
#include "disk/clean/protection.hpp"
#include "util/ascii.hpp"

namespace disk {

namespace {

constexpr const char* kFailed = "moving to the Trash failed: ";

// Memory file systems: a Trash there would vanish with the volume, and GIO would make one.
bool memory_volume(const std::string& folder) {
  struct statfs fs;
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  return fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
}

bool on_home_volume(const struct stat& item) {
  struct stat home;
  return ::stat(g_get_home_dir(), &home) == 0 && home.st_dev == item.st_dev;
}

bool mentions_permission(const std::string& text) {
  std::string low = util::ascii_lower(text);
  return low.find("permission") != std::string::npos || low.find("denied") != std::string::npos ||
         low.find("not permitted") != std::string::npos;
}

}  // namespace

util::Result<void> move_to_trash(const std::string& real_path) {
  struct stat item;
  if (::lstat(real_path.c_str(), &item) != 0)
    return util::fail(std::string(kFailed) + "the item cannot be read: " + real_path);
  const std::size_t slash = real_path.rfind('/');
  // For "/a" the slash is at 0 and the folder is "/"; for "/a/b" it is "/a". The path must be
  // absolute. The folder is what gets asked about because statfs follows links, and a link must be
  // judged by where it stands.
  const std::string folder = slash == 0 ? "/" : real_path.substr(0, slash);
  if (!on_home_volume(item) && memory_volume(folder))
    return util::fail(std::string(kFailed) + "its volume has no Trash (a memory file system): " + real_path);
  GFile* file = g_file_new_for_path(real_path.c_str());
  GError* error = nullptr;
  gboolean ok = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (ok) return {};
  std::string why =
      std::string(kFailed) + "the system refused: " + (error ? error->message : "unknown error");
  g_clear_error(&error);
  return util::fail(why);
}

std::optional<Trashed> trash_move(const std::string& shown, const std::string& bytes, CleanResult& result) {
  auto target = open_target(bytes, user_home());
  if (!target && target.error().kind == TargetError::Refused) {
    result.errors.push_back(protected_line(shown, target.error().reason));
    return std::nullopt;
  }
  // Taken before the move: put_back later finds the item in the Trash by this device and inode.
  struct stat st;
  if (!target || ::fstatat(target->parent.get(), target->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    result.errors.push_back(shown + ": já não existe");
    return std::nullopt;
  }
  if (needs_admin(target->real)) {
    result.needs_admin.push_back(shown);
    return std::nullopt;
  }
  // Measured now, since after the move nothing is left at this path to measure.
  const Freed size = size_of(target->real);
  auto moved = move_to_trash(target->real);
  if (!moved) {
    if (mentions_permission(moved.error().text()))
      result.needs_admin.push_back(shown);
    else
      result.errors.push_back(shown + ": " + moved.error().text());
    return std::nullopt;
  }
  if (exists_here(target->real)) {
    result.errors.push_back(shown + ": " + kFailed + "the item is still in its place");
    return std::nullopt;
  }
  return Trashed{std::move(target->parent), std::move(target->name), id_of(st), size};
}

void count(const Trashed& item, CleanResult& result) {
  // One estimated size makes the whole total an estimate, and later exact sizes do not clear that.
  result.freed += item.size.bytes;
  result.freed_approx = result.freed_approx || item.size.about;
  result.done += 1;
}

void trash_one(const std::string& shown, const std::string& bytes, CleanResult& result) {
  if (auto moved = trash_move(shown, bytes, result)) count(*moved, result);
}

}  // namespace disk
