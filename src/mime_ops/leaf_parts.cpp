#include "mime_ops/leaf_parts.hpp"

#include <utility>

#include "mime_ops/text.hpp"

namespace mime_ops {

std::vector<LeafPart> leaf_parts(const Message& message) {
  std::vector<LeafPart> out;
  const Part root = message.root();
  if (root.kind() == PartKind::Multipart)
    collect(root, "", out);
  else
    out.push_back(LeafPart{"1", root});
  return out;
}

void collect(const Part& part, std::string id, std::vector<LeafPart>& out) {
  if (part.kind() != PartKind::Multipart) {
    out.push_back(LeafPart{std::move(id), part});
    return;
  }
  const std::vector<Part> kids = part.children();
  for (std::size_t i = 0; i < kids.size(); ++i) {
    const std::string pos = std::to_string(i + 1);
    collect(kids[i], id.empty() ? pos : id + "." + pos, out);
  }
}

std::string part_filename(const Part& part, std::string_view id) {
  if (auto name = part.attachment_name()) return *name;
  if (part.kind() == PartKind::Message) return "mensagem-encaminhada-" + dashed(id) + ".eml";
  return "anexo-" + dashed(id) + "." + ascii_lower(part.content_subtype().value_or("bin"));
}

}  // namespace mime_ops
