/*
 * Turns a stored account into a signed-in IMAP session. The keyring text decides the way in: a
 * plain password is used as it is, while an OAuth record is first exchanged for an access token.
 * The result is kept apart from the connection, so one resolved sign-in can open several sessions.
 * A refresh token that changes during the exchange is written back to the keyring before any
 * session opens.
 */
#include "accounts/connect_account.hpp"

#include "keyring/secrets.hpp"
#include "oauth/overrides.hpp"
#include "oauth/secret.hpp"
#include "oauth/token_request.hpp"

namespace accounts {
namespace {

// A fresh access token for the stored secret; a rotated refresh token is stored first.
util::Result<std::string> refresh_access(const std::string& account_id, oauth::OAuthSecret secret) {
  const std::string name(oauth::display_name(secret.provider));
  auto revoked = [&](const util::Error& e) {
    return util::fail("a autorização da " + name + " expirou ou foi revogada (" + e.message() +
                      "); volte a entrar em Contas");
  };
  // A record with no tenant falls back to "common", the same default the client settings use.
  auto endpoint = oauth::token_url(secret.provider, secret.tenant.empty() ? "common" : secret.tenant,
                                   secret.accounts_server);
  if (!endpoint) return revoked(endpoint.error());
  // Client id and secret come from the account's own record, not from the current settings, so
  // changing the settings leaves existing accounts on the client they signed in with.
  oauth::Form form = {
      {"client_id", secret.client_id}, {"grant_type", "refresh_token"}, {"refresh_token", secret.refresh}};
  if (oauth::scope_in_token_requests(secret.provider))
    form.emplace_back("scope", std::string(oauth::scope(secret.provider)));
  if (secret.client_secret) form.emplace_back("client_secret", *secret.client_secret);
  auto reply = oauth::token_request(secret.provider, *endpoint, form);
  if (!reply) return revoked(reply.error());
  if (!reply->access_token) return util::fail("a " + name + " não devolveu acesso");
  // The keyring is written only when the provider sends a different refresh token. A failed save
  // is an error even with a valid access token in hand: going on would drop the new token and
  // leave the old one for the next sign-in.
  if (reply->refresh_token && *reply->refresh_token != secret.refresh) {
    secret.refresh = *reply->refresh_token;
    auto text = oauth::to_text(secret);
    if (!text) return util::fail(text.error());
    if (auto saved = keyring::save_secret(account_id, *text); !saved) return util::fail(saved.error());
  }
  return *reply->access_token;
}

}  // namespace

// The overrides are applied at each opening; the account keeps its own host and port.
util::Result<imap_src::ImapConn> AccountSignIn::open() const {
  auto target = oauth::effective_imap(account.host, account.port);
  return imap_src::connect_with(target.host, target.port, account.username, auth);
}

util::Result<AccountSignIn> account_sign_in(const db::Account& account) {
  auto stored = keyring::load_secret(account.id);
  if (!stored) return util::fail(stored.error());
  auto with_password = [&] { return AccountSignIn{account, imap_src::ImapAuth::Password{*stored}}; };
  bool oauth_kind = db::kAccountKinds.parse(account.kind) == db::AccountKind::Microsoft;
  // Only the Microsoft kind is OAuth by definition. A Gmail or plain IMAP account may hold either
  // sort of secret, so its text is examined.
  if (!oauth_kind && !oauth::looks_like_secret(*stored)) return with_password();
  auto secret = oauth::parse_secret(*stored);
  // An unreadable record is an error for Microsoft, which has no password to fall back on.
  if (!secret) {
    if (oauth_kind) return util::fail("credenciais Microsoft inválidas; volte a entrar em Contas");
    // A password may begin like JSON; only a readable record counts as OAuth.
    return with_password();
  }
  auto token = refresh_access(account.id, std::move(*secret));
  if (!token) return util::fail(token.error());
  return AccountSignIn{account, imap_src::ImapAuth::XOAuth2{*token}};
}

util::Result<imap_src::ImapConn> connect_account(const db::Account& account) {
  auto sign_in = account_sign_in(account);
  if (!sign_in) return util::fail(sign_in.error());
  return sign_in->open();
}

}  // namespace accounts
