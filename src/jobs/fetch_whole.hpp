#pragma once
// A message fetched for a change on the server: it must be whole, or the copies and the new
// version made from it would lose its end.
#include <cstdint>
#include <optional>

#include "imap_src/imap_conn.hpp"
#include "util/error.hpp"

namespace jobs {

// ImapConn::fetch_raw, checked against the message's RFC822.SIZE: `size` when the caller has it
// (the size the server gave when the folder was read, under the same UIDVALIDITY: a message never
// changes), else asked for with one more UID FETCH. A length that differs fails with "a mensagem
// <uid> chegou incompleta do servidor (<n> de <size> bytes); nada foi alterado". A server that
// gives no size fails too: the message cannot be known to be whole.
// The check itself, for bytes fetched some other way (a batch of whole messages): `length` bytes
// came for `uid`, whose RFC822.SIZE is `size` (none: the server did not say).
util::Result<void> check_whole(std::uint32_t uid, std::size_t length, std::optional<std::uint32_t> size);

util::Result<imap_src::RawMessage> fetch_whole(imap_src::ImapConn& conn, std::uint32_t uid,
                                               std::optional<std::uint32_t> size = std::nullopt);

}  // namespace jobs
