// Run on a private session bus with its own gnome-keyring and no display (see CMakeLists.txt):
// a locked keyring gives a clear error, never a prompt that waits for a person and never the
// text of a missing password.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "keyring/secrets.hpp"

namespace {

void lock_login_collection() {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  ASSERT_TRUE(bus) << err->message;
  GVariantBuilder paths;
  g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
  g_variant_builder_add(&paths, "o", "/org/freedesktop/secrets/collection/login");
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
      g_variant_new("(ao)", &paths), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  ASSERT_TRUE(reply) << err->message;
  g_variant_unref(reply);
  g_object_unref(bus);
}

TEST(LockedKeyring, ClearErrorInsteadOfNotFound) {
  const std::string key = "11111111-2222-4333-8444-555555555555";
  ASSERT_TRUE(keyring::save_secret(key, "pw"));
  lock_login_collection();
  auto loaded = keyring::load_secret(key);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().text(), "o cofre do sistema está trancado; desbloqueie-o e tente de novo");
  auto saved = keyring::save_secret(key, "other");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().text().starts_with("não foi possível guardar a senha no cofre do sistema: "));
}

}  // namespace
