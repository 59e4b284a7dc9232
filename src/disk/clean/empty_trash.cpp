#include "disk/clean/empty_trash.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

#include "db/ops_log.hpp"
#include "disk/clean/clean_result.hpp"
#include "disk/clean/remove_tree.hpp"
#include "disk/open_dir.hpp"
#include "disk/paths.hpp"
#include "disk/places.hpp"
#include "util/unique_fd.hpp"

namespace disk {

namespace {

constexpr const char* kTrashRefused = "o sistema recusou esvaziar o Lixo: ";

// The parts of a Trash folder the freedesktop layout defines.
constexpr const char* kParts[] = {"files", "info", "expunged"};

bool owned_folder(const std::string& path, struct stat& st) {
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The item a .trashinfo of info/ describes is still in files/ (a mount inside it stayed).
bool stays_in(int files, const std::string& info_name) {
  constexpr std::string_view kInfo = ".trashinfo";
  if (!info_name.ends_with(kInfo)) return false;
  const std::string item = info_name.substr(0, info_name.size() - kInfo.size());
  struct stat st;
  return ::fstatat(files, item.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void empty_one(const std::string& trash, std::optional<util::Error>& first) {
  auto note = [&first](util::Error e) {
    if (!first) first = std::move(e);
  };
  util::UniqueFd top(::open(trash.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!top) return note(util::Error(trash + ": " + std::strerror(errno)));
  util::UniqueFd files;       // files/, once emptied: what is still there keeps its .trashinfo
  bool files_stayed = false;  // files/ could not be emptied at all: every .trashinfo stays
  for (const char* part : kParts) {
    const std::string folder = join(trash, part);
    const std::string_view which(part);
    // Something mounted there is not the Trash's to empty.
    if (is_mount_point(top.get(), part)) {
      note(util::Error(folder + ": " + kMountLeft));
      files_stayed = files_stayed || which == "files";
      continue;
    }
    util::UniqueFd fd(::openat(top.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
      if (errno != ENOENT) {
        note(util::Error(folder + ": " + std::strerror(errno)));
        files_stayed = files_stayed || which == "files";
      }
      continue;
    }
    for (const std::string& name : entry_names(fd.get())) {
      if (which == "info" && (files_stayed || (files && stays_in(files.get(), name)))) continue;
      if (Removal r = remove_at(fd.get(), name, join(folder, name)); r.first) note(*r.first);
    }
    if (which == "files") files = std::move(fd);
  }
  if (::unlinkat(top.get(), "directorysizes", 0) != 0 && errno != ENOENT)
    note(util::Error(join(trash, "directorysizes") + ": " + std::strerror(errno)));
}

}  // namespace

std::vector<std::string> trash_folders(const MountTable& mounts) {
  std::set<std::pair<dev_t, ino_t>> seen;
  std::vector<std::string> out;
  const TrashOwner owner = this_user();
  for (std::string c : trash_candidates(mounts, owner)) {
    // The home Trash is the user's own: GIO follows a link there and fills the folder it names,
    // so that folder is the Trash. A volume's Trash is never taken through a link.
    if (struct stat l; c == owner.home_trash && ::lstat(c.c_str(), &l) == 0 && S_ISLNK(l.st_mode)) {
      char* real = ::realpath(c.c_str(), nullptr);
      if (!real) continue;
      c = real;
      std::free(real);
    }
    // The shared ".Trash" counts only as the layout asks: a real folder with the sticky bit.
    struct stat shared;
    const std::string_view above = parent_of(c);
    if (last_name(above) == ".Trash" && !(::lstat(std::string(above).c_str(), &shared) == 0 &&
                                          S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)))
      continue;
    struct stat st;
    if (owned_folder(c, st) && seen.insert({st.st_dev, st.st_ino}).second) out.push_back(c);
  }
  return out;
}

TrashOwner this_user() { return {::getuid(), join(g_get_user_data_dir(), "Trash")}; }

bool in_user_trash(const std::string& path) { return in_trash(read_mounts(), path, this_user()); }

util::Result<void> empty_trash(const MountTable& mounts) {
  std::optional<util::Error> first;
  for (const std::string& trash : trash_folders(mounts)) empty_one(trash, first);
  if (first) return util::fail(*first);
  return {};
}

util::Result<void> empty_user_trash(db::Locked& db) {
  if (auto r = empty_trash(read_mounts()); !r) return util::fail(kTrashRefused + r.error().text());
  return log_clean(db, db::action::kTrashEmptied, true, 0, "Lixo do sistema esvaziado");
}

}  // namespace disk
