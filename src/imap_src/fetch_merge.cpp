/*
 * Joins split FETCH responses in two passes. The first learns which UID each sequence number
 * carries, since a response with the UID may come after one without; the second resolves, filters
 * and merges.
 */
#include "imap_src/fetch_merge.hpp"

#include <algorithm>
#include <unordered_map>

namespace imap_src {
namespace {

// An absent item leaves the earlier value, so a later response with flags alone does not erase the
// size.
template <class T>
void take_if_set(std::optional<T>& into, std::optional<T>& from) {
  if (from) into = std::move(from);
}

void merge_into(FetchMessage& into, FetchMessage& from) {
  take_if_set(into.rfc822_size, from.rfc822_size);
  take_if_set(into.flags, from.flags);
  take_if_set(into.internal_date, from.internal_date);
  take_if_set(into.envelope, from.envelope);
  // The structure and its unread mark move as a pair, so that the mark never describes another
  // response's structure.
  if (from.body_structure || from.body_structure_unread) {
    into.body_structure = std::move(from.body_structure);
    into.body_structure_unread = from.body_structure_unread;
  }
  take_if_set(into.gm_labels, from.gm_labels);
  take_if_set(into.gm_msgid, from.gm_msgid);
  into.sections.insert(into.sections.end(), from.sections.begin(), from.sections.end());
}

}  // namespace

std::vector<FetchMessage> merge_fetch(std::vector<FetchMessage> fetch, std::span<const std::uint32_t> asked) {
  std::vector<std::uint32_t> wanted(asked.begin(), asked.end());
  std::sort(wanted.begin(), wanted.end());
  auto is_asked = [&](std::uint32_t uid) { return std::binary_search(wanted.begin(), wanted.end(), uid); };

  // The UID each sequence number carries in this reply; 0 when two responses disagree (an
  // expunge in between renumbered the folder), so that neither is guessed.
  std::unordered_map<std::uint32_t, std::uint32_t> uid_of_seq;
  for (const auto& m : fetch) {
    if (!m.uid) continue;
    // If number 4 comes with UID 10 and then 12, its entry becomes 0 and stays so; a response for
    // 4 without a UID is then dropped.
    auto [it, fresh] = uid_of_seq.emplace(m.seq, *m.uid);
    if (!fresh && it->second != *m.uid) it->second = 0;
  }

  std::vector<FetchMessage> out;
  std::unordered_map<std::uint32_t, std::size_t> slot;  // UID -> index in `out`
  for (auto& m : fetch) {
    std::uint32_t uid = 0;
    if (m.uid) {
      uid = *m.uid;
    } else if (auto it = uid_of_seq.find(m.seq); it != uid_of_seq.end()) {
      uid = it->second;
    }
    if (uid == 0 || !is_asked(uid)) continue;
    // Written back so that the entry carries its UID even when the first response lacked one.
    m.uid = uid;
    // out.size() is the index a new message is about to take. Indexes stay valid when `out` grows,
    // where pointers would not.
    auto [it, fresh] = slot.emplace(uid, out.size());
    if (fresh) {
      out.push_back(std::move(m));
    } else {
      merge_into(out[it->second], m);
    }
  }
  return out;
}

}  // namespace imap_src
