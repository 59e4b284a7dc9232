#include "accounts/client_settings.hpp"

#include "db/settings.hpp"
#include "keyring/secrets.hpp"
#include "oauth/helpers.hpp"
#include "util/json_read.hpp"
#include "util/utf8.hpp"

namespace accounts {
namespace {

constexpr const char* kBadClientId = "o ID da aplicação tem o formato 00000000-0000-0000-0000-000000000000";

bool client_id_format_ok(const std::string& id) {
  if (id.size() != 36) return false;
  for (char c : id)
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-') return false;
  return true;
}

// What the settings table holds for a provider: the tenant, the client id and a client secret an
// older index kept there in clear. Read under the index lock.
struct StoredClient {
  ClientSettings settings;
  std::optional<std::string> legacy_secret;
};

util::Result<StoredClient> stored_client(db::Connection& conn, oauth::Provider p) {
  StoredClient out;
  auto tenant = db::get_setting(conn, "ms_tenant");
  if (!tenant) return util::fail(tenant.error());
  out.settings.tenant = tenant->value_or("common");
  auto id = db::get_setting(conn, std::string(oauth::client_id_key(p)));
  if (!id) return util::fail(id.error());
  if (!*id || util::is_blank(**id)) return out;
  out.settings.client_id = **id;
  auto legacy = db::get_setting(conn, oauth::client_secret_key(p));
  if (!legacy) return util::fail(legacy.error());
  if (*legacy && !(*legacy)->empty()) out.legacy_secret = **legacy;
  return out;
}

}  // namespace

std::string client_secret_item(oauth::Provider p) {
  return "oauth-client-secret-" + std::string(oauth::wire_name(p));
}

util::Result<ClientSettings> oauth_client(db::Locked& db, oauth::Provider p) {
  auto stored = db.with([&](db::Connection& c) { return stored_client(c, p); });
  if (!stored) return util::fail(stored.error());
  ClientSettings out = std::move(stored->settings);
  if (out.client_id.empty()) return out;
  // The keyring may take long (a locked collection asks the user): never while the index is locked.
  if (auto item = keyring::load_secret(client_secret_item(p)); item && !item->empty()) {
    out.client_secret = *item;
    return out;
  }
  if (!stored->legacy_secret) return out;
  // Honoured, and moved into the keyring so that it stops lying in the index file in clear.
  out.client_secret = stored->legacy_secret;
  if (keyring::save_secret(client_secret_item(p), *stored->legacy_secret)) {
    auto index = db.lock();
    db::erase_setting(*index, oauth::client_secret_key(p));
  }
  return out;
}

util::Json to_json(const MsSettings& s) {
  util::Json j = util::Json::object();
  j["clientId"] = s.client_id;
  j["tenant"] = s.tenant;
  return j;
}

util::Result<MsSettings> read_ms_settings(const util::Json& value) {
  util::RecordReader r(value, "struct MsSettings");
  MsSettings s;
  s.client_id = r.text("clientId");
  s.tenant = r.text("tenant");
  return r.finish(s);
}

util::Result<MsSettings> get_ms_settings(db::Locked& db) {
  auto index = db.lock();
  auto id = db::get_setting(*index, "ms_client_id");
  if (!id) return util::fail(id.error());
  auto tenant = db::get_setting(*index, "ms_tenant");
  if (!tenant) return util::fail(tenant.error());
  return MsSettings{id->value_or(""), tenant->value_or("common")};
}

util::Result<void> set_ms_settings(db::Locked& db, const MsSettings& input) {
  std::string id(util::trim_white(input.client_id));
  std::string tenant(util::trim_white(input.tenant));
  if (!id.empty() && !client_id_format_ok(id)) return util::fail(kBadClientId);
  if (tenant.empty()) tenant = "common";
  // The tenant becomes a path segment of the sign-in and token addresses.
  if (!oauth::tenant_ok(tenant)) return util::fail(oauth::kBadTenant);
  auto index = db.lock();
  if (auto r = db::set_setting(*index, "ms_client_id", id); !r) return r;
  return db::set_setting(*index, "ms_tenant", tenant);
}

util::Json oauth_available(db::Locked& db) {
  // Only the client ids count, and they are in the settings table: the keyring is not asked.
  auto index = db.lock();
  util::Json j = util::Json::object();
  for (std::string_view name : oauth::kProviders.words) {
    auto id = db::get_setting(*index, std::string(oauth::client_id_key(*oauth::kProviders.parse(name))));
    j[std::string(name)] = id && *id && !util::is_blank(**id);
  }
  return j;
}

}  // namespace accounts
