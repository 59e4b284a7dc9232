#include "util/secrets.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace util {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema v{};
    v.name = "com.pentrove.molvara-mail.Secret";
    // Items keep matching by their attributes whatever schema name wrote them.
    v.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    v.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return v;
  }();
  return &s;
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

std::string describe(const GError* e) { return e && e->message ? e->message : "unknown keyring failure"; }

// The first step of every operation: reaching the keyring service on the session bus. Its
// failure (no session bus, no Secret Service on it) is reported as a keyring failure of its own
// so that it is never mistaken for a missing item.
Result<void> reach_keyring() {
  GError* raw = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw);
  ErrorPtr err(raw);
  if (!service) return fail("o cofre do sistema (Secret Service) não está disponível: " + describe(err.get()));
  // Opening the session proves that the service answers, not only that the bus does.
  raw = nullptr;
  gboolean ok = secret_service_ensure_session_sync(service, nullptr, &raw);
  err.reset(raw);
  g_object_unref(service);
  if (!ok) return fail("o cofre do sistema (Secret Service) não está disponível: " + describe(err.get()));
  return {};
}

}  // namespace

Result<void> save_secret(const std::string& key, const std::string& value) {
  if (auto r = reach_keyring(); !r) return r;
  std::string label = std::string("Molvara Mail: ") + key;
  GError* raw = nullptr;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                           &raw, "service", kSecretService, "account", key.c_str(), nullptr);
  ErrorPtr err(raw);
  if (!ok) return fail("não foi possível guardar a senha no cofre do sistema: " + describe(err.get()));
  return {};
}

Result<std::string> load_secret(const std::string& key) {
  if (auto r = reach_keyring(); !r) return fail(r.error());
  GError* raw = nullptr;
  gchar* value =
      secret_password_lookup_sync(schema(), nullptr, &raw, "service", kSecretService, "account", key.c_str(), nullptr);
  ErrorPtr err(raw);
  auto missing = [](const std::string& why) {
    return fail("senha não encontrada no cofre do sistema (" + why + "); volte a cadastrar a conta");
  };
  if (err) return missing(describe(err.get()));
  if (!value) return missing("No matching entry found in secure storage");
  std::string out(value);
  secret_password_free(value);
  if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr))
    return missing("the stored secret is not valid UTF-8");
  return out;
}

void delete_secret(const std::string& key) {
  if (!reach_keyring()) return;
  GError* raw = nullptr;
  secret_password_clear_sync(schema(), nullptr, &raw, "service", kSecretService, "account", key.c_str(), nullptr);
  if (raw) g_error_free(raw);
}

}  // namespace util
