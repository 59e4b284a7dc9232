/*
 * Opens a TLS connection to an IMAP server, signs in and hands back an ImapConn. One Session goes
 * through the steps in a fixed order: greeting, sign-in, capabilities. The credential's variant
 * decides between LOGIN and AUTHENTICATE XOAUTH2. A step that fails returns a Portuguese text for
 * the user, and the Session, still local, is destroyed on the way out.
 */
#include <fmt/format.h>

#include "imap_src/imap_conn.hpp"
#include "util/ascii.hpp"
#include "util/base64.hpp"

namespace imap_src {
namespace {

// A refused XOAUTH2 sign-in: Microsoft's mailboxes need IMAP switched on; other providers get
// the plain statement.
std::string xoauth2_refusal(std::string_view host) {
  std::string h = util::ascii_lower(host);
  // Matched anywhere in the lower-cased host, so "Outlook.Office365.com" is taken at "outlook".
  for (const char* ms : {"outlook", "office365", "office.com", "microsoft", "hotmail", "live.com"}) {
    if (h.find(ms) != std::string::npos) {
      return "a Microsoft recusou o acesso IMAP. Confirme que o IMAP está ativo na caixa (no Microsoft 365, "
             "o "
             "administrador ativa em Exchange → Caixas de correio → Aplicações de e-mail) e volte a entrar.";
    }
  }
  return "o servidor recusou o acesso IMAP com a autorização OAuth. Confirme que o IMAP está ativo na conta "
         "e "
         "volte a entrar.";
}

// "login recusado: {text}. {hint}", without a second full stop after a text that ends a sentence.
std::string refused_login(std::string_view text, std::string_view hint) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return fmt::format("login recusado. {}", hint);
  // "Invalid credentials" becomes "login recusado: Invalid credentials." and then the hint; "Try
  // later." keeps its own stop and gets no second one.
  const bool ended = text.ends_with('.') || text.ends_with('!') || text.ends_with('?');
  return fmt::format("login recusado: {}{} {}", text, ended ? "" : ".", hint);
}

util::Result<void> sign_in(Session& session, const std::string& host, const std::string& user,
                           const ImapAuth& auth) {
  if (const auto* pw = std::get_if<ImapAuth::Password>(&auth.value)) {
    // Two failures are told apart: no usable reply at all ("login falhou"), and a reply whose
    // status is not Ok ("login recusado"), which carries the server's words and the host's hint.
    auto reply = session.exchange(Command("LOGIN").quoted(user).quoted(pw->password));
    if (!reply) return util::fail(fmt::format("login falhou: {}", reply.error().message()));
    if (reply->status != Status::Ok) {
      return util::fail(refused_login(reply->text, login_hint(host)));
    }
    return {};
  }
  // The password branch returns on every path, so the variant can only hold XOAuth2 here and
  // std::get does not throw.
  const auto& token = std::get<ImapAuth::XOAuth2>(auth.value).token;
  // Checked before encoding, because base64 would hide a line break from any later look at what is
  // sent.
  if (has_line_break(user) || has_line_break(token)) {
    return util::fail(
        fmt::format("login falhou: {}", ImapError{ErrorKind::RefusedArgument, {}, {}}.message()));
  }
  // Fields end with the byte 0x01, and one more closes the answer. The literal is split before
  // "auth" because a hex escape takes in every hex digit after it, and "a" is one.
  const std::string answer = util::base64("user=" + user + "\x01" + "auth=Bearer " + token + "\x01\x01");
  // The challenge is only checked to be base64; its content does not change the answer. The
  // handler holds `answer` by reference, so it must not outlive this call.
  Session::ContinuationHandler on_challenge = [&](std::string_view challenge) -> ImapResult<std::string> {
    if (!util::unbase64(challenge)) return imap_fail(ErrorKind::Unparsable, "desafio XOAUTH2 inválido");
    return answer;
  };
  auto reply = session.exchange(Command("AUTHENTICATE XOAUTH2"), &on_challenge);
  if (!reply) return util::fail(fmt::format("login falhou: {}", reply.error().message()));
  if (reply->status != Status::Ok) return util::fail(xoauth2_refusal(host));
  return {};
}

}  // namespace

std::string login_hint(std::string_view host) {
  const std::string h = util::ascii_lower(host);
  // The tests below run top to bottom and the first match wins; a host that matches none gets the
  // general text.
  auto has = [&](const char* s) { return h.find(s) != std::string::npos; };
  if (has("gmail")) {
    return "No Gmail é preciso a verificação em 2 passos ligada e uma senha de app "
           "(https://myaccount.google.com/apppasswords). Veja Ajuda → Gmail.";
  }
  if (has("zoho")) {
    return "No Zoho use uma senha de aplicação (accounts.zoho.eu → Segurança → Senhas de aplicação) e "
           "confirme "
           "que o IMAP está ativo. Veja Ajuda → Zoho.";
  }
  if (has("me.com") || has("icloud")) {
    return "No iCloud use uma senha específica de app (account.apple.com → Iniciar sessão e segurança). Veja "
           "Ajuda → iCloud.";
  }
  if (has("yahoo")) return "No Yahoo gere uma senha de app em Segurança da conta. Veja Ajuda → Yahoo.";
  return "Confirme o servidor, o utilizador (e-mail completo) e a senha. Alguns serviços exigem senha de "
         "aplicação: veja Ajuda.";
}

util::Result<ImapConn> connect_with(const std::string& host, std::uint16_t port, const std::string& user,
                                    const ImapAuth& auth, TlsTimeouts timeouts) {
  auto stream = TlsStream::connect(host, port, timeouts);
  if (!stream) return util::fail(stream.error());
  Session session(std::move(*stream));
  if (auto greeting = session.read_greeting(); !greeting) {
    return util::fail(greeting.error().error().context("o servidor não respondeu ao cumprimento IMAP"));
  }
  if (auto signed_in = sign_in(session, host, user, auth); !signed_in) return util::fail(signed_in.error());
  // Asked after the sign-in because a server may announce other capabilities once the user is
  // authenticated.
  auto caps = session.run(Command("CAPABILITY"));
  if (!caps) return util::fail(caps.error().error());
  // Gmail is recognised by its announced extension, not by the host name, unlike in login_hint.
  return ImapConn(std::move(session), caps->has_capability("UIDPLUS"), caps->has_capability("MOVE"),
                  caps->has_capability("X-GM-EXT-1"));
}

}  // namespace imap_src
