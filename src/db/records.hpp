#pragma once
// The records of the index and their JSON forms (camelCase keys in declaration order,
// absent optional values as null).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/mail_rows.hpp"
#include "util/error.hpp"
#include "util/json.hpp"
#include "util/word_set.hpp"

namespace db {

// How an account signs in: a plain IMAP server, Gmail's, or Microsoft's (OAuth only).
enum class AccountKind { Gmail, Microsoft, Imap };
inline constexpr util::WordSet<AccountKind, 3> kAccountKinds{{"gmail", "microsoft", "imap"}};

struct Account {
  std::string id;
  std::string label;
  std::string kind;  // a word of kAccountKinds
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> last_scan;
  std::optional<std::int64_t> quota_used;
  std::optional<std::int64_t> quota_limit;
};
util::Json to_json(const Account& a);

// A message picked for archiving; never serialised.
struct MessageRef {
  std::string account_id;
  std::string folder;  // raw name
  std::uint32_t uid = 0;
  std::int64_t size = 0;
  std::optional<std::int64_t> date;
  std::optional<std::string> subject;
};

// One attachment with the columns of its message and account.
struct AttachmentItem {
  std::int64_t id = 0;
  std::string account_id;
  std::string account_label;
  std::string folder;  // raw name in the index; the search shows its display form
  std::uint32_t uid = 0;
  std::string part;
  std::string filename;
  std::string mime;
  std::int64_t size = 0;
  bool is_inline = false;
  std::optional<std::string> subject;
  std::optional<std::string> from_name;
  std::optional<std::string> from_addr;
  std::optional<std::int64_t> date;
};
util::Json to_json(const AttachmentItem& a);

// A message moved to a server Trash after a local copy was kept.
// What lets a purge delete exactly the copied message: the digest of the backup's bytes, and the
// message's UID in the Trash with the Trash's UIDVALIDITY (from COPYUID) when the server told them.
// None of them on records written by older builds.
struct TrashCopy {
  std::optional<std::string> sha256;  // lower-case hex of the backup file's bytes
  std::optional<std::uint32_t> trash_uid;
  std::optional<std::uint32_t> trash_uidvalidity;
  // The raw name of the folder that UID is in: another folder may become the Trash later, with
  // the same UIDVALIDITY (servers give folders made together one value).
  std::optional<std::string> trash_folder;
  bool operator==(const TrashCopy&) const = default;
};

struct TrashRecord {
  std::int64_t id = 0;
  std::string account_id;
  std::string message_id;
  std::int64_t size = 0;
  std::string backup_path;
  std::optional<std::string> subject;
  std::int64_t ts = 0;
  TrashCopy copy{};  // not part of the JSON form
};
util::Json to_json(const TrashRecord& t);

struct RuleParams {
  std::int64_t older_than_days = 0;
  std::optional<std::int64_t> min_size;
  std::vector<std::string> folders;  // raw names; empty = the account's default folders
  std::optional<std::string> mode;
  std::optional<std::string> destination;
  bool purge = false;
};
util::Json to_json(const RuleParams& p);
util::Result<RuleParams> rule_params_from_json(const util::Json& j);

enum class RuleKind { Archive, Strip };
inline constexpr util::WordSet<RuleKind, 2> kRuleKinds{{"archive", "strip"}};

struct Rule {
  std::string id;
  std::string name;
  std::string account_id;
  std::string kind;  // a word of kRuleKinds
  RuleParams params;
  std::string schedule;
  bool auto_run = false;  // JSON "auto"
  bool enabled = true;
  std::optional<std::int64_t> last_run;
  std::optional<std::string> last_result;
  std::int64_t next_run = 0;
};
util::Json to_json(const Rule& r);
util::Result<Rule> rule_from_json(const util::Json& j);

struct LogEntry {
  std::int64_t id = 0;
  std::int64_t ts = 0;
  std::optional<std::string> account_id;
  std::string action;
  bool ok = false;
  std::int64_t freed = 0;
  std::string detail;
};
util::Json to_json(const LogEntry& e);

// Writes a list of records as a JSON array.
template <class T>
util::Json to_json_list(const std::vector<T>& items) {
  util::Json out = util::Json::array();
  for (const auto& i : items) out.push_back(to_json(i));
  return out;
}

}  // namespace db
