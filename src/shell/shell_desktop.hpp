#pragma once
// The desktop services as the window provides them to the back end.
#include <gtk/gtk.h>

#include <atomic>

#include "app/desktop.hpp"

namespace shell {

class Bridge;

class ShellDesktop final : public app::Desktop {
 public:
  explicit ShellDesktop(GtkApplication* app) : app_(app) {}
  // Set once the page's bridge exists; events before that are dropped.
  void attach(Bridge* bridge, GtkWidget* window);

  void emit(std::string_view event, const util::Json& payload) override;
  util::Result<void> open_uri(const std::string& uri) override;
  void notify(const std::string& title, const std::string& body) override;
  void quit(int code) override;

  int exit_code() const { return exit_code_.load(); }

 private:
  GtkApplication* app_;
  Bridge* bridge_ = nullptr;  // main thread only
  GtkWidget* window_ = nullptr;
  std::atomic<int> exit_code_{0};
};

}  // namespace shell
