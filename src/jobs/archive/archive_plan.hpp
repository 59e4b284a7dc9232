#pragma once
// The archive plan: what an archive run with the same arguments would take, from the index alone.
// The selection rule here is the run's too, so plan and run agree.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/dashboard.hpp"
#include "db/records.hpp"
#include "util/error.hpp"
#include "util/json.hpp"
#include "util/word_set.hpp"

namespace jobs {

enum class ArchiveMode { ServerFolder, ExportAndTrash, ExportOnly };
inline constexpr util::WordSet<ArchiveMode, 3> kArchiveModes{
    {"server_folder", "export_and_trash", "export_only"}};

// The mode a word of kArchiveModes names; none for any other word.
std::optional<ArchiveMode> archive_mode(std::string_view word);
std::string_view archive_word(ArchiveMode mode);

struct ArchivePlan {
  ArchiveMode mode = ArchiveMode::ServerFolder;
  std::uint64_t messages = 0;
  std::int64_t size = 0;
  std::vector<db::NamedTotal> by_folder;  // by display name, byte order
  std::vector<db::NamedTotal> by_year;    // by jobs::year_of, byte order
  std::optional<std::string> destination;
  std::vector<std::string> warnings;
};

// {"mode","messages","size","byFolder","byYear","destination","warnings"}, in this order.
util::Json to_json(const ArchivePlan& p);

// The account's messages an archive takes: dated before `before`, in the chosen folders (all when
// none), never in its Trash nor in a folder whose raw name begins with "Arquivo Molvara" (or with
// the archive folder an earlier run made under the server's personal namespace, kept in the
// settings under archive_root_key). The caller holds the index lock.
util::Result<std::vector<db::MessageRef>> archive_selection(db::Connection& conn,
                                                            const std::string& account_id,
                                                            std::int64_t before,
                                                            const std::vector<std::string>& folders);

std::string archive_root_key(const std::string& account_id);

// The folder an export writes under: an absolute path. An empty text counts as none ("sem
// destino"); a relative one would land in the process's current folder and is refused.
util::Result<std::filesystem::path> export_destination(const std::optional<std::string>& destination);

// The caller holds the index lock.
util::Result<ArchivePlan> plan_archive(db::Connection& conn, const std::string& account_id,
                                       std::int64_t before, const std::vector<std::string>& folders,
                                       ArchiveMode mode, const std::optional<std::string>& destination);

}  // namespace jobs
