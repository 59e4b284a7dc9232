#include "jobs/attachments/process_message.hpp"

#include <fmt/format.h>

#include <ctime>

#include "jobs/attachments/strip_note.hpp"
#include "jobs/eml_name.hpp"
#include "jobs/fetch_whole.hpp"
#include "jobs/look_again.hpp"
#include "jobs/message_id_of.hpp"
#include "jobs/write_verified.hpp"
#include "mime_ops/decode.hpp"
#include "mime_ops/leaf_parts.hpp"
#include "mime_ops/strip.hpp"
#include "util/private_dirs.hpp"
#include "util/safe_filename.hpp"
#include "util/uuid.hpp"

namespace jobs {
namespace {

namespace fs = std::filesystem;

// The chosen parts written into the destination, as the message itself names and holds them. A
// part whose bytes cannot be recovered exactly fails the message: a strip note would otherwise
// point to an empty or garbled copy, and a save would report one.
util::Result<std::vector<fs::path>> save_parts(std::string_view raw, const MessageTask& t,
                                               const fs::path& dest, CopyWriter& copies) {
  auto message = mime_ops::parse(raw);
  if (!message) return util::fail(message.error());
  const std::vector<mime_ops::LeafPart> leaves = mime_ops::leaf_parts(*message);
  std::vector<fs::path> saved;
  for (const auto& a : t.attachments) {
    const mime_ops::LeafPart* leaf = nullptr;
    for (const auto& l : leaves)
      if (l.id == a.part) {
        leaf = &l;
        break;
      }
    if (!leaf) return util::fail(fmt::format("parte {} não encontrada na mensagem", a.part));
    const mime_ops::Offsets off = leaf->part.offsets();
    if (off.body_start > off.end || off.end > raw.size())
      return util::fail(fmt::format("posições inválidas para a parte {}", a.part));
    auto content = mime_ops::decode_content(*leaf);
    if (!content) return util::fail(content.error());
    const std::string name = util::safe_filename(mime_ops::part_filename(leaf->part, leaf->id));
    auto path = copies.write(dest, name, *content);
    if (!path) return util::fail(path.error());
    saved.push_back(std::move(*path));
  }
  return saved;
}

util::Result<fs::path> write_backup(std::string_view raw, const MessageTask& t, CopyWriter& copies) {
  const fs::path folder = t.account_backup / util::safe_filename(t.folder_display);
  auto made = util::create_private_dirs(folder);
  if (!made) return util::fail(made.error());
  copies.pending.add_created(*made);
  return copies.write(folder, eml_name(t.message.uid, t.attachments.front().subject), raw);
}

// The trashed pair of a message that went to the Trash, and what it holds there.
void went_to_trash(const PreparedMessage& p, Outcome& out) {
  if (auto id = message_id_of(p.raw.raw)) {
    out.trashed.emplace(*id, p.backup.string());
    out.backup_sha256 = sha256_hex(p.raw.raw);
  }
  out.in_trash = static_cast<std::int64_t>(p.raw.raw.size());
}

// The new version without the chosen parts, `notes` (one per chosen part) in their places,
// `p.marker` in its header.
util::Result<std::string> new_version_text(const MessageTask& t, const PreparedMessage& p,
                                           const std::vector<std::string>& notes) {
  std::vector<mime_ops::StripRequest> requests;
  for (std::size_t i = 0; i < t.attachments.size(); ++i)
    requests.push_back({t.attachments[i].part, t.attachments[i].filename, notes[i]});
  auto stripped = mime_ops::strip_parts(p.raw.raw, requests);
  if (!stripped) return util::fail(stripped.error());
  const std::string_view eol = p.raw.raw.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::string out;
  out.reserve(stripped->size() + 64);
  out.append("X-Molvara-Stripped: ").append(p.marker).append(eol).append(*stripped);
  return out;
}

util::Result<void> build_new_version(const MessageTask& t, PreparedMessage& p) {
  if (!t.markers) return util::fail("sem registo de marcadores: a mensagem não foi alterada");
  auto earlier = t.markers->earlier();
  if (!earlier) return util::fail(earlier.error());
  // A marker left by an attempt that may have stored its new version is used again: that version,
  // when it is there, is taken instead of a second one.
  p.earlier_marker = *earlier;
  p.marker = *earlier ? **earlier : util::new_uuid();
  const std::string date = note_date(std::time(nullptr));
  std::vector<std::string> notes;
  for (std::size_t i = 0; i < t.attachments.size(); ++i) {
    const auto& a = t.attachments[i];
    const fs::path& copy = i < p.outcome.saved.size() ? p.outcome.saved[i] : p.backup;
    notes.push_back(strip_note(a.filename, a.size, date, copy.string()));
  }
  auto built = new_version_text(t, p, notes);
  if (!built) return util::fail(built.error());
  p.new_version = std::move(*built);
  return {};
}

// Whether the old version, whose deletion lost its answer once the new version was confirmed, is
// gone: the server said so before the loss, or a new session no longer finds it in its folder.
bool old_version_gone(const MessageTask& t, const imap_src::ReplaceFailure& f) {
  if (f.old_went) return true;
  if (!f.old_unsure || !t.sign_in) return false;
  auto gone = gone_on_new_session(*t.sign_in, std::string(t.folder), t.message.uidvalidity, {t.message.uid});
  return gone && !gone->empty();
}

// A move to the Trash as the server left it. Not moved and no copy made: a failure. Else the copy
// in the Trash is recorded; one counted other than moved says why in `trash_fate`.
util::Result<Outcome> trashed(PreparedMessage&& p, MoveFate fate) {
  if (!fate.has_copy) return util::fail(*fate.text);
  Outcome out = std::move(p.outcome);
  went_to_trash(p, out);
  out.trash_uid = fate.to;
  if (fate.count == MoveFate::Count::Moved)
    out.note = std::move(fate.text);
  else
    out.trash_fate = std::move(fate);
  return out;
}

// A move to the Trash whose outcome was lost, asked again on a new session.
util::Result<Outcome> trash_looked_again(const MessageTask& t, PreparedMessage&& p,
                                         const imap_src::MoveFailure& lost) {
  const LookedMove found = look_again_at_move(t.sign_in, std::string(t.folder), t.message.uidvalidity,
                                              *t.trash, {t.message.uid}, {copy_print(p.raw.raw)}, lost)
                               .front();
  MoveFate fate = trash_fate(found, p.backup.string(), lost.message(), message_id_of(p.raw.raw).has_value());
  return trashed(std::move(p), std::move(fate));
}

util::Result<Outcome> replace(const MessageTask& t, PreparedMessage&& p) {
  if (!p.earlier_marker)
    if (auto k = t.markers->keep(p.marker); !k) return util::fail(k.error());
  imap_src::Replacement r;
  r.folder = t.folder;
  r.old = t.message;
  r.old_version = p.raw.raw;
  r.new_version = p.new_version;
  r.flags = p.raw.flags;
  r.internal_date = p.raw.internal_date;
  r.marker = p.marker;
  r.trash = t.trash;
  r.earlier_marker = p.earlier_marker;
  // Both come from the same old version: the earlier attempt's copy is this one's new version when,
  // built again with the notes it holds (their date and copy may differ), it comes out the same byte
  // for byte. A copy the server damaged, or one that cut other parts, does not.
  if (p.earlier_marker)
    r.same_version = [&t, &p](std::string_view copy) {
      std::vector<std::string> notes;
      for (const auto& a : t.attachments) {
        auto note = note_in(copy, a.filename, a.size);
        if (!note) return false;
        notes.emplace_back(*note);
      }
      auto rebuilt = new_version_text(t, p, notes);
      return rebuilt && *rebuilt == copy;
    };
  auto replaced = t.conn.replace_message(r);
  std::optional<std::string> note;
  if (!replaced && old_version_gone(t, replaced.error())) {
    note = fmt::format(
        "a ligação caiu ao apagar o original; visto de novo, já não está na pasta e a substituição conta "
        "como feita: {}",
        replaced.error().lost);
    replaced = false;
  }
  if (!replaced) {
    // Nothing was stored: the marker is of no use to a later attempt.
    if (!replaced.error().copy_may_exist && !p.earlier_marker) (void)t.markers->forget();
    return util::fail(replaced.error().error);
  }
  // Confirmed: a stale marker would only cost a later search, so a failure here is not the message's.
  (void)t.markers->forget();
  Outcome out = std::move(p.outcome);
  out.note = std::move(note);
  if (*replaced) {
    went_to_trash(p, out);
  } else {
    out.freed = std::max<std::int64_t>(
        0, static_cast<std::int64_t>(p.raw.raw.size()) - static_cast<std::int64_t>(p.new_version.size()));
  }
  return out;
}

}  // namespace

util::Result<void> copies_checked(PreparedMessage& p) { return all_checked(p.checks); }

util::Result<PreparedMessage> prepare_message(const MessageTask& t, FolderFlush& pending,
                                              CopyChecker* checker) {
  if (t.attachments.empty()) return util::fail("nenhum anexo pedido");
  auto raw = fetch_whole(t.conn, t.message.uid, t.size);
  if (!raw) return util::fail(raw.error());
  PreparedMessage p;
  p.raw = std::move(*raw);
  // A strip or a move to the Trash run again after a fault finds the copies the first run left.
  CopyWriter copies{pending, checker, p.checks,
                    t.action == AttachmentAction::save ? SameBytes::new_file : SameBytes::reuse};
  // A failure below leaves checks under way: they answer before the message goes.
  auto waited = [&](util::Error e) {
    (void)copies_checked(p);
    return util::fail(std::move(e));
  };
  if (t.destination) {
    auto saved = save_parts(p.raw.raw, t, *t.destination, copies);
    if (!saved) return waited(saved.error());
    p.outcome.saved = std::move(*saved);
  }
  if (t.action == AttachmentAction::save) return p;
  auto backup = write_backup(p.raw.raw, t, copies);
  if (!backup) return waited(backup.error());
  p.backup = std::move(*backup);
  if (t.action == AttachmentAction::trash_message) {
    if (!t.trash) return waited(util::Error(kNoTrash));
    if (*t.trash == t.folder) return waited(util::Error(kAlreadyInTrash));
    return p;
  }
  if (auto built = build_new_version(t, p); !built) return waited(built.error());
  return p;
}

util::Result<Outcome> commit_message(const MessageTask& t, PreparedMessage&& p) {
  switch (t.action) {
    case AttachmentAction::save:
      return std::move(p.outcome);
    case AttachmentAction::trash_message: {
      // The UID must still hold the message backed up: moved in its place, another message would
      // be purged from the Trash later with no copy of it anywhere.
      auto proven = t.conn.holds(t.message, p.raw.raw);
      if (!proven) return util::fail(proven.error());
      if (t.conn.seen_gone(t.message.uid)) return util::fail(imap_src::kSeenGone);
      if (!*proven) return util::fail(kNotTheCopied);
      // Its UID in the Trash (COPYUID) lets the purge delete exactly this message later.
      auto moved = t.conn.move_uids(t.message.uidvalidity, {t.message.uid}, *t.trash);
      if (!moved && deletion_lost(moved.error())) return trash_looked_again(t, std::move(p), moved.error());
      if (!moved) return util::fail(moved.error());
      MoveFate fate = trash_fate(looked_at(moved->front()), p.backup.string(), std::nullopt,
                                 message_id_of(p.raw.raw).has_value());
      return trashed(std::move(p), std::move(fate));
    }
    case AttachmentAction::strip:
      break;
  }
  return replace(t, std::move(p));
}

util::Result<Outcome> process_message(const MessageTask& t) {
  FolderFlush pending;
  auto prepared = prepare_message(t, pending);
  if (!prepared) return util::fail(prepared.error());
  if (auto c = copies_checked(*prepared); !c) return util::fail(c.error());
  if (auto f = pending.flush(); !f) return util::fail(f.error());
  return commit_message(t, std::move(*prepared));
}

}  // namespace jobs
