/*
 * Places the texts of a request in the groups of the last search and decides for each path whether
 * its removal may go on. What each group keeps, and which groups are to be refused whole, is
 * settled before the first verdict, so the order of `paths` does not change one. The final loop
 * adds one entry per path to `refused`, `group` and `marks`, which keeps the three aligned.
 */
#include "disk/clean/dup_clean.hpp"

#include <set>
#include <unordered_map>

namespace disk {

namespace {

constexpr const char* kNotInSearch = ": não está na última procura de duplicados; nada foi apagado";

}  // namespace

DupClean plan_dup_clean(const std::vector<DupGroup>& last, const std::vector<std::string>& paths,
                        const std::vector<std::string>& keep) {
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> where;  // text -> group, file
  for (std::size_t g = 0; g < last.size(); ++g)
    for (std::size_t f = 0; f < last[g].files.size(); ++f) where.try_emplace(last[g].files[f].path, g, f);

  auto mark_of = [&last](std::size_t g, std::size_t f) {
    const DupMark& m = last[g].marks.at(f);
    return KeptCopy{m.bytes, last[g].size, m.id, m.digest};
  };
  DupClean plan;
  std::set<std::size_t> whole;
  for (const std::string& text : keep) {
    auto it = where.find(text);
    if (it == where.end()) continue;
    auto [g, f] = it->second;
    // The first text found in a group becomes its kept copy; later ones do not replace it.
    if (plan.kept.contains(g)) continue;
    plan.kept[g] = mark_of(g, f);
    plan.kept_text[g] = text;
  }
  // Sets, so a path given twice counts once: in a group of two files, A and A name one file and B
  // stays.
  std::map<std::size_t, std::set<std::size_t>> named;  // per group, the files the request removes
  const std::set<std::string> kept_texts(keep.begin(), keep.end());
  for (const std::string& text : paths) {
    auto it = where.find(text);
    if (it == where.end()) continue;
    named[it->second.first].insert(it->second.second);
    // A file both kept and removed refuses its whole group, even where other files would stay.
    if (kept_texts.contains(text)) whole.insert(it->second.first);
  }
  for (const auto& [g, files] : named)
    if (files.size() == last[g].files.size()) whole.insert(g);

  for (const std::string& text : paths) {
    auto it = where.find(text);
    if (it == where.end()) {
      plan.refused.push_back(kNotInSearch);
    } else if (!plan.kept.contains(it->second.first)) {
      plan.refused.push_back(kNoKeep);
    } else if (whole.contains(it->second.first)) {
      plan.refused.push_back(kWholeGroup);
    } else {
      plan.refused.push_back(std::nullopt);
    }
    plan.group.push_back(it == where.end() ? 0 : it->second.first);
    plan.marks.push_back(it == where.end() ? KeptCopy{} : mark_of(it->second.first, it->second.second));
  }
  return plan;
}

}  // namespace disk
