#include "disk/clean/kept_copy.hpp"

#include <fcntl.h>

#include "disk/open_dir.hpp"
#include "disk/paths.hpp"

namespace disk {

bool kept_copy_holds(const KeptCopy& k, bool follow_folders) {
  const std::string_view parent = parent_of(k.path);
  const std::string_view name = last_name(k.path);
  if (parent.empty() || name.empty() || k.path.find('\0') != std::string::npos) return false;
  util::UniqueFd dir;
  if (follow_folders) {
    dir = util::UniqueFd(open_folder(parent));
  } else {
    auto reached = open_parent_nofollow(k.path);
    if (reached) dir = std::move(*reached);
  }
  return dir && copy_holds_at(dir.get(), std::string(name), k);
}

bool copy_holds_at(int dir, const std::string& name, const KeptCopy& k) {
  auto d = hash_at(dir, name, false, k.size);
  return d && d->id == k.id && d->digest == k.digest;
}

std::string kept_changed(const std::string& kept_text) {
  return ": a cópia que fica (" + kept_text + ") já não é a da procura; nada do grupo foi apagado";
}

std::string kept_in_trash(const std::string& kept_text) {
  return ": a cópia que fica (" + kept_text + ") está no Lixo, que se esvazia; nada do grupo foi apagado";
}

std::string not_put_back(const std::string& where) {
  return ": a cópia que fica deixou de existir quando a outra saiu: são o mesmo ficheiro; esta não pôde "
         "voltar ao seu lugar (" +
         where + ")";
}

std::string digest_hex(const Digest& d) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : d) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::optional<Digest> digest_from_hex(std::string_view hex) {
  Digest d{};
  if (hex.size() != d.size() * 2) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < d.size(); ++i) {
    int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    d[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return d;
}

}  // namespace disk
