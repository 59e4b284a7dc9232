// molvara-admin-helper: run by pkexec to delete, as root, what the user picked and could not
// delete alone. The request comes on standard input (never as arguments, never through a
// shell): for each target, the path the program resolved as the user and the device and inode
// it found there, of the target and of its parent. Each target is reached again one folder at
// a time without following any link, compared with what was checked, judged again with the
// program's own protection rules, and deleted only through the folders opened on the way,
// never entering a mount; a copy a duplicate clean removes goes only while it still holds the
// bytes the search read. What became of each target is reported on standard output.
// Exit 0: every target was reported; 2: the request could not be read.
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "disk/clean/helper_protocol.hpp"
#include "disk/clean/protection.hpp"
#include "disk/clean/remove_tree.hpp"
#include "util/utf8.hpp"

namespace {

// The home folder of the user pkexec ran us for; when run directly, our own.
std::optional<std::string> caller_home() {
  if (const char* uid = std::getenv("PKEXEC_UID")) {
    char* end = nullptr;
    unsigned long n = std::strtoul(uid, &end, 10);
    if (end == uid || *end != '\0') return std::nullopt;
    if (passwd* pw = ::getpwuid(static_cast<uid_t>(n)); pw && pw->pw_dir) return std::string(pw->pw_dir);
    return std::nullopt;
  }
  return disk::user_home();
}

struct Helper {
  const disk::AdminRequest& request;
  std::optional<std::string> home;
  std::vector<std::optional<bool>> kept_holds;  // checked once, before the group's first copy goes

  disk::TargetReport refused(std::string tail) { return {0, disk::Outcome::Refused, 0, std::move(tail)}; }
  disk::TargetReport failed(std::string tail) { return {0, disk::Outcome::Failed, 0, std::move(tail)}; }
  disk::TargetReport absent() { return {0, disk::Outcome::Absent, 0, {}}; }

  bool kept_copy_holds(std::size_t k) {
    if (!kept_holds[k]) kept_holds[k] = disk::kept_copy_holds(request.kept[k], false);
    return *kept_holds[k];
  }

  disk::TargetReport delete_one(const disk::AdminTarget& t) {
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
    if (t.keep && !kept_copy_holds(*t.keep))
      return refused(": a cópia que fica (" + util::lossy_utf8(request.kept[*t.keep].path) +
                     ") já não é a da procura; nada do grupo foi apagado");
    // A copy that is no longer the search's duplicate is the user's only one now.
    if (t.keep && !disk::copy_holds_at(parent->get(), name, {real, t.size, t.checked.target, t.digest}))
      return refused(disk::kCopyChanged);
    disk::Removal removal = disk::remove_at(parent->get(), name, util::lossy_utf8(real), t.checked.target);
    if (!removal.first) return {0, disk::Outcome::Deleted, removal.bytes, {}};
    disk::TargetReport r = failed(": não foi possível apagar: " + removal.first->text());
    r.bytes = removal.bytes;
    return r;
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
  Helper helper{*request, caller_home(), std::vector<std::optional<bool>>(request->kept.size())};
  for (std::size_t i = 0; i < request->targets.size(); ++i) {
    disk::TargetReport r = helper.delete_one(request->targets[i]);
    r.index = i;
    send(r);
  }
  return 0;
}
