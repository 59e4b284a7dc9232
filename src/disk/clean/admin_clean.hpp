#pragma once
// Deleting picked paths with administrator rights. Every path is checked as the user first:
// refused ones are lines, and so are those gone since the scan or out of the user's sight,
// and in a duplicate clean a copy whose group the request may not touch, whose kept copy is
// another file now, or that is itself another file now, is a line. The helper, run through the
// elevation command, deletes the others as root and reports on each (a copy goes only when its
// kept copy still holds the search's bytes once the copy has left its place); one it left where
// the user still sees it is a line. The clean is logged, ok when no path gave a line, except after a
// dismissed prompt that deleted nothing.
#include "db/locked.hpp"
#include "disk/clean/clean_request.hpp"
#include "disk/clean/clean_result.hpp"
#include "disk/clean/restore_aside.hpp"
#include "util/error.hpp"

namespace disk {

// First puts back what a stopped run of the helper left aside (restore_left_aside, told through
// `tell`). Fails when the helper is not one root may run, when it cannot be run, when the prompt
// is dismissed (ErrorCode::Cancelled), when the system refuses before the helper said anything of
// a target, and when the log cannot be written.
util::Result<CleanResult> admin_clean(const CleanRequest& request, db::Locked& db,
                                      const Tell& tell = nullptr);

}  // namespace disk
