#pragma once
// JSON that crosses to the interface keeps its keys in declaration order.
#include <nlohmann/json.hpp>

namespace util {
using Json = nlohmann::ordered_json;
}
