// The account commands: list_accounts, add_account, local_mail_accounts, test_account,
// add_oauth_account, oauth_available, get_ms_settings and set_ms_settings, remove_account.
#include "accounts/account_ops.hpp"
#include "accounts/client_settings.hpp"
#include "accounts/local_accounts.hpp"
#include "accounts/oauth_account.hpp"
#include "app/command_answer.hpp"
#include "app/command_table.hpp"
#include "db/accounts.hpp"

namespace app {
namespace {

// The shell's opener; its failure is the message the user sees.
oauth::OpenBrowser opener(Desktop& desktop) {
  // The returned function holds `desktop` by reference, so it must not be kept longer than the
  // Desktop it was made from.
  return [&desktop](const std::string& url) -> util::Result<void> {
    auto r = desktop.open_uri(url);
    // The desktop's own error text follows the fixed words, so the cause stays in the message.
    if (!r) return util::fail("não foi possível abrir o navegador: " + r.error().text());
    return {};
  };
}

}  // namespace

// Appends nine commands. The four that name no `runs` (list_accounts, oauth_available and the two
// for ms_settings) take the default Runs::Main; the other five run in the background. None sets
// `slot`, so none claims AppState.busy.
void add_account_commands(std::vector<Command>& table) {
  table.push_back({.name = "list_accounts", .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     return query_index(c, db::list_accounts);
                   }});
  // The same reader serves twice: as the check, where its failure becomes the reason after
  // "invalid args `input` for command `add_account`: ", and in the handler, which needs the value.
  table.push_back(
      {.name = "add_account",
       .args = {{.key = "input", .type = ArgType::Record, .check = check_with(&accounts::read_new_account)}},
       .runs = Runs::Background,
       .handler = [](CommandContext& c) -> util::Result<util::Json> {
         // check_with throws away the record it read, so the handler reads it again from the same
         // JSON.
         auto input = accounts::read_new_account(c.args.at("input"));
         if (!input) return util::fail(input.error());
         // The callee receives the db::Locked itself, with no lock taken here. Capturing `input`
         // by reference holds because run_on_handles calls the lambda before it returns.
         return run_on_handles(
             c, [&](db::Locked& db, std::atomic<bool>&) { return accounts::add_account(db, *input); });
       }});
  table.push_back({.name = "local_mail_accounts",
                   .runs = Runs::Background,
                   .handler = [](CommandContext&) -> util::Result<util::Json> {
                     // Made an array from the start so that finding no account answers [] and not
                     // null, which is what a default Json would give.
                     util::Json out = util::Json::array();
                     for (const auto& a : accounts::local_accounts(accounts::local_places()))
                       out.push_back(accounts::to_json(a));
                     return out;
                   }});
  table.push_back({.name = "test_account",
                   .args = {{.key = "id", .type = ArgType::Text}},
                   .runs = Runs::Background,
                   .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     return run_on_handles(c, [&](db::Locked& db, std::atomic<bool>&) {
                       // The cancel flag is not handed on. arg_text relies on check_args having
                       // passed "id" as a text.
                       return accounts::test_account(db, arg_text(c.args, "id"));
                     });
                   }});
  table.push_back({.name = "add_oauth_account",
                   .args = {{.key = "provider", .type = ArgType::Text},
                            {.key = "label", .type = ArgType::Text},
                            {.key = "hint", .type = ArgType::Text, .optional = true},
                            {.key = "host", .type = ArgType::Text, .optional = true}},
                   .runs = Runs::Background,
                   .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     // The values are given by position: provider, label, hint, host. Swapping two
                     // of the same type would still compile. An absent or null hint or host
                     // arrives as an empty optional.
                     accounts::NewOAuthAccount input{arg_text(c.args, "provider"), arg_text(c.args, "label"),
                                                     arg_opt_text(c.args, "hint"),
                                                     arg_opt_text(c.args, "host")};
                     return run_on_handles(c, [&](db::Locked& db, std::atomic<bool>&) {
                       // The opener is made for this call, so a browser that cannot be opened
                       // reaches add_oauth_account as a failed Result carrying the user's message.
                       return accounts::add_oauth_account(db, input, opener(c.desktop));
                     });
                   }});
  table.push_back({.name = "oauth_available", .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     // Returned without answer(), so the callee's own result type has to convert
                     // to Result<Json>.
                     return accounts::oauth_available(*c.state.db);
                   }});
  table.push_back({.name = "get_ms_settings", .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     return answer(accounts::get_ms_settings(*c.state.db));
                   }});
  // Read twice like add_account's input: once by the check, once by the handler for the value.
  table.push_back({.name = "set_ms_settings",
                   .args = {{.key = "settings",
                             .type = ArgType::Record,
                             .check = check_with(&accounts::read_ms_settings)}},
                   .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     auto s = accounts::read_ms_settings(c.args.at("settings"));
                     if (!s) return util::fail(s.error());
                     // answer() picks the JSON form from the result's type; a setter that yields
                     // nothing on success answers null.
                     return answer(accounts::set_ms_settings(*c.state.db, *s));
                   }});
  // In the background: forgetting an account of a million messages takes many seconds, which the
  // window would spend frozen. The answer is the same.
  table.push_back({.name = "remove_account",
                   .args = {{.key = "id", .type = ArgType::Text}},
                   .runs = Runs::Background,
                   .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     return run_on_handles(c, [&](db::Locked& db, std::atomic<bool>&) {
                       // The id is read inside the lambda, which still runs within the handler, so
                       // c.args is alive.
                       return accounts::remove_account(db, arg_text(c.args, "id"));
                     });
                   }});
}

}  // namespace app
