/*
 * Adds an account by signing in through the browser and then proving the token against the IMAP
 * server. Provider, client settings and address hint are settled before the browser opens, and
 * nothing about the new account is stored until the mail server has accepted it. The OAuth record
 * then goes to the keyring and the row to the index, in that order. Zoho needs extra steps,
 * because its hosts depend on the data centre: one is assumed before the sign-in and corrected
 * from the provider's answer.
 */
#include "accounts/oauth_account.hpp"

#include <ctime>
#include <mutex>

#include "accounts/account_ops.hpp"
#include "accounts/client_settings.hpp"
#include "imap_src/imap_conn.hpp"
#include "keyring/secrets.hpp"
#include "oauth/overrides.hpp"
#include "oauth/secret.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace accounts {
namespace {

util::Result<oauth::Provider> provider_argument(const std::string& text) {
  // "gmail", the account kind's word, is taken as another name for Google.
  if (text == "gmail") return oauth::Provider::Google;
  // Any other word, a plain IMAP kind included, has no browser sign-in and is an error.
  if (auto p = oauth::kProviders.parse(text)) return *p;
  return util::fail("serviço sem entrada pelo navegador: " + text);
}

}  // namespace

ZohoPlace zoho_place(const std::optional<std::string>& host_argument) {
  ZohoPlace out;
  out.host = host_argument && host_argument->find(oauth::kZohoDomainMarker) != std::string::npos
                 ? *host_argument
                 : std::string(oauth::kZohoDefaultImapHost);
  auto at = out.host.find(oauth::kZohoDomainMarker);
  out.region = std::string(oauth::kZohoDomainLabel) + out.host.substr(at + oauth::kZohoDomainMarker.size());
  out.accounts_server = std::string(oauth::kZohoAccountsPrefix) + out.region;
  // A host the user typed names the region; a region that is not one of the provider's own
  // never receives the sign-in: the default data centre does.
  if (!oauth::zoho_accounts_server_ok(out.accounts_server))
    out.accounts_server = oauth::zoho_default_accounts_server();
  return out;
}

std::string zoho_host_after(const std::string& host_before, const std::string& accounts_server) {
  std::string region = accounts_server;
  const std::string prefix(oauth::kZohoAccountsPrefix);
  while (region.starts_with(prefix)) region.erase(0, prefix.size());
  const std::string business = std::string(oauth::kZohoBusinessImapLabel) + ".";
  std::string label(host_before.starts_with(business) ? oauth::kZohoBusinessImapLabel
                                                      : oauth::kZohoImapLabel);
  return label + "." + region;
}

util::Result<db::Account> add_oauth_account(db::Locked& db, const NewOAuthAccount& input,
                                            const oauth::OpenBrowser& open_browser) {
  auto provider = provider_argument(input.provider);
  if (!provider) return util::fail(provider.error());
  const oauth::Provider p = *provider;
  const std::string name(oauth::display_name(p));

  // May wait on the keyring, so it is called with no index lock held.
  util::Result<ClientSettings> client = oauth_client(db, p);
  if (!client) return util::fail(client.error());

  std::string host(oauth::imap_host(p));
  std::optional<ZohoPlace> zoho;
  if (p == oauth::Provider::Zoho) {
    zoho = zoho_place(input.host);
    host = zoho->host;
  }
  std::optional<std::string> hint;
  if (input.hint) {
    // A hint without an @ is dropped rather than refused; only Zoho insists on having one.
    std::string h = util::ascii_lower(util::trim_white(*input.hint));
    if (h.find('@') != std::string::npos) hint = h;
  }
  if (p == oauth::Provider::Zoho && !hint) return util::fail("escreva o e-mail Zoho antes de entrar");

  oauth::OAuthClient c;
  c.client_id = client->client_id;
  c.tenant = client->tenant;
  c.client_secret = client->client_secret;
  if (zoho) c.accounts_server = zoho->accounts_server;
  c.login_hint = hint;
  c.provider = p;
  auto outcome = oauth::login(c, open_browser);
  if (!outcome) return util::fail(outcome.error());

  // The address the provider reports wins over the typed one, since the user may have picked
  // another account in the browser.
  std::optional<std::string> username = outcome->email ? outcome->email : hint;
  if (!username) return util::fail("a " + name + " não indicou o e-mail da conta");
  // The sign-in may have ended in another data centre than the one assumed, so the host is worked
  // out again before connecting.
  if (p == oauth::Provider::Zoho)
    host = zoho_host_after(
        host, outcome->secret.accounts_server.value_or(std::string(oauth::zoho_default_accounts_server())));

  // An override changes only where this connection goes; the stored row keeps the provider's host
  // and port 993.
  auto target = oauth::effective_imap(host, 993);
  auto conn = imap_src::connect_with(target.host, target.port, *username,
                                     imap_src::ImapAuth::XOAuth2{outcome->access_token});
  if (!conn)
    return util::fail("entrou na " + name + ", mas o servidor de e-mail recusou (" + conn.error().message() +
                      "). Confirme que o IMAP está ativo na caixa.");
  // Microsoft is known from the provider, Gmail from what the server showed, and the rest, Zoho
  // included, is plain IMAP. Later sign-ins depend on the Microsoft kind to demand an OAuth
  // record. This must come before the logout, which consumes the connection.
  const db::AccountKind kind = p == oauth::Provider::Microsoft ? db::AccountKind::Microsoft
                               : conn->is_gmail                ? db::AccountKind::Gmail
                                                               : db::AccountKind::Imap;
  std::move(*conn).logout();

  db::Account a;
  a.id = util::new_uuid();
  a.label = std::string(util::trim_white(input.label));
  if (a.label.empty()) a.label = *username;
  a.kind = db::kAccountKinds.word(kind);
  a.host = host;
  a.port = 993;
  a.username = *username;
  a.created_at = static_cast<std::int64_t>(std::time(nullptr));

  // The whole record is saved, not the access token alone, so that later sign-ins can ask for
  // fresh tokens.
  auto text = oauth::to_text(outcome->secret);
  if (!text) return util::fail(text.error());
  if (auto saved = keyring::save_secret(a.id, *text); !saved) return util::fail(saved.error());
  // On failure this call also deletes the secret saved just above, so returning the error is
  // enough.
  if (auto stored = store_new_account(db, a, a.label + " (" + a.username + ", entrada pela " + name + ")");
      !stored)
    return util::fail(stored.error());
  return a;
}

}  // namespace accounts
