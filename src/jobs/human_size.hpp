#pragma once
// Sizes in the texts of the mail jobs: decimal units, "." as the decimal separator, no grouping.
#include <cstdint>
#include <string>

namespace jobs {

// "12.35 GB" from 1e9 bytes, "1.2 MB" from 1e6, "1000 KB" below that (zero and negative too);
// a quotient exactly halfway takes the even last digit.
std::string human_size(std::int64_t bytes);

}  // namespace jobs
