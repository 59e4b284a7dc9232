// Picking the IMAP server out of an autoconfig document by text search.
#include <gtest/gtest.h>

#include "autodetect/autoconfig.hpp"

namespace {

using autodetect::parse_autoconfig;

// Builds small autoconfig documents from text pieces and checks which server the parser picks,
// with the host and port it reports. The type is inserted exactly as given, so each case brings
// its own quotes and one can use single quotes. A single loop feeds every document and address to
// the parser and compares the outcome; a few cases skip the builders to try broken or empty text.
std::string server(const std::string& type, const std::string& inner) {
  return "<incomingServer type=" + type + ">" + inner + "</incomingServer>\n";
}

// Supplies the XML declaration and outer elements, so a case needs to spell out only its servers.
std::string doc(const std::string& servers) {
  return "<?xml version=\"1.0\"?>\n<clientConfig version=\"1.1\"><emailProvider id=\"x\">" + servers +
         "</emailProvider></clientConfig>";
}

// A complete, usable entry. Placed second in a document, it shows whether the search went on past
// the first server.
const std::string kImapSsl = "<hostname>imap.x.com</hostname><port>993</port><socketType>SSL</socketType>";

TEST(AutoconfigParse, ChoosesTheFirstUsableImapServer) {
  struct Case {
    std::string name, document, address;
    // No value means that no server may be found, which differs from an empty text: an empty
    // hostname element still gives a server, with host "" and its port 1143.
    std::optional<std::string> host;
    std::uint16_t port = 993;
  } cases[] = {
      {"pop3 first",
       doc(server("\"pop3\"", "<hostname>pop.x.com</hostname><port>995</port>") +
           server("\"imap\"", kImapSsl)),
       "a@x.com", "imap.x.com", 993},
      {"plain skipped",
       doc(server("\"imap\"",
                  "<hostname>clear.x.com</hostname><port>143</port>"
                  "<socketType>plain</socketType>") +
           server("\"imap\"", "<hostname>tls.x.com</hostname><port>1993</port>")),
       "a@x.com", "tls.x.com", 1993},
      {"PLAIN in capitals skipped",
       doc(server("\"imap\"", "<hostname>a</hostname><socketType>PLAIN</socketType>") +
           server("\"imap\"", "<hostname>b</hostname>")),
       "a@x.com", "b", 993},
      {"starttls means 993",
       doc(server("\"imap\"",
                  "<hostname>imap.x.com</hostname><port>143</port>"
                  "<socketType>starttls</socketType>")),
       "a@x.com", "imap.x.com", 993},
      {"port trimmed", doc(server("\"imap\"", "<hostname> imap.x.com\n</hostname><port> 995 </port>")),
       "a@x.com", "imap.x.com", 995},
      {"port with plus", doc(server("\"imap\"", "<hostname>h</hostname><port>+995</port>")), "a@x.com", "h",
       995},
      {"port not a number", doc(server("\"imap\"", "<hostname>h</hostname><port>imap</port>")), "a@x.com",
       "h", 993},
      {"port split", doc(server("\"imap\"", "<hostname>h</hostname><port>99 5</port>")), "a@x.com", "h", 993},
      {"port too big", doc(server("\"imap\"", "<hostname>h</hostname><port>65536</port>")), "a@x.com", "h",
       993},
      {"empty hostname", doc(server("\"imap\"", "<hostname></hostname><port>1143</port>")), "a@x.com", "",
       1143},
      {"placeholders keep the typed case",
       doc(server("\"imap\"", "<hostname>%EMAILLOCALPART%.imap.%EMAILDOMAIN%</hostname>")), "Ana@Empresa.COM",
       "Ana.imap.Empresa.COM", 993},
      {"two at signs", doc(server("\"imap\"", "<hostname>%EMAILLOCALPART%|%EMAILDOMAIN%</hostname>")),
       "a@b@c.com", "a|b@c.com", 993},
      {"no at sign", doc(server("\"imap\"", "<hostname>[%EMAILLOCALPART%][%EMAILDOMAIN%]</hostname>")),
       "nobody", "[][]", 993},
      {"no closing tag", "<incomingServer type=\"imap\"><hostname>h</hostname>", "a@x.com", "h", 993},
      {"single-quoted type", doc(server("'imap'", kImapSsl)), "a@x.com", std::nullopt},
      {"chosen server without hostname",
       doc(server("\"imap\"", "<port>993</port>") + server("\"imap\"", kImapSsl)), "a@x.com", std::nullopt},
      {"hostname tag with a space", doc(server("\"imap\"", "<hostname >h</hostname>")), "a@x.com",
       std::nullopt},
      {"hostname tag with attributes", doc(server("\"imap\"", "<hostname a=\"1\">h</hostname>")), "a@x.com",
       std::nullopt},
      {"hostname text never ends", "<incomingServer type=\"imap\"><hostname>h", "a@x.com", std::nullopt},
      {"only pop3", doc(server("\"pop3\"", "<hostname>h</hostname>")), "a@x.com", std::nullopt},
      {"not XML", "{\"json\": true}", "a@x.com", std::nullopt},
      {"empty", "", "a@x.com", std::nullopt},
      // The hostname of another server does not leak into one that has none.
      {"hostname of the next server",
       "<incomingServer type=\"imap\"></incomingServer><incomingServer "
       "type=\"pop3\"><hostname>pop</hostname></incomingServer>",
       "a@x.com", std::nullopt},
  };
  for (const auto& c : cases) {
    auto s = parse_autoconfig(c.document, c.address);
    if (!c.host) {
      EXPECT_FALSE(s) << c.name << " gave " << (s ? s->host : "");
      // With no server expected there is no host or port to compare, so the loop moves on.
      continue;
    }
    // Must end the test on failure, because the next lines read through the result.
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(s->host, *c.host) << c.name;
    EXPECT_EQ(s->port, c.port) << c.name;
  }
}

}  // namespace
