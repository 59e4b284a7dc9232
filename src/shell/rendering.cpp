/*
 * Asks the web engine for CPU drawing when the given folder holds no DRM render node.
 */
#include "shell/rendering.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace shell {

namespace {

bool has_render_node(std::string_view dri_folder) {
  std::error_code ec;
  // A folder that cannot be opened yields no entries, so it counts as having no node.
  for (const auto& entry : std::filesystem::directory_iterator(dri_folder, ec))
    if (entry.path().filename().string().starts_with("renderD")) return true;
  return false;
}

}  // namespace

void choose_page_rendering(std::string_view dri_folder) {
  if (!has_render_node(dri_folder)) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace shell
