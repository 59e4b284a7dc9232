#include "mime_ops/leaf_parts.hpp"

#include <utility>

#include "mime_ops/param_name.hpp"

namespace mime_ops {

std::vector<LeafPart> leaf_parts(const Message& message) {
  std::vector<LeafPart> out;
  const Part root = message.root();
  if (root.kind() == PartKind::Multipart)
    collect(root, "", out);
  else
    out.push_back(LeafPart{"1", root, Seal::None});
  return out;
}

void collect(const Part& part, std::string id, std::vector<LeafPart>& out) {
  if (part.kind() != PartKind::Multipart) {
    out.push_back(LeafPart{std::move(id), part, Seal::None});
    return;
  }
  const std::size_t first = out.size();
  const std::vector<Part> kids = part.children();
  for (std::size_t i = 0; i < kids.size(); ++i) {
    const std::string pos = std::to_string(i + 1);
    collect(kids[i], id.empty() ? pos : id + "." + pos, out);
  }
  const std::string type = part.mime_type();
  const Seal seal = type == "multipart/signed"      ? Seal::Signed
                    : type == "multipart/encrypted" ? Seal::Encrypted
                                                    : Seal::None;
  if (seal != Seal::None)
    for (std::size_t i = first; i < out.size(); ++i) out[i].seal = seal;
}

std::string part_filename(const Part& part, std::string_view id) {
  const FieldValue type = part.content_type_field();
  const auto disposition = part.disposition_field();
  const auto [media, sub] = Part::split_type(type.value);
  return name_part(id, media, sub, type.params, disposition ? disposition->params : Params{}).file_name;
}

}  // namespace mime_ops
