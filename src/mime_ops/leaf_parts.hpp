#pragma once
// The leaves of a parsed message, numbered as IMAP numbers body sections, and their file names.
#include <string>
#include <string_view>
#include <vector>

#include "mime_ops/message.hpp"
#include "mime_ops/seal.hpp"

namespace mime_ops {

struct LeafPart {
  std::string id;          // "1", "2", "1.2"
  Part part;               // valid while the message lives
  Seal seal = Seal::None;  // the outermost seal over or within the part (seal.hpp)
};

// Depth first, children in message order; an attached message is one leaf.
std::vector<LeafPart> leaf_parts(const Message& message);

// The recursive step: appends the leaves of `part`, numbered under `id`.
void collect(const Part& part, std::string id, std::vector<LeafPart>& out);

// The attachment name when it is not blank, else a name made from the part number and type, exactly
// as the scan names the part from BODYSTRUCTURE.
std::string part_filename(const Part& part, std::string_view id);

}  // namespace mime_ops
