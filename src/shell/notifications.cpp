#include "shell/notifications.hpp"

#include <libnotify/notify.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "shell/config.hpp"

namespace shell {

namespace {

struct Note {
  std::string title;
  std::string body;
};

// A service that reads the body as markup would take "&" or "<" in a rule's name or a subject
// for markup: give it the text escaped so it shows as written.
std::string body_for_service(const std::string& body) {
  bool markup = false;
  GList* caps = notify_get_server_caps();
  for (GList* c = caps; c; c = c->next)
    if (g_strcmp0(static_cast<const char*>(c->data), "body-markup") == 0) markup = true;
  g_list_free_full(caps, g_free);
  if (!markup) return body;
  gchar* escaped = g_markup_escape_text(body.c_str(), -1);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

void send(const Note& note) {
  if (!notify_is_initted() && !notify_init(std::string(kProductName).c_str())) return;
  std::string body = note.body.empty() ? std::string() : body_for_service(note.body);
  NotifyNotification* n =
      notify_notification_new(note.title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
  GError* error = nullptr;
  if (!notify_notification_show(n, &error)) {
    // No service (or one that went away): dropped. A fresh connection to the service next time
    // reaches a daemon that starts or restarts later.
    g_clear_error(&error);
    notify_uninit();
  }
  g_object_unref(n);
}

class Sender {
 public:
  void post(Note note) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(note));
    if (!started_) {
      started_ = true;
      // Detached: at exit a notification still waiting on a slow service must not hold the program.
      std::thread([this] { run(); }).detach();
    }
    wake_.notify_one();
  }

 private:
  void run() {
    // libnotify's calls are synchronous D-Bus calls, made here, off the main loop. Its proxy
    // follows the service's owner through signals dispatched on this thread's own context.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    for (;;) {
      Note note;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        note = std::move(queue_.front());
        queue_.pop_front();
      }
      while (g_main_context_iteration(context, FALSE)) {
      }
      send(note);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Note> queue_;
  bool started_ = false;
};

}  // namespace

void show_notification(const std::string& title, const std::string& body) {
  static auto* sender = new Sender;  // lives as long as the process: its worker may outlive main
  sender->post({title, body});
}

}  // namespace shell
