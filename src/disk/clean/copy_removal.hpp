#pragma once
// Removing one copy of a duplicate group as root, proven on the bytes of the copy that stays:
// the copy is moved aside to a hidden name beside it, the kept copy is read again, and only when
// it still holds what the search read does the hidden name go. Otherwise the copy is put back:
// the two paths were one file (a FUSE, network or overlay view gives each path its own device),
// or the kept copy went meanwhile.
#include <string>

#include "disk/clean/helper_protocol.hpp"
#include "disk/clean/kept_copy.hpp"

namespace disk {

// `name` in the open folder `dir` (at `real`) is the copy `t` names, checked already. The report
// (index 0): Deleted with its length; Refused when it changed while it was moved aside, or when
// the kept copy `kept` no longer holds once it is (put back then); Failed when it could not be
// moved, or could not be put back (the line says where it is). `kept_lost`: the kept copy failed
// its check after the move.
TargetReport remove_copy(int dir, const std::string& name, const AdminTarget& t, const KeptCopy& kept,
                         bool& kept_lost);

}  // namespace disk
