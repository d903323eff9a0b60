/*
 * Opens a font's bytes twice, as a FreeType face and as a HarfBuzz font, and turns path commands
 * into coverage bytes with FreeType's rasteriser. HarfBuzz supplies the varied outlines and the
 * units per em, FreeType the character map and the PostScript name. rasterize_mask needs no
 * Scaler, just the context's library, so it takes paths from elsewhere too. A ScaleContext has to
 * outlive the scalers opened from it, because FT_Done_FreeType also frees the library's faces.
 */
#include "text/platform/scaler.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quarl::text::platform {
namespace {

namespace sm = macos::smoothing;
FT_Library lib(const ScaleContext& c) { return static_cast<FT_Library>(c.library()); }

// The user data of the draw callbacks: each one appends its command to `out` with the points
// scaled. The y axis is not flipped, so it stays up.
struct Sink {
  sm::Outline* out;
  double scale;
  sm::Point at(float x, float y) const { return {x * scale, y * scale}; }
};

// Built once by the static's initialiser, then made immutable and kept for the life of the
// process. The callbacks capture nothing, as C function pointers require; their state comes in
// through the Sink pointer `d`.
hb_draw_funcs_t* draw_funcs() {
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
          auto* s = static_cast<Sink*>(d);
          s->out->push_back(sm::Cmd::move(s->at(x, y)));
        },
        nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
          auto* s = static_cast<Sink*>(d);
          s->out->push_back(sm::Cmd::line(s->at(x, y)));
        },
        nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float cx, float cy, float x, float y,
           void*) {
          auto* s = static_cast<Sink*>(d);
          s->out->push_back(sm::Cmd::quad(s->at(cx, cy), s->at(x, y)));
        },
        nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y,
           float x, float y, void*) {
          auto* s = static_cast<Sink*>(d);
          s->out->push_back(sm::Cmd::cubic(s->at(c1x, c1y), s->at(c2x, c2y), s->at(x, y)));
        },
        nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, void*) {
          static_cast<Sink*>(d)->out->push_back(sm::Cmd::close());
        },
        nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

}  // namespace

ScaleContext::ScaleContext() {
  FT_Library l = nullptr;
  // On failure library_ stays null, which Scaler::open and rasterize_mask test before they use it.
  if (FT_Init_FreeType(&l) == 0) library_ = l;
}
ScaleContext::~ScaleContext() {
  if (library_ != nullptr) FT_Done_FreeType(lib(*this));
}

std::optional<Scaler> Scaler::open(ScaleContext& context, const FontRef& font,
                                   std::span<const std::int16_t> coords) {
  const auto bytes = font.data.bytes();
  if (context.library() == nullptr || bytes.empty() || font.index >= face_count(bytes))
    return std::nullopt;
  FT_Face face = nullptr;
  // Neither library copies the font: FreeType reads from this memory, and the HarfBuzz blob below
  // is read-only with no destroy callback. The bytes must therefore stay in place as long as the
  // scaler lives.
  if (FT_New_Memory_Face(lib(context), bytes.data(), static_cast<FT_Long>(bytes.size()),
                         static_cast<FT_Long>(font.index), &face) != 0) {
    return std::nullopt;
  }
  // When neither selection succeeds, the face keeps the map FreeType chose on opening, which may
  // be null; glyph_for and symbol_map check for that.
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0)
    FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL);
  Scaler s;
  s.font_ = font;
  s.ft_face_ = face;
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  hb_face_t* hb_face = hb_face_create(blob, font.index);
  // Drops just the local reference: the face holds its own to the blob, as the font does to the
  // face further down. Destroying the font later releases the whole chain.
  hb_blob_destroy(blob);
  hb_font_t* hb = hb_font_create(hb_face);
  hb_face_destroy(hb_face);
  // HarfBuzz takes the 2.14 values as ints, so they are widened unchanged: 0.5 stays 8192. Without
  // coordinates the font keeps its default instance.
  if (!coords.empty()) {
    std::vector<int> wide(coords.begin(), coords.end());
    hb_font_set_var_coords_normalized(hb, wide.data(), static_cast<unsigned>(wide.size()));
  }
  s.hb_font_ = hb;
  return s;
}

// Leaves null handles behind, so the moved-from scaler's destructor frees nothing.
Scaler::Scaler(Scaler&& o) noexcept
    : font_(std::move(o.font_)),
      hb_font_(std::exchange(o.hb_font_, nullptr)),
      ft_face_(std::exchange(o.ft_face_, nullptr)) {}
// Swapping hands the old handles to `o`, whose destructor frees them, and makes self-assignment
// harmless.
Scaler& Scaler::operator=(Scaler&& o) noexcept {
  std::swap(font_, o.font_);
  std::swap(hb_font_, o.hb_font_);
  std::swap(ft_face_, o.ft_face_);
  return *this;
}
Scaler::~Scaler() {
  if (hb_font_ != nullptr) hb_font_destroy(static_cast<hb_font_t*>(hb_font_));
  if (ft_face_ != nullptr) FT_Done_Face(static_cast<FT_Face>(ft_face_));
}

std::uint16_t Scaler::units_per_em() const {
  return static_cast<std::uint16_t>(
      hb_face_get_upem(hb_font_get_face(static_cast<hb_font_t*>(hb_font_))));
}

// The HarfBuzz font keeps its default scale of one unit per design unit, so `scale` alone sets the
// size: with 1000 units per em and a scale of 0.016, x = 500 comes out as 8.
sm::Outline Scaler::outline(std::uint32_t glyph, double scale) const {
  sm::Outline out;
  Sink sink{&out, scale};
  hb_font_get_glyph_shape(static_cast<hb_font_t*>(hb_font_), glyph, draw_funcs(), &sink);
  return out;
}

