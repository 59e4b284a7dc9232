/*
 * Builds, checks and serialises the values that the detection stages pass around. check_address
 * splits off the domain that the lookups use, and det fills in the defaults for a confident
 * result.
 */
#include "autodetect/detection.hpp"

#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace autodetect {

util::Json to_json(const Detection& d) {
  util::Json out = util::Json::object();
  out["providerId"] = d.provider_id;
  out["host"] = d.host;
  out["port"] = d.port;
  out["source"] = d.source;
  out["confident"] = d.confident;
  out["mx"] = d.mx;
  return out;
}

Detection det(const std::string& provider_id, const std::string& host, const std::string& source,
              const std::vector<std::string>& mx) {
  return Detection{provider_id, host, 993, source, true, mx};
}

util::Result<Address> check_address(const std::string& email) {
  static const std::string kError = "Escreva o e-mail completo, por exemplo nome@suaempresa.com.br";
  Address out;
  out.address = util::trim_white(email);
  // The last "@" separates the domain, since a quoted local part may contain one.
  auto at = out.address.rfind('@');
  if (at == std::string::npos) return util::fail(kError);
  std::string domain(util::trim_white(std::string_view(out.address).substr(at + 1)));
  while (!domain.empty() && domain.back() == '.') domain.pop_back();
  // A domain made only of dots is empty by now.
  if (domain.empty()) return util::fail(kError);
  out.domain = util::ascii_lower(domain);
  if (out.domain.find('.') == std::string::npos || util::has_white_space(out.domain)) return util::fail(kError);
  return out;
}

}  // namespace autodetect
