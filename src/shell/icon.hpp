#pragma once
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace shell {

// The logo drawn at `size` x `size` pixels, RGBA (a new reference). The same drawing as the
// installed icon and the page's logo, for a window started before the program is installed.
GdkPixbuf* draw_logo(int size);

// Gives every window the program's icon: the installed one (by the application id) when the
// icon theme has it, else the logo drawn here at the usual sizes.
void set_window_icons();

}  // namespace shell
