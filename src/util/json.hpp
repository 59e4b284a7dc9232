#pragma once
// JSON that crosses to the interface keeps its keys in declaration order.
#include <nlohmann/json.hpp>
#include <optional>

namespace util {
using Json = nlohmann::ordered_json;

// An optional value as JSON: the value, or null when it is absent.
template <class T>
Json json_or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}
}  // namespace util
