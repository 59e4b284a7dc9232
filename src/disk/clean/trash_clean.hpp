#pragma once
// Moving picked paths to the Trash. In a duplicate clean, a copy whose group the request may not
// touch, whose kept copy is no longer the one the search read (checked before the group's first
// copy goes), or that is itself another file now, stays and is a line; every other path goes as
// `trash_move` says. Once a copy has gone, the kept copy is read again: when it no longer holds
// the search's bytes, or anything was done to it meanwhile (the two were one file seen twice),
// the copy is put back from the Trash and the rest of its group stays. The clean is logged, ok when no path gave a line.
#include "db/locked.hpp"
#include "disk/clean/clean_request.hpp"
#include "disk/clean/clean_result.hpp"
#include "util/error.hpp"

namespace disk {

// Fails only when the log cannot be written.
util::Result<CleanResult> trash_clean(const CleanRequest& request, db::Locked& db);

}  // namespace disk
