#pragma once
// What a move did to one message, as a job counts it, records it and tells it: the same for the
// server's answer read and for a look again after a lost one, and for every job that moves. A copy
// the program put in the Trash is always recorded for the purge; one in a folder of the account's
// own is named in the result, for the user to know it stands there.
#include <optional>
#include <string>
#include <string_view>

#include "imap_src/imap_conn.hpp"
#include "jobs/look_again.hpp"

namespace jobs {

struct MoveFate {
  enum class Count {
    Moved,    // counted as moved
    Failed,   // counted as failed, with `text`
    Neither,  // another client removed the original: `text` is a line of the run's errors
  };
  Count count = Count::Moved;
  bool left_folder = true;                // gone from its folder: its index row goes
  bool has_copy = true;                   // a copy of it is, or may be, in the destination
  std::optional<imap_src::FolderUid> to;  // that copy, where known
  std::optional<std::string> text;        // with Failed and Neither; with Moved, a lost answer's line
};

// What the server's answer to a move tells of one message, in the words of a look again.
LookedMove looked_at(const imap_src::Moved& answered);

// A move to the Trash: `backup`, the local copy the purge checks against; `lost`, the lost answer's
// text when the move was looked at again; `recordable`, the message has a Message-ID, by which
// the purge finds its copy (without one the copy is never recorded, and the texts say so).
MoveFate trash_fate(const LookedMove& found, std::string_view backup, std::optional<std::string_view> lost,
                    bool recordable);
// A move to a folder of the account's own (`shown`: its name as shown). `not_moved`: the text of
// one the server's answer says did not move.
MoveFate folder_fate(const LookedMove& found, std::string_view shown, std::optional<std::string_view> lost,
                     std::string_view not_moved);

}  // namespace jobs
