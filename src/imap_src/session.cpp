/*
 * Runs commands over one TLS stream. round_trip() checks and tags a command, transact() sends it
 * and collects raw responses in the reply's buffer up to the completion, and exchange() then
 * checks the tag and parses them in order. run() turns NO and BAD into errors, run_raw() hands
 * back the bytes unparsed, and run_pipelined() has its own loop for a batch. When a failure leaves
 * client and server out of step the stream is closed, and later commands are refused before
 * anything is sent.
 */
#include "imap_src/session.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "imap_src/response_parser.hpp"
#include "imap_src/response_reader.hpp"

namespace imap_src {
namespace {

// Adapts the stream to the reader's contract: a failed read becomes 0 bytes, with the closed flag
// and text taken from the stream's error.
class TlsSource : public ByteSource {
 public:
  explicit TlsSource(TlsStream& stream) : stream_(stream) {}
  std::size_t read_some(char* data, std::size_t size, bool& closed, std::string& error) override {
    auto n = stream_.read_some(data, size);
    if (!n) {
      closed = n.error().closed;
      error = n.error().text;
      return 0;
    }
    return *n;
  }

 private:
  TlsStream& stream_;
};

enum class Kind { Untagged, Continuation, Tagged };

// Judged by the first byte alone, so any line that starts with neither '*' nor '+' counts as
// tagged. Whether the tag is the expected one is checked by exchange() and run_pipelined().
Kind kind_of(const ReplyBuffer& rb, std::size_t begin) {
  char c = rb.lines[begin];
  if (c == '*') return Kind::Untagged;
  if (c == '+') return Kind::Continuation;
  return Kind::Tagged;
}

// Only ends are recorded: a response begins where the one before it ended, the first at 0.
std::size_t begin_of(const ReplyBuffer& rb, std::size_t index) {
  return index ? rb.response_ends[index - 1] : 0;
}

// The view points into rb.lines and holds only until that string grows or is cut.
std::string_view line_text(const ReplyBuffer& rb, std::size_t index) {
  std::size_t b = begin_of(rb, index), e = rb.response_ends[index];
  std::string_view line(rb.lines.data() + b, e - b);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// Bounds one command's whole exchange by the stream's command time-out.
class CommandDeadline {
 public:
  // Ending the command in the destructor covers each early return of the functions that hold one.
  explicit CommandDeadline(TlsStream& stream) : stream_(stream) { stream_.begin_command(); }
  ~CommandDeadline() { stream_.end_command(); }
  CommandDeadline(const CommandDeadline&) = delete;
  CommandDeadline& operator=(const CommandDeadline&) = delete;

 private:
  TlsStream& stream_;
};

// Drops the last response (a continuation request, which holds no literal).
void drop_last(ReplyBuffer& rb) {
  // The lines are cut before the end is popped: begin_of() needs the index of the response being
  // dropped, and popping first would cut the one before it as well.
  rb.lines.resize(begin_of(rb, rb.response_ends.size() - 1));
  rb.response_ends.pop_back();
}

}  // namespace

// The source refers to the stream and the reader to the source, so they are declared in that
// order. Impl lives on the heap, which keeps these references valid when the Session is moved.
struct Session::Impl {
  explicit Impl(TlsStream s) : stream(std::move(s)), source(stream), reader(source) {}
  TlsStream stream;
  TlsSource source;
  ResponseReader reader;
  unsigned next_tag = 1;
  std::size_t literals_begun = 0;  // of the command under way or last run
  Session::Watcher watcher;

  // Turns a failed read into the error to return and closes the stream. A BYE found in `partial`
  // wins over the kind of failure that was read.
  ImapError lost(const ReadFailure& f, ReplyBuffer* partial) {
    if (partial && !partial->response_ends.empty()) {
      // A BYE before the loss says why the server went away.
      Reply scratch;
      ParsePosition pos;
      std::string ignored;
      for (std::size_t i = 0; i < partial->response_ends.size(); ++i) {
        if (kind_of(*partial, pos.line_begin) == Kind::Untagged) {
          parse_untagged(*partial, pos, scratch, ignored);
        } else {
          // The parser advances `pos` only over responses it is given, so a skipped one is stepped
          // over by hand. The literal index stays, as only untagged responses carry literals.
          pos.line_begin = partial->response_ends[i];
          ++pos.response;
        }
        if (scratch.bye) {
          std::string text(*scratch.bye);
          stream.close();
          return ImapError{ErrorKind::Bye, text, {}};
        }
      }
    }
    // After a broken frame the rest of the stream cannot be read reliably either; a literal
    // refused unread leaves its bytes on the way.
    stream.close();
    if (f.too_large) return ImapError{ErrorKind::TooLarge, f.text, {}};
    return ImapError{f.io ? ErrorKind::ConnectionLost : ErrorKind::Unparsable, f.text, {}};
  }

