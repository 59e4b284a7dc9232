#pragma once
// Putting back what a stopped administrator helper left aside (it was killed, or the power went,
// while a copy of a duplicate group stood under its hidden name): at the next start of the
// program and before the next administrator clean, when the helper's records name copies of this
// user, the helper is run (the system asks for the password) and puts each back under its own
// name. The user is told once: a notification, and a row of the operations log.
#include <functional>
#include <string>
#include <vector>

#include "db/locked.hpp"
#include "disk/clean/helper_protocol.hpp"
#include "util/error.hpp"

namespace disk {

// Shows the user one notification's body (the program's desktop notifications).
using Tell = std::function<void(const std::string& body)>;
inline constexpr const char* kPutBackTitle = "Molvara · Limpeza do disco";

// Does nothing when no record names a copy of this user, nor when the records are those a run
// left (their folders out of reach) and the mounted file systems are as they were then. When the
// records' folder cannot be read, tells the user so (once, with a row of the log) and does
// nothing more: the helper puts back what it finds at each of its runs. Fails as
// a run of the helper does (a dismissed prompt, a refusal, a helper that may not be run), and when
// the log cannot be written.
util::Result<void> restore_left_aside(db::Locked& db, const Tell& tell);

// Logs and tells what a run of the helper said of the copies it put back (Restored, Stranded),
// when it said anything of them; fails only when the log cannot be written.
util::Result<void> tell_put_back(db::Locked& db, const std::vector<TargetReport>& reports, const Tell& tell);

}  // namespace disk
