#pragma once
// Facts and settings fixed when the program is built.
#include <cstdint>
#include <string>

namespace app {

// The program version, "0.2.4".
const std::string& program_version();
// Unix seconds of the build.
std::int64_t build_timestamp();
// The system name and processor architecture joined by one space, e.g. "linux x86_64".
const std::string& platform_name();
// Scheme and host of the update service.
const std::string& update_base_address();
// The page where a new version can be downloaded.
const std::string& download_page();

}  // namespace app
