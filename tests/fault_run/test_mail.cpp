/*
 * Builds a multipart test message from its number and attachment size alone, with no clock or
 * random input, so equal arguments give equal bytes.
 */
#include "fault_run/test_mail.hpp"

#include "util/base64.hpp"

namespace fault_run {

std::string mail_with_attachment(int i, std::size_t attachment_bytes) {
  const std::string n = std::to_string(i);
  std::string content;
  // Keeps the low byte of k * 31 + i: message 1 starts with 1, 32, 63, message 2 with 2, 33, 64.
  for (std::size_t k = 0; k < attachment_bytes; ++k)
    content.push_back(static_cast<char>((k * 31 + i) & 0xff));
  const std::string encoded = util::base64(content);
  std::string wrapped;
  // 3000 bytes become 4000 base64 characters: 52 lines of 76 and a last one of 48, which substr
  // cuts short by itself.
  for (std::size_t at = 0; at < encoded.size(); at += 76) wrapped += encoded.substr(at, 76) + "\r\n";
  return "From: Ana <ana@example.org>\r\nTo: rui@example.org\r\nSubject: Relatório " + n +
         "\r\nDate: Tue, 5 Mar 2024 14:03:22 +0100\r\nMessage-ID: <fault-" + n +
         "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nsegue o relatório\r\n"
         "--b\r\nContent-Type: application/pdf; name=\"relatorio-" +
         n + ".pdf\"\r\nContent-Disposition: attachment; filename=\"relatorio-" + n +
         ".pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + wrapped + "--b--\r\n";
}

}  // namespace fault_run