bool Scaler::symbol_map() const {
  const auto* face = static_cast<FT_Face>(ft_face_);
  return face->charmap != nullptr && face->charmap->encoding == FT_ENCODING_MS_SYMBOL;
}

std::uint32_t Scaler::glyph_for(char32_t c) const {
  auto* face = static_cast<FT_Face>(ft_face_);
  if (face->charmap == nullptr) return 0;
  std::uint32_t g = FT_Get_Char_Index(face, c);
  // Symbol fonts usually put their glyphs at 0xF000 and up, so 'A' (0x41) is tried again as
  // 0xF041. The plain lookup comes first, which lets a caller pass 0xF041 itself.
  if (g == 0 && symbol_map()) g = FT_Get_Char_Index(face, c + 0xF000);
  return g;
}

std::optional<std::string> Scaler::postscript_name() const {
  // The returned string belongs to the face, hence the copy.
  const char* name = FT_Get_Postscript_Name(static_cast<FT_Face>(ft_face_));
  if (name == nullptr) return std::nullopt;
  return std::string(name);
}

// Collects the path into the arrays of an FT_Outline, places its pixel box, then renders into the
// mask's own buffer. An unusable path gives a mask without coverage.
Mask rasterize_mask(ScaleContext& context, const sm::Outline& path) {
  Mask mask;
  if (context.library() == nullptr) return mask;
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;
  // Rounds to FreeType's 26.6 fixed point, halves away from zero: 1.5 becomes 96. Passing through
  // float first keeps the placement at single precision.
  auto to26 = [](double v) { return static_cast<FT_Pos>(std::lround(double(float(v)) * 64)); };
  auto add = [&](sm::Point p, char tag) {
    points.push_back({to26(p.x), to26(p.y)});
    tags.push_back(tag);
  };
  bool open = false;
  auto end_contour = [&] {
    // FreeType wants the index of each contour's last point: a triangle followed by a square gives
    // 2 and 6. It closes contours by itself, so Close adds no point and an unclosed subpath fills
    // as if closed. Clearing `open` keeps a Move after a Close from ending the same contour twice.
    if (open && !points.empty()) contours.push_back(static_cast<short>(points.size() - 1));
    open = false;
  };
  // Segments before any move start at the origin, as a path does.
  auto ensure_open = [&] {
    if (!open) add({0, 0}, FT_CURVE_TAG_ON);
    open = true;
  };
  for (const sm::Cmd& c : path) {
    switch (c.verb) {
      case sm::Cmd::Verb::Move:
        end_contour();
        add(c.p[0], FT_CURVE_TAG_ON);
        open = true;
        break;
      case sm::Cmd::Verb::Line:
        ensure_open();
        add(c.p[0], FT_CURVE_TAG_ON);
        break;
      case sm::Cmd::Verb::Quad:
        ensure_open();
        add(c.p[0], FT_CURVE_TAG_CONIC);
        add(c.p[1], FT_CURVE_TAG_ON);
        break;
      case sm::Cmd::Verb::Cubic:
        ensure_open();
        add(c.p[0], FT_CURVE_TAG_CUBIC);
        add(c.p[1], FT_CURVE_TAG_CUBIC);
        add(c.p[2], FT_CURVE_TAG_ON);
        break;
      case sm::Cmd::Verb::Close:
        end_contour();
        break;
    }
  }
  end_contour();
  // The counts are stored as shorts, hence the limit. Each contour has at least one point, so the
  // contour count needs no check of its own.
  if (points.empty() || points.size() > 32767 || contours.empty()) return mask;

  FT_Outline outline{};
  outline.n_points = static_cast<short>(points.size());
  outline.n_contours = static_cast<short>(contours.size());
  outline.points = points.data();
  outline.tags = tags.data();
  outline.contours = contours.data();
  outline.flags = FT_OUTLINE_NONE;
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  // Masking rounds down to a whole pixel for negative values too. An x range of -10..70 becomes
  // -64..128, which gives left -1 and width 3.
  const FT_Pos x0 = box.xMin & ~63, y0 = box.yMin & ~63, x1 = (box.xMax + 63) & ~63,
               y1 = (box.yMax + 63) & ~63;
  const auto width = static_cast<std::uint32_t>((x1 - x0) >> 6),
             height = static_cast<std::uint32_t>((y1 - y0) >> 6);
  mask.left = static_cast<std::int32_t>(x0 >> 6);
  mask.top = static_cast<std::int32_t>(y1 >> 6);
  // Caps each side at 16384 pixels before the buffer is allocated. A mask returned here has its
  // left and top set but no size.
  if (width == 0 || height == 0 || width > 0x4000 || height > 0x4000) return mask;
  mask.width = width;
  mask.height = height;
  mask.coverage.assign(std::size_t{width} * height, 0);
  // Moves the box's lower left corner to the bitmap's origin. The shift is a whole number of
  // pixels, so the coverage does not change.
  FT_Outline_Translate(&outline, -x0, -y0);
  FT_Bitmap bitmap{};
  bitmap.rows = height;
  bitmap.width = width;
  // A positive pitch makes the first row in memory the top one, the order Mask promises.
  bitmap.pitch = static_cast<int>(width);
  bitmap.buffer = mask.coverage.data();
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  // A failed render may have written part of the image, so the mask goes back to blank but keeps
  // its size.
  if (FT_Outline_Get_Bitmap(lib(context), &outline, &bitmap) != 0)
    std::fill(mask.coverage.begin(), mask.coverage.end(), 0);
  return mask;
}

}  // namespace quarl::text::platform
