/*
 * Picks from the index the messages an archive would take and sums them by folder and by year,
 * without touching the server. plan_archive starts from archive_selection, checks the destination
 * for the exporting modes, then gathers totals in ordered maps, so that the lists come out sorted
 * by key. An error from the index or the destination ends the plan with no partial result. The run
 * calls archive_selection and export_destination too, so a change to either alters what is really
 * moved or written.
 */
#include "jobs/archive/archive_plan.hpp"

#include <map>

#include "db/messages.hpp"
#include "db/settings.hpp"
#include "jobs/eml_name.hpp"
#include "util/mutf7.hpp"

namespace jobs {
namespace {

// Compared with raw folder names: plain ASCII with no "&" reads the same in modified UTF-7, so no
// decoding is needed.
constexpr std::string_view kArchiveRoot = "Arquivo Molvara";
// plan_archive recognises this error by its text and swaps in a prompt to choose a folder, so the
// failure must carry exactly this text.
constexpr const char* kNoDestination = "sem destino";
constexpr const char* kNotAbsolute = "o destino tem de ser um caminho absoluto";

std::vector<std::string> warnings_of(ArchiveMode mode) {
  switch (mode) {
    case ArchiveMode::ServerFolder:
      return {
          "Mover para uma pasta de arquivo organiza a caixa mas NÃO liberta espaço na cota do Zoho: todas "
          "as pastas contam."};
    case ArchiveMode::ExportAndTrash:
      return {
          "Cada e-mail é gravado em .eml no computador, verificado, e só depois vai para o Lixo do servidor.",
          "O espaço na cota só é libertado quando o Lixo for esvaziado (no Zoho: automático após 30 dias, ou "
          "manual)."};
    case ArchiveMode::ExportOnly:
      return {"Só cria a cópia local; o servidor fica igual."};
  }
  // Reached only by a value outside the enumeration, as each mode returns above.
  return {};
}

util::Json totals_json(const std::vector<db::NamedTotal>& totals) {
  util::Json out = util::Json::array();
  for (const auto& t : totals) out.push_back(db::to_json(t));
  return out;
}

std::vector<db::NamedTotal> as_list(const std::map<std::string, db::NamedTotal>& totals) {
  std::vector<db::NamedTotal> out;
  for (const auto& [name, t] : totals) out.push_back(t);
  return out;
}

// A new key starts from a zeroed entry, so messages of 10 and 30 bytes under one key give count 2
// and size 40.
void add(std::map<std::string, db::NamedTotal>& totals, const std::string& key, std::int64_t size) {
  auto& t = totals[key];
  t.name = key;
  ++t.count;
  t.size += size;
}

}  // namespace

std::optional<ArchiveMode> archive_mode(std::string_view word) { return kArchiveModes.parse(word); }

std::string_view archive_word(ArchiveMode mode) { return kArchiveModes.word(mode); }

util::Json to_json(const ArchivePlan& p) {
  return util::Json{{"mode", archive_word(p.mode)},
                    {"messages", p.messages},
                    {"size", p.size},
                    {"byFolder", totals_json(p.by_folder)},
                    {"byYear", totals_json(p.by_year)},
                    {"destination", util::json_or_null(p.destination)},
                    {"warnings", p.warnings}};
}

util::Result<std::vector<db::MessageRef>> archive_selection(db::Connection& conn,
                                                            const std::string& account_id,
                                                            std::int64_t before,
                                                            const std::vector<std::string>& folders) {
  auto candidates = db::messages_before(conn, account_id, before, folders);
  if (!candidates) return util::fail(candidates.error());
  auto trash = db::folder_special(conn, account_id, "trash");
  if (!trash) return util::fail(trash.error());
  auto moved_root = db::get_setting(conn, archive_root_key(account_id));
  if (!moved_root) return util::fail(moved_root.error());
  std::vector<db::MessageRef> kept;
  for (auto& m : *candidates) {
    // With no Trash known for the account, this test leaves nothing out.
    if (*trash && m.folder == **trash) continue;
    // A prefix test, so that the years' folders are skipped too, whatever the delimiter: "Arquivo
    // Molvara/2021" as well as the root.
    if (m.folder.starts_with(kArchiveRoot)) continue;
    // Catches a root such as "INBOX.Arquivo Molvara", which the test above misses; without it,
    // messages already archived there would be taken again.
    if (*moved_root && m.folder.starts_with(**moved_root)) continue;
    kept.push_back(std::move(m));
  }
  return kept;
}

// The account's id is part of the key because each account's server may put the root elsewhere.
std::string archive_root_key(const std::string& account_id) { return "archive_root:" + account_id; }

util::Result<std::filesystem::path> export_destination(const std::optional<std::string>& destination) {
  // Tested before the path is built: an empty path is not absolute either and would give the wrong
  // error.
  if (!destination || destination->empty()) return util::fail(kNoDestination);
  std::filesystem::path p(*destination);
  if (!p.is_absolute()) return util::fail(kNotAbsolute);
  return p;
}

util::Result<ArchivePlan> plan_archive(db::Connection& conn, const std::string& account_id,
                                       std::int64_t before, const std::vector<std::string>& folders,
                                       ArchiveMode mode, const std::optional<std::string>& destination) {
  auto selected = archive_selection(conn, account_id, before, folders);
  if (!selected) return util::fail(selected.error());
  ArchivePlan plan;
  plan.mode = mode;
  plan.destination = destination;
  plan.warnings = warnings_of(mode);
  // Moving to a server folder writes nothing locally, so a missing or relative destination is
  // accepted there and copied to the plan unchecked.
  if (mode != ArchiveMode::ServerFolder) {
    if (auto dest = export_destination(destination); !dest)
      return util::fail(dest.error().message() == kNoDestination ? "escolha a pasta onde guardar o arquivo"
                                                                 : dest.error().message());
  }
  std::map<std::string, db::NamedTotal> by_raw_folder, by_year;
  for (const auto& m : *selected) {
    ++plan.messages;
    plan.size += m.size;
    add(by_raw_folder, m.folder, m.size);
    add(by_year, year_of(m.date), m.size);
  }
  // Each folder's name decoded once, not each message's; two raw names of one display form count
  // together.
  std::map<std::string, db::NamedTotal> by_folder;
  for (const auto& [raw, t] : by_raw_folder) {
    const std::string name = util::decode_mutf7(raw);
    db::NamedTotal& shown = by_folder[name];
    shown.name = name;
    // Added, not assigned: raw names with 3 and 2 messages that decode alike become one entry of
    // 5.
    shown.count += t.count;
    shown.size += t.size;
  }
  plan.by_folder = as_list(by_folder);
  plan.by_year = as_list(by_year);
  return plan;
}

}  // namespace jobs
