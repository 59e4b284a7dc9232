#pragma once
// The fixed protection rules of the disk cleaner: which paths it never deletes, and why. The
// text rules judge a path by its text alone; `deletion_refusal` judges the path a deletion would
// really act on (links in its parent resolved, mount points refused). Linked by the program and
// by the administrator helper, which checks every path again as root.
#include <optional>
#include <string>
#include <string_view>

namespace disk {

// The user's home folder: $HOME, else the password database; none when neither gives one.
std::optional<std::string> user_home();

// The reason text of the rule that protects `path` by its text, or none. `home` is the home
// folder of the user the deletion is for.
std::optional<std::string> protected_reason(std::string_view path, const std::optional<std::string>& home);
inline std::optional<std::string> protected_reason(std::string_view path) {
  return protected_reason(path, user_home());
}

// Why `path` may not be deleted: a text rule on the path as given; a path that is not absolute
// or holds ".", ".." or empty components; a text rule on the path really acted on (its parent
// with links resolved, the last component unchanged, so a link is judged as itself); a mount
// point. None when nothing refuses it (also when it does not exist).
std::optional<std::string> deletion_refusal(std::string_view path, const std::optional<std::string>& home);
inline std::optional<std::string> deletion_refusal(std::string_view path) {
  return deletion_refusal(path, user_home());
}

// The reasons beyond the six of the text rules.
inline constexpr const char* kNotAbsolute = "caminho relativo";
inline constexpr const char* kNotCanonical = "caminho com componentes vazias, \".\" ou \"..\"";
inline constexpr const char* kMountPoint = "ponto de montagem";
// Reached through a view whose folder cannot be told (see unknown_place): it may be a protected one.
inline constexpr const char* kUnknownView = "vista de uma pasta que não se sabe qual";
// Shown by an overlay from a lower folder alone: deleting it only hides it, and frees nothing.
inline constexpr const char* kLowerLayerOnly =
    "só existe na camada de baixo de uma sobreposição (overlay); apagá-lo não liberta espaço";

}  // namespace disk
