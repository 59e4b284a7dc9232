#include "jobs/move_fate.hpp"

#include <fmt/format.h>

#include "jobs/not_moved.hpp"

namespace jobs {
namespace {

using Count = MoveFate::Count;
using Found = LookedMove::Found;

// Counts and places; the texts are the destination's.
MoveFate shape(const LookedMove& found) {
  switch (found.found) {
    case Found::Moved:
      return {Count::Moved, true, true, found.to, std::nullopt};
    case Found::Elsewhere:
      return {Count::Neither, true, true, found.to, std::nullopt};
    case Found::Unproven:
      // Its copy is somewhere in the destination, which one is not proven.
      return {Count::Failed, true, true, std::nullopt, std::nullopt};
    case Found::Both:
    case Found::Unsure:
      // Still in its folder, or not known to have left it: its index row stays for the next scan.
      return {Count::Failed, false, true, found.to, std::nullopt};
    case Found::Left:
      break;
  }
  return {Count::Failed, false, false, std::nullopt, std::nullopt};
}

std::string copy_in(std::string_view shown, const std::optional<imap_src::FolderUid>& to) {
  return to ? fmt::format("a cópia em {} (UID {})", shown, to->uid)
            : fmt::format("a cópia que possa estar em {}", shown);
}

}  // namespace

LookedMove looked_at(const imap_src::Moved& w) {
  if (w.moved) return {Found::Moved, w.to};
  if (w.copied) return {w.elsewhere ? Found::Elsewhere : Found::Both, w.to};
  LookedMove left{Found::Left, std::nullopt};
  left.seen_gone = w.seen_gone;
  return left;
}

MoveFate trash_fate(const LookedMove& found, std::string_view backup, std::optional<std::string_view> lost) {
  MoveFate f = shape(found);
  const std::string copy = copy_in("o Lixo", f.to) + " fica registada para a limpeza do Lixo";
  switch (found.found) {
    case Found::Moved:
      if (lost) f.text = moved_once_seen("o Lixo", *lost);
      break;
    case Found::Elsewhere:
      f.text =
          "depois de copiada para o Lixo, outro programa tirou a mensagem da pasta antes de o original ser "
          "apagado; " +
          copy;
      break;
    case Found::Unproven:
      f.text = fmt::format(
          "a ligação caiu ao apagar o original, que já saiu da pasta, mas a sua cópia no Lixo não está onde "
          "o "
          "servidor disse: não conta como movida; fica registada para a limpeza do Lixo, que só apaga a "
          "cópia "
          "igual à guardada em {}",
          backup);
      break;
    case Found::Both:
      f.text =
          "o servidor copiou a mensagem para o Lixo mas não apagou o original: fica na pasta e não conta "
          "como movida; " +
          copy;
      break;
    case Found::Unsure:
      f.text = fmt::format(
          "a ligação caiu ao mover a mensagem para o Lixo e não foi possível perguntar de novo ao servidor o "
          "que fez: não conta como movida; fica registada para a limpeza do Lixo, que a procura de novo, e a "
          "próxima leitura da conta mostra se ainda está na pasta ({})",
          lost.value_or(""));
      break;
    case Found::Left:
      f.text = lost              ? std::string(*lost)
               : found.seen_gone ? std::string(imap_src::kSeenGone)
                                 : not_moved(std::string(backup));
      break;
  }
  return f;
}

MoveFate folder_fate(const LookedMove& found, std::string_view shown, std::optional<std::string_view> lost,
                     std::string_view not_moved_text) {
  MoveFate f = shape(found);
  const std::string copy = copy_in(shown, f.to);
  switch (found.found) {
    case Found::Moved:
      if (lost) f.text = moved_once_seen(shown, *lost);
      break;
    case Found::Elsewhere:
      f.text = fmt::format(
          "depois de copiada para {}, outro programa tirou a mensagem da pasta antes de o original ser "
          "apagado; {} fica lá",
          shown, copy);
      break;
    case Found::Unproven:
      f.text = fmt::format(
          "a ligação caiu ao apagar o original, que já saiu da pasta, mas a sua cópia em {} não está onde o "
          "servidor disse: não conta como movida",
          shown);
      break;
    case Found::Both:
      f.text = fmt::format(
          "o servidor copiou a mensagem para {} mas não apagou o original: fica na pasta e não conta como "
          "movida; {} fica lá também",
          shown, copy);
      break;
    case Found::Unsure:
      f.text = fmt::format(
          "a ligação caiu ao mover a mensagem para {} e não foi possível perguntar de novo ao servidor o que "
          "fez: não conta como movida; a próxima leitura da conta mostra se ainda está na pasta e se {} "
          "ficou "
          "lá ({})",
          shown, copy, lost.value_or(""));
      break;
    case Found::Left:
      f.text = lost              ? std::string(*lost)
               : found.seen_gone ? std::string(imap_src::kSeenGone)
                                 : std::string(not_moved_text);
      break;
  }
  return f;
}

}  // namespace jobs
