#pragma once
// File names of parts, from their Content-Type and Content-Disposition parameters. The scan (from
// BODYSTRUCTURE) and the raw message path both name parts here, from the same inputs, so a name
// stored in the index is the name the downloaded message gives the part.
#include <optional>
#include <string>
#include <string_view>

#include "mime_ops/header_params.hpp"

namespace mime_ops {

// The decoded value of parameter `name`: RFC 2231 continuations (name*0, name*1*, ...) and extended
// values (name*=charset'lang'%XX) before the plain one, which may hold RFC 2047 encoded words.
// Control characters become "_". None when the parameter is absent.
std::optional<std::string> param_value(const Params& params, std::string_view name);

// The disposition's "filename", else the type's "name", decoded; none when absent or blank.
std::optional<std::string> decode_param_name(const Params& type_params, const Params& disposition_params);

// The file name of a leaf: its decoded name, or one made from its number and type:
// "mensagem-encaminhada-2.eml" for an attached message, "anexo-1-2.png" otherwise ("bin" for
// an empty subtype).
struct PartName {
  std::string file_name;
  bool named = false;  // the name came from the part's parameters, not made
};
PartName name_part(std::string_view id, const MediaType& type, const Params& disposition_params);

}  // namespace mime_ops
