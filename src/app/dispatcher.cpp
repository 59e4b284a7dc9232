#include "app/dispatcher.hpp"

#include <atomic>
#include <exception>
#include <unordered_map>

#include "app/arg_check.hpp"
#include "app/thread_pool.hpp"
#include "jobs/slot_release.hpp"

namespace app {

namespace {

// Background commands only check their arguments and the slot there, then hand on.
constexpr std::size_t kWorkerThreads = 2;
// Blocking work may wait long (a browser sign-in waits minutes), so this pool grows.
constexpr std::size_t kBlockingThreads = 64;

constexpr const char* kNeedsConfirmation = "a ação precisa de confirmação";
constexpr const char* kSlotTaken = "já há uma operação em curso; aguarde ou cancele";

// Invalid UTF-8 (a path from the file system, say) is replaced rather than failing the reply.
std::string compact(const util::Json& value) {
  return value.dump(-1, ' ', false, util::Json::error_handler_t::replace);
}

// A failure crosses as {"code", "text"}: the text shown as it is, the code (null for the kinds
// the interface does not act on) for the interface to tell the kinds apart.
std::string failure(const util::Error& error) {
  util::Json out = util::Json::object();
  std::string_view code = util::code_name(error.code());
  out["code"] = code.empty() ? util::Json(nullptr) : util::Json(std::string(code));
  out["text"] = error.text();
  return compact(out);
}

void answer(const Reply& reply, const util::Result<util::Json>& outcome) {
  if (outcome) {
    std::string text;
    try {
      text = compact(*outcome);
    } catch (const std::exception& e) {
      reply(false, failure(util::Error(e.what())));
      return;
    }
    reply(true, std::move(text));
  } else {
    reply(false, failure(outcome.error()));
  }
}

// A handler that throws has a programming error; its text still reaches the interface.
util::Result<util::Json> run_handler(const Command& command, CommandContext& ctx) {
  try {
    return command.handler(ctx);
  } catch (const std::exception& e) {
    return util::fail(e.what());
  } catch (...) {
    return util::fail("erro inesperado no comando " + command.name);
  }
}

// Arguments, then `confirmed`, then the slot: a refusal at any point has done nothing.
util::Result<void> admit(const Command& command, const util::Json& args, AppState& state) {
  try {
    if (auto r = check_args(command, args); !r) return r;
    if (command.confirmed && !arg_bool(args, "confirmed"))
      return util::fail(kNeedsConfirmation, util::ErrorCode::NeedsConfirmation);
  } catch (const std::exception& e) {  // a table entry that does not declare what it reads
    return util::fail(e.what());
  }
  if (command.slot) {
    if (state.busy->exchange(true)) return util::fail(kSlotTaken, util::ErrorCode::SlotTaken);
    state.cancel->store(false);
  }
  return {};
}

}  // namespace

struct Dispatcher::Impl {
  Impl(std::vector<Command> t, AppState& s, Desktop& d) : table(std::move(t)), state(s), desktop(d) {
    for (std::size_t i = 0; i < table.size(); ++i) by_name.emplace(table[i].name, i);
  }

  // The command's own work, then the slot's release, then the answer. The release is a guard's:
  // no way out of the work (a failure, an exception) can keep the slot taken.
  void run(const Command& command, const util::Json& args, const Reply& reply) {
    util::Result<util::Json> outcome;
    {
      jobs::SlotRelease release(command.slot ? state.busy.get() : nullptr);
      CommandContext ctx{args, state, desktop};
      outcome = run_handler(command, ctx);
    }
    answer(reply, outcome);
  }

  std::vector<Command> table;
  AppState& state;
  Desktop& desktop;
  std::unordered_map<std::string, std::size_t> by_name;
  // Declared last: destroyed first. The workers feed the blocking pool, so they go before it.
  ThreadPool blocking{kBlockingThreads};
  ThreadPool workers{kWorkerThreads};
};

Dispatcher::Dispatcher(std::vector<Command> table, AppState& state, Desktop& desktop)
    : impl_(std::make_unique<Impl>(std::move(table), state, desktop)) {}

Dispatcher::~Dispatcher() = default;

void Dispatcher::dispatch(const std::string& name, const util::Json& args, Reply reply) {
  auto found = impl_->by_name.find(name);
  if (found == impl_->by_name.end()) {
    reply(false, failure(util::Error("Command " + name + " not found", util::ErrorCode::UnknownCommand)));
    return;
  }
  const Command& command = impl_->table[found->second];
  if (command.runs == Runs::Main) {
    if (auto ok = admit(command, args, impl_->state); !ok) {
      answer(reply, std::unexpected(ok.error()));
      return;
    }
    impl_->run(command, args, reply);
    return;
  }
  Impl* impl = impl_.get();
  impl->workers.submit([impl, &command, args, reply = std::move(reply)]() mutable {
    if (auto ok = admit(command, args, impl->state); !ok) {
      answer(reply, std::unexpected(ok.error()));
      return;
    }
    impl->blocking.submit([impl, &command, args = std::move(args), reply = std::move(reply)] {
      impl->run(command, args, reply);
    });
  });
}

}  // namespace app
