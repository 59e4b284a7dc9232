#include "disk/scan/categories.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "disk/paths.hpp"
#include "util/utf8.hpp"

namespace disk {

const std::array<Rule, kKindCount> kRules = {{
    {"Lixo / Reciclagem do sistema",
     "Ficheiros já apagados que ainda ocupam o disco. Esvazie o Lixo para os libertar."},
    {"Restos de atualizações do Windows",
     "Windows.old e downloads do Windows Update: podem ir quando a atualização já está estável "
     "(requer administrador)."},
    {"Registos (logs)", "Ficheiros .log e pastas de registos antigos; as apps criam novos."},
    {"Ficheiros de dados do Outlook (PST/OST/OLM)",
     "OST é cache da caixa no servidor e reconstrói-se; PST é arquivo local: mova para um disco de "
     "arquivo em vez de apagar."},
    {"Cópias de e-mail (.eml, .msg, .mbox)", "Exportações antigas; confira se já estão no arquivo."},
    {"Instaladores e imagens de disco",
     ".dmg, .pkg, .iso, .exe, .msi, .deb, .rpm e .AppImage já instalados podem ir para o Lixo."},
    {"Ficheiros comprimidos", ".zip, .rar, .7z: muitas vezes já foram extraídos."},
    {"Vídeos", "Gravações de reuniões e de ecrã ocupam muito; mova para o arquivo."},
    {"Máquinas virtuais e Docker", "Discos de VM e Docker.raw crescem e raramente encolhem sozinhos."},
    {"Desenvolvimento: dependências, builds e simuladores",
     "node_modules, target, DerivedData, simuladores, caches do npm/Gradle/Homebrew: recriam-se quando "
     "forem precisos."},
    {"Caches de aplicações e temporários",
     "Library/Caches, AppData\\Local\\Temp, ~/.cache, /var/cache: as apps recriam o que precisarem."},
    {"Transferências", "A pasta Transferências/Downloads costuma acumular ficheiros esquecidos."},
    {"Cópias de iPhone/iPad", "MobileSync/Backup: apague cópias antigas pelo Finder/iTunes."},
}};

namespace {

using Words = std::initializer_list<std::string_view>;

// ComponentPrefix: a component that begins with the marker's name and has more path after it
// (".Trash-1000/" at the top of a volume).
enum class Test : std::uint8_t { Contains, StartsWith, EndsWith, Extension, ComponentPrefix };

// One step of the file tests: a test over several markers, and the kind it gives.
struct Step {
  Test test;
  Words markers;
  Kind kind;
};

// The file tests in their order; the Linux markers sit beside the ones they stand for.
const Step kFileSteps[] = {
    {Test::Contains, {"/.trash/", "/$recycle.bin/", "/.local/share/trash/"}, Kind::Trash},
    {Test::ComponentPrefix, {"/.trash-"}, Kind::Trash},
    {Test::Contains, {"/windows.old/", "/softwaredistribution/download/"}, Kind::Sysupdate},
    {Test::Extension, {"pst", "ost", "olm"}, Kind::Outlook},
    {Test::Extension, {"eml", "msg", "mbox"}, Kind::Mail},
    {Test::Extension, {"qcow2", "vdi", "vhd", "hdd", "utm", "vmdk", "vhdx"}, Kind::Vm},
    {Test::EndsWith, {"/docker.raw"}, Kind::Vm},
    {Test::Contains, {"/com.docker.docker/data/"}, Kind::Vm},
    {Test::Contains, {"/mobilesync/backup/"}, Kind::Backup},
    {Test::Contains,
     {"/node_modules/", "/target/debug/", "/target/release/", "/.gradle/", "/pods/", "/deriveddata/",
      "/.cargo/registry/", "/library/developer/coresimulator/", "/.npm/_cacache/",
      "/library/caches/homebrew/"},
     Kind::Devcache},
    {Test::Extension, {"log"}, Kind::Logs},
    {Test::Contains, {"/library/logs/"}, Kind::Logs},
    {Test::StartsWith, {"/private/var/log/", "/var/log/"}, Kind::Logs},
    {Test::Contains,
     {"/library/caches/", "/appdata/local/temp/", "/windows/temp/",
      "/appdata/local/microsoft/windows/inetcache/", "/.cache/"},
     Kind::Cache},
    {Test::StartsWith, {"/var/cache/"}, Kind::Cache},
    {Test::Extension, {"dmg", "pkg", "iso", "exe", "msi", "msix", "appimage", "deb", "rpm"}, Kind::Installer},
    {Test::Extension, {"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz"}, Kind::Archive},
    {Test::Extension, {"mp4", "mov", "mkv", "avi", "m4v", "wmv", "webm"}, Kind::Video},
    {Test::Contains, {"/downloads/", "/transferências/"}, Kind::Download},
};
constexpr std::size_t kStepCount = sizeof(kFileSteps) / sizeof(kFileSteps[0]);
static_assert(kStepCount <= 32);

bool any_of(Words words, auto pred) { return std::any_of(words.begin(), words.end(), pred); }

bool step_holds(const Step& s, std::string_view path, std::string_view ext) {
  switch (s.test) {
    case Test::Contains:
      return any_of(s.markers, [&](std::string_view m) { return path.find(m) != std::string_view::npos; });
    case Test::StartsWith:
      return any_of(s.markers, [&](std::string_view m) { return path.starts_with(m); });
    case Test::EndsWith:
      return any_of(s.markers, [&](std::string_view m) { return path.ends_with(m); });
    case Test::Extension:
      return any_of(s.markers, [&](std::string_view m) { return ext == m; });
    case Test::ComponentPrefix:
      return any_of(s.markers, [&](std::string_view m) {
        std::size_t at = path.find(m);
        return at != std::string_view::npos && path.find('/', at + m.size()) != std::string_view::npos;
      });
  }
  return false;
}

bool ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Full lower-casing, with a fast way for plain ASCII.
std::string lower_text(std::string_view bytes) {
  return ascii(bytes) ? ascii_lower(bytes) : util::lower(bytes);
}

}  // namespace

std::string extension_of(std::string_view name) {
  if (name.empty() || name == "..") return std::string(kNoExtension);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(kNoExtension);
  std::string ext = lower_text(name.substr(dot + 1));
  if (ext.size() > 8) return std::string(kNoExtension);
  return ext;
}

std::optional<Kind> classify_path(std::string_view lower_path, std::string_view ext) {
  for (const Step& s : kFileSteps)
    if (step_holds(s, lower_path, ext)) return s.kind;
  return std::nullopt;
}

std::string category_text(std::string_view path_bytes) {
  std::string text = lower_text(path_bytes);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

namespace {

// An extension of at most 8 bytes as one number, for a search without hashing (a longer text
// is never an extension: see extension_of).
constexpr std::size_t kPackedExtension = 8;
std::uint64_t packed(std::string_view ext) {
  std::uint64_t v = 0;
  std::memcpy(&v, ext.data(), std::min(ext.size(), kPackedExtension));
  return v;
}

struct ExtensionStep {
  std::uint64_t ext;
  std::size_t size;
  std::size_t step;
};

// The first extension step that lists each extension, in 64 slots by a hash of the number.
constexpr std::size_t kExtensionSlots = 64;
std::size_t extension_slot(std::uint64_t ext, std::size_t size) {
  return static_cast<std::size_t>(((ext ^ size) * 0x9E3779B97F4A7C15ull) >> 58);
}

const std::array<std::vector<ExtensionStep>, kExtensionSlots>& extension_steps() {
  static const std::array<std::vector<ExtensionStep>, kExtensionSlots> slots = [] {
    std::array<std::vector<ExtensionStep>, kExtensionSlots> t;
    for (std::size_t i = 0; i < kStepCount; ++i)
      if (kFileSteps[i].test == Test::Extension)
        for (std::string_view e : kFileSteps[i].markers) {
          auto& slot = t[extension_slot(packed(e), e.size())];
          // An extension listed twice keeps its first step.
          bool listed = std::any_of(slot.begin(), slot.end(), [&](const ExtensionStep& x) {
            return x.ext == packed(e) && x.size == e.size();
          });
          if (!listed) slot.push_back({packed(e), e.size(), i});
        }
    return t;
  }();
  return slots;
}

std::size_t extension_step(std::string_view ext) {
  if (ext.size() > kPackedExtension) return kStepCount;
  const std::uint64_t key = packed(ext);
  for (const ExtensionStep& x : extension_steps()[extension_slot(key, ext.size())])
    if (x.ext == key && x.size == ext.size()) return x.step;
  return kStepCount;
}

// A marker of a folder test and its step. Every folder marker begins with "/", so it can only
// occur at a separator: the folder's text is read once, separator by separator, against the
// markers that go on with the byte after it.
struct FolderMarker {
  std::string_view text;
  std::size_t step;
  Test test;
};

bool folder_test(Test t) {
  return t == Test::Contains || t == Test::StartsWith || t == Test::ComponentPrefix;
}

const std::array<std::vector<FolderMarker>, 256>& folder_markers() {
  static const std::array<std::vector<FolderMarker>, 256> table = [] {
    std::array<std::vector<FolderMarker>, 256> t;
    for (std::size_t i = 0; i < kStepCount; ++i)
      if (folder_test(kFileSteps[i].test))
        for (std::string_view m : kFileSteps[i].markers)
          t[static_cast<unsigned char>(m[1])].push_back({m, i, kFileSteps[i].test});
    return t;
  }();
  return table;
}

// The steps that test the end of the path, in order: on a file's path, its name.
const std::vector<std::size_t>& name_steps() {
  static const std::vector<std::size_t> steps = [] {
    std::vector<std::size_t> v;
    for (std::size_t i = 0; i < kStepCount; ++i)
      if (kFileSteps[i].test == Test::EndsWith) v.push_back(i);
    return v;
  }();
  return steps;
}

}  // namespace

FolderMarks::FolderMarks(std::string_view folder_bytes)
    : folder_bytes_(folder_bytes), first_match_(kStepCount) {
  // Every folder marker ends with "/" or is a prefix ending with "/", so on the path of a file
  // it can only match inside the folder part and the separator after it.
  std::string text = category_text(folder_bytes);
  if (text.empty() || text.back() != '/') text.push_back('/');
  const auto& markers = folder_markers();
  for (std::size_t at = text.find('/'); at != std::string::npos && at + 1 < text.size();
       at = text.find('/', at + 1)) {
    for (const FolderMarker& m : markers[static_cast<unsigned char>(text[at + 1])]) {
      if (m.step >= first_match_ || (m.test == Test::StartsWith && at != 0)) continue;
      if (text.compare(at, m.text.size(), m.text) != 0) continue;
      if (m.test == Test::ComponentPrefix && text.find('/', at + m.text.size()) == std::string::npos)
        continue;
      first_match_ = m.step;
    }
  }
}

std::optional<Kind> FolderMarks::classify(std::string_view name_bytes, std::string_view ext) const {
  // A "\" in the name becomes a separator in the path text: the whole test then.
  if (name_bytes.find('\\') != std::string_view::npos)
    return classify_path(category_text(join(folder_bytes_, name_bytes)), ext);
  const std::size_t first = std::min(first_match_, extension_step(ext));
  for (std::size_t i : name_steps()) {
    if (i >= first) break;
    const Step& s = kFileSteps[i];
    // The marker is "/" and one name; an ASCII name can only match at the same length.
    bool holds = any_of(s.markers, [&](std::string_view m) {
      std::string_view want = m.substr(1);
      if (ascii(name_bytes) && name_bytes.size() != want.size()) return false;
      return lower_text(name_bytes) == want;
    });
    if (holds) return s.kind;
  }
  if (first == kStepCount) return std::nullopt;
  return kFileSteps[first].kind;
}

std::optional<Kind> dir_kind(std::string_view path, std::string_view name, std::string_view parent,
                             std::string_view lookup_path) {
  if (name == "node_modules" && parent.find("/node_modules") == std::string_view::npos) return Kind::Devcache;
  if (name == "target") {
    struct stat st;
    std::string cargo = join(disk::parent_of(lookup_path), "Cargo.toml");
    if (!disk::parent_of(lookup_path).empty() && ::stat(cargo.c_str(), &st) == 0) return Kind::Devcache;
  }
  auto ends = [&](Words words) {
    return any_of(words, [&](std::string_view m) { return path.ends_with(m); });
  };
  if (ends({"/library/developer/xcode/deriveddata", "/library/developer/coresimulator/devices",
            "/library/developer/xcode/ios devicesupport", "/.gradle/caches", "/.npm/_cacache", "/.cache/pip",
            "/library/caches/homebrew"}))
    return Kind::Devcache;
  if (parent.ends_with("/library/caches") || parent.ends_with("/.cache") || path == "/var/cache" ||
      ends({"/appdata/local/temp", "/windows/temp"}))
    return Kind::Cache;
  if (name == ".trash" || name == "$recycle.bin" || name.starts_with(".trash-") ||
      path.ends_with("/.local/share/trash"))
    return Kind::Trash;
  if (ends({"/windows.old", "/windows/softwaredistribution/download"})) return Kind::Sysupdate;
  if (path.ends_with("/library/logs") || path == "/private/var/log" || path == "/var/log") return Kind::Logs;
  if (path.ends_with("/mobilesync/backup")) return Kind::Backup;
  return std::nullopt;
}

}  // namespace disk
