#include "jobs/look_again.hpp"

#include <algorithm>
#include <iterator>

namespace jobs {

std::optional<std::vector<std::uint32_t>> gone_from(imap_src::ImapConn& conn, std::uint32_t uidvalidity,
                                                    const std::vector<std::uint32_t>& uids) {
  if (conn.uidvalidity() != uidvalidity) return std::nullopt;
  auto there = conn.still_there(uids);
  if (!there) return std::nullopt;
  std::vector<std::uint32_t> gone;
  std::set_difference(uids.begin(), uids.end(), there->begin(), there->end(), std::back_inserter(gone));
  return gone;
}

std::optional<std::vector<std::uint32_t>> gone_from(imap_src::ImapConn& conn, const std::string& folder,
                                                    std::uint32_t uidvalidity,
                                                    const std::vector<std::uint32_t>& uids) {
  if (!conn.examine(folder)) return std::nullopt;
  return gone_from(conn, uidvalidity, uids);
}

std::optional<std::vector<std::uint32_t>> gone_on_new_session(const accounts::AccountSignIn& sign_in,
                                                              const std::string& folder,
                                                              std::uint32_t uidvalidity,
                                                              const std::vector<std::uint32_t>& uids) {
  auto fresh = sign_in.open();
  if (!fresh) return std::nullopt;
  auto gone = gone_from(*fresh, folder, uidvalidity, uids);
  std::move(*fresh).logout();
  return gone;
}

}  // namespace jobs
