#include "mime_ops/leaf_parts.hpp"

#include <algorithm>
#include <utility>

#include "mime_ops/param_name.hpp"

namespace mime_ops {
namespace {

// `over` is the outermost seal of the part's ancestors: it covers every leaf below. `beside` is the
// seal that an earlier sibling left to the parts after it. Returns whether the part is a detached
// signature, which seals every part of its multipart.
bool collect_under(const Part& part, std::string id, Seal over, Seal beside, bool second_of_two,
                   std::vector<LeafPart>& out) {
  OwnSeal own;
  if (over == Seal::None) own = own_seal(part, second_of_two);
  Seal seal = over != Seal::None ? over : beside != Seal::None ? beside : own.seal;
  if (!part.is_multipart()) {
    // An attached message is one leaf: cutting it would cut any signed message it carries too.
    if (seal == Seal::None) seal = seal_inside(part);
    out.push_back(LeafPart{std::move(id), part, seal});
    return own.signature;
  }
  // A multipart (or an attached message) that holds a seal and runs into an enclosing boundary
  // before its own close delimiter: the parser took the rest of it (a signature, ciphertext) as the
  // parts after it.
  Seal cut_off = Seal::None;
  bool signed_beside = false;
  const std::size_t start = out.size();
  const std::vector<Part> kids = part.children();
  for (std::size_t i = 0; i < kids.size(); ++i) {
    const std::string pos = std::to_string(i + 1);
    const std::size_t first = out.size();
    signed_beside |= collect_under(kids[i], id.empty() ? pos : id + "." + pos, seal, cut_off,
                                   kids.size() == 2 && i == 1, out);
    if (kids[i].offsets().closed) continue;
    for (std::size_t j = first; j < out.size(); ++j)
      if (static_cast<int>(out[j].seal) > static_cast<int>(cut_off)) cut_off = out[j].seal;
  }
  // A detached signature seals its multipart as a signed entity seals its own; a stronger seal
  // within it (a cipher beside the signature) stays.
  if (seal == Seal::None && signed_beside)
    for (std::size_t j = start; j < out.size(); ++j) out[j].seal = std::max(out[j].seal, Seal::Signed);
  return false;
}

}  // namespace

std::vector<LeafPart> leaf_parts(const Message& message) {
  std::vector<LeafPart> out;
  const Part root = message.root();
  collect_under(root, root.is_multipart() ? "" : "1", Seal::None, Seal::None, false, out);
  return out;
}

void collect(const Part& part, std::string id, std::vector<LeafPart>& out) {
  collect_under(part, std::move(id), Seal::None, Seal::None, false, out);
}

std::string part_filename(const Part& part, std::string_view id) {
  const MediaType type = part.media_type();
  const auto disposition = part.disposition_field();
  return name_part(id, type, disposition ? disposition->params : Params{}).file_name;
}

}  // namespace mime_ops
