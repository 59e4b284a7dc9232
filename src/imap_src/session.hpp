#pragma once
// The IMAP client protocol layer over a TLS stream: tagged commands, literals in both
// directions, continuations, and typed replies. Each command (or pipelined batch) is bounded as a
// whole by the stream's command time-out (TlsTimeouts::command), each read and write by its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imap_src/command.hpp"
#include "imap_src/imap_error.hpp"
#include "imap_src/reply.hpp"
#include "imap_src/tls_stream.hpp"

namespace imap_src {

class Session {
 public:
  explicit Session(TlsStream stream);
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  ~Session();

  // Reads the server's first line; its content is not examined.
  ImapResult<std::string> read_greeting();

  // Answers a server continuation ("+ challenge") with one line (no CR LF).
  using ContinuationHandler = std::function<ImapResult<std::string>(std::string_view challenge)>;

  // Sends the command and reads up to its tagged completion. OK gives the Reply; NO and BAD
  // give an error of that kind with the server's text and code.
  ImapResult<Reply> run(const Command& command);
  ImapResult<Reply> run(const Command& command, const ContinuationHandler& on_continuation);
  // Like run, but a NO or BAD completion comes back as a Reply with its status.
  ImapResult<Reply> exchange(const Command& command, const ContinuationHandler* on_continuation = nullptr);
  // Sends several commands at once (none with a literal) and reads every completion: one Reply
  // holding all their untagged data (the server may interleave it). The first NO or BAD
  // completion, in command order, is the error; with `each`, every command's refusal (none: OK)
  // goes there, in command order, and the Reply comes back all the same.
  ImapResult<Reply> run_pipelined(const std::vector<Command>& commands,
                                  std::vector<std::optional<ImapError>>* each = nullptr);
  // Sends the command and returns every byte of its reply (untagged and tagged lines, literals
  // in place) as text, whatever the completion's status.
  ImapResult<std::string> run_raw(const Command& command);

  // Commands the mail jobs send themselves.
  ImapResult<Reply> uid_fetch(std::string_view uid_set, std::string_view items);  // items: "(UID FLAGS ...)"
  ImapResult<std::vector<std::uint32_t>> uid_search(std::string_view criteria);   // e.g. "ALL"
  ImapResult<void> uid_store(std::string_view uid_set,
                             std::string_view change);  // "+FLAGS.SILENT (\Deleted)"
  ImapResult<void> uid_expunge(std::string_view uid_set);
  ImapResult<Reply> list(std::string_view reference, std::string_view pattern);  // both sent quoted
  ImapResult<void> noop();

  // How many literals of the command under way (or run last) began to go out. From the first
  // one on, a server may have carried the command out even when its completion never came.
  std::size_t literals_begun() const;
  // The most one response may make the session hold (ResponseReader::kDefaultResponseLimit
  // unless set): a larger literal is refused, unread, as ErrorKind::TooLarge.
  void set_response_limit(std::size_t bytes);

  // Sees every reply read whole and parsed (a refusal's too), before it is handed back.
  using Watcher = std::function<void(const Reply&)>;
  void watch(Watcher watcher);

  bool is_open() const;
  void close();
  TlsStream& stream();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace imap_src
