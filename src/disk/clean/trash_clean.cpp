#include "disk/clean/trash_clean.hpp"

#include <sys/stat.h>

#include <map>

#include "db/ops_log.hpp"
#include "disk/clean/empty_trash.hpp"
#include "disk/clean/kept_copy.hpp"
#include "disk/clean/trash.hpp"
#include "disk/resolve.hpp"

namespace disk {

util::Result<CleanResult> trash_clean(const CleanRequest& request, db::Locked& db) {
  const std::vector<std::string>& paths = request.paths;
  const std::optional<DupClean> dups = dup_clean_of(request);
  const TrashOwner user = this_user();
  // Per group, checked before its first copy goes, then after each: none while it may go on.
  std::map<std::size_t, std::optional<std::string>> kept_verdict;
  CleanResult result;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& text = paths[i];
    const std::size_t g = dups ? dups->group[i] : 0;
    if (dups) {
      if (dups->refused[i]) {
        result.errors.push_back(text + *dups->refused[i]);
        continue;
      }
      if (!kept_verdict.contains(g)) {
        const KeptCopy& k = dups->kept.at(g);
        const std::string& shown = dups->kept_text.at(g);
        kept_verdict[g] = in_user_trash(k.path)
                              ? std::optional(kept_in_trash(read_mounts(), k.path, shown, &user))
                          : !kept_copy_holds(k, true) ? std::optional(kept_changed(shown))
                                                      : std::nullopt;
      }
      if (kept_verdict[g]) {
        result.errors.push_back(text + *kept_verdict[g]);
        continue;
      }
      if (!kept_copy_holds(dups->marks[i], true)) {
        result.errors.push_back(text + kCopyChanged);
        continue;
      }
    }
    auto bytes = real_bytes(request.index, text);
    if (!bytes) {
      result.errors.push_back(bytes.error().text());
      continue;
    }
    // A view that holds on to the file it showed (an overlay of the copy's folder) still reads it
    // under the kept path once the copy has moved: the move shows as its change time.
    struct stat kept_before {};
    if (dups && ::lstat(dups->kept.at(g).path.c_str(), &kept_before) != 0) {
      kept_verdict[g] = kept_changed(dups->kept_text.at(g));
      result.errors.push_back(text + *kept_verdict[g]);
      continue;
    }
    std::optional<Trashed> moved = trash_move(text, *bytes, result);
    if (!moved) continue;
    // The copy has left its place: the kept one must still read as the search read it, untouched.
    struct stat kept_after {};
    if (dups &&
        (!kept_copy_holds(dups->kept.at(g), true) ||
         ::lstat(dups->kept.at(g).path.c_str(), &kept_after) != 0 || !untouched(kept_before, kept_after))) {
      // Why is looked at once the copy is back in its place; the line says where it is otherwise.
      auto back = put_back(*moved);
      const char* why = kept_failure(dups->kept.at(g), nullptr);
      kept_verdict[g] = why;
      result.errors.push_back(text + (back ? std::string(why) : not_put_back(why, back.error().text())));
      continue;
    }
    count(*moved, result);
  }
  if (auto r = log_clean(db, db::action::kDiskToTrash, result.errors.empty(), result.freed,
                         trash_log_detail(result));
      !r)
    return util::fail(r.error());
  return result;
}

}  // namespace disk
