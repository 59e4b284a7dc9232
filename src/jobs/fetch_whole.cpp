/*
 * Fetches a message and accepts it only if its length equals the size the server states.
 * fetch_whole uses the size its caller knows or asks through server_size, and both end in
 * check_whole, so a missing size gives the same error either way.
 */
#include "jobs/fetch_whole.hpp"

#include <fmt/format.h>

namespace jobs {

namespace {

util::Result<std::uint32_t> server_size(imap_src::ImapConn& conn, std::uint32_t uid) {
  auto size = conn.size_of(uid);
  if (!size) return util::fail(size.error());
  // The size is compared with itself, so only a missing one can fail here; past this line the
  // double dereference is valid.
  if (auto given = check_whole(uid, size->value_or(0), *size); !given) return util::fail(given.error());
  return **size;
}

}  // namespace

util::Result<void> check_whole(std::uint32_t uid, std::size_t length, std::optional<std::uint32_t> size) {
  if (!size)
    return util::fail(fmt::format("o servidor não deu o tamanho da mensagem {}; nada foi alterado", uid));
  // Longer is refused as well as shorter: 1000 bytes fetched against a size of 1200 or of 900 both
  // fail.
  if (length != *size)
    return util::fail(
        fmt::format("a mensagem {} chegou incompleta do servidor ({} de {} bytes); nada foi alterado", uid,
                    length, *size));
  return {};
}

util::Result<imap_src::RawMessage> fetch_whole(imap_src::ImapConn& conn, std::uint32_t uid,
                                               std::optional<std::uint32_t> known) {
  auto raw = conn.fetch_raw(uid);
  if (!raw) return raw;
  if (!known) {
    auto asked = server_size(conn, uid);
    if (!asked) return util::fail(asked.error());
    known = *asked;
  }
  if (auto whole = check_whole(uid, raw->raw.size(), known); !whole) return util::fail(whole.error());
  return raw;
}

}  // namespace jobs
