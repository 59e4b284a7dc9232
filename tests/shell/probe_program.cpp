// The program with a few probes for the window tests: a long job that holds the job slot, a
// close request as the window manager sends it, a private IMAP server with mail to read, answers
// that come back late and events sent from a thread, a line on standard output and a wait for
// one on standard input. With MOLVARA_PROBE_SCRIPT naming a file, that script runs in the page.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "autodetect/net_settings.hpp"
#include "fixtures/dns_stub.hpp"
#include "fixtures/dovecot.hpp"
#include "fixtures/https_server.hpp"
#include "fixtures/sample_mail.hpp"
#include "shell/run.hpp"

namespace {

// The private IMAP server of test_mail_server, once started.
std::unique_ptr<fixtures::Dovecot> mail_server;

// What the detection of an address at `domain` meets: no MX records, and a published settings
// document naming the private server; every other host is unreachable.
struct Discovery {
  fixtures::DnsStub dns;
  std::unique_ptr<fixtures::HttpServer> https;
};

std::vector<app::Command> probes() {
  std::vector<app::Command> table;
  table.push_back(app::Command{.name = "test_long_job",
                               .args = {{.key = "seconds", .type = app::ArgType::U64}},
                               .runs = app::Runs::Background,
                               .slot = true,
                               .handler = [](app::CommandContext& ctx) -> util::Result<util::Json> {
                                 // From the job's own thread, as a real job reports progress.
                                 ctx.desktop.emit("progress", util::Json{{"job", "probe"},
                                                                         {"stage", "a trabalhar"},
                                                                         {"done", 0},
                                                                         {"total", 0},
                                                                         {"detail", "long job"}});
                                 auto end = std::chrono::steady_clock::now() +
                                            std::chrono::seconds(app::arg_u64(ctx.args, "seconds"));
                                 while (std::chrono::steady_clock::now() < end && !ctx.state.cancel->load())
                                   std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                 return util::Json(nullptr);
                               }});
  table.push_back(app::Command{
      .name = "test_close_window", .handler = [](app::CommandContext&) -> util::Result<util::Json> {
        // Later, as a window manager would: not inside the page's own call.
        g_idle_add(
            +[](gpointer) -> gboolean {
              GtkWindow* w = gtk_application_get_active_window(GTK_APPLICATION(g_application_get_default()));
              if (!w) {
                GList* all = gtk_application_get_windows(GTK_APPLICATION(g_application_get_default()));
                if (all) w = GTK_WINDOW(all->data);
              }
              if (w) gtk_window_close(w);
              return G_SOURCE_REMOVE;
            },
            nullptr);
        return util::Json(nullptr);
      }});
  // Answers the open file dialog as a person would: accepts what it shows, or cancels.
  table.push_back(app::Command{
      .name = "test_dialog",
      .args = {{.key = "accept", .type = app::ArgType::Bool}},
      .handler = [](app::CommandContext& ctx) -> util::Result<util::Json> {
        GtkDialog* dialog = nullptr;
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l; l = l->next)
          if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            dialog = GTK_DIALOG(l->data);
        g_list_free(all);
        if (!dialog) return util::fail("no file dialog is open");
        util::Json seen{{"title", gtk_window_get_title(GTK_WINDOW(dialog))},
                        {"action", static_cast<int>(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)))}};
        gtk_dialog_response(dialog,
                            app::arg_bool(ctx.args, "accept") ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
        return seen;
      }});
  // What the window looks like; with `shrink`, first asks for a size below its minimum.
  table.push_back(
      app::Command{.name = "test_window_facts",
                   .args = {{.key = "shrink", .type = app::ArgType::Bool}},
                   .handler = [](app::CommandContext& ctx) -> util::Result<util::Json> {
                     GList* all = gtk_application_get_windows(GTK_APPLICATION(g_application_get_default()));
                     if (!all) return util::fail("no window");
                     GtkWindow* w = GTK_WINDOW(all->data);
                     if (app::arg_bool(ctx.args, "shrink")) gtk_window_resize(w, 800, 600);
                     int width = 0, height = 0, x = 0, y = 0;
                     gtk_window_get_size(w, &width, &height);
                     gtk_window_get_position(w, &x, &y);
                     GList* icons = gtk_window_get_default_icon_list();
                     util::Json icon = util::Json::array();
                     for (GList* i = icons; i; i = i->next) {
                       auto* pixbuf = GDK_PIXBUF(i->data);
                       icon.push_back({gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                                       static_cast<bool>(gdk_pixbuf_get_has_alpha(pixbuf))});
                     }
                     g_list_free(icons);
                     return util::Json{{"title", gtk_window_get_title(w)},
                                       {"size", {width, height}},
                                       {"position", {x, y}},
                                       {"resizable", static_cast<bool>(gtk_window_get_resizable(w))},
                                       {"icon", icon}};
                   }});
  // Starts (once) a private Dovecot holding `messages` messages in alice's INBOX; it trusts the
  // server's throw-away CA from then on. Answers where to sign in.
  table.push_back(app::Command{.name = "test_mail_server",
                               .args = {{.key = "messages", .type = app::ArgType::U64}},
                               .handler = [](app::CommandContext& ctx) -> util::Result<util::Json> {
                                 auto& server = mail_server;
                                 if (!server) {
                                   server = std::make_unique<fixtures::Dovecot>();
                                   const auto n = static_cast<int>(app::arg_u64(ctx.args, "messages"));
                                   for (int i = 0; i < n; ++i)
                                     server->deliver("alice", "INBOX", fixtures::sample_mail(i, i % 3 == 0));
                                 }
                                 // The program ends without stopping it: the caller ends its processes and
                                 // removes runDir.
                                 return util::Json{{"host", server->host()},
                                                   {"port", server->port()},
                                                   {"username", "alice"},
                                                   {"password", "alice-pw"},
                                                   {"runDir", server->run_dir().string()}};
                               }});
  // After test_mail_server: the mailbox `address` (password `password`, 12 messages) on the private server,
  // found by the detection through the settings document of the address's domain.
  table.push_back(app::Command{
      .name = "test_discovery",
      .args = {{.key = "address", .type = app::ArgType::Text},
               {.key = "password", .type = app::ArgType::Text}},
      .handler = [](app::CommandContext& ctx) -> util::Result<util::Json> {
        static std::unique_ptr<Discovery> net;
        if (!mail_server) return util::fail("start test_mail_server first");
        const std::string address = app::arg_text(ctx.args, "address");
        const std::string domain = address.substr(address.find('@') + 1);
        mail_server->add_user({address, app::arg_text(ctx.args, "password"), ""});
        for (int i = 0; i < 12; ++i)
          mail_server->deliver(address, "INBOX", fixtures::sample_mail(i, i % 3 == 0));
        net = std::make_unique<Discovery>();
        net->dns.answer(domain, fixtures::DnsAnswer::none());
        const std::string doc = "<clientConfig><emailProvider id=\"" + domain +
                                "\"><incomingServer type=\"imap\"><hostname>" + mail_server->host() +
                                "</hostname><port>" + std::to_string(mail_server->port()) +
                                "</port><socketType>SSL</socketType><username>%EMAILADDRESS%</username>"
                                "</incomingServer></emailProvider></clientConfig>";
        const std::string autoconfig = "autoconfig." + domain;
        net->https =
            fixtures::HttpServer::https(mail_server->ca(), {autoconfig}, [doc](const fixtures::HttpRequest&) {
              return fixtures::HttpResponse::text(doc, 200, "text/xml");
            });
        autodetect::NetSettings settings;
        settings.dns_server = autodetect::Endpoint{"127.0.0.1", net->dns.port()};
        settings.ca_file = mail_server->ca().ca_file().string();
        settings.hosts.emplace();
        (*settings.hosts)[autoconfig] = autodetect::Endpoint{"127.0.0.1", net->https->port()};
        autodetect::replace_net_settings(settings);
        return util::Json(nullptr);
      }});
  // Waits for a line on standard input: a benchmark holds the page's next step until its own
  // measurements in between are done, so the two never run at once.
  table.push_back(app::Command{.name = "test_wait",
                               .runs = app::Runs::Background,
                               .handler = [](app::CommandContext&) -> util::Result<util::Json> {
                                 char line[256];
                                 if (!std::fgets(line, sizeof line, stdin))
                                   return util::fail("no more input");
                                 return util::Json(nullptr);
                               }});
  // Answers `tag` and `size` characters made from it after `ms` milliseconds, from a thread of
  // its own: many at once come back in any order, each long after the page asked.
  table.push_back(app::Command{.name = "test_answer_after",
                               .args = {{.key = "ms", .type = app::ArgType::U64},
                                        {.key = "tag", .type = app::ArgType::Text},
                                        {.key = "size", .type = app::ArgType::U64}},
                               .runs = app::Runs::Background,
                               .handler = [](app::CommandContext& ctx) -> util::Result<util::Json> {
                                 std::this_thread::sleep_for(
                                     std::chrono::milliseconds(app::arg_u64(ctx.args, "ms")));
                                 const std::string tag = app::arg_text(ctx.args, "tag");
                                 std::string fill;
                                 const auto size = app::arg_u64(ctx.args, "size");
                                 while (fill.size() < size) fill += tag + ";";
                                 fill.resize(size);
                                 return util::Json{{"tag", tag}, {"fill", fill}};
                               }});
  // Sends `count` events "probe", `ms` apart, from a thread of its own; answers when all are sent.
  table.push_back(app::Command{
      .name = "test_events",
      .args = {{.key = "count", .type = app::ArgType::U64}, {.key = "ms", .type = app::ArgType::U64}},
      .runs = app::Runs::Background,
      .handler = [](app::CommandContext& ctx) -> util::Result<util::Json> {
        const auto count = app::arg_u64(ctx.args, "count");
        for (std::uint64_t i = 0; i < count; ++i) {
          ctx.desktop.emit("probe", util::Json{{"n", i}, {"of", count}});
          std::this_thread::sleep_for(std::chrono::milliseconds(app::arg_u64(ctx.args, "ms")));
        }
        return util::Json(count);
      }});
  // Answers its text as it came: the bridge client's reading of answers that look like its mark
  // or like a refusal.
  table.push_back(app::Command{.name = "test_echo",
                               .args = {{.key = "text", .type = app::ArgType::Text}},
                               .handler = [](app::CommandContext& ctx) -> util::Result<util::Json> {
                                 return util::Json(app::arg_text(ctx.args, "text"));
                               }});
  table.push_back(app::Command{.name = "test_report",
                               .args = {{.key = "text", .type = app::ArgType::Text}},
                               .handler = [](app::CommandContext& ctx) -> util::Result<util::Json> {
                                 std::printf("probe: %s\n", app::arg_text(ctx.args, "text").c_str());
                                 std::fflush(stdout);
                                 return util::Json(nullptr);
                               }});
  return table;
}

// The text of the file the variable names; empty when it names none.
std::string file_named_by(const char* variable) {
  const char* file = std::getenv(variable);
  if (!file) return {};
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  shell::RunOptions options;
  options.extra_commands = probes();
  options.page_script = file_named_by("MOLVARA_PROBE_SCRIPT");
  options.page_start_script = file_named_by("MOLVARA_PROBE_START_SCRIPT");
  shell::run(argc, argv, std::move(options));
}
