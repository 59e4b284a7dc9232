// molvara-admin-helper: run by pkexec to delete, as root, what the user picked and could not
// delete alone. The request comes on standard input (never as arguments, never through a
// shell): for each target, the path the program resolved as the user and the device and inode
// it found there, of the target and of its parent. Each target is reached again one folder at
// a time without following any link, compared with what was checked, judged again with the
// program's own protection rules, and deleted only through the folders opened on the way,
// never entering a mount. A copy a duplicate clean removes goes only while it still holds the
// bytes the search read, and only when the copy its group keeps still holds them after it left
// its place (both under read leases meanwhile, so that a write is seen however coarse the clock);
// a request that names no kept copy for a copy, or would remove a kept copy, is refused for those
// copies, and so is one whose kept copy was read with other bytes than its own. The other targets
// go first, so whatever they take with them is seen by the copies' checks. Before any of it, each
// copy an earlier run was stopped with aside (killed, or the power went) is put back. What became
// of each target, and of each such copy, is reported on standard output.
//
// Exit 0: every target was reported; 2: the request could not be read.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "disk/clean/aside_record.hpp"
#include "disk/clean/copy_removal.hpp"
#include "disk/clean/helper_protocol.hpp"
#include "disk/clean/protection.hpp"
#include "disk/clean/remove_tree.hpp"
#include "disk/places.hpp"
#include "util/utf8.hpp"

namespace {

// The user pkexec ran us for; when run directly, ourselves.
std::optional<uid_t> caller_uid() {
  const char* uid = std::getenv("PKEXEC_UID");
  if (!uid) return ::getuid();
  char* end = nullptr;
  unsigned long n = std::strtoul(uid, &end, 10);
  if (end == uid || *end != '\0') return std::nullopt;
  return static_cast<uid_t>(n);
}

// That user's home folder.
std::optional<std::string> caller_home(std::optional<uid_t> uid) {
  if (!std::getenv("PKEXEC_UID")) return disk::user_home();
  if (!uid) return std::nullopt;
  if (passwd* pw = ::getpwuid(*uid); pw && pw->pw_dir) return std::string(pw->pw_dir);
  return std::nullopt;
}

// The folder of the records of copies set aside: the tests' own helper is told one of theirs.
std::string records_folder() {
#ifdef MOLVARA_ADMIN_OVERRIDES
  return disk::aside_folder(std::getenv("MOLVARA_ASIDE_DIR"));
#else
  return disk::aside_folder(nullptr);
#endif
}

#ifdef MOLVARA_ADMIN_OVERRIDES
// The tests' own helper holds here while a copy is aside, when MOLVARA_HOLD_ASIDE names a
// FIFO: our pid and the copy's hidden path are written to it, then we wait until it is closed.
void hold_aside(const std::string& hidden) {
  const char* fifo = std::getenv("MOLVARA_HOLD_ASIDE");
  if (!fifo || !*fifo) return;
  const std::string said = std::to_string(::getpid()) + '\0' + hidden + '\0';
  if (int w = ::open(fifo, O_WRONLY | O_CLOEXEC); w >= 0) {
    [[maybe_unused]] ssize_t n = ::write(w, said.data(), said.size());
    ::close(w);
  }
  if (int r = ::open(fifo, O_RDONLY | O_CLOEXEC); r >= 0) {
    char c;
    while (::read(r, &c, 1) > 0) {
    }
    ::close(r);
  }
}
#endif

// While a copy is aside under its hidden name, a stop (the session ends, a ^C) waits until it is
// gone or back: it takes effect once this goes.
class StopsHeld {
 public:
  StopsHeld() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&stops, s);
    ::sigprocmask(SIG_BLOCK, &stops, &before_);
  }
  ~StopsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  StopsHeld(const StopsHeld&) = delete;
  StopsHeld& operator=(const StopsHeld&) = delete;

 private:
  sigset_t before_;
};

// What the helper knows of a kept copy: nothing yet (not `checked`); proven, and held open with
// its lease until its group's last copy is done; or the text its group's copies are refused with
// from now on.
struct Kept {
  bool checked = false;
  std::optional<disk::ProvenCopy> proof;
  std::optional<std::string> refusal;
};

