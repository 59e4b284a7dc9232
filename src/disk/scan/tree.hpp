#pragma once
// The size tree as the disk view browses it: one folder's node, or its children.
#include <string>
#include <vector>

#include "disk/disk_index.hpp"
#include "disk/records.hpp"

namespace disk {

// The node's name: the last component when it is an ordinary name, else the whole path text.
std::string node_name(const std::string& path_bytes);

// A folder's node from the index (zeros and no date when the index does not hold it).
Node dir_node(const DiskIndex& index, const std::string& path_bytes);

// The folder's sub-folders from the index and, except for the virtual root, its regular files
// read from the disk, largest first (stable: folders before files of the same size).
std::vector<Node> children_of(const DiskIndex& index, const std::string& dir_bytes);

}  // namespace disk
