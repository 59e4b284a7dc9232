#pragma once
// Checking a request's arguments against a command's declared list, with the bridge's texts.
#include <span>
#include <string_view>

#include "app/command_table.hpp"
#include "util/error.hpp"
#include "util/json.hpp"

namespace app {

// Checks every declared argument in order; the first failure decides:
// "invalid args `key` for command `name`: <reason>".
util::Result<void> check_args(std::string_view name, std::span<const ArgSpec> specs, const util::Json& args);
util::Result<void> check_args(const Command& command, const util::Json& args);

// The reason alone, for one value against one declared type (no key or command in it).
util::Result<void> check_value(const ArgSpec& spec, const util::Json& value);

}  // namespace app
