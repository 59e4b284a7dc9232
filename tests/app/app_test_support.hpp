#pragma once
// Test helpers for the command surface: a desktop that records, and calls that wait for replies.
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/desktop.hpp"
#include "app/dispatcher.hpp"

namespace app_test {

class RecordingDesktop : public app::Desktop {
 public:
  util::Result<void> open_uri(const std::string& uri) override {
    std::lock_guard l(mutex);
    opened.push_back(uri);
    return {};
  }
  void notify(const std::string& title, const std::string& body) override {
    std::lock_guard l(mutex);
    notes.emplace_back(title, body);
  }
  void quit(int code) override {
    std::lock_guard l(mutex);
    quits.push_back(code);
  }
  void emit(std::string_view event, const util::Json& payload) override {
    std::lock_guard l(mutex);
    events.emplace_back(std::string(event), payload);
  }

  std::mutex mutex;
  std::vector<std::string> opened;
  std::vector<std::pair<std::string, std::string>> notes;
  std::vector<int> quits;
  std::vector<std::pair<std::string, util::Json>> events;
};

struct Answer {
  bool ok = false;
  std::string json;  // a failure's text as a JSON string, as the tests compare it
  std::string code;  // a failure's code; empty when it has none
};

// A reply as it crossed: a failure is {"code", "text"}.
inline Answer answer_of(bool ok, std::string json) {
  if (ok) return {true, std::move(json), ""};
  util::Json failure = util::Json::parse(json, nullptr, false);
  if (!failure.is_object() || !failure.contains("text"))
    return {false, std::move(json), "<not a failure object>"};
  const util::Json& code = failure["code"];
  return {false, failure["text"].dump(), code.is_string() ? code.get<std::string>() : ""};
}

// A request whose reply may come later, from another thread.
class Pending {
 public:
  Pending(app::Dispatcher& d, const std::string& name, const util::Json& args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    future_ = promise->get_future();
    d.dispatch(name, args,
               [promise](bool ok, std::string json) { promise->set_value(answer_of(ok, std::move(json))); });
  }
  bool ready() const { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // Waits up to 10 s; a reply that never comes fails the test through an empty answer.
  Answer get() {
    if (future_.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
      return {false, "<no reply>", ""};
    return future_.get();
  }

 private:
  std::future<Answer> future_;
};

inline Answer call(app::Dispatcher& d, const std::string& name,
                   const util::Json& args = util::Json::object()) {
  return Pending(d, name, args).get();
}

// The JSON string an error text crosses as.
inline std::string error_json(const std::string& text) { return util::Json(text).dump(); }

}  // namespace app_test
