#pragma once
// What the fault-injection run checks after each run: where every original message is now, on
// the server and in the local copies, and what a run left that it should not have.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "db/records.hpp"
#include "util/error.hpp"

namespace fault_run {

struct Stored {
  std::string where;  // server folder, or local file path
  std::string bytes;
  bool in_trash = false;  // a server folder with the \Trash use
};

struct Mailbox {
  std::vector<Stored> server;
  std::vector<Stored> local;
};

// Every message of every folder (read-only), and every file under `work`.
util::Result<Mailbox> look(const db::Account& account, const std::filesystem::path& work);

// The originals found nowhere with exactly their bytes: their Message-IDs.
std::vector<std::string> lost(const std::vector<std::string>& originals, const Mailbox& now);

// The originals with more than one version outside the Trash: their Message-IDs.
std::vector<std::string> doubled(const std::vector<std::string>& originals, const Mailbox& now);

// After the job ran once more without a fault, what it should have finished and did not, or did
// twice: an original still in INBOX (`done_in_trash`: still in the Trash, for the purge),
// two versions of a message outside the Trash.
std::vector<std::string> unfinished(const std::vector<std::string>& originals, const Mailbox& now,
                                    bool done_in_trash);

// The originals held by more than one local file with exactly their bytes.
struct LocalCopies {
  std::string id;                  // Message-ID
  std::vector<std::string> paths;  // in the order found
  bool operator==(const LocalCopies&) const = default;
};
std::vector<LocalCopies> doubled_copies(const std::vector<std::string>& originals, const Mailbox& now);

}  // namespace fault_run