  ImapResult<void> send(std::string_view bytes) {
    auto w = stream.write_all(bytes);
    if (!w) {
      // Part of the bytes may have gone out, so the server could take the next command for the
      // rest of this one.
      stream.close();
      return imap_fail(ErrorKind::ConnectionLost, w.error().text);
    }
    return {};
  }
};

Session::Session(TlsStream stream) : impl_(std::make_unique<Impl>(std::move(stream))) {}
// Defaulted here, where Impl is complete, as unique_ptr needs for destroying it.
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

// A moved-from session has no Impl: is_open() and close() allow for that, while the three
// accessors after them need one.
bool Session::is_open() const { return impl_ && impl_->stream.is_open(); }
void Session::close() {
  if (impl_) impl_->stream.close();
}
TlsStream& Session::stream() { return impl_->stream; }
std::size_t Session::literals_begun() const { return impl_->literals_begun; }
void Session::set_response_limit(std::size_t bytes) { impl_->reader.set_response_limit(bytes); }

ImapResult<std::string> Session::read_greeting() {
  CommandDeadline deadline(impl_->stream);
  ReplyBuffer rb;
  ReadFailure f;
  // No partial buffer is passed: nothing was read before the greeting that could hold a BYE.
  if (!impl_->reader.read_response(rb, f)) return std::unexpected(impl_->lost(f, nullptr));
  return std::string(line_text(rb, 0));
}

// Sends the command (waiting for "+" before each literal) and reads every response up to the
// tagged completion into `reply`'s buffer, unparsed.
static ImapResult<void> transact(Session::ContinuationHandler const* on_continuation, const Command& command,
                                 Reply& reply, const std::string& tag, auto& s) {
  ReplyBuffer& rb = *reply.buffer;
  ReadFailure f;
  const auto& pieces = command.pieces();
  const auto& literals = command.literals();
  // Pieces and literals alternate. With two pieces and one literal, this sends the tag and piece
  // 0, waits for "+", sends the literal, then piece 1 as the rest of the same command; the last
  // piece has no literal after it and leaves the loop.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string text = i == 0 ? tag + " " + pieces[0] : pieces[i];
    text += "\r\n";
    if (auto w = s.send(text); !w) return std::unexpected(w.error());
    if (i >= literals.size()) break;
    // A synchronizing literal: the server must ask for the bytes first.
    for (;;) {
      // Untagged responses that arrive during the wait stay in the buffer and are parsed with the
      // rest of the reply.
      if (!s.reader.read_response(rb, f)) return std::unexpected(s.lost(f, &rb));
      std::size_t last = rb.response_ends.size() - 1;
      Kind k = kind_of(rb, begin_of(rb, last));
      if (k == Kind::Continuation) {
        drop_last(rb);
        break;
      }
      if (k == Kind::Tagged) {
        // A completion instead of "+" means the server will not take the literal. Parsing starts
        // directly at that last response, past all literals read so far. The stream stays open,
        // since the server has finished with this command.
        ParsePosition pos{last, begin_of(rb, last), rb.literals.size()};
        std::string error;
        Reply done;
        if (!parse_tagged(rb, pos, done, error)) return imap_fail(ErrorKind::Unparsable, error);
        return imap_fail(ErrorKind::RefusedContinuation, std::string(done.text), std::string(done.code));
      }
    }
    // Counted before the write, so a literal whose sending fails midway is included.
    ++s.literals_begun;
    if (auto w = s.send(literals[i]); !w) return std::unexpected(w.error());
  }

