#include "shell/icon.hpp"

#include <algorithm>
#include <cmath>

namespace shell {

namespace {

struct Rgba {
  guint8 r, g, b, a;
};

bool in_rounded_square(double x, double y) {
  constexpr double lo = 1.0, hi = 31.0, radius = 7.0;
  double cx = std::clamp(x, lo + radius, hi - radius);
  double cy = std::clamp(y, lo + radius, hi - radius);
  return x >= lo && x <= hi && y >= lo && y <= hi && std::hypot(x - cx, y - cy) <= radius;
}

}  // namespace

GdkPixbuf* default_icon() {
  constexpr int kSize = 32;
  constexpr Rgba kAmber{0x96, 0x62, 0x0a, 0xff}, kLight{0xf6, 0xea, 0xd2, 0xff},
      kOrange{0xf2, 0x8a, 0x1e, 0xff};
  struct Bar {
    int y, length;
  };
  constexpr Bar kBars[] = {{9, 19}, {15, 14}, {21, 9}};
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kSize, kSize);
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      double px = x + 0.5, py = y + 0.5;
      Rgba c{0, 0, 0, 0};
      if (in_rounded_square(px, py)) {
        c = kAmber;
        for (const Bar& b : kBars)
          if (y >= b.y && y < b.y + 3 && x >= 7 && x < 7 + b.length) c = kLight;
        if (std::hypot(px - 24.0, py - 23.5) <= 3.2) c = kOrange;
      }
      guint8* p = pixels + y * stride + x * 4;
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = c.a;
    }
  }
  return pixbuf;
}

}  // namespace shell
