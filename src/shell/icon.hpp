#pragma once
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace shell {

// The default window icon, 32 x 32 RGBA, drawn at start (a new reference).
GdkPixbuf* default_icon();

}  // namespace shell
