#include "mime_ops/leaf_parts.hpp"

#include <utility>

#include "mime_ops/param_name.hpp"

namespace mime_ops {
namespace {

// `over` is the outermost seal of the part's ancestors: it covers every leaf below.
void collect_under(const Part& part, std::string id, Seal over, std::vector<LeafPart>& out) {
  Seal seal = over != Seal::None ? over : seal_of(part);
  if (!part.is_multipart()) {
    // An attached message is one leaf: cutting it would cut any signed message it carries too.
    if (seal == Seal::None) seal = seal_inside(part);
    out.push_back(LeafPart{std::move(id), part, seal});
    return;
  }
  // A multipart (or an attached message) that holds a seal and runs into an enclosing boundary
  // before its own close delimiter: the parser took the rest of it (a signature, ciphertext) as the
  // parts after it.
  Seal cut_off = Seal::None;
  const std::vector<Part> kids = part.children();
  for (std::size_t i = 0; i < kids.size(); ++i) {
    const std::string pos = std::to_string(i + 1);
    const std::size_t first = out.size();
    collect_under(kids[i], id.empty() ? pos : id + "." + pos, seal != Seal::None ? seal : cut_off, out);
    if (kids[i].offsets().closed) continue;
    for (std::size_t j = first; j < out.size(); ++j)
      if (static_cast<int>(out[j].seal) > static_cast<int>(cut_off)) cut_off = out[j].seal;
  }
}

}  // namespace

std::vector<LeafPart> leaf_parts(const Message& message) {
  std::vector<LeafPart> out;
  const Part root = message.root();
  collect_under(root, root.is_multipart() ? "" : "1", Seal::None, out);
  return out;
}

void collect(const Part& part, std::string id, std::vector<LeafPart>& out) {
  collect_under(part, std::move(id), Seal::None, out);
}

std::string part_filename(const Part& part, std::string_view id) {
  const MediaType type = part.media_type();
  const auto disposition = part.disposition_field();
  return name_part(id, type, disposition ? disposition->params : Params{}).file_name;
}

}  // namespace mime_ops
