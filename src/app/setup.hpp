#pragma once
// The setup hook: the data folder, AppPaths, the index with its schema, AppState, the scheduler.
#include <memory>
#include <string>

#include "app/app_state.hpp"
#include "util/error.hpp"

namespace app {

util::Result<std::unique_ptr<AppState>> setup();

}  // namespace app
