#include "keyring/secrets.hpp"

#include <libsecret/secret.h>

#include <memory>

#include "util/utf8.hpp"

namespace keyring {

using util::fail;
using util::Result;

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

struct ServiceRef {
  SecretService* ptr = nullptr;
  ~ServiceRef() {
    if (ptr) g_object_unref(ptr);
  }
};

struct Attributes {
  GHashTable* table;
  explicit Attributes(const std::string& key)
      : table(secret_attributes_build(schema(), "service", kSecretService, "account", key.c_str(), nullptr)) {
  }
  ~Attributes() { g_hash_table_unref(table); }
};

constexpr const char* kLocked = "o cofre do sistema está trancado; desbloqueie-o e tente de novo";

// Whether the item exists but sits in a locked collection (a lookup then finds nothing; the
// user must not be told that the password is gone).
bool item_locked(ServiceRef& service, Attributes& attrs) {
  GError* raw = nullptr;
  GList* items =
      secret_service_search_sync(service.ptr, schema(), attrs.table, SECRET_SEARCH_ALL, nullptr, &raw);
  if (raw) g_error_free(raw);
  bool locked = false;
  for (GList* l = items; l; l = l->next) locked = locked || secret_item_get_locked(SECRET_ITEM(l->data));
  g_list_free_full(items, g_object_unref);
  return locked;
}

constexpr const char* kUnavailable = "o cofre do sistema (Secret Service) não está disponível: ";

// The first step of every operation: the keyring service on the session bus, with a session
// open. Its failure (no session bus, no Secret Service on it) is a keyring failure of its own,
// never mistaken for a missing item. The service is talked to directly, so libsecret's file
// backend (chosen by environment inside sandboxes) can never receive a secret.
Result<void> reach_keyring(ServiceRef& out) {
  GError* raw = nullptr;
  out.ptr = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  ErrorPtr err(raw);
  if (!out.ptr) return fail(kUnavailable + describe(err.get()));
  if (!secret_service_get_session_algorithms(out.ptr)) {
    // A cached service whose session was lost: try once more to open one.
    raw = nullptr;
    if (!secret_service_ensure_session_sync(out.ptr, nullptr, &raw)) {
      err.reset(raw);
      return fail(kUnavailable + describe(err.get()));
    }
  }
  return {};
}

}  // namespace

Result<void> save_secret(const std::string& key, const std::string& value) {
  ServiceRef service;
  if (auto r = reach_keyring(service); !r) return r;
  std::string label = std::string("Molvara Mail: ") + key;
  SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
  Attributes attrs(key);
  GError* raw = nullptr;
  gboolean ok = secret_service_store_sync(service.ptr, schema(), attrs.table, SECRET_COLLECTION_DEFAULT,
                                          label.c_str(), secret, nullptr, &raw);
  secret_value_unref(secret);
  ErrorPtr err(raw);
  if (!ok) return fail("não foi possível guardar a senha no cofre do sistema: " + describe(err.get()));
  return {};
}

Result<std::string> load_secret(const std::string& key) {
  ServiceRef service;
  if (auto r = reach_keyring(service); !r) return fail(r.error());
  Attributes attrs(key);
  GError* raw = nullptr;
  SecretValue* value = secret_service_lookup_sync(service.ptr, schema(), attrs.table, nullptr, &raw);
  ErrorPtr err(raw);
  auto missing = [](const std::string& why) {
    return fail("senha não encontrada no cofre do sistema (" + why + "); volte a cadastrar a conta");
  };
  if (err) return missing(describe(err.get()));
  if (!value) {
    if (item_locked(service, attrs)) return fail(kLocked);
    return missing("No matching entry found in secure storage");
  }
  gsize n = 0;
  const gchar* data = secret_value_get(value, &n);
  std::string out(data, n);
  secret_value_unref(value);
  if (!util::valid_utf8(out)) return missing("the stored secret is not valid UTF-8");
  return out;
}

void delete_secret(const std::string& key) {
  ServiceRef service;
  if (!reach_keyring(service)) return;
  Attributes attrs(key);
  GError* raw = nullptr;
  secret_service_clear_sync(service.ptr, schema(), attrs.table, nullptr, &raw);
  if (raw) g_error_free(raw);
}

}  // namespace keyring