  // Up to the tagged completion; continuations go to the handler.
  for (;;) {
    if (!s.reader.read_response(rb, f)) return std::unexpected(s.lost(f, &rb));
    std::size_t last = rb.response_ends.size() - 1;
    Kind k = kind_of(rb, begin_of(rb, last));
    if (k == Kind::Tagged) return {};
    if (k == Kind::Continuation) {
      // Mid-command failures leave the server waiting for us: the session cannot go on.
      if (!on_continuation) {
        s.stream.close();
        return imap_fail(ErrorKind::Unparsable, "pedido de continuação inesperado");
      }
      std::string_view line = line_text(rb, last);
      // "+ abc" gives "abc", a bare "+" gives an empty challenge. It is copied because drop_last()
      // cuts the bytes it came from.
      std::string challenge(line.size() > 2 ? line.substr(2) : std::string_view());
      // Dropping it keeps the buffer to untagged responses and one final completion, the layout
      // exchange() relies on.
      drop_last(rb);
      auto answer = (*on_continuation)(challenge);
      // A line break inside the answer would reach the server as further lines of input. In both
      // cases the server is still waiting for an answer, so the stream is closed.
      if (!answer || has_line_break(*answer)) {
        s.stream.close();
        if (!answer) return std::unexpected(answer.error());
        return imap_fail(ErrorKind::RefusedArgument, "CR ou LF num valor");
      }
      if (auto w = s.send(*answer + "\r\n"); !w) return std::unexpected(w.error());
    }
  }
}

// One command under its deadline, tagged with the session's next tag (returned): refused before
// anything is sent when it holds a line break or the session is closed.
static ImapResult<std::string> round_trip(Session::ContinuationHandler const* on_continuation,
                                          const Command& command, Reply& reply, auto& s) {
  // Reset before the checks, so a command refused here reports 0 and not the count of the previous
  // one.
  s.literals_begun = 0;
  if (command.refused()) return imap_fail(ErrorKind::RefusedArgument, "CR ou LF num valor");
  if (!s.stream.is_open()) return imap_fail(ErrorKind::ConnectionLost, "a sessão já está fechada");
  // Tags run A0001, A0002 and so on, and simply grow longer after A9999.
  std::string tag = fmt::format("A{:04}", s.next_tag++);
  CommandDeadline deadline(s.stream);
  if (auto t = transact(on_continuation, command, reply, tag, s); !t) return std::unexpected(t.error());
  return tag;
}

ImapResult<Reply> Session::exchange(const Command& command, const ContinuationHandler* on_continuation) {
  if (!impl_) return imap_fail(ErrorKind::ConnectionLost, "a sessão já está fechada");
  Reply reply;
  auto sent = round_trip(on_continuation, command, reply, *impl_);
  if (!sent) return std::unexpected(sent.error());
  const std::string& tag = *sent;
  ReplyBuffer& rb = *reply.buffer;
  ParsePosition pos;
  std::string error;
  // At least 1, since transact() succeeds only after reading a tagged response. All before the
  // last are untagged.
  const std::size_t count = rb.response_ends.size();
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (!parse_untagged(rb, pos, reply, error)) return imap_fail(ErrorKind::Unparsable, error);
  }
  std::string_view tagged = line_text(rb, count - 1);
  // The space is part of the comparison because one tag can begin another: A10000 must not pass
  // for A1000.
  if (tagged.substr(0, tag.size() + 1) != tag + " ") {
    impl_->stream.close();  // our own completion may still come: out of step from here on
    return imap_fail(ErrorKind::Unparsable,
                     fmt::format("resposta com etiqueta inesperada ({} esperada)", tag));
  }
  if (!parse_tagged(rb, pos, reply, error)) return imap_fail(ErrorKind::Unparsable, error);
  if (impl_->watcher) impl_->watcher(reply);
  return reply;
}

ImapResult<Reply> Session::run_pipelined(const std::vector<Command>& commands,
                                         std::vector<std::optional<ImapError>>* each) {
  impl_->literals_begun = 0;
  if (!is_open()) return imap_fail(ErrorKind::ConnectionLost, "a sessão já está fechada");
  std::string wire;
  std::vector<std::string> tags;
  // Every command is checked before the single write, so one unsuitable command keeps the whole
  // batch from being sent.
  for (const auto& c : commands) {
    if (c.refused()) return imap_fail(ErrorKind::RefusedArgument, "CR ou LF num valor");
    if (!c.literals().empty()) return imap_fail(ErrorKind::RefusedArgument, "literal num comando em série");
    tags.push_back(fmt::format("A{:04}", impl_->next_tag++));
    wire += tags.back() + " " + c.pieces().front() + "\r\n";
  }
  Reply reply;
  if (tags.empty()) return reply;
  Impl& s = *impl_;
  CommandDeadline deadline(s.stream);
  if (auto w = s.send(wire); !w) return std::unexpected(w.error());
  ReplyBuffer& rb = *reply.buffer;
  ReadFailure f;
  std::size_t done = 0;
  // Completions are only counted here. Parsing works in place on the buffer, which may move while
  // it grows, so it waits until the last one is in.
  while (done < tags.size()) {
    if (!s.reader.read_response(rb, f)) return std::unexpected(s.lost(f, &rb));
    Kind k = kind_of(rb, begin_of(rb, rb.response_ends.size() - 1));
    if (k == Kind::Continuation) {
      // No command of a batch has a literal or a handler, so there is nothing to answer with while
      // the server waits.
      s.stream.close();
      return imap_fail(ErrorKind::Unparsable, "pedido de continuação inesperado");
    }
    if (k == Kind::Tagged) ++done;
  }
  // Untagged data into the reply; completions into their own slots, checked in command order.
  std::vector<std::optional<ImapError>> outcome(tags.size());
  ParsePosition pos;
  std::string error;
  for (std::size_t i = 0; i < rb.response_ends.size(); ++i) {
    if (kind_of(rb, pos.line_begin) == Kind::Untagged) {
      if (!parse_untagged(rb, pos, reply, error)) return imap_fail(ErrorKind::Unparsable, error);
      continue;
    }
    std::string_view line = line_text(rb, i);
    // The tag's position gives the command's slot, so completions may arrive in another order than
    // the commands. An OK leaves its slot empty.
    auto tag = std::find_if(tags.begin(), tags.end(),
                            [&](const std::string& t) { return line.substr(0, t.size() + 1) == t + " "; });
    if (tag == tags.end()) {
      s.stream.close();
      return imap_fail(ErrorKind::Unparsable, "resposta com etiqueta inesperada");
    }
    // Parsed into a Reply of its own, so the shared one does not take on a single command's
    // status, text or code.
    Reply completion;
    if (!parse_tagged(rb, pos, completion, error)) return imap_fail(ErrorKind::Unparsable, error);
    if (completion.status != Status::Ok) {
      outcome[static_cast<std::size_t>(tag - tags.begin())] =
          ImapError{completion.status == Status::No ? ErrorKind::No : ErrorKind::Bad,
                    std::string(completion.text), std::string(completion.code)};
    }
  }
  // Called once for the batch, even when some commands were refused: their untagged data still
  // reports changes in the folder.
  if (s.watcher) s.watcher(reply);
  if (each) {
    *each = std::move(outcome);
    return reply;
  }
  // If the second and third commands were refused, the second one's error is returned, whichever
  // completion came first.
  for (auto& o : outcome)
    if (o) return std::unexpected(*o);
  return reply;
}

