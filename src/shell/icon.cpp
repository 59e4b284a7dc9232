/*
 * Draws the logo with cairo and gives it to GTK as the default window icon. set_window_icons first
 * looks for the application id in the icon theme and otherwise calls draw_logo, which scales one
 * set of shapes to each size. The caller of draw_logo owns the returned pixbuf, so the fallback
 * can release its list once GTK has taken its own references.
 */
#include "shell/icon.hpp"

#include <gtk/gtk.h>

#include <numbers>
#include <string>

#include "shell/config.hpp"

namespace shell {

namespace {

void set_hex(cairo_t* cr, unsigned rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
}

}  // namespace

GdkPixbuf* draw_logo(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  // Drawn on the logo's 64 x 64 grid.
  cairo_scale(cr, size / 64.0, size / 64.0);
  constexpr double kSide = 64, kRadius = 16, kQuarter = std::numbers::pi / 2;
  // Each arc is joined to the one before by a straight edge; y points down, so the angles run
  // clockwise from the top right corner.
  cairo_new_sub_path(cr);
  cairo_arc(cr, kSide - kRadius, kRadius, kRadius, -kQuarter, 0);
  cairo_arc(cr, kSide - kRadius, kSide - kRadius, kRadius, 0, kQuarter);
  cairo_arc(cr, kRadius, kSide - kRadius, kRadius, kQuarter, 2 * kQuarter);
  cairo_arc(cr, kRadius, kRadius, kRadius, 2 * kQuarter, 3 * kQuarter);
  cairo_close_path(cr);
  set_hex(cr, 0x96620a);
  cairo_fill(cr);

  struct Stroke {
    double y, length;
  };
  // From x = 16 the lines end at 48, 40 and 32, plus 3 for the round caps.
  for (Stroke s : {Stroke{22, 32}, Stroke{32, 24}, Stroke{42, 16}}) {
    cairo_move_to(cr, 16, s.y);
    cairo_rel_line_to(cr, s.length, 0);
  }
  cairo_set_line_width(cr, 6);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  set_hex(cr, 0xffffff);
  cairo_stroke(cr);

  cairo_arc(cr, 45, 42, 5, 0, 4 * kQuarter);
  set_hex(cr, 0xff6b2c);
  cairo_fill(cr);

  cairo_destroy(cr);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return pixbuf;
}

void set_window_icons() {
  const std::string name(kAppId);
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name.c_str())) {
    gtk_window_set_default_icon_name(name.c_str());
    return;
  }
  GList* icons = nullptr;
  for (int size : {16, 32, 48, 64, 128}) icons = g_list_append(icons, draw_logo(size));
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace shell
