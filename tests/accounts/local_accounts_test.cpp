/*
 * Checks how mail accounts already set up in other programs are found: Thunderbird preferences
 * from a string, GNOME Online Accounts from a file, and both together from a home folder.
 * Addresses come out in lower case, while hosts keep the spelling of the source. The tests that
 * need files build a temporary tree with write() and remove it at the end.
 */
#include "accounts/local_accounts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using accounts::LocalAccount;
namespace fs = std::filesystem;

// The parent folders are made first because a stream does not create them. The stream is a
// temporary, so the file is flushed and closed when the statement ends and can be read at once.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(ThunderbirdPrefs, Parsing) {
  // Lines may come in any order, with CRLF or blanks around them. Server2 shows that realhostname
  // wins over hostname. Left out are server1 (not imap), server3 (no @ in the user name), server4
  // (no host) and server5 (its last type is "IMAP"). Server6 is accepted despite the surplus
  // quotes and brackets around its type, and its two backslashes are kept as they stand, not
  // unescaped.
  std::string prefs =
      "user_pref(\"mail.server.server2.port\", 993);\r\n"
      "user_pref(\"mail.server.server2.type\", \"imap\");\n"
      "  user_pref(\"mail.server.server2.userName\", \"Ana@Exemplo.PT\");  \n"
      "user_pref(\"mail.server.server2.hostname\", \"imap.old.example\");\n"
      "user_pref(\"mail.server.server2.realhostname\", \"IMAP.Exemplo.pt\");\n"
      "user_pref(\"mail.server.server1.type\", \"pop3\");\n"
      "user_pref(\"mail.server.server1.userName\", \"pop@x.com\");\n"
      "user_pref(\"mail.server.server1.hostname\", \"pop.x.com\");\n"
      "user_pref(\"mail.server.server3.type\", \"imap\");\n"
      "user_pref(\"mail.server.server3.userName\", \"nobody\");\n"
      "user_pref(\"mail.server.server3.hostname\", \"h\");\n"
      "user_pref(\"mail.server.server4.type\", \"imap\");\n"
      "user_pref(\"mail.server.server4.userName\", \"nohost@x.com\");\n"
      "user_pref(\"mail.server.server5.type\", \"imap\");\n"
      "user_pref(\"mail.server.server5.type\", \"IMAP\");\n"  // a later line wins; case matters
      "user_pref(\"mail.server.server5.userName\", \"b@x.com\");\n"
      "user_pref(\"mail.server.server5.hostname\", \"h\");\n"
      "user_pref(\"mail.server.server6.type\", \"\"\"imap\"\");););\n"
      "user_pref(\"mail.server.server6.userName\", \"q@x.com\\\\\");\n"
      "user_pref(\"mail.server.server6.hostname\", \"h6\");\n"
      "user_pref(\"mail.server.nodot\", \"x\");\n"
      "user_pref(\"mail.identity.id1.useremail\", \"z@x.com\");\n";
  auto got = accounts::parse_thunderbird_prefs(prefs);
  EXPECT_EQ(got, (std::vector<LocalAccount>{{"ana@exemplo.pt", "Thunderbird", "IMAP.Exemplo.pt"},
                                            {"q@x.com\\\\", "Thunderbird", "h6"}}));
}

TEST(GnomeOnlineAccounts, MailAccounts) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/molvara-goa-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  write(dir / "accounts.conf",
        "[Account account_1_0]\nProvider=imap_smtp\nIdentity=x\nMailEnabled=true\nImapHost=imap.Firma.pt\n"
        "ImapUserName=Rui@Firma.pt\n\n"
        "[Account account_2_0]\nProvider=google\nIdentity=Ana@gmail.com\nPresentationIdentity=Ana@gmail.com\n"
        "MailEnabled=true\n\n"
        "[Account account_3_0]\nProvider=google\nIdentity=off@gmail.com\nMailEnabled=false\n\n"
        "[Account account_4_0]\nProvider=owncloud\nIdentity=cloud@x.com\n\n"
        "[Account account_5_0]\nProvider=imap_smtp\nImapHost=h\nImapUserName=login\nEmailAddress=Me@h.org\n");
  // A Google account has no host of its own. The third account has mail switched off and the
  // owncloud one is left out. The fifth has no MailEnabled line and still counts; its address
  // comes from EmailAddress, as "login" is not one.
  auto got = accounts::gnome_online_accounts(dir / "accounts.conf");
  EXPECT_EQ(got, (std::vector<LocalAccount>{{"rui@firma.pt", "Contas do GNOME", "imap.Firma.pt"},
                                            {"ana@gmail.com", "Contas do GNOME", std::nullopt},
                                            {"me@h.org", "Contas do GNOME", "h"}}));
  EXPECT_TRUE(accounts::gnome_online_accounts(dir / "missing.conf").empty());
  fs::remove_all(dir);
}

TEST(LocalAccounts, AllSourcesSortedWithoutRepeats) {
  char tmpl[] = "/tmp/molvara-home-XXXXXX";
  fs::path home = mkdtemp(tmpl);
  // The folder exists but is still empty; the next line covers having no places to look in.
  EXPECT_TRUE(accounts::local_accounts(accounts::LocalPlaces{home, home / ".config"}).empty());
  EXPECT_TRUE(accounts::local_accounts(std::nullopt).empty());

  // Gives the three lines that make a complete server. The values go in unescaped, so they must
  // hold no quotes.
  auto pref = [](const std::string& id, const std::string& user, const std::string& host) {
    return "user_pref(\"mail.server." + id + ".type\", \"imap\");\nuser_pref(\"mail.server." + id +
           ".userName\", \"" + user + "\");\nuser_pref(\"mail.server." + id + ".hostname\", \"" + host +
           "\");\n";
  };
  // The same address is in two profiles with different hosts. One entry remains, with a.host,
  // although the z.host file was written first.
  write(home / ".thunderbird/a.default/prefs.js", pref("server1", "same@x.com", "z.host"));
  write(home / ".var/app/org.mozilla.Thunderbird/.thunderbird/b.default/prefs.js",
        pref("server1", "same@x.com", "a.host"));
  write(home / "snap/thunderbird/common/.thunderbird/c.default/prefs.js", pref("server9", "Zed@x.com", "h"));
  // The bytes are not valid UTF-8 and the server has no type: the file yields no account and must
  // not spoil the rest.
  write(home / ".thunderbird/broken/prefs.js", "user_pref(\"mail.server.s.userName\", \"\xff\xfe@x\");\n");
  write(home / ".thunderbird/profiles.ini", "[General]\n");  // not a profile folder
  write(home / ".config/goa-1.0/accounts.conf",
        "[Account a]\nProvider=google\nIdentity=same@x.com\nPresentationIdentity=same@x.com\n");
  auto got = accounts::local_accounts(accounts::LocalPlaces{home, home / ".config"});
  EXPECT_EQ(got, (std::vector<LocalAccount>{{"same@x.com", "Contas do GNOME", std::nullopt},
                                            {"same@x.com", "Thunderbird", "a.host"},
                                            {"zed@x.com", "Thunderbird", "h"}}));
  EXPECT_EQ(accounts::to_json(got[0]).dump(),
            R"({"email":"same@x.com","app":"Contas do GNOME","host":null})");
  fs::remove_all(home);
}

}  // namespace
