#pragma once
// The size tree as the disk view browses it: one folder's node, or its children.
#include <string>
#include <vector>

#include "disk/disk_index.hpp"
#include "disk/records.hpp"
#include "util/error.hpp"

namespace disk {

// The node's name: the last component when it is an ordinary name, else the whole path text.
std::string node_name(const std::string& path_bytes);

// A folder's node from the index (zeros and no date when the index does not hold it).
Node dir_node(const DiskIndex& index, const std::string& path_bytes);

// The folder's sub-folders from the index and, except for the virtual root, its regular files
// read from the disk, largest first (stable: folders before files of the same size).
std::vector<Node> children_of(const DiskIndex& index, const std::string& dir_bytes);

// The same for a path as the interface sends its text back, from the last scan (`index`; null
// before any: kNoScan).
util::Result<std::vector<Node>> children_at(const DiskIndex* index, const std::string& text);
// A folder's node under the text it was asked by; a folder the scan did not reach: "<text> não foi
// analisada".
util::Result<Node> node_at(const DiskIndex* index, const std::string& text);

}  // namespace disk
