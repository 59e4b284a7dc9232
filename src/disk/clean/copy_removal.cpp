#include "disk/clean/copy_removal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "disk/clean/move_aside.hpp"
#include "util/utf8.hpp"

namespace disk {

namespace {

TargetReport report(Outcome o, std::string tail, std::uint64_t bytes = 0) {
  return {0, o, bytes, std::move(tail)};
}

std::string beside(const std::string& real, const std::string& name) {
  return real.substr(0, real.rfind('/') + 1) + name;
}

}  // namespace

TargetReport remove_copy(int dir, const std::string& name, const AdminTarget& t, const KeptCopy& kept,
                         bool& kept_lost) {
  kept_lost = false;
  int err = 0;
  const std::string hidden = move_aside(dir, name, err);
  if (hidden.empty())
    return report(Outcome::Failed, std::string(": não foi possível apagar: ") + std::strerror(err));
  const std::string& real = t.checked.real;
  // Back to its name; when it cannot go back, the line says where it is.
  auto put_back = [&](Outcome outcome, const std::string& tail) {
    if (move_noreplace(dir, hidden, dir, name) == 0) return report(outcome, tail);
    const std::string where = "está em " + util::lossy_utf8(beside(real, hidden));
    return report(Outcome::Failed,
                  kept_lost ? not_put_back(where) : ": não pôde voltar ao seu lugar (" + where + ")");
  };
  // Swapped for another file between its check and the move: not the copy that was checked.
  struct stat st;
  if (::fstatat(dir, hidden.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || id_of(st) != t.checked.target)
    return put_back(Outcome::Refused, kChangedSinceCheck);
  if (!kept_copy_holds(kept, false)) {
    kept_lost = true;
    return put_back(Outcome::Refused, kSameFile);
  }
  if (::unlinkat(dir, hidden.c_str(), 0) != 0)
    return put_back(Outcome::Failed, std::string(": não foi possível apagar: ") + std::strerror(errno));
  return report(Outcome::Deleted, {}, static_cast<std::uint64_t>(st.st_size));
}

}  // namespace disk
