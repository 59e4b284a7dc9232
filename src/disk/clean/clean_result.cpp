/*
 * Turns the result of a clean into its JSON answer, its operations-log texts and the log row. Both
 * log details word the freed size through one function, so an estimate is marked alike in each.
 */
#include "disk/clean/clean_result.hpp"

#include "db/ops_log.hpp"
#include "disk/scan/scan_setup.hpp"

namespace disk {

util::Json to_json(const CleanResult& r) {
  util::Json j = util::Json::object();
  j["freed"] = r.freed;
  j["done"] = r.done;
  j["needsAdmin"] = r.needs_admin;
  j["errors"] = r.errors;
  j["freedApprox"] = r.freed_approx;
  return j;
}

std::string protected_line(const std::string& path, const std::string& reason) {
  return path + ": protegido (" + reason + ")";
}

namespace {

// The freed figure as the history shows it: an estimate said as one.
std::string freed_text(const CleanResult& r) {
  return (r.freed_approx ? "cerca de " : "") + scan_size_text(r.freed);
}

}  // namespace

std::string trash_log_detail(const CleanResult& r) {
  // Paths in `errors` are not counted in this text.
  return std::to_string(r.done) + " itens para o Lixo · " + freed_text(r) + " · " +
         std::to_string(r.needs_admin.size()) + " precisam de administrador";
}

std::string admin_log_detail(const CleanResult& r) {
  return std::to_string(r.done) + " itens apagados como administrador · " + freed_text(r);
}

util::Result<void> log_clean(db::Locked& db, const char* action, bool ok, std::uint64_t freed,
                             const std::string& detail) {
  // A failure to write the row is this call's result, for the caller to handle.
  return db.with([&](db::Connection& conn) {
    return db::log_op(conn, std::nullopt, action, ok, static_cast<std::int64_t>(freed), detail);
  });
}

}  // namespace disk
