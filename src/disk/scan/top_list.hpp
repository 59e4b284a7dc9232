#pragma once
// Bounded lists of the largest entries: a min-heap whose smallest element goes first.
#include <cstddef>
#include <vector>

#include "disk/records.hpp"

namespace disk {

// The heap's order: size, then path bytes, then modified (none first), then isDir.
bool smaller_entry(const FileEntry& a, const FileEntry& b);

// Keeps the n largest entries; an entry no larger than the smallest held is dropped.
void push_top(std::vector<FileEntry>& list, FileEntry entry, std::size_t n);

// Whether push_top would keep an entry of this size (to build the entry only then).
inline bool would_keep(const std::vector<FileEntry>& list, std::uint64_t size, std::size_t n) {
  return list.size() < n || list.front().size < size;
}

// The list largest first (stable over the heap's order).
std::vector<FileEntry> largest_first(std::vector<FileEntry> list);

}  // namespace disk
