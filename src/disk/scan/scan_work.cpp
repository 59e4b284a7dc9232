/*
 * Picks an age's counter as the last floor it reaches: 2,678,400 seconds gives slot 1.
 */
#include "disk/scan/scan_work.hpp"

namespace disk {

std::size_t age_slot(std::int64_t age) {
  std::size_t slot = 0;
  for (std::size_t i = 1; i < kAgeFloors.size(); ++i)
    if (age >= kAgeFloors[i]) slot = i;
  return slot;
}

}  // namespace disk
