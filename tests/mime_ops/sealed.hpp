#pragma once
// Signed and encrypted messages made by the test with a throw-away key (S/MIME by openssl, PGP/MIME
// from fixed text), each in one of the header forms that mail programs write and RFC 2045 allows:
// comments after the type and around the "/", mixed case, folded parameters, the x-pkcs7 names, an
// unquoted protocol, opaque signed-data, enveloped-data, signed and encrypted messages attached as
// they are, in base64 or in quoted-printable (inside a plain attached message too, and as
// message/global, message/news or message/rfc2822), under 600 plain attached levels, legacy PGP
// parts (under each name Mutt reads), S/MIME sent as application/octet-stream named smime.p7m or
// smime.p7z (by a name only the parser reads, or a second Content-Disposition, too), PGP/MIME as
// Exchange rewrites it, headers that disagree about a type or an attached message's encoding, an
// encoding the parser reads otherwise, an attached message whose body the parser does not hold, a
// type or parameter name with a stray byte, a signed part that runs into its parent's boundary, and
// signed messages a gateway rewrote to multipart/mixed (S/MIME and PGP/MIME, with a banner, a
// disclaimer or a footer of its own added before or after, the signature known by its type, its name
// or its content).
// Every leaf names the strip's refusal, except the outer message's own attachments.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "hostile.hpp"

namespace sealed {

inline const std::string kEncrypted = "a mensagem está cifrada: remover o anexo apagaria o conteúdo cifrado";

struct Case : hostile::Case {
  bool smime = true;  // its signature or cipher can be checked with the key
  // When set, the signature is checked by the lines of this boundary alone, as a reader that takes
  // the signed part by its own boundary does (where the parser reads it otherwise, or not at all).
  std::string signed_by = {};
  // When set, bytes that every strip the guard allows leaves as they are (a signed message a gateway
  // rewrote: its signed content and its signature, with the parts added beside them).
  std::string kept = {};
};

// A key and its self-signed certificate in a temporary folder, removed with the object.
class Keys {
 public:
  Keys();
  ~Keys();
  Keys(const Keys&) = delete;
  Keys& operator=(const Keys&) = delete;

  std::vector<Case> cases();
  // The S/MIME entity of `raw` (its top part, or the message attached in one of its leaves, encoded
  // or not) checks out: the signature verifies over the signed bytes, or the cipher decrypts with
  // the key.
  bool verifies(std::string_view raw);
  // `raw`, a form of case `c`, checks out as `c` says: by `verifies`, by its own boundary, or not at
  // all (PGP).
  bool checks_out(const Case& c, std::string_view raw);

 private:
  int openssl(const std::string& args);
  void write(const std::string& name, std::string_view bytes);
  std::string read(const std::string& name);
  std::string made(const std::string& args);  // openssl's output file, every line ended by CR LF
  // The detached signature of the test's content with the top Content-Type written as `top` ("{b}"
  // for the boundary) and the signature part's as `signature`.
  std::string detached(const std::string& subject, const std::string& top, const std::string& signature);
  // The signed part of `raw` found by the lines of boundary `b`: a part verifies as the signature of
  // the one before it (the first and the second, or wherever a gateway's added parts put them).
  bool verifies_by(std::string_view raw, const std::string& b);
  // openssl's check of a detached DER signature over `content`.
  bool verifies_detached(std::string_view content, std::string_view signature);

  std::filesystem::path dir_;
  std::string signed_;  // openssl's detached signature, made once
};

}  // namespace sealed
