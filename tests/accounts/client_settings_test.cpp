/*
 * Checks how the client IDs, tenants and secrets for browser sign-in are validated, stored and
 * looked up. IDs and tenants live in the settings table, while secrets belong in the keyring; a
 * secret found in the table is moved there by the first lookup. Tests write settings directly
 * through set, call the accounts functions, and read both stores back to see what changed.
 */
#include "accounts/client_settings.hpp"

#include <gtest/gtest.h>

#include "accounts_test_support.hpp"
#include "db/settings.hpp"

namespace {

using accounts::MsSettings;
using oauth::Provider;

class ClientSettings : public ::testing::Test {
 protected:
  // The item names depend on the provider alone, not on the test or its index, so a secret left
  // behind would turn up in the next test.
  void TearDown() override {
    for (Provider p : {Provider::Microsoft, Provider::Google, Provider::Zoho})
      keyring::delete_secret(accounts::client_secret_item(p));
  }
  void set(const std::string& key, const std::string& value) {
    // A failed assertion here ends only this helper; the calling test goes on.
    ASSERT_TRUE(db::set_setting(*index.conn(), key, value));
  }
  std::optional<std::string> get(const std::string& key) {
    return db::get_setting(*index.conn(), key).value();
  }
  accounts_test::TempIndex index;
};

TEST_F(ClientSettings, FreshIndex) {
  // With no settings stored, the tenant still reads as "common".
  auto s = accounts::get_ms_settings(*index.db).value();
  EXPECT_EQ(accounts::to_json(s).dump(), R"({"clientId":"","tenant":"common"})");
  EXPECT_EQ(accounts::oauth_available(*index.db).dump(),
            R"({"microsoft":false,"google":false,"zoho":false})");
}

// The accepted cases show that the outer spaces of an ID are trimmed and a blank tenant becomes
// "common". The refused ones have 32 digits without hyphens, a "g" that is no hexadecimal digit,
// and a tenant with path parts.
TEST_F(ClientSettings, SetMsSettings) {
  const std::string format = "o ID da aplicação tem o formato 00000000-0000-0000-0000-000000000000";
  struct Case {
    std::string id, tenant;
    std::string error;  // empty: accepted
    std::string stored_id, stored_tenant;
  } cases[] = {
      {"  ", " ", "", "", "common"},
      {std::string(36, '-'), "organizations", "", std::string(36, '-'), "organizations"},
      {" ABCDEF01-2345-6789-ABCD-EF0123456789 ", "contoso.onmicrosoft.com", "",
       "ABCDEF01-2345-6789-ABCD-EF0123456789", "contoso.onmicrosoft.com"},
      {"0123456789abcdef0123456789abcdef", "common", format, "", ""},
      {"g0000000-0000-0000-0000-000000000000", "common", format, "", ""},
      {"", "common/../../evil", oauth::kBadTenant, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + " / " + c.tenant);
    set("ms_client_id", "before");
    set("ms_tenant", "before.example");
    auto r = accounts::set_ms_settings(*index.db, {c.id, c.tenant});
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.error);
      // Both old values must remain. In the last case the blank ID is acceptable and only the
      // tenant is refused, so an ID written before the tenant was checked would show here.
      EXPECT_EQ(get("ms_client_id"), "before");
      EXPECT_EQ(get("ms_tenant"), "before.example");
      continue;
    }
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(get("ms_client_id"), c.stored_id);
    EXPECT_EQ(get("ms_tenant"), c.stored_tenant);
  }
  ASSERT_TRUE(accounts::set_ms_settings(*index.db, {"   ", ""}));
  // Saving a blank ID is how a provider is switched off again.
  EXPECT_FALSE(accounts::oauth_available(*index.db)["microsoft"].get<bool>());
}

TEST_F(ClientSettings, ClientIdAndSecretLookup) {
  set("google_client_id", "   ");
  set("google_client_secret", "must-not-be-touched");
  // A blank ID ends the lookup before the secret. Had the secret been read, it would have moved to
  // the keyring and vanished from the table, which the last check of this group would notice.
  auto blank = accounts::oauth_client(*index.db, Provider::Google).value();
  EXPECT_EQ(blank.client_id, "");
  EXPECT_FALSE(blank.client_secret);
  EXPECT_EQ(get("google_client_secret"), "must-not-be-touched");  // not even looked up

  set("zoho_client_id", " zid ");
  ASSERT_TRUE(keyring::save_secret(accounts::client_secret_item(Provider::Zoho), "from-keyring"));
  auto zoho = accounts::oauth_client(*index.db, Provider::Zoho).value();
  // The ID comes back as stored, with its spaces; the lookup does not trim it.
  EXPECT_EQ(zoho.client_id, " zid ");
  EXPECT_EQ(zoho.client_secret, "from-keyring");
  EXPECT_EQ(zoho.tenant, "common");
  EXPECT_EQ(accounts::oauth_available(*index.db).dump(), R"({"microsoft":false,"google":false,"zoho":true})");
}

TEST_F(ClientSettings, SecretInTheSettingsTableMovesToTheKeyring) {
  set("ms_client_id", "11111111-1111-1111-1111-111111111111");
  set("ms_tenant", "consumers");
  set("ms_client_secret", "old-plain-secret");
  // This one call returns the secret, writes it to the keyring and deletes the settings row; the
  // checks below take these effects one by one.
  auto first = accounts::oauth_client(*index.db, Provider::Microsoft).value();
  EXPECT_EQ(first.client_secret, "old-plain-secret");
  EXPECT_EQ(first.tenant, "consumers");
  EXPECT_FALSE(get("ms_client_secret"));
  EXPECT_EQ(keyring::load_secret(accounts::client_secret_item(Provider::Microsoft)).value(),
            "old-plain-secret");
  // Deleting a row is not enough for this: SQLite can leave the old bytes in free pages or
  // journals until they are overwritten.
  EXPECT_FALSE(index.folder_holds("old-plain-secret"));
  // The row is gone by now, so the second lookup has to find the secret in the keyring.
  EXPECT_EQ(accounts::oauth_client(*index.db, Provider::Microsoft).value().client_secret, "old-plain-secret");
}

TEST_F(ClientSettings, EmptyStoredSecretIsNone) {
  set("google_client_id", "gid");
  set("google_client_secret", "");
  // An empty stored value counts as no secret at all, not as a secret of length zero.
  EXPECT_FALSE(accounts::oauth_client(*index.db, Provider::Google).value().client_secret);
}

}  // namespace
