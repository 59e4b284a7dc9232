#pragma once
// Account secrets in the system keyring (Secret Service): one item per key under the
// application's service. Nothing here ever falls back to a file.
#include <string>

#include "util/error.hpp"

namespace keyring {

// The service attribute of every item this program writes or reads.
inline constexpr const char* kSecretService = "com.pentrove.molvara-mail";

// Creates or replaces the item of `key` with `value`.
util::Result<void> save_secret(const std::string& key, const std::string& value);
// The value of the item of `key`; a missing item is an error.
util::Result<std::string> load_secret(const std::string& key);
// Removes the item of `key`; every failure, a missing item included, is dropped.
void delete_secret(const std::string& key);

}  // namespace keyring
