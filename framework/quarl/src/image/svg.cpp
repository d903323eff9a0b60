#include "image/svg.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quarl::image {
namespace {

constexpr std::size_t kMaxBytes = 32u * 1024 * 1024;

struct GObjectFree {
  void operator()(void* p) const { g_object_unref(p); }
};
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// The document's own width and height, in its units; none when it gives neither a size nor a
// view box.
bool document_size(RsvgHandle* handle, double& w, double& h) {
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) return true;
  gboolean has_width = false, has_height = false, has_viewbox = false;
  RsvgLength width{}, height{};
  RsvgRectangle viewbox{};
  rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &width, &has_height, &height,
                                       &has_viewbox, &viewbox);
  if (!has_viewbox) return false;
  w = viewbox.width;
  h = viewbox.height;
  return true;
}

// Rounded half away from zero into 1..limit; the value must be finite.
std::uint32_t side(double v, std::uint32_t limit) {
  const double r = std::round(v);
  return static_cast<std::uint32_t>(std::clamp(r, 1.0, static_cast<double>(limit)));
}

}  // namespace

std::expected<Rgba, std::string> svg_rgba(std::span<const std::uint8_t> data, std::uint32_t size) {
  if (data.size() > kMaxBytes) return std::unexpected("SVG is too large");
  GError* raw_error = nullptr;
  std::unique_ptr<RsvgHandle, GObjectFree> handle(
      rsvg_handle_new_from_data(data.data(), data.size(), &raw_error));
  std::unique_ptr<GError, ErrorFree> error(raw_error);
  if (!handle) {
    return std::unexpected(std::string("SVG: ") + (error ? error->message : "unreadable document"));
  }
  double doc_w = 0, doc_h = 0;
  if (!document_size(handle.get(), doc_w, doc_h)) return std::unexpected("empty SVG");
  const double g = std::max(doc_w, doc_h);
  // A document without extent has no scale; never turn a non-finite value into a size.
  if (!std::isfinite(doc_w) || !std::isfinite(doc_h) || !(g > 0)) {
    return std::unexpected("empty SVG");
  }
  if (size == 0) size = side(std::ceil(2 * g), 4096);
  const double scale = size / g;
  const std::uint32_t w = side(doc_w * scale, size);
  const std::uint32_t h = side(doc_h * scale, size);

  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return std::unexpected("empty SVG");
  }
  std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
  cairo_scale(cr.get(), scale, scale);
  const RsvgRectangle viewport{0, 0, doc_w, doc_h};
  GError* render_error = nullptr;
  rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &render_error);
  if (render_error) g_error_free(render_error);  // what was drawn before the fault stays
  cairo_surface_flush(surface.get());

  Rgba out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  const unsigned char* base = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  std::uint8_t* dst = out.bytes.data();
  for (std::uint32_t y = 0; y < h; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(base + static_cast<std::ptrdiff_t>(y) * stride);
    for (std::uint32_t x = 0; x < w; ++x, dst += 4) {
      const std::uint32_t px = row[x];
      const std::uint32_t a = px >> 24;
      const std::uint32_t c[3] = {(px >> 16) & 255u, (px >> 8) & 255u, px & 255u};
      for (int i = 0; i < 3; ++i) {
        if (a == 255) {
          dst[i] = static_cast<std::uint8_t>(c[i]);
        } else if (a == 0) {
          dst[i] = 0;
        } else {
          const double v = c[i] / (a / 255.0) + 0.5;
          dst[i] = static_cast<std::uint8_t>(std::min(255.0, std::trunc(v)));
        }
      }
      dst[3] = static_cast<std::uint8_t>(a);
    }
  }
  return out;
}

}  // namespace quarl::image
