#pragma once
// How the web view's pages are drawn.
#include <string_view>

namespace shell {

// Without a GPU (no DRM render node) OpenGL is a software rasterizer, and the engine's GPU
// drawing through it costs far more than its CPU drawing: the first frames of a page take
// hundreds of milliseconds longer. On such a machine the engine is asked to draw on the CPU,
// unless the user has set the choice in the environment already. Runs before the first web
// process starts (they take the environment then).
void choose_page_rendering(std::string_view dri_folder = "/dev/dri");

}  // namespace shell
