#pragma once
// Removing one copy of a duplicate group as root, proven on the bytes of the copy that stays.
// Both copies are proven before the move, through descriptors held open with a read lease on
// each: the same file the search read, of its size and content, nothing written while it was
// read, and no process that has it open for writing. The copy is then moved aside to a hidden
// name beside it, recorded first where the next run of the helper finds it. While it is aside
// the kept copy's path, opened afresh without following links, must still lead to the proven
// file, untouched, with the same first bytes (a FUSE, network or overlay view of the copy's own
// folder no longer shows it once the copy has moved); and neither copy may have been written to
// since its proof. No clock decides that (a write in the same tick as the file's last one changes
// no time): on a local disk an unbroken lease proves it, so the copy stands aside for as long as
// a few metadata reads and one 64 KiB read take, whatever its size; elsewhere both copies are
// read again whole while it is aside. Only then does the hidden name go. Otherwise the copy goes
// back to its name.
#include <functional>
#include <optional>
#include <string>

#include "disk/clean/aside_record.hpp"
#include "disk/clean/helper_protocol.hpp"
#include "disk/clean/kept_copy.hpp"

namespace disk {

struct AsideHow {
  unsigned uid = 0;                    // the user the clean is for, named in the record
  std::string records = kAsideFolder;  // the folder of the records
  // Called once the copy is aside (its hidden path): test builds hold the helper there.
  std::function<void(const std::string& hidden)> held = nullptr;
};

// `name` in the open folder `dir` is the copy `t` names, proven (`copy`); `kept` is its group's
// kept copy, proven (`kept_proof`). The report (index 0): Deleted with the bytes freed (none
// while another name of the file is left); Refused when it changed while aside, or when the kept
// copy no longer holds once it is (put back then); Failed when it could not be moved, or could
// not be put back (the line says where it is, and its record stays for the next run). `group`:
// set to the text the group's later copies are refused with, when the group may not go on.
TargetReport remove_copy(int dir, const std::string& name, const AdminTarget& t, const ProvenCopy& copy,
                         const KeptCopy& kept, const ProvenCopy& kept_proof, const AsideHow& how,
                         std::optional<std::string>& group);

}  // namespace disk
