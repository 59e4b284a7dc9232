#include <memory>

#include "accounts/account_ops.hpp"
#include "accounts/client_settings.hpp"
#include "accounts/local_accounts.hpp"
#include "accounts/oauth_account.hpp"
#include "app/command_table.hpp"

namespace app {
namespace {

template <class T>
RecordCheck check_with(util::Result<T> (*read)(const util::Json&)) {
  return [read](const util::Json& v) -> util::Result<void> {
    auto r = read(v);
    if (!r) return util::fail(r.error());
    return {};
  };
}

// The shell's opener; its failure is the message the user sees.
oauth::OpenBrowser opener(util::Desktop& desktop) {
  return [&desktop](const std::string& url) -> util::Result<void> {
    auto r = desktop.open_uri(url);
    if (!r) return util::fail("não foi possível abrir o navegador: " + r.error().text());
    return {};
  };
}

}  // namespace

void add_account_commands(std::vector<Command>& table) {
  table.push_back({"add_account",
                   {{"input", ArgType::Record, false, check_with(&accounts::read_new_account)}},
                   Runs::Background,
                   false,
                   false,
                   [](CommandContext& c) -> util::Result<util::Json> {
                     auto input = accounts::read_new_account(c.args.at("input"));
                     if (!input) return util::fail(input.error());
                     // A copy of the handle keeps the index alive for the whole sign-in.
                     std::shared_ptr<db::Locked> db = c.state.db;
                     auto a = accounts::add_account(*db, *input);
                     if (!a) return util::fail(a.error());
                     return db::to_json(*a);
                   }});
  table.push_back({"local_mail_accounts",
                   {},
                   Runs::Background,
                   false,
                   false,
                   [](CommandContext&) -> util::Result<util::Json> {
                     util::Json out = util::Json::array();
                     for (const auto& a : accounts::local_accounts(accounts::local_places()))
                       out.push_back(accounts::to_json(a));
                     return out;
                   }});
  table.push_back({"test_account",
                   {{"id", ArgType::Text}},
                   Runs::Background,
                   false,
                   false,
                   [](CommandContext& c) -> util::Result<util::Json> {
                     std::shared_ptr<db::Locked> db = c.state.db;
                     auto report = accounts::test_account(*db, arg_text(c.args, "id"));
                     if (!report) return util::fail(report.error());
                     return util::Json(*report);
                   }});
  table.push_back({"add_oauth_account",
                   {{"provider", ArgType::Text},
                    {"label", ArgType::Text},
                    {"hint", ArgType::Text, true},
                    {"host", ArgType::Text, true}},
                   Runs::Background,
                   false,
                   false,
                   [](CommandContext& c) -> util::Result<util::Json> {
                     accounts::NewOAuthAccount input{arg_text(c.args, "provider"), arg_text(c.args, "label"),
                                                     arg_opt_text(c.args, "hint"),
                                                     arg_opt_text(c.args, "host")};
                     std::shared_ptr<db::Locked> db = c.state.db;
                     auto a = accounts::add_oauth_account(*db, input, opener(c.desktop));
                     if (!a) return util::fail(a.error());
                     return db::to_json(*a);
                   }});
  table.push_back(
      {"oauth_available", {}, Runs::Main, false, false, [](CommandContext& c) -> util::Result<util::Json> {
         return accounts::oauth_available(*c.state.db);
       }});
  table.push_back(
      {"get_ms_settings", {}, Runs::Main, false, false, [](CommandContext& c) -> util::Result<util::Json> {
         auto s = accounts::get_ms_settings(*c.state.db);
         if (!s) return util::fail(s.error());
         return accounts::to_json(*s);
       }});
  table.push_back({"set_ms_settings",
                   {{"settings", ArgType::Record, false, check_with(&accounts::read_ms_settings)}},
                   Runs::Main,
                   false,
                   false,
                   [](CommandContext& c) -> util::Result<util::Json> {
                     auto s = accounts::read_ms_settings(c.args.at("settings"));
                     if (!s) return util::fail(s.error());
                     if (auto r = accounts::set_ms_settings(*c.state.db, *s); !r)
                       return util::fail(r.error());
                     return util::Json(nullptr);
                   }});
  table.push_back({"remove_account",
                   {{"id", ArgType::Text}},
                   Runs::Main,
                   false,
                   false,
                   [](CommandContext& c) -> util::Result<util::Json> {
                     if (auto r = accounts::remove_account(*c.state.db, arg_text(c.args, "id")); !r)
                       return util::fail(r.error());
                     return util::Json(nullptr);
                   }});
}

}  // namespace app
