/*
 * Runs the browser sign-in from start to finish: opens the local listener, builds the
 * authorization address around its port, waits for the redirect, and exchanges the code for
 * tokens. The redirect address, the PKCE verifier and the state are made once per call and tie the
 * steps together. Each step returns early with its error, so an outcome exists only when both an
 * access and a refresh token came back.
 */
#include "oauth/login.hpp"

#include "oauth/helpers.hpp"
#include "oauth/loopback.hpp"
#include "oauth/overrides.hpp"
#include "oauth/token_request.hpp"
#include "util/utf8.hpp"

namespace oauth {
namespace {

// Picks the accounts server for the token exchange: the one named in the redirect, then the
// client's own, then the default. The first two count only when listed, because the code and the
// client secret are sent there. Other providers get nullopt.
std::optional<std::string> zoho_server(const OAuthClient& client, const Query& q) {
  if (client.provider != Provider::Zoho) return std::nullopt;
  if (auto it = q.find("accounts-server"); it != q.end() && zoho_accounts_server_ok(it->second))
    return it->second;
  if (client.accounts_server && zoho_accounts_server_ok(*client.accounts_server))
    return client.accounts_server;
  return std::string(zoho_default_accounts_server());
}

}  // namespace

util::Result<std::string> authorization_url(const OAuthClient& client, const std::string& redirect,
                                            const std::string& state, const std::string& challenge) {
  std::optional<std::string> server;
  // An unlisted server is dropped here, so auth_url falls back to the default instead of failing.
  if (client.provider == Provider::Zoho && client.accounts_server &&
      zoho_accounts_server_ok(*client.accounts_server))
    server = client.accounts_server;
  auto endpoint = auth_url(client.provider, client.tenant, server);
  if (!endpoint) return endpoint;
  // `state` and `challenge` go in unencoded, so callers must pass URL-safe text; login passes
  // hexadecimal and base64url.
  std::string url = *endpoint + "?client_id=" + pct_encode(client.client_id) +
                    "&response_type=code&redirect_uri=" + pct_encode(redirect) +
                    "&scope=" + pct_encode(scope(client.provider)) + "&state=" + state +
                    "&code_challenge=" + challenge + "&code_challenge_method=S256" +
                    std::string(extra_auth_params(client.provider));
  if (client.login_hint && !client.login_hint->empty())
    url += "&login_hint=" + pct_encode(*client.login_hint);
  return url;
}

util::Result<LoginOutcome> login(const OAuthClient& client, const OpenBrowser& open_browser) {
  const Provider p = client.provider;
  const std::string name(display_name(p));
  if (util::is_blank(client.client_id))
    return util::fail("esta versão do Molvara Mail ainda não tem a entrada pela " + name +
                      " ativada; use a senha de aplicação");
  // A tenant that is not a tenant never reaches an address.
  if (p == Provider::Microsoft && !tenant_ok(client.tenant)) return util::fail(kBadTenant);

  const Overrides settings = overrides();
  // Zoho gets a fixed port from the settings, the others whichever the system picks. The listener
  // must open first, since the redirect address needs its port.
  auto listener = Loopback::open(p == Provider::Zoho ? settings.zoho_port : 0);
  if (!listener) {
    if (p == Provider::Zoho)
      return util::fail(listener.error().context("a porta " + std::to_string(settings.zoho_port) +
                                                 " está ocupada; feche outros programas e tente de novo"));
    return util::fail(listener.error().context("não foi possível abrir a porta local de retorno"));
  }
  const std::string redirect = redirect_uri(p, listener->port());
  // The verifier stays here until the token request; the browser sees only its hash. PKCE allows
  // 43 to 128 characters.
  const std::string verifier = random_string(64);
  const std::string state = random_string(24);
  auto url = authorization_url(client, redirect, state, code_challenge(verifier));
  if (!url) return util::fail(url.error());

  if (auto opened = open_browser(*url); !opened) return util::fail(opened.error());
  // The wait is counted from after the browser call returns, so a slow launch takes nothing from
  // the user's time.
  auto deadline = std::chrono::steady_clock::now() + settings.browser_wait;
  auto query = listener->wait(deadline, state, "tempo esgotado à espera da entrada na " + name);
  if (!query) return util::fail(query.error());

  // The listener returns only a redirect that carries our state.
  if (auto err = query->find("error"); err != query->end()) {
    std::string desc = query->contains("error_description") ? (*query)["error_description"] : "";
    // A refusal is recognised by the error code or by the description; only then does the message
    // mention the administrator.
    bool refused = err->second == "access_denied" || desc.find("AADSTS65001") != std::string::npos ||
                   desc.find("admin") != std::string::npos;
    if (refused)
      return util::fail(
          "a " + name + " não autorizou: " + err->second + " " + desc +
          ". Se for uma conta de empresa, o administrador pode ter bloqueado aplicações externas.");
    return util::fail("a " + name + " recusou: " + err->second + " " + desc);
  }
  // The wait ends only on "code" or "error", and an error has returned above, so the key is
  // present.
  const std::string code = (*query)["code"];

  std::optional<std::string> server = zoho_server(client, *query);
  auto endpoint = token_url(p, client.tenant, server);
  if (!endpoint) return util::fail(endpoint.error());
  // The redirect address must match the one sent in the authorization request, so the same string
  // is reused.
  Form form = {{"client_id", client.client_id},
               {"grant_type", "authorization_code"},
               {"code", code},
               {"redirect_uri", redirect},
               {"code_verifier", verifier}};
  if (scope_in_token_requests(p)) form.emplace_back("scope", std::string(scope(p)));
  if (client.client_secret) form.emplace_back("client_secret", *client.client_secret);
  auto tokens = token_request(p, *endpoint, form);
  if (!tokens) return util::fail(tokens.error());
  if (!tokens->access_token) return util::fail("a " + name + " não devolveu acesso");
  // Without a refresh token access would end with the first access token, so this counts as a
  // failure.
  if (!tokens->refresh_token)
    return util::fail("a " + name + " não devolveu autorização permanente (refresh token)");

  LoginOutcome out;
  out.access_token = *tokens->access_token;
  out.refresh_token = *tokens->refresh_token;
  // The address is optional: a missing or unreadable ID token leaves it empty and the sign-in
  // still succeeds.
  if (tokens->id_token) out.email = email_from_id_token(*tokens->id_token);
  // Keeps the server that issued the tokens, which may differ from the client's configured one.
  out.secret =
      OAuthSecret{p, out.refresh_token, client.client_id, client.client_secret, client.tenant, server};
  return out;
}

}  // namespace oauth
