#include "disk/clean/protection.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "disk/clean/acted_path.hpp"
#include "util/utf8.hpp"

namespace disk {

namespace {

constexpr const char* kDiskRoot = "raiz do disco";
constexpr const char* kHome = "a sua pasta pessoal";
constexpr const char* kSystemFolder = "pasta do sistema";
constexpr const char* kMacFiles = "ficheiros do macOS";
constexpr const char* kWindowsFiles = "ficheiros do Windows";
constexpr const char* kSystemFiles = "ficheiros do sistema";
constexpr const char* kSwap = "memória virtual do sistema";

// Matched as the whole (lowered, trimmed) path. The first 20 are the other systems' folders, kept
// as data; then this system's own.
constexpr std::array<std::string_view, 35> kSystemFolders = {
    "/etc", "/var", "/usr", "/bin", "/opt", "/sbin", "/users", "/cores", "/system", "/library", "/private",
    "c:/users", "/usr/local", "c:/windows", "/private/var", "/applications", "/opt/homebrew",
    "c:/programdata", "c:/program files", "c:/program files (x86)",
    // Linux: the folders of the system and the one that holds the users' homes.
    "/boot", "/lib", "/lib32", "/lib64", "/libx32", "/var/lib", "/proc", "/sys", "/dev", "/run", "/home",
    "/root", "/srv", "/media", "/mnt"};

// Everything inside these belongs to the system. Linux's rows come first, so a Linux path is
// named with this system's words; "/usr/local/" is the administrator's own and stays open.
constexpr std::array<std::string_view, 10> kLinuxPrefixes = {
    "/etc/", "/boot/", "/usr/", "/bin/", "/sbin/", "/lib/", "/lib32/", "/lib64/", "/libx32/", "/var/lib/"};
constexpr std::array<std::string_view, 3> kLinuxKernelPrefixes = {"/proc/", "/sys/", "/dev/"};
constexpr std::string_view kLinuxOpen = "/usr/local/";
constexpr std::array<std::string_view, 10> kMacPrefixes = {
    "/system/",    "/usr/bin/", "/usr/lib/", "/usr/libexec/",    "/usr/sbin/",
    "/usr/share/", "/bin/",     "/sbin/",    "/private/var/db/", "/library/apple/"};
constexpr std::string_view kWindowsPrefix = "c:/windows/";
constexpr std::array<std::string_view, 2> kWindowsOpen = {"c:/windows/temp",
                                                          "c:/windows/softwaredistribution/download"};
constexpr std::array<std::string_view, 6> kVirtualMemory = {
    "c:/pagefile.sys", "c:/hiberfil.sys", "c:/swapfile.sys", "/private/var/vm", "/swapfile", "/swap.img"};

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    if (end > i) out.push_back(path.substr(i, end - i));
    i = end + 1;
  }
  return out;
}

bool same_components(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty() || (a.front() == '/') != (b.front() == '/')) return false;
  return components(a) == components(b);
}

// A folder that holds `inner` somewhere below it, compared as the home rule compares.
bool holds(std::string_view outer, std::string_view inner) {
  if (outer.empty() || inner.empty() || (outer.front() == '/') != (inner.front() == '/')) return false;
  const std::vector<std::string_view> o = components(outer), i = components(inner);
  return o.size() < i.size() && std::equal(o.begin(), o.end(), i.begin());
}

// The swap files the system uses now ("/proc/swaps"; its partitions are devices, not files).
std::vector<std::string> active_swap_files() {
  std::vector<std::string> out;
  std::ifstream in("/proc/swaps");
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::size_t end = line.find_first_of(" \t");
    std::string name = line.substr(0, end);
    if (!name.empty() && !name.starts_with("/dev/")) out.push_back(util::lower(name));
  }
  return out;
}

// Inside the folder a prefix row names (the prefix ends with "/"), or that folder itself.
bool in_row(std::string_view lowered, std::string_view trimmed, std::string_view prefix) {
  return lowered.starts_with(prefix) || trimmed == prefix.substr(0, prefix.size() - 1);
}

bool is_swap(std::string_view trimmed, std::string_view lowered, std::string_view entry) {
  if (trimmed == entry) return true;
  return lowered.size() > entry.size() && lowered.starts_with(entry) && lowered[entry.size()] == '/';
}

}  // namespace

std::optional<std::string> user_home() {
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
  if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::string(pw->pw_dir);
  return std::nullopt;
}

std::optional<std::string> protected_reason(std::string_view path, const std::optional<std::string>& home) {
  std::string lowered = util::lower(path);
  for (char& c : lowered)
    if (c == '\\') c = '/';
  std::string_view trimmed = lowered;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  const std::size_t depth = components(trimmed).size();
  if (depth == 0 || (depth == 1 && trimmed.back() == ':')) return kDiskRoot;
  if (home && same_components(path, *home)) return kHome;
  for (std::string_view f : kSystemFolders)
    if (trimmed == f) return kSystemFolder;
  for (std::string_view p : kLinuxKernelPrefixes)
    if (in_row(lowered, trimmed, p)) return kSystemFiles;
  if (!in_row(lowered, trimmed, kLinuxOpen))
    for (std::string_view p : kLinuxPrefixes)
      if (in_row(lowered, trimmed, p)) return kSystemFiles;
  for (std::string_view p : kMacPrefixes)
    if (in_row(lowered, trimmed, p)) return kMacFiles;
  if (in_row(lowered, trimmed, kWindowsPrefix) && !lowered.starts_with(kWindowsOpen[0]) &&
      !lowered.starts_with(kWindowsOpen[1]))
    return kWindowsFiles;
  for (std::string_view v : kVirtualMemory)
    if (is_swap(trimmed, lowered, v)) return kSwap;
  for (const std::string& v : active_swap_files())
    if (is_swap(trimmed, lowered, v)) return kSwap;
  // A home outside /home (/data/ana): the folders above it would take it with them.
  if (home && holds(path, *home)) return kHome;
  return std::nullopt;
}

std::optional<std::string> deletion_refusal(std::string_view path, const std::optional<std::string>& home) {
  auto target = open_target(path, home);
  if (!target && target.error().kind == TargetError::Refused) return target.error().reason;
  return std::nullopt;
}

}  // namespace disk
