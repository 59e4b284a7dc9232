#include "disk/clean/aside_record.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "disk/clean/move_aside.hpp"
#include "disk/clean/nul_fields.hpp"
#include "disk/open_dir.hpp"
#include "disk/paths.hpp"
#include "util/unique_path.hpp"
#include "util/utf8.hpp"

namespace disk {

namespace {

constexpr std::string_view kVersion = "1";

std::string prefix_of(unsigned uid) { return std::to_string(uid) + "."; }

// A folder of root's that no one else may write to gets what lets anyone list it (0755), whatever
// umask made it: nothing is taken from its mode, and no other folder is touched.
void listable(const std::string& path) {
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH))) return;
  if ((st.st_mode & 0755) != 0755) ::fchmod(fd.get(), (st.st_mode & 07777) | 0755);
}

// The records' folder, made when `create` (each missing folder root's), opened without following
// a link; refused unless root owns it and no one else may write there. Each folder made, and the
// helper's own two, are made listable first.
util::UniqueFd records_folder(const std::string& folder, bool create) {
  if (create)
    for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
      const std::string upto = at == std::string::npos ? folder : folder.substr(0, at);
      if (::mkdir(upto.c_str(), 0755) == 0)
        listable(upto);
      else if (errno != EEXIST)
        return {};
      if (at == std::string::npos) break;
    }
  listable(std::string(parent_of(folder)));
  listable(folder);
  auto parent = open_parent_nofollow(join(folder, "x"));
  if (!parent) return {};
  util::UniqueFd fd(::openat(parent->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH))) return {};
  return fd;
}

std::string encode(const AsideRecord& r) {
  std::string out;
  field(out, kVersion);
  field(out, r.uid);
  field(out, r.folder);
  field(out, r.folder_id);
  field(out, r.name);
  field(out, r.hidden);
  field(out, r.file);
  return out;
}

std::optional<AsideRecord> decode(std::string_view bytes) {
  Fields f{bytes};
  AsideRecord r;
  const bool known = f.next() == kVersion;
  r.uid = static_cast<unsigned>(f.number());
  r.folder = std::string(f.next());
  r.folder_id = f.id();
  r.name = std::string(f.next());
  r.hidden = std::string(f.next());
  r.file = f.id();
  if (!known || !f.ok || !f.rest.empty()) return std::nullopt;
  return r;
}

// Written by this version but not whole: fewer fields than any record of it holds, so a prefix
// of one.
bool cut_short(std::string_view bytes) {
  const std::string head = std::string(kVersion) + '\0';
  const bool ours =
      bytes.size() < head.size() ? std::string_view(head).starts_with(bytes) : bytes.starts_with(head);
  static const auto fields = std::ranges::count(encode(AsideRecord{}), '\0');
  return ours && std::ranges::count(bytes, '\0') < fields;
}

std::optional<std::string> read_all(int fd) {
  std::string out;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

std::string shown(const std::string& folder, const std::string& name) {
  return util::lossy_utf8(join(folder, name));
}

constexpr const char* kLeftAside = ": uma limpeza interrompida tinha deixado esta cópia de parte; ";

// Puts the copy of `r` (recorded as `record`) back, under its own name or, when that is taken
// now, the first free numbered one beside it. The report for the user; none when there is
// nothing of it to put back (the record goes), or when it cannot be looked at now (the record
// stays).
std::optional<TargetReport> put_back(const Recorded& record, const AsideRecord& r) {
  auto dir = open_parent_nofollow(join(r.folder, r.name));
  struct stat folder, st;
  // Device numbers may differ after a restart: the folder and the file are known by their inodes.
  if (!dir || ::fstat(dir->get(), &folder) != 0 || folder.st_ino != r.folder_id.ino) return std::nullopt;
  const bool there = ::fstatat(dir->get(), r.hidden.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!there || st.st_ino != r.file.ino) {
    // Gone, or back already (its removal or its return was done), or another's: nothing of it.
    if (there || errno == ENOENT) drop_record(record, dir->get());
    return std::nullopt;
  }
  const std::string line = shown(r.folder, r.name) + kLeftAside;
  int err = EEXIST;
  std::string name;
  for (unsigned long n = 1; err == EEXIST && n < 1000; ++n) {
    name = util::numbered_name(r.name, n);
    err = move_noreplace(dir->get(), r.hidden, dir->get(), name);
  }
  if (err != 0)
    return TargetReport{0, Outcome::Stranded, 0,
                        line + "não pôde voltar ao seu lugar (está em " + shown(r.folder, r.hidden) +
                            "): " + std::strerror(err)};
  drop_record(record, dir->get());
  if (name == r.name) return TargetReport{0, Outcome::Restored, 0, line + "voltou ao seu lugar"};
  return TargetReport{0, Outcome::Restored, 0,
                      line + "o nome estava ocupado e voltou como " + shown(r.folder, name)};
}

}  // namespace

std::string aside_folder(const char* chosen) { return chosen && *chosen ? chosen : kAsideFolder; }

std::expected<Recorded, int> write_record(const std::string& records, const AsideRecord& r) {
  util::UniqueFd folder = records_folder(records, true);
  if (!folder) return std::unexpected(errno ? errno : EPERM);
  // "<uid>.molvara-<pid>-<n>.removing": whose it is, and its copy's hidden name without the dot.
  const std::string name = prefix_of(r.uid) + r.hidden.substr(r.hidden.starts_with('.') ? 1 : 0);
  util::UniqueFd fd(
      ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(errno);
  const std::string bytes = encode(r);
  const bool written = ::flock(fd.get(), LOCK_EX) == 0 &&
                       ::write(fd.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                       ::fsync(fd.get()) == 0 && ::fsync(folder.get()) == 0;
  if (!written) {
    const int err = errno ? errno : EIO;
    ::unlinkat(folder.get(), name.c_str(), 0);
    return std::unexpected(err);
  }
  return Recorded{records, name, std::move(fd)};
}

void drop_record(const Recorded& record, int dir) {
  util::UniqueFd held(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!held || ::fsync(held.get()) != 0) return;
  if (util::UniqueFd folder = records_folder(record.folder, false))
    ::unlinkat(folder.get(), record.name.c_str(), 0);
}

std::expected<std::vector<std::string>, int> record_names(const std::string& records, unsigned uid) {
  std::vector<std::string> out;
  util::UniqueFd folder(::open(records.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    if (errno == ENOENT) return out;
    return std::unexpected(errno);
  }
  for (std::string& name : entry_names(folder.get()))
    if (name.starts_with(prefix_of(uid))) out.push_back(std::move(name));
  std::ranges::sort(out);
  return out;
}

std::vector<TargetReport> put_back_left_aside(const std::string& records, unsigned uid) {
  std::vector<TargetReport> out;
  util::UniqueFd folder = records_folder(records, false);
  if (!folder) return out;
  for (const std::string& name : entry_names(folder.get())) {
    if (!name.starts_with(prefix_of(uid))) continue;
    util::UniqueFd fd(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // Held: the helper that wrote it is still at its copy.
    if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    auto bytes = read_all(fd.get());
    auto record = bytes ? decode(*bytes) : std::nullopt;
    if (!record && bytes && cut_short(*bytes)) {
      // A record is synced before its copy moves: one cut short (a power cut while it was
      // written) tells of a copy that never left its place.
      ::unlinkat(folder.get(), name.c_str(), 0);
      continue;
    }
    if (!record || record->uid != uid) continue;
    if (auto report = put_back(Recorded{records, name, {}}, *record)) out.push_back(std::move(*report));
  }
  return out;
}

}  // namespace disk
