#pragma once
// Taking a copy of a duplicate group out of its place in a way that can be undone, and putting
// it back: a rename that never replaces an entry, so that nothing that stands at the new name is
// ever lost.
#include <functional>
#include <string>

namespace disk {

// Renames `from` in the folder `from_dir` to `to` in `to_dir` (one file system) unless `to`
// exists. Where the file system does not take RENAME_NOREPLACE (FUSE ones often do not), a
// regular file is linked at `to` and then unlinked at `from`: it has a name at every moment.
// 0, or the errno of the step that failed (EEXIST: `to` is taken), with nothing moved.
int move_noreplace(int from_dir, const std::string& from, int to_dir, const std::string& to);

// Moves `name` in `dir` to a hidden name of its own beside it; that name, or empty with `err`
// set when it could not be moved. `before` is called with each name tried, before the move: 0
// lets it go on, EEXIST tries the next name, any other errno gives up; `undo` is called with a
// name whose move then failed.
std::string move_aside(int dir, const std::string& name, int& err,
                       const std::function<int(const std::string& hidden)>& before,
                       const std::function<void(const std::string& hidden)>& undo);

}  // namespace disk
