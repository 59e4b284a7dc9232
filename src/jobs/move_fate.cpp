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

// What a destination's texts say of it.
struct Words {
  std::string to;         // after "para": "o Lixo", "2019"
  std::string place;      // after "a cópia": "no Lixo", "em 2019"
  std::string kept;       // after the copy's name, its original gone
  std::string beside;     // after the copy's name, its original still there
  std::string unproven;   // after "não conta como movida", its copy not where the server said
  std::string next_look;  // what tells, later, of a move not known
  std::string not_moved;  // the server's answer says it did not move
};

std::string copy_in(std::string_view place, const std::optional<imap_src::FolderUid>& to) {
  return to ? fmt::format("a cópia {} (UID {})", place, to->uid)
            : fmt::format("a cópia que possa estar {}", place);
}

MoveFate fate_in(const LookedMove& found, const Words& w, std::optional<std::string_view> lost) {
  MoveFate f = shape(found);
  using fmt::format;
  switch (found.found) {
    case Found::Moved:
      if (lost) f.text = moved_once_seen(w.to, *lost);
      break;
    case Found::Elsewhere:
    case Found::Both: {
      // What the server did, then the copy it left and what becomes of that copy.
      const bool gone = found.found == Found::Elsewhere;
      const std::string done =
          gone ? format(
                     "depois de copiada para {}, outro programa tirou a mensagem da pasta antes de o "
                     "original ser apagado",
                     w.to)
               : format(
                     "o servidor copiou a mensagem para {} mas não apagou o original: fica na pasta e não "
                     "conta como movida",
                     w.to);
      f.text = format("{}; {}{}", done, copy_in(w.place, f.to), gone ? w.kept : w.beside);
      break;
    }
    case Found::Unproven:
      f.text = format(
          "a ligação caiu ao apagar o original, que já saiu da pasta, mas a sua cópia {} não está onde o "
          "servidor disse: não conta como movida{}",
          w.place, w.unproven);
      break;
    case Found::Unsure:
      f.text = format(
          "a ligação caiu ao mover a mensagem para {} e não foi possível perguntar de novo ao servidor o que "
          "fez: não conta como movida; {} ({})",
          w.to, w.next_look, lost.value_or(""));
      break;
    case Found::Left:
      f.text = lost ? std::string(*lost) : found.seen_gone ? std::string(imap_src::kSeenGone) : w.not_moved;
      break;
  }
  return f;
}

}  // namespace

LookedMove looked_at(const imap_src::Moved& w) {
  if (w.moved) return {Found::Moved, w.to};
  if (w.copied) return {w.elsewhere ? Found::Elsewhere : Found::Both, w.to};
  LookedMove left{Found::Left, std::nullopt};
  left.seen_gone = w.seen_gone;
  return left;
}

MoveFate trash_fate(const LookedMove& found, std::string_view backup, std::optional<std::string_view> lost,
                    bool recordable) {
  if (!recordable) {
    // Without a Message-ID the purge has nothing to find the copy by: it is never purged.
    constexpr const char* kUnknown =
        " fica lá; sem Message-ID, a limpeza do Lixo não a reconhece e não a apaga";
    return fate_in(
        found,
        {"o Lixo", "no Lixo", kUnknown, kUnknown, "; sem Message-ID, a limpeza do Lixo não a reconhece",
         "a próxima leitura da conta mostra se ainda está na pasta; sem Message-ID, a limpeza do "
         "Lixo não reconhece a cópia que possa estar no Lixo",
         not_moved(std::string(backup))},
        lost);
  }
  constexpr const char* kRecorded = " fica registada para a limpeza do Lixo";
  return fate_in(
      found,
      {"o Lixo", "no Lixo", kRecorded, kRecorded,
       fmt::format("; fica registada para a limpeza do Lixo, que só apaga a cópia igual à guardada em {}",
                   backup),
       "fica registada para a limpeza do Lixo, que a procura de novo, e a próxima leitura da conta "
       "mostra se ainda está na pasta",
       not_moved(std::string(backup))},
      lost);
}

MoveFate folder_fate(const LookedMove& found, std::string_view shown, std::optional<std::string_view> lost,
                     std::string_view not_moved_text) {
  return fate_in(
      found,
      {std::string(shown), fmt::format("em {}", shown), " fica lá", " fica lá também", "",
       fmt::format("a próxima leitura da conta mostra se ainda está na pasta e se ficou uma cópia em {}",
                   shown),
       std::string(not_moved_text)},
      lost);
}

}  // namespace jobs
