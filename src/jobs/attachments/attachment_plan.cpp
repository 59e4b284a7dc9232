/*
 * Works out what an attachment action would touch, and the warnings that go with it, without
 * carrying anything out. plan_attachments drops repeated ids, reads the matching rows in one query
 * and derives the counts, total size, account labels, warnings and sample from that one list.
 * to_json then lays the finished plan out for output, so it needs no database.
 */
#include "jobs/attachments/attachment_plan.hpp"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_set>

#include "db/messages.hpp"

namespace jobs {

std::vector<std::int64_t> unique_ids(const std::vector<std::int64_t>& ids) {
  std::vector<std::int64_t> out;
  std::unordered_set<std::int64_t> seen;
  // insert reports true only the first time an id is seen, so {7, 3, 7} gives {7, 3}.
  for (std::int64_t id : ids)
    if (seen.insert(id).second) out.push_back(id);
  return out;
}

util::Json to_json(const Plan& p) {
  util::Json sample = util::Json::array();
  for (const auto& a : p.sample) sample.push_back(db::to_json(a));
  util::Json j = util::Json::object();
  j["action"] = std::string(action_text(p.action));
  j["attachments"] = p.attachments;
  j["messages"] = p.messages;
  j["size"] = p.size;
  j["freesServer"] = p.frees_server;
  j["accounts"] = p.accounts;
  j["backupDir"] = p.backup_dir;
  j["destination"] = p.destination ? util::Json(*p.destination) : util::Json(nullptr);
  j["warnings"] = p.warnings;
  j["sample"] = std::move(sample);
  return j;
}

util::Result<Plan> plan_attachments(db::Connection& conn, const std::vector<std::int64_t>& ids,
                                    AttachmentAction action, const std::optional<std::string>& destination,
                                    const std::string& backup_dir) {
  auto items = db::attachments_by_ids(conn, unique_ids(ids));
  if (!items) return util::fail(items.error());
  if (items->empty()) return util::fail(kNoAttachment);
  // Checked after the rows are read, so a save with neither attachments nor a destination reports
  // the missing attachments.
  if (action == AttachmentAction::save && !destination) return util::fail(kChooseDestination);

  Plan plan;
  plan.action = action;
  std::set<std::tuple<std::string, std::string, std::uint32_t>> messages;
  std::set<std::string> labels;
  std::uint64_t inline_count = 0;
  for (const auto& a : *items) {
    // A UID is unique only within one folder of one account, so it takes all three to identify a
    // message. Three attachments of one e-mail add one entry here but count as three attachments.
    messages.emplace(a.account_id, a.folder, a.uid);
    // Two accounts sharing a label appear as one entry in the plan.
    labels.insert(a.account_label);
    plan.size += a.size;
    if (a.is_inline) ++inline_count;
  }
  plan.attachments = items->size();
  plan.messages = messages.size();
  plan.accounts.assign(labels.begin(), labels.end());

  if (action == AttachmentAction::strip) {
    plan.warnings.push_back(
        "Cada e-mail é regravado sem os anexos escolhidos e com uma nota no lugar. O original fica guardado "
        "em .eml nas cópias de segurança.");
    if (!destination)
      plan.warnings.push_back(
          "Sem pasta de destino: os anexos só ficam dentro da cópia .eml do e-mail original.");
  } else if (action == AttachmentAction::trash_message) {
    plan.warnings.push_back(
        "O e-mail inteiro vai para o Lixo, com texto e todos os anexos (não só os selecionados).");
    plan.warnings.push_back(
        "No Zoho, o Lixo ainda conta na cota até ser esvaziado (automaticamente após 30 dias).");
  }
  if (inline_count > 0)
    plan.warnings.push_back(
        std::to_string(inline_count) +
        " são imagens embutidas no texto (logótipos, assinaturas); o e-mail passa a mostrar "
        "a nota no lugar delas.");

  plan.sample = *items;
  // Stable, so attachments of equal size keep the order in which the query returned them.
  std::stable_sort(plan.sample.begin(), plan.sample.end(),
                   [](const db::AttachmentItem& a, const db::AttachmentItem& b) { return a.size > b.size; });
  // The cut comes after the totals: with 40 attachments chosen, the counts and size cover 40 and
  // the sample holds 12.
  if (plan.sample.size() > 12) plan.sample.resize(12);
  plan.frees_server = action != AttachmentAction::save;
  plan.backup_dir = backup_dir;
  plan.destination = destination;
  return plan;
}

}  // namespace jobs