// Per kept copy, the last target that is one of its group's copies: its lease goes after that
// one, so that a writer of the kept copy waits only while its group is removed.
std::vector<std::size_t> last_copies(const disk::AdminRequest& request) {
  std::vector<std::size_t> out(request.kept.size(), 0);
  for (std::size_t i = 0; i < request.targets.size(); ++i)
    if (const auto& keep = request.targets[i].keep; keep && *keep < out.size()) out[*keep] = i;
  return out;
}

// The copies the request may not remove whatever the disk holds: one that names no kept copy,
// one that is itself a kept copy (of its own group or another's), one whose kept copy is also a
// target. Each by its resolved path and by the file the program found there.
std::vector<std::optional<std::string>> confused_copies(const disk::AdminRequest& request) {
  auto same = [](const std::string& path, const disk::FileId& id, const disk::AdminTarget& t) {
    return path == t.checked.real || id == t.checked.target;
  };
  std::vector<std::optional<std::string>> out(request.targets.size());
  for (std::size_t i = 0; i < request.targets.size(); ++i) {
    const disk::AdminTarget& t = request.targets[i];
    if (!t.is_copy()) continue;
    if (!t.keep) {
      out[i] = disk::kNoKeep;
      continue;
    }
    const disk::KeptCopy& mine = request.kept[*t.keep];
    // A kept copy of other bytes is no copy of this one's group.
    if (mine.size != t.size || mine.digest != t.digest) {
      out[i] = disk::kNoKeep;
      continue;
    }
    const bool is_kept =
        std::ranges::any_of(request.kept, [&](const disk::KeptCopy& k) { return same(k.path, k.id, t); });
    const bool kept_goes = std::ranges::any_of(
        request.targets, [&](const disk::AdminTarget& u) { return same(mine.path, mine.id, u); });
    if (is_kept || kept_goes) out[i] = disk::kWholeGroup;
  }
  return out;
}

// That user's Trash. Its home Trash is taken where the layout puts it by default: the user's
// own XDG_DATA_HOME does not reach us (the program checks that one itself).
std::optional<disk::TrashOwner> caller_trash(std::optional<uid_t> uid,
                                             const std::optional<std::string>& home) {
  if (!uid || !home) return std::nullopt;
  return disk::TrashOwner{*uid, *home + "/.local/share/Trash"};
}

struct Helper {
  const disk::AdminRequest& request;
  std::optional<std::string> home;
  disk::AsideHow aside = {};
  // Set while a copy is aside, and until its report is sent.
  std::optional<StopsHeld> stops = std::nullopt;
  std::vector<Kept> kept = std::vector<Kept>(request.kept.size());
  std::vector<std::size_t> last_copy = last_copies(request);
  std::vector<std::optional<std::string>> confused = confused_copies(request);
  std::optional<disk::TrashOwner> trash = caller_trash(caller_uid(), home);

  disk::TargetReport refused(std::string tail) { return {0, disk::Outcome::Refused, 0, std::move(tail)}; }
  disk::TargetReport failed(std::string tail) { return {0, disk::Outcome::Failed, 0, std::move(tail)}; }
  disk::TargetReport absent() { return {0, disk::Outcome::Absent, 0, {}}; }

