/*
 * Keeps the largest entries in a vector arranged as a heap with the smallest in front, so a
 * newcomer is compared with that one alone. The vector stays in heap order until largest_first
 * sorts it.
 */
#include "disk/scan/top_list.hpp"

#include <algorithm>
#include <tuple>

namespace disk {

namespace {

// std::push_heap keeps the largest on top under `less`; the inverse order keeps the smallest.
bool heap_order(const FileEntry& a, const FileEntry& b) { return smaller_entry(b, a); }

}  // namespace

bool smaller_entry(const FileEntry& a, const FileEntry& b) {
  return std::tie(a.size, a.path, a.modified, a.is_dir) < std::tie(b.size, b.path, b.modified, b.is_dir);
}

void push_top(std::vector<FileEntry>& list, FileEntry entry, std::size_t n) {
  if (n == 0) return;
  if (list.size() < n) {
    list.push_back(std::move(entry));
    std::push_heap(list.begin(), list.end(), heap_order);
    return;
  }
  // Only sizes count here: with 5 and 9 held and n = 2, another 5 is dropped whatever its path,
  // while a 6 replaces the 5.
  if (list.front().size >= entry.size) return;
  std::pop_heap(list.begin(), list.end(), heap_order);
  list.back() = std::move(entry);
  std::push_heap(list.begin(), list.end(), heap_order);
}

std::vector<FileEntry> largest_first(std::vector<FileEntry> list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const FileEntry& a, const FileEntry& b) { return a.size > b.size; });
  return list;
}

}  // namespace disk
