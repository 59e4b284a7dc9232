/*
 * Builds pseudo-random MIME messages from a seed. One generator makes the whole list: it writes
 * the top headers, then a leaf or a multipart continues that same header block, and the multipart
 * calls back into both for its parts. The random engine and two counters are shared by these
 * calls, so the text depends on the order of the draws: one draw more or less changes what follows
 * it. A short list is a prefix of a longer one from the same seed.
 */
#include "corpus.hpp"

#include <random>

namespace corpus {
namespace {

// Whole parameters, key included, because leaf() writes them straight after the disposition's
// semicolon. Its pick(8) is the length of this list.
const char* const kNames[] = {
    "filename=\"plain.pdf\"",
    "filename=\"=?UTF-8?B?cmVsYXTDs3Jpby5wZGY=?=\"",
    "filename=\"=?ISO-8859-1?Q?f=E9rias_no_ver=E3o.jpg?=\"",
    "filename=\"=?windows-1252?Q?=80_invoice.xlsx?=\"",
    "filename=\"=?KOI8-R?B?8NLJ18XU?=.txt\"",
    "filename*=UTF-8''%E2%82%AC%20total.csv",
    "filename*0*=ISO-8859-1''caf%E9%20;\r\n filename*1=\"com leite\";\r\n filename*2=\".doc\"",
    "filename*0=\"a very long name that is split \";\r\n filename*1=\"over two segments.zip\"",
};

const char* const kBoundaries[] = {
    "simple",
    "=_Part_0_1.2",
    "----=_NextPart_000_0010_01D9",
    "'()+_,-./:=?",
    "with space inside",
    "0123456789012345678901234567890123456789012345678901234567890123456789",
};

class Gen {
 public:
  explicit Gen(unsigned seed) : rng_(seed) {}

  std::string message() {
    ++count_;
    const std::string subject = count_ % 2 ? "=?ISO-8859-1?Q?corpus_n=BA?= " : "corpus ";
    std::string out = "From: Tester <t@example.org>\r\nTo: u@example.org\r\nSubject: " + subject +
                      std::to_string(count_) + "\r\nMIME-Version: 1.0\r\n";
    // The top headers are still open: what is appended adds its Content-Type to them and brings
    // the empty line.
    if (pick(4) == 0) return out + leaf();
    return out + multipart(0, pick(5) == 0);
  }

 private:
  // n must be at least 1: n - 1 is unsigned, so 0 would wrap round.
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

  std::string boundary() {
    // The cut to 60 leaves room for the underscore and a nine-digit counter within the 70
    // characters MIME allows. The counter keeps boundaries distinct, yet one can begin another, as
    // simple_1 begins simple_12.
    return std::string(kBoundaries[pick(6)]).substr(0, 60) + "_" + std::to_string(++boundaries_);
  }

  std::string base64_lines(unsigned lines) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (unsigned l = 0; l < lines; ++l) {
      // 76 characters are 19 groups of four, or 57 bytes, so a line needs no padding.
      for (int i = 0; i < 76; ++i) out += alphabet[pick(64)];
      out += "\r\n";
    }
    return out;
  }

  // Headers, the empty line and a body; the body ends with CR LF.
  std::string leaf() {
    switch (pick(7)) {
      case 0:
        return "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: "
               "quoted-printable\r\n\r\n"
               "Ol=C3=A1,\r\nsegue o ficheiro.\r\n";
      case 1:
        return "Content-Type: text/html; charset=utf-8\r\n\r\n<p>html body</p>\r\n";
      case 2:
        return "Content-Type: image/png\r\nContent-ID: <img" + std::to_string(count_) +
               ">\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64_lines(1 + pick(4));
      case 3:
        return "Content-Type: application/octet-stream\r\nContent-Disposition: attachment;\r\n " +
               std::string(kNames[pick(8)]) + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
               base64_lines(1 + pick(6));
      case 4:
        return "Content-Type: image/jpeg; name=\"=?UTF-8?Q?foto_=C3=A0_noite.jpg?=\"\r\n"
               "Content-Disposition: inline\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
               base64_lines(2);
      case 5:
        return "\r\nA part without any header.\r\n";
      default:
        // Depth 2 stops directly nested multiparts, but a part may be a message again. On average
        // 2.5 parts x 1/7 x 1/2, about 0.18 further multiparts, follow, so the recursion dies out.
        return "Content-Type: message/rfc822\r\n\r\nFrom: x@example.org\r\nSubject: forwarded\r\n" +
               (pick(2) ? leaf_no_message() : multipart(2, false));
    }
  }

  std::string leaf_no_message() {
    return "Content-Type: application/pdf; name=\"inner.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           base64_lines(2);
  }

  std::string multipart(unsigned depth, bool broken_end) {
    static const char* const kinds[] = {"mixed", "alternative", "related"};
    const std::string b = boundary();
    std::string out =
        "Content-Type: multipart/" + std::string(kinds[pick(3)]) + "; boundary=\"" + b + "\"\r\n\r\n";
    if (pick(2)) out += "This is a preamble.\r\n";
    const unsigned n = 1 + pick(4);
    for (unsigned i = 0; i < n; ++i) {
      out += "--" + b + (pick(4) == 0 ? "  \t" : "") + "\r\n";
      out += (depth < 2 && pick(4) == 0) ? multipart(depth + 1, false) : leaf();
    }
    // Only the top multipart can be cut short, since nested calls pass false.
    if (broken_end) return out;
    out += "--" + b + "--\r\n";
    if (pick(3) == 0) out += "An epilogue.\r\n";
    return out;
  }

  std::mt19937 rng_;
  unsigned count_ = 0;
  unsigned boundaries_ = 0;
};

}  // namespace

std::vector<std::string> generate(unsigned count, unsigned seed) {
  Gen g(seed);
  std::vector<std::string> out;
  out.reserve(count);
  for (unsigned i = 0; i < count; ++i) out.push_back(g.message());
  return out;
}

}  // namespace corpus
