// Putting an item back from the freedesktop Trash: GIO says nothing of where it put it, so the
// item is found by what it is (its device and inode, which a rename keeps) among the entries of
// the Trash folders, moved back, and its .trashinfo removed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "disk/clean/empty_trash.hpp"
#include "disk/clean/move_aside.hpp"
#include "disk/clean/trash.hpp"
#include "disk/open_dir.hpp"
#include "disk/paths.hpp"
#include "util/unique_fd.hpp"

namespace disk {

util::Result<void> put_back(const Trashed& item) {
  for (const std::string& trash : trash_folders(read_mounts())) {
    const std::string folder = join(trash, "files");
    util::UniqueFd files(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!files) continue;
    for (const std::string& name : entry_names(files.get())) {
      struct stat st;
      if (::fstatat(files.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || id_of(st) != item.id)
        continue;
      if (int err = move_noreplace(files.get(), name, item.parent.get(), item.name); err != 0)
        return util::fail("está em " + join(folder, name) + ": " + std::strerror(err));
      // The Trash lists no more what is no longer in it.
      const std::string info = join(join(trash, "info"), name + ".trashinfo");
      ::unlink(info.c_str());
      return {};
    }
  }
  return util::fail("não foi encontrada no Lixo");
}

}  // namespace disk
