#include "disk/clean/duplicates.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "disk/clean/hash_file.hpp"
#include "disk/extents.hpp"
#include "disk/resolve.hpp"
#include "util/unique_fd.hpp"

namespace disk {

namespace {

struct SizeGroup {
  std::uint64_t size = 0;
  std::vector<const DupCandidate*> files;  // index order
};

struct Found {
  std::size_t group = 0;  // position of its size group, then of the group inside it
  std::size_t sub = 0;
  DupGroup dup;
};

// A candidate that was read: the file its path led to, and its digest of the pass.
struct Hashed {
  const DupCandidate* c;
  FileId id;
  Digest digest;
};

// Candidates grouped by digest, each keeping the order it came in; groups in the order of
// their first file.
std::vector<std::vector<Hashed>> by_digest(const std::vector<Hashed>& in) {
  std::map<Digest, std::size_t> slot;
  std::vector<std::vector<Hashed>> out;
  for (const Hashed& h : in) {
    auto [it, fresh] = slot.try_emplace(h.digest, out.size());
    if (fresh) out.emplace_back();
    out[it->second].push_back(h);
  }
  return out;
}

// What removing every copy but the first gives back to the disk: their blocks, less what they
// share with the first, with each other only once, or with files outside the group.
Freed wasted_by(const std::vector<Hashed>& same) {
  std::vector<Storage> copies;
  for (const Hashed& h : same) {
    util::UniqueFd fd(::open(h.c->bytes.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    struct stat st;
    // Unreadable now: its length stands for its blocks, as an estimate.
    if (!fd || ::fstat(fd.get(), &st) != 0 || id_of(st) != h.id)
      copies.push_back({h.id.dev, h.c->entry.size, true, std::nullopt});
    else
      copies.push_back(storage_of(fd.get(), st));
  }
  const std::vector<Storage> first(copies.begin(), copies.begin() + 1);
  return freed_by(first, {copies.begin() + 1, copies.end()});
}

// None when the search was cancelled inside the group: a group cut short is not answered.
std::optional<std::vector<Found>> search_group(const SizeGroup& g, std::size_t group_at,
                                               const std::atomic<bool>& cancel,
                                               const std::function<void()>& partial_done) {
  // One file, however many paths reach it (a hard link, a bind mount): the first path met.
  std::set<FileId> seen;
  std::vector<Hashed> partial;
  for (const DupCandidate* c : g.files) {
    auto d = hash_file(c->bytes, true, std::nullopt, &cancel);
    if (cancel.load()) return std::nullopt;
    if (d && seen.insert(d->id).second) partial.push_back({c, d->id, d->digest});
  }
  partial_done();
  std::vector<Found> out;
  for (const auto& sub : by_digest(partial)) {
    if (sub.size() < 2) continue;
    std::vector<Hashed> full;
    for (const Hashed& h : sub) {
      auto d = hash_file(h.c->bytes, false, g.size, &cancel);
      if (cancel.load()) return std::nullopt;
      // Still the file of the partial pass.
      if (d && d->id == h.id) full.push_back({h.c, d->id, d->digest});
    }
    for (const auto& same : by_digest(full)) {
      if (same.size() < 2) continue;
      Found f{group_at, out.size(), {}};
      f.dup.size = same.front().c->entry.size;
      const Freed wasted = wasted_by(same);
      f.dup.wasted = wasted.bytes;
      f.dup.wasted_approx = wasted.about;
      // Copies that hold one storage (reflinks), or none (holes), waste nothing: there is nothing to free.
      if (f.dup.wasted == 0) continue;
      for (const Hashed& h : same) {
        f.dup.files.push_back(h.c->entry);
        f.dup.marks.push_back({h.c->bytes, h.id, h.digest});
      }
      out.push_back(std::move(f));
    }
  }
  return out;
}

}  // namespace

util::Json to_json(const DupGroup& g) {
  util::Json j = util::Json::object();
  j["size"] = g.size;
  j["wasted"] = g.wasted;
  util::Json files = util::Json::array();
  for (const FileEntry& e : g.files) files.push_back(to_json(e));
  j["files"] = std::move(files);
  j["wastedApprox"] = g.wasted_approx;
  return j;
}

util::Json to_json(const std::vector<DupGroup>& list) {
  util::Json a = util::Json::array();
  for (const DupGroup& g : list) a.push_back(to_json(g));
  return a;
}

std::vector<DupCandidate> dup_candidates(const DiskIndex& index, std::uint64_t min_size) {
  std::vector<DupCandidate> out;
  for (const FileEntry& e : index.files) {
    if (e.size < min_size || e.is_dir) continue;
    auto bytes = resolve_path(index, e.path);
    if (bytes) out.push_back({e, std::move(*bytes)});
  }
  return out;
}

std::vector<DupGroup> duplicates(const std::vector<DupCandidate>& candidates, const std::atomic<bool>& cancel,
                                 const DupProgress& progress, std::size_t threads) {
  std::unordered_map<std::uint64_t, std::size_t> slot;
  std::vector<SizeGroup> groups;
  for (const DupCandidate& c : candidates) {
    auto [it, fresh] = slot.try_emplace(c.entry.size, groups.size());
    if (fresh) groups.push_back({c.entry.size, {}});
    groups[it->second].files.push_back(&c);
  }
  std::erase_if(groups, [](const SizeGroup& g) { return g.files.size() < 2; });
  // Largest first: a fixed order, and the longest work starts first.
  std::sort(groups.begin(), groups.end(),
            [](const SizeGroup& a, const SizeGroup& b) { return a.size > b.size; });
  std::uint64_t total = 0;
  for (const SizeGroup& g : groups) total += g.files.size();

  std::mutex mutex;  // guards what follows
  std::size_t next = 0;
  std::uint64_t done = 0;
  bool stopped = false;
  std::vector<Found> found;

  auto work = [&] {
    while (true) {
      std::size_t at;
      {
        std::lock_guard lock(mutex);
        if (stopped || next == groups.size()) return;
        if (cancel.load()) {
          stopped = true;
          return;
        }
        at = next++;
      }
      const SizeGroup& g = groups[at];
      auto report = [&] {
        std::lock_guard lock(mutex);
        done += g.files.size();
        if (progress) progress(done, total, g.files.front()->entry.path);
      };
      std::optional<std::vector<Found>> mine = search_group(g, at, cancel, report);
      std::lock_guard lock(mutex);
      if (!mine) {
        stopped = true;
        return;
      }
      for (Found& f : *mine) found.push_back(std::move(f));
    }
  };
  std::size_t n = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
  n = std::min<std::size_t>(n, std::max<std::size_t>(groups.size(), 1));
  std::vector<std::jthread> pool;
  for (std::size_t i = 1; i < n; ++i) pool.emplace_back(work);
  work();
  pool.clear();

  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.dup.wasted != b.dup.wasted) return a.dup.wasted > b.dup.wasted;
    return std::pair(a.group, a.sub) < std::pair(b.group, b.sub);
  });
  std::vector<DupGroup> out;
  for (std::size_t i = 0; i < found.size() && i < kMaxDupGroups; ++i) out.push_back(std::move(found[i].dup));
  return out;
}

}  // namespace disk
