#pragma once
// Small messages shared by the MIME tests, written with LF; crlf() gives the CR LF form.
#include <string>
#include <string_view>

namespace samples {

inline std::string crlf(std::string_view lf) {
  std::string out;
  out.reserve(lf.size() + lf.size() / 16);
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Text, a part without headers, an attached multipart message, and a nested multipart whose
// last child is an attached message; a preamble and an epilogue around it all.
inline const std::string mixed_tree =
    "From: a@example.org\n"
    "Subject: tree\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"B\"\n"
    "\n"
    "preamble\n"
    "--B\n"
    "Content-Type: text/plain\n"
    "\n"
    "hello\n"
    "--B\n"
    "\n"
    "no headers\n"
    "--B\n"
    "Content-Type: message/rfc822\n"
    "\n"
    "Subject: inner\n"
    "Content-Type: multipart/alternative; boundary=C\n"
    "\n"
    "--C\n"
    "Content-Type: text/plain\n"
    "\n"
    "in1\n"
    "--C--\n"
    "inner epilogue\n"
    "\n"
    "--B\n"
    "Content-Type: multipart/related; boundary=D\n"
    "\n"
    "--D\n"
    "Content-Type: image/png\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "iVBORw0KGgo=\n"
    "--D\n"
    "Content-Type: message/rfc822\n"
    "\n"
    "Subject: last\n"
    "\n"
    "body\n"
    "--D--\n"
    "--B--\n"
    "epilogue\n";

// A text body and a named PDF.
inline const std::string text_and_pdf =
    "From: Ana <ana@example.org>\n"
    "Subject: =?UTF-8?Q?Relat=C3=B3rio?=\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"sep\"\n"
    "\n"
    "--sep\n"
    "Content-Type: text/plain; charset=utf-8\n"
    "\n"
    "See the file.\n"
    "--sep\n"
    "Content-Type: application/pdf; name=\"a.pdf\"\n"
    "Content-Disposition: attachment; filename=\"a.pdf\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "JVBERi0xLjQK\n"
    "JVBERi0xLjQK\n"
    "--sep--\n";

}  // namespace samples
