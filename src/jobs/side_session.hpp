#pragma once
// A second session of the account for the server work a job runs beside its own session (the
// export's moves, the purge's deletions), so that the server carries both at once. Its sign-in
// starts when it is made, on a thread of its own: made once the job's own session is signed in, it
// never takes the only session a server allows from the job. Where it cannot be opened (a server that allows
// one session per user, a sign-in that fails) the work goes to the job's own session instead,
// taken in turns with the job under its lock; the job has selected the folder there itself.
#include <future>
#include <optional>
#include <string>
#include <utility>

#include "accounts/connect_account.hpp"
#include "imap_src/imap_conn.hpp"
#include "jobs/shared_conn.hpp"
#include "util/error.hpp"

namespace jobs {

class SideSession {
 public:
  explicit SideSession(const accounts::AccountSignIn& sign_in);
  SideSession(const SideSession&) = delete;
  SideSession& operator=(const SideSession&) = delete;

  // The job's own session, for the work when there is no side session; set before with() is used.
  void fall_back_to(SharedConn& main) { main_ = &main; }

  // f(session) with `folder` selected on the side session (SELECT when it holds another), or
  // f(main session) under its lock when there is no side session. From one thread at a time.
  template <class F>
  auto with(const std::string& folder, F&& f) -> decltype(f(std::declval<imap_src::ImapConn&>())) {
    if (imap_src::ImapConn* own = opened()) {
      if (selected_ != folder) {
        selected_.reset();
        if (auto s = own->select(folder); !s) return util::fail(s.error());
        selected_ = folder;
      }
      return f(*own);
    }
    return main_->with(std::forward<F>(f));
  }

  // LOGOUT of the side session, when there is one; every outcome ignored.
  void logout();

 private:
  imap_src::ImapConn* opened();

  SharedConn* main_ = nullptr;
  std::future<util::Result<imap_src::ImapConn>> opening_;
  std::optional<imap_src::ImapConn> own_;
  std::optional<std::string> selected_;
};

}  // namespace jobs
