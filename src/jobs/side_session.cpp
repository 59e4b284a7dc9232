/*
 * Signs in on a thread of its own and keeps the session that results.
 */
#include "jobs/side_session.hpp"

namespace jobs {

SideSession::SideSession(const accounts::AccountSignIn& sign_in)
    : opening_(std::async(std::launch::async, [sign_in] { return sign_in.open(); })) {}

imap_src::ImapConn* SideSession::opened() {
  // get() waits for the sign-in and leaves the future invalid, so later calls skip this.
  if (opening_.valid()) {
    auto conn = opening_.get();
    if (conn) own_.emplace(std::move(*conn));
  }
  return own_ ? &*own_ : nullptr;
}

void SideSession::logout() {
  if (opened()) std::move(*own_).logout();
  own_.reset();
}

}  // namespace jobs
