#include "disk/clean/trash_clean.hpp"

#include <map>

#include "db/ops_log.hpp"
#include "disk/clean/kept_copy.hpp"
#include "disk/clean/trash.hpp"
#include "disk/resolve.hpp"

namespace disk {

util::Result<CleanResult> trash_clean(const CleanRequest& request, db::Locked& db) {
  const std::vector<std::string>& paths = request.paths;
  const std::optional<DupClean> dups = dup_clean_of(request);
  std::map<std::size_t, std::optional<std::string>> kept_verdict;  // per group, checked once
  CleanResult result;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& text = paths[i];
    if (dups) {
      if (dups->refused[i]) {
        result.errors.push_back(text + *dups->refused[i]);
        continue;
      }
      const std::size_t g = dups->group[i];
      if (!kept_verdict.contains(g))
        kept_verdict[g] = kept_copy_holds(dups->kept.at(g), true)
                              ? std::nullopt
                              : std::optional(kept_changed(dups->kept_text.at(g)));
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
    if (!bytes)
      result.errors.push_back(bytes.error().text());
    else
      trash_one(text, *bytes, result);
  }
  if (auto r = log_clean(db, db::action::kDiskToTrash, result.errors.empty(), result.freed,
                         trash_log_detail(result));
      !r)
    return util::fail(r.error());
  return result;
}

}  // namespace disk