  disk::TargetReport delete_one(std::size_t i) {
    const disk::AdminTarget& t = request.targets[i];
    if (confused[i]) return refused(*confused[i]);
    const std::string& real = t.checked.real;
    if (auto r = disk::protected_reason(real, home)) return refused(": protegido (" + *r + ")");
    auto parent = disk::open_parent_nofollow(real);
    if (!parent) {
      if (parent.error() == EINVAL) return refused(std::string(": protegido (") + disk::kNotCanonical + ")");
      if (disk::leads_nowhere(parent.error())) return absent();
      return failed(std::string(": ") + std::strerror(parent.error()));
    }
    const std::string name = real.substr(real.rfind('/') + 1);
    struct stat folder, st;
    if (::fstat(parent->get(), &folder) != 0) return failed(std::string(": ") + std::strerror(errno));
    if (disk::id_of(folder) != t.checked.parent) return refused(disk::kChangedSinceCheck);
    if (::fstatat(parent->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (disk::leads_nowhere(errno)) return absent();
      return failed(std::string(": ") + std::strerror(errno));
    }
    if (disk::id_of(st) != t.checked.target) return refused(disk::kChangedSinceCheck);
    if (auto r = disk::judge_place(parent->get(), real, name, home))
      return refused(": protegido (" + *r + ")");
    // Emptying the Trash would take a kept copy there, whatever mount it is named through. An
    // unknown caller has no Trash a kept copy can be shown to be outside of.
    if (t.keep) {
      const std::string& kept = request.kept[*t.keep].path;
      const disk::MountTable table = disk::read_mounts();
      if (!trash || disk::in_trash(table, kept, *trash))
        return refused(disk::kept_in_trash(table, kept, util::lossy_utf8(kept), trash ? &*trash : nullptr));
    }
    if (t.is_copy()) return delete_copy(parent->get(), name, t);
    disk::Removal removal = disk::remove_at(parent->get(), name, util::lossy_utf8(real), t.checked.target);
    if (!removal.first) return {0, disk::Outcome::Deleted, removal.bytes, {}, removal.about};
    disk::TargetReport r = failed(": não foi possível apagar: " + removal.first->text());
    r.bytes = removal.bytes;
    r.about = removal.about;
    return r;
  }

  disk::TargetReport delete_copy(int parent, const std::string& name, const disk::AdminTarget& t) {
    const disk::KeptCopy& k = request.kept[*t.keep];
    Kept& state = kept[*t.keep];
    if (!state.checked) {
      state.checked = true;
      state.proof = disk::prove(k);
      if (!state.proof) state.refusal = disk::kept_changed(util::lossy_utf8(k.path));
    }
    // Written to since its proof, by an earlier copy's turn or meanwhile.
    if (!state.refusal && (!state.proof || !disk::unchanged(*state.proof)))
      state.refusal = disk::kKeptChangedDuring;
    if (state.refusal) return refused(*state.refusal);
    // A copy that is no longer the search's duplicate is the user's only one now.
    auto copy = disk::prove_at(parent, name, {t.checked.real, t.size, t.checked.target, t.digest});
    if (!copy) return refused(disk::kCopyChanged);
    stops.emplace();
    return disk::remove_copy(parent, name, t, *copy, k, *state.proof, aside, state.refusal);
  }

  // After target `i`: the lease of a kept copy whose group is done goes.
  void done_with(std::size_t i) {
    const std::optional<std::size_t>& keep = request.targets[i].keep;
    if (keep && *keep < kept.size() && last_copy[*keep] == i) kept[*keep].proof.reset();
  }
};

void send(const disk::TargetReport& r) {
  const std::string bytes = disk::encode(r);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char**) {
  if (argc != 1) {
    std::cerr << "molvara-admin-helper: o pedido vem pela entrada padrão\n";
    return 2;
  }
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto request = std::cin.bad() ? util::Result<disk::AdminRequest>(util::fail("entrada ilegível"))
                                : disk::decode_request(input);
  if (!request) {
    std::cerr << "molvara-admin-helper: " << request.error().text() << '\n';
    return 2;
  }
  const std::optional<uid_t> uid = caller_uid();
  Helper helper{*request, caller_home(uid)};
#ifdef MOLVARA_ADMIN_OVERRIDES
  helper.aside.held = hold_aside;
#endif
  helper.aside.records = records_folder();
  if (uid) {
    helper.aside.uid = *uid;
    for (const disk::TargetReport& r : disk::put_back_left_aside(helper.aside.records, *uid)) send(r);
  }
  for (bool copies : {false, true})
    for (std::size_t i = 0; i < request->targets.size(); ++i) {
      if (request->targets[i].is_copy() != copies) continue;
      disk::TargetReport r = helper.delete_one(i);
      r.index = i;
      send(r);
      helper.stops.reset();
      if (copies) helper.done_with(i);
    }
  return 0;
}