void Session::watch(Watcher watcher) {
  if (impl_) impl_->watcher = std::move(watcher);
}

ImapResult<Reply> Session::run(const Command& command) { return run(command, nullptr); }

ImapResult<Reply> Session::run(const Command& command, const ContinuationHandler& on_continuation) {
  // An empty handler is passed as a null pointer, which transact() tests; calling an empty
  // std::function would throw.
  auto reply = exchange(command, on_continuation ? &on_continuation : nullptr);
  if (!reply) return reply;
  if (reply->status == Status::No) {
    // Text and code are copied into the error, which outlives the reply and its buffer.
    return imap_fail(ErrorKind::No, std::string(reply->text), std::string(reply->code));
  }
  if (reply->status == Status::Bad) {
    return imap_fail(ErrorKind::Bad, std::string(reply->text), std::string(reply->code));
  }
  return reply;
}

// Neither parses nor checks the completion's tag, and the watcher is not told of the reply.
ImapResult<std::string> Session::run_raw(const Command& command) {
  if (!impl_) return imap_fail(ErrorKind::ConnectionLost, "a sessão já está fechada");
  Reply reply;
  if (auto t = round_trip(nullptr, command, reply, *impl_); !t) return std::unexpected(t.error());
  // The bytes as they came: each literal back after the line that announced it.
  const ReplyBuffer& rb = *reply.buffer;
  std::string out;
  std::size_t at = 0;
  // literal_at is the offset in rb.lines just after the announcing line. For "* 1 FETCH (BODY[]
  // {3}" with its CR LF it is 23: bytes 0 to 22 go out, then the 3 literal bytes, then the line
  // goes on from 23.
  for (std::size_t i = 0; i < rb.literals.size(); ++i) {
    out.append(rb.lines, at, rb.literal_at[i] - at);
    out += rb.literals[i];
    at = rb.literal_at[i];
  }
  out.append(rb.lines, at);
  return out;
}

ImapResult<Reply> Session::uid_fetch(std::string_view uid_set, std::string_view items) {
  return run(Command("UID FETCH").atom(uid_set).atom(items));
}

// A reply without search results gives an empty list, not an error.
ImapResult<std::vector<std::uint32_t>> Session::uid_search(std::string_view criteria) {
  auto reply = run(Command("UID SEARCH").atom(criteria));
  if (!reply) return std::unexpected(reply.error());
  return std::move(reply->search);
}

// Untagged data in the reply is dropped here; a watcher has already seen it.
ImapResult<void> Session::uid_store(std::string_view uid_set, std::string_view change) {
  auto reply = run(Command("UID STORE").atom(uid_set).atom(change));
  if (!reply) return std::unexpected(reply.error());
  return {};
}

// Success means the server answered OK. Which messages went is told by the untagged responses,
// which reach the watcher and not the caller.
ImapResult<void> Session::uid_expunge(std::string_view uid_set) {
  auto reply = run(Command("UID EXPUNGE").atom(uid_set));
  if (!reply) return std::unexpected(reply.error());
  return {};
}

ImapResult<Reply> Session::list(std::string_view reference, std::string_view pattern) {
  return run(Command("LIST").quoted(reference).quoted(pattern));
}

// Changes the server reports on this occasion reach the watcher alone.
ImapResult<void> Session::noop() {
  auto reply = run(Command("NOOP"));
  if (!reply) return std::unexpected(reply.error());
  return {};
}

}  // namespace imap_src
