#include "mime_ops/strip.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "mime_ops/charset.hpp"
#include "mime_ops/leaf_parts.hpp"
#include "mime_ops/message.hpp"
#include "util/utf8.hpp"

namespace mime_ops {
namespace {

struct Cut {
  std::size_t start = 0, end = 0;
  std::string replacement;
};

// Saving a sealed part is fine; cutting it would leave a signature that no longer verifies (or, in
// an encrypted message, lose its content).
util::Result<void> unsealed(const LeafPart& leaf) {
  switch (leaf.seal) {
    case Seal::None:
      return {};
    case Seal::Signed:
      return util::fail("a mensagem está assinada digitalmente: remover o anexo invalidaria a assinatura");
    case Seal::Encrypted:
      return util::fail("a mensagem está cifrada: remover o anexo apagaria o conteúdo cifrado");
  }
  return {};
}

const LeafPart* find_leaf(const std::vector<LeafPart>& leaves, std::string_view id) {
  for (const LeafPart& l : leaves)
    if (l.id == id) return &l;
  return nullptr;
}

// A file name as the inside of a one-line quoted header value: quotes and every control character
// (C0, DEL, C1) become "_", so a decoded name cannot start a new header line.
std::string header_safe_name(std::string_view name) {
  std::string out = without_controls(util::lossy_utf8(name));
  std::replace(out.begin(), out.end(), '"', '_');
  return out;
}

}  // namespace

std::string replacement_part(std::string_view filename, std::string_view note, std::string_view eol) {
  std::string note_line(note);
  for (char& c : note_line)
    if (c == '\r' || c == '\n') c = ' ';
  std::string out;
  out.reserve(160 + filename.size() + note.size());
  out.append("Content-Type: text/plain; charset=utf-8").append(eol);
  out.append("Content-Disposition: inline").append(eol);
  out.append("Content-Transfer-Encoding: 8bit").append(eol);
  out.append(kRemovedHeader).append(": \"").append(header_safe_name(filename)).append("\"").append(eol);
  out.append(eol);
  out.append(note_line).append(eol);
  return out;
}

namespace {

struct Plan {
  std::string out;
  std::size_t leaf_count = 0;
  std::optional<std::string> subject;
};

// Checks every request against the parsed message and assembles the new bytes.
util::Result<Plan> assemble(std::string_view raw, const std::vector<StripRequest>& requests) {
  auto message = parse(raw);
  if (!message) return std::unexpected(message.error());
  const std::vector<LeafPart> leaves = leaf_parts(*message);
  if (message->root().kind() != PartKind::Multipart) {
    // The one leaf is the whole body: an opaque signed or encrypted message says why first.
    if (auto open = unsealed(leaves.front()); !open) return std::unexpected(open.error());
    return util::fail(
        "a mensagem não é multipart: o anexo é o próprio corpo e não pode ser removido sem apagar o e-mail");
  }
  const std::string_view eol = raw.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";

  std::vector<Cut> cuts;
  cuts.reserve(requests.size());
  for (const StripRequest& req : requests) {
    const LeafPart* leaf = find_leaf(leaves, req.part);
    if (!leaf) return util::fail(fmt::format("parte {} não encontrada", req.part));
    if (auto open = unsealed(*leaf); !open) return std::unexpected(open.error());
    const std::string current = part_filename(leaf->part, leaf->id);
    if (req.expected_name &&
        util::lower(util::trim_white(*req.expected_name)) != util::lower(util::trim_white(current)))
      return util::fail(
          fmt::format("a parte {} chama-se \"{}\" e não \"{}\": a mensagem mudou desde a análise", req.part,
                      current, *req.expected_name));
    const PartKind kind = leaf->part.kind();
    if ((kind == PartKind::Text || kind == PartKind::Html) && !leaf->part.attachment_name())
      return util::fail(fmt::format("a parte {} é o texto do e-mail, não um anexo", req.part));
    const Offsets off = leaf->part.offsets();
    if (off.header_start >= off.end || off.end > raw.size())
      return util::fail(fmt::format("posições inválidas para a parte {}", req.part));
    cuts.push_back(Cut{off.header_start, off.end, replacement_part(current, req.note, eol)});
  }

  std::stable_sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.start < b.start; });
  for (std::size_t i = 1; i < cuts.size(); ++i)
    if (cuts[i].start < cuts[i - 1].end) return util::fail("partes sobrepostas no pedido");

  Plan plan{std::string(), leaves.size(), message->subject()};
  plan.out.reserve(raw.size());
  std::size_t pos = 0;
  for (const Cut& c : cuts) {
    plan.out.append(raw.substr(pos, c.start - pos));
    plan.out.append(c.replacement);
    pos = c.end;
  }
  plan.out.append(raw.substr(pos));
  return plan;
}

}  // namespace

util::Result<std::string> strip_parts(std::string_view raw, const std::vector<StripRequest>& requests) {
  if (requests.empty()) return util::fail("nenhum anexo pedido");
  // The first parse is released before the result is parsed: only one tree lives at a time.
  auto plan = assemble(raw, requests);
  if (!plan) return std::unexpected(plan.error());

  auto result = parse(plan->out);
  if (!result) return util::fail("o resultado não é uma mensagem válida");
  const std::vector<LeafPart> after = leaf_parts(*result);
  if (after.size() != plan->leaf_count)
    return util::fail(
        fmt::format("a estrutura mudou ({} partes antes, {} depois)", plan->leaf_count, after.size()));
  for (const StripRequest& req : requests) {
    const LeafPart* leaf = find_leaf(after, req.part);
    if (!leaf) return util::fail(fmt::format("parte {} desapareceu", req.part));
    if (!leaf->part.has_header(kRemovedHeader))
      return util::fail(fmt::format("a parte {} não foi substituída", req.part));
  }
  if (result->subject() != plan->subject) return util::fail("o assunto mudou após a remoção");
  return std::move(plan->out);
}

}  // namespace mime_ops
