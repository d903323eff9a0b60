// The draw record's packed words, layer records and the trivial-layer dissolve, compared word for
// word with records written out from the rules.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "quarl_test/oracle.h"
#include "record_words.h"
#include "render/blend.h"
#include "render/instance.h"

namespace {

using quarl::native_surface::SurfaceDraw;
using quarl::render::as_vec;
using quarl::render::Edges;
using quarl::render::Instance;
using quarl::render::LayerSpec;
using quarl::render::Vec4;
namespace draw_kind = quarl::render::kind;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

using quarl_test::words;

// The word in fade[3] has two forms. Four equal corners are stored as the bits of one float, so 12
// gives 0x41400000. Unequal corners take seven bits each, first corner lowest, under a top digit
// naming the unit: 6 for half pixels, 7 for two pixels. Radii {10, 10, 0, 0} count 20 half pixels
// twice, and 20 | 20 << 7 is 0xA14. A radius of 100 would need 200 half pixels, more than seven
// bits hold, so it is stored as 50 two-pixel units.
TEST(ClipRadii, UniformAndPackedWords) {
  struct Case {
    const char* name;
    Edges clip;
    Vec4 radii;
    std::uint32_t word;
  };
  const Edges c100{0, 0, 100, 100};
  // Radii are first limited to half the shorter clip side: a 30 x 80 clip turns 20 into 15, which
  // is 30 half pixels. One negative corner sets the top bit for the whole word, turning digit 6
  // into E, while the corners keep their magnitudes. A uniform radius is capped at the bits
  // 0x5FFFFFFF besides its sign, so it can never be read as a packed word, whose tags start at
  // 0x60000000.
  for (const Case& c : {
           Case{"uniform 12", c100, {12, 12, 12, 12}, 0x41400000},
           Case{"zeros", c100, {0, 0, 0, 0}, 0},
           Case{"negative zeros", c100, {-0.0f, -0.0f, -0.0f, -0.0f}, 0},
           Case{"uniform -12", c100, {-12, -12, -12, -12}, 0xC1400000},
           Case{"packed half-pixel units", c100, {10, 10, 0, 0}, 0x60000A14},
           Case{"packed 2-pixel units", {0, 0, 400, 400}, {100, 0, 0, 0}, 0x70000032},
           Case{"limited to half of 30 x 80", {10, 20, 40, 100}, {20, 20, 20, 0}, 0x60078F1E},
           Case{"uniform limited to half of 30 x 80",
                {10, 20, 40, 100},
                {20, 20, 20, 20},
                0x41700000},
           Case{"saturates at 127", {0, 0, 1000, 1000}, {300, 0, 0, 0}, 0x7000007F},
           Case{"a coarse half count rounds away from zero",
                {0, 0, 1000, 1000},
                {300, 5, 0, 0},
                0x700001FF},
           Case{"a fine half count rounds away from zero", c100, {0.25f, 0, 0, 0}, 0x60000001},
           Case{"one negative corner makes all continuous", c100, {-8, 8, 8, 8}, 0xE2040810},
           Case{"NaN height uses the width", {0, 0, 100, kNan}, {80, 80, 80, 80}, 0x42480000},
           Case{"inverted clip", {100, 100, 0, 0}, {8, 8, 8, 8}, 0},
           Case{"uniform bounded below the packed bits",
                {-1e30f, -1e30f, 1e30f, 1e30f},
                {-1e25f, -1e25f, -1e25f, -1e25f},
                0xDFFFFFFF},
       }) {
    EXPECT_EQ(quarl::render::pack_clip_radii(c.clip, c.radii), c.word) << c.name;
    Instance r;
    // The clip has to be in the record before the corners are rounded, because this method is
    // given only the radii and limits them by the record's own clip.
    r.clip = as_vec(c.clip);
    r.round_clip_corners(c.radii);
    EXPECT_EQ(r.fade[3], c.word) << c.name;
  }
}

// Values outside their range are clamped: opacity 1.5 becomes 1 and -1 becomes 0, blur 100 becomes
// 64 and -3 becomes 0. The plus-lighter flag travels in fill.w, and the corner radius in the same
// fade word that clips use.
TEST(Layer, BeginRecord) {
  Instance want;
  want.rect = {1, 2, 30, 40};
  want.fill = {0, 0, 0, 1};
  want.params = {1, 8, 64, 0};
  want.clip = {0, 0, 100, 100};
  want.fade = {0, 0, 0, 0x41000000};  // radius 8 on every corner
  EXPECT_EQ(
      words(Instance::begin_layer({1, 2, 30, 40}, {0, 0, 100, 100}, LayerSpec{1.5f, 100, 8, true})),
      words(want));

  want.fill.w = 0;
  want.params = {0, 8, 0, 0};
  want.fade[3] = 0;
  EXPECT_EQ(
      words(Instance::begin_layer({1, 2, 30, 40}, {0, 0, 100, 100}, LayerSpec{-1, -3, 0, false})),
      words(want));
}

// What goes into and comes out of one end_layer call.
struct Lists {
  std::vector<Instance> draw;
  std::vector<SurfaceDraw> surfaces;
  // An entry belongs to the draw record at the same index. Removing a record must remove its entry
  // too, or the entries behind it would drive the wrong records.
  std::vector<std::uint32_t> springs;
};

// The colours are halved exactly in binary floating point, 0.4f to 0.2f for instance, so the
// dissolved records can be compared bit for bit. The record starts unclipped, which lets it take
// over a layer's clip.
Instance rect_record() {
  Instance r;
  r.rect = {10, 10, 50, 20};
  r.fill = {0.4f, 0.2f, 0.2f, 0.8f};
  r.border = {0.1f, 0.1f, 0.1f, 0.2f};
  r.params = {1, draw_kind::kRect, 0.5f, 1};
  r.clip = as_vec(quarl::render::kUnclipped);
  return r;
}

// Stands at index 0, in front of the layer, to show that end_layer leaves records before the begin
// record alone.
Instance earlier_record() {
  Instance r = rect_record();
  r.rect = {0, 0, 5, 5};
  return r;
}

Instance scope_end() {
  Instance r;
  r.params.y = draw_kind::kScopeEnd;
  return r;
}

constexpr Edges kLayerClip{0, 0, 200, 100};

Instance opened(const LayerSpec& spec) {
  return Instance::begin_layer({0, 0, 200, 100}, kLayerClip, spec);
}

// Builds the list as it is when a layer ends: an earlier record, the begin record at index 1, then
// the contents. The last two arguments of end_layer are the index of the begin record and the
// index of the layer's first surface entry.
Lists closed(const Instance& begin, const std::vector<Instance>& contents,
             std::vector<std::uint32_t> springs = {7, 8, 9, 10}) {
  Lists l{{earlier_record(), begin}, {}, std::move(springs)};
  l.draw.insert(l.draw.end(), contents.begin(), contents.end());
  quarl::render::end_layer(l.draw, l.surfaces, l.springs, 1, 0);
  return l;
}

TEST(EndLayer, DissolvesAHalfOpaqueLayerIntoItsRectangle) {
  const Instance begin = opened({0.5f});
  const Lists l = closed(begin, {rect_record()});
  Instance want = rect_record();
  // Colours and alpha are both multiplied by the layer's 0.5, as premultiplied colours need.
  want.fill = {0.2f, 0.1f, 0.1f, 0.4f};
  want.border = {0.05f, 0.05f, 0.05f, 0.1f};
  want.params.w = 0.5f;
  // The content had no clip of its own, so it inherits the layer's; without that it could paint
  // outside the layer's bounds once the layer is gone.
  want.clip = {0, 0, 200, 100};
  EXPECT_EQ(words(l.draw), words(std::vector{earlier_record(), want}));
  // Entry 8 belonged to the begin record and goes with it, so 9 moves down to index 1 along with
  // the rectangle.
  EXPECT_EQ(l.springs, (std::vector<std::uint32_t>{7, 9, 10}));

  // A gradient's bottom colour is scaled too; other kinds keep params.w.
  Instance gradient = rect_record();
  gradient.params.y = draw_kind::kGradient;
  gradient.uv = {0.4f, 0.4f, 0.4f, 0.4f};
  want.params.y = draw_kind::kGradient;
  want.uv = {0.2f, 0.2f, 0.2f, 0.2f};
  EXPECT_EQ(words(closed(begin, {gradient}).draw), words(std::vector{earlier_record(), want}));
  Instance image = rect_record();
  image.params.y = draw_kind::kImage;
  want.params.y = draw_kind::kImage;
  // The expected record is reused from the gradient, so its uv is cleared again and params.w goes
  // back to the unscaled 1.
  want.uv = {};
  want.params.w = 1;
  EXPECT_EQ(words(closed(begin, {image}).draw), words(std::vector{earlier_record(), want}));
}

// Each case adds one thing that a plain change of the content's colour and clip does not cover.
// The layer must then stay whole: begin record and contents unchanged, and a scope end appended.
TEST(EndLayer, KeepsLayersThatDoMoreThanFade) {
  struct Case {
    const char* name;
    Instance begin;
    std::vector<Instance> contents;
  };
  // Starts from a half-opaque layer that would dissolve around a single rectangle, so the one
  // changed field is what keeps it.
  auto with = [](auto change) {
    Instance b = opened({0.5f});
    change(b);
    return b;
  };
  Instance clipped = rect_record();
  clipped.clip = {5, 5, 80, 80};
  Instance effect = rect_record();
  effect.params = {0, draw_kind::kEffect, 0, 1};
  // Some of these are near misses of layers that do dissolve. An effect dissolves at opacity 1 but
  // not at 0.999, clipped content dissolves only into an unclipped layer, and an empty layer is
  // dropped only when its radii word is zero.
  for (const Case& c : {
           Case{"blur", opened({0.5f, 2}), {rect_record()}},
           Case{"turn", with([](Instance& b) { b.border.y = 0.3f; }), {rect_record()}},
           Case{"hole",
                with([](Instance& b) {
                  b.radii = {20, 20, 4, 8};
                }),
                {rect_record()}},
           Case{"plus-lighter", opened({0.5f, 0, 0, true}), {rect_record()}},
           Case{"cached layer", with([](Instance& b) { b.params.w = 1; }), {rect_record()}},
           Case{"two contents", opened({0.5f}), {rect_record(), rect_record()}},
           Case{"effect below opacity 1", opened({0.999f}), {effect}},
           Case{"rounded clip around unclipped content", opened({0.5f, 0, 6}), {rect_record()}},
           Case{"clipped content in a clipped layer", opened({0.5f}), {clipped}},
           Case{"empty with a clip radii word", opened({1, 0, 6}), {}},
       }) {
    const Lists l = closed(c.begin, c.contents);
    std::vector<Instance> want{earlier_record(), c.begin};
    want.insert(want.end(), c.contents.begin(), c.contents.end());
    want.push_back(scope_end());
    EXPECT_EQ(words(l.draw), words(want)) << c.name;
    // The scope end repeats the begin record's spring entry, 8, so that both ends of the layer
    // refer to the same one.
    EXPECT_EQ(l.springs, (std::vector<std::uint32_t>{7, 8, 9, 10, 8})) << c.name;
  }
}

// Covers the other side of those limits, where the layer can go although its content is an effect,
// is absent, or has its own clip.
TEST(EndLayer, DissolvesWhatNeedsNoLayer) {
  Instance effect = rect_record();
  effect.params = {0, draw_kind::kEffect, 0, 1};
  Instance effect_want = effect;
  effect_want.clip = {0, 0, 200, 100};
  EXPECT_EQ(words(closed(opened({1}), {effect}).draw),
            words(std::vector{earlier_record(), effect_want}));

  // An empty layer without a radii word leaves nothing.
  const Lists empty = closed(opened({0.3f}), {}, {7, 8});
  EXPECT_EQ(words(empty.draw), words(std::vector{earlier_record()}));
  EXPECT_EQ(empty.springs, (std::vector<std::uint32_t>{7}));

  // An unclipped layer hands its opacity to clipped content and leaves its clip alone.
  Instance begin = opened({0.5f});
  begin.clip = as_vec(quarl::render::kUnclipped);
  Instance clipped = rect_record();
  clipped.clip = {5, 5, 80, 80};
  // The content's own fade words must come through unchanged, since the layer has no clip to hand
  // down.
  clipped.fade = {1, 2, 3, 4};
  Instance want = clipped;
  want.fill = {0.2f, 0.1f, 0.1f, 0.4f};
  want.border = {0.05f, 0.05f, 0.05f, 0.1f};
  want.params.w = 0.5f;
  EXPECT_EQ(words(closed(begin, {clipped}).draw), words(std::vector{earlier_record(), want}));

  // Soft edges go down with the clip; a spring list short of the begin record stays as it is.
  begin = opened({1});
  // Only the first three words are set. A nonzero fourth word would be a corner radius, which
  // keeps a layer around unclipped content.
  begin.fade = {0x3C00, 0, 0x80, 0};
  want = rect_record();
  want.clip = {0, 0, 200, 100};
  want.fade = {0x3C00, 0, 0x80, 0};
  const Lists soft = closed(begin, {rect_record()}, {7});
  EXPECT_EQ(words(soft.draw), words(std::vector{earlier_record(), want}));
  EXPECT_EQ(soft.springs, (std::vector<std::uint32_t>{7}));
  // The blur keeps this layer, but there is no entry at index 1 to repeat for the scope end, so
  // nothing is appended.
  EXPECT_EQ(closed(opened({0.5f, 1}), {rect_record()}, {7}).springs,
            (std::vector<std::uint32_t>{7}));
}

// Surfaces live in their own list and are tied to the records by position, an index into the draw
// list. A layer holding a single surface dissolves into that entry just as it would into a record.
TEST(EndLayer, SurfaceEntries) {
  SurfaceDraw before, video;
  before.position = 1;
  video.opacity = 0.8f;
  video.position = 2;
  Lists l{{earlier_record(), opened({0.5f})}, {before, video}, {}};
  // The final 1 makes the video the layer's first surface and leaves the entry before it outside.
  quarl::render::end_layer(l.draw, l.surfaces, l.springs, 1, 1);
  EXPECT_EQ(words(l.draw), words(std::vector{earlier_record()}));
  ASSERT_EQ(l.surfaces.size(), 2u);
  EXPECT_EQ(l.surfaces[0].position, 1u);
  EXPECT_EQ(l.surfaces[0].opacity, 1);
  // The begin record at index 1 is gone, so position 2 becomes 1; the opacity becomes 0.8 * 0.5.
  EXPECT_EQ(l.surfaces[1].position, 1u);
  EXPECT_EQ(l.surfaces[1].opacity, 0.4f);
  EXPECT_EQ(l.surfaces[1].clip, (quarl::Edges{0, 0, 200, 100}));

  // A surface and a record are two contents; a clipped surface in a clipped layer is kept.
  video.clip = {1, 1, 50, 50};
  for (const std::vector<Instance>& contents :
       {std::vector{rect_record()}, std::vector<Instance>{}}) {
    Lists kept{{earlier_record(), opened({0.5f})}, {video}, {}};
    kept.draw.insert(kept.draw.end(), contents.begin(), contents.end());
    quarl::render::end_layer(kept.draw, kept.surfaces, kept.springs, 1, 0);
    // The earlier record, the begin record and the scope end make three, plus the contents. The
    // surface keeps its opacity and position because the layer will still apply its own fade.
    EXPECT_EQ(kept.draw.size(), 3 + contents.size());
    EXPECT_EQ(kept.surfaces[0].opacity, 0.8f);
    EXPECT_EQ(kept.surfaces[0].position, 2u);
  }
}

// Every class of f32 against python3's own half-precision packing (its overflow error is
// infinity): the table of bit patterns and halves is the script's.
TEST(ToHalf, MatchesPythonStructE) {
  // The seed is fixed, so each run tests the same patterns. Ties go to the even neighbour: 2049
  // lies midway between the halves 2048 and 2050 and becomes 2048, while 2051 becomes 2052. Below
  // 2^-14 halves are subnormal and drop more bits, hence the separate tie rows per exponent.
  const std::string table = quarl_test::python(R"(
import random, struct
def f2b(x): return struct.unpack('<I', struct.pack('<f', x))[0]
bits = [0, 1, 0x7f7fffff, 0x7f800000, 0x7fc00000, 0x7f800001, 0x7fffffff, 0x00800000]
for x in [2**-24, 2**-25, 3 * 2**-25, 5 * 2**-26, 2**-26, 2**-14, 2**-14 - 2**-24,
          2**-14 - 2**-25, 2**-14 - 2**-26, 1 + 2**-11, 1 + 3 * 2**-11, 2049, 2051, 0.1, 1 / 3,
          65504, 65519, 65519.996, 65520, 65536, 1e10]:
    bits.append(f2b(x))
bits += [b | 0x80000000 for b in bits]
r = random.Random(53)
bits += [r.getrandbits(32) for _ in range(500)]
bits += [r.getrandbits(1) << 31 | r.randint(98, 144) << 23 | r.getrandbits(23) for _ in range(1500)]
# Exact ties: the 13 dropped bits (more below 2^-14) are one half.
for e in range(98, 144):
    drop = 13 + max(0, 113 - e)
    if drop < 24:
        bits.append(e << 23 | r.getrandbits(23 - drop) << drop | 1 << (drop - 1))
for b in bits:
    x = struct.unpack('<f', struct.pack('<I', b))[0]
    try:
        h = struct.unpack('<H', struct.pack('<e', x))[0]
    except OverflowError:
        h = 0xfc00 if x < 0 else 0x7c00
    print('%08x %04x' % (b, h))
)");
  std::istringstream in(table);
  std::string f, h;
  int rows = 0, wrong = 0;
  while (in >> f >> h) {
    ++rows;
    // The pattern is cast rather than parsed as a decimal number, which keeps NaN payloads and the
    // sign of zero.
    const auto value = std::bit_cast<float>(static_cast<std::uint32_t>(std::stoul(f, nullptr, 16)));
    const auto want = static_cast<std::uint16_t>(std::stoul(h, nullptr, 16));
    const std::uint16_t got = quarl::render::to_half(value);
    // Mismatches are all counted, but only the first ten are printed.
    if (got != want && ++wrong <= 10) ADD_FAILURE() << f << ": " << got << " want " << want;
  }
  // Without this an empty table would pass, as the loop would compare nothing. The script prints
  // 2099 rows.
  EXPECT_GT(rows, 2000);
  EXPECT_EQ(wrong, 0);
}

TEST(Blend, PremulEncodesThenMultiplies) {
  using quarl::render::blend::premul;
  struct Case {
    quarl::color::Color colour;
    bool srgb;
    float opacity;
    Vec4 want;
  };
  const float e = 1.055f * std::pow(0.5f, 1.0f / 2.4f) - 0.055f;  // about 0.7354
  for (const Case& c : {
           Case{{1, 0.5f, 0, 0.5f}, false, 0.5f, {0.25f, 0.125f, 0, 0.25f}},
           Case{{1, 0.5f, 0, 0.5f}, true, 0.5f, {0.25f, e * 0.25f, 0, 0.25f}},
           Case{{0.002f, 0, 0, 1}, true, 1, {12.92f * 0.002f, 0, 0, 1}},
           Case{{1, 1, 1, 0}, true, 1, {0, 0, 0, 0}},
       }) {
    const Vec4 got = premul(c.colour, c.srgb, c.opacity);
    EXPECT_FLOAT_EQ(got.x, c.want.x);
    EXPECT_FLOAT_EQ(got.y, c.want.y);
    EXPECT_FLOAT_EQ(got.z, c.want.z);
    EXPECT_FLOAT_EQ(got.w, c.want.w);
  }
  EXPECT_NEAR(e, 0.7354f, 1e-4);
}

// A page is 2048 rows, so 2050.5 is row 2.5 of page 1. Negative rows stay on page 0 with their
// value. For huge values the page stops at 2097151, which is 2^32 / 2048 - 1, and the row takes
// the whole remainder.
TEST(Blend, AtlasPageSplit) {
  using quarl::render::blend::atlas_row;
  struct Case {
    float v;
    std::uint32_t page;
    float row;
  };
  for (const Case& c : {
           Case{2050.5f, 1, 2.5f},
           Case{-3, 0, -3},
           Case{2047.75f, 0, 2047.75f},
           Case{4096, 2, 0},
           Case{1e10f, 2097151, 1e10f - 4294965248.0f},
       }) {
    EXPECT_EQ(atlas_row(c.v).page, c.page) << c.v;
    EXPECT_EQ(atlas_row(c.v).row, c.row) << c.v;
  }
  // Only the page is compared here; it must be a definite 0 even when the row is not a number.
  EXPECT_EQ(atlas_row(kNan).page, 0u);
}

TEST(Blend, GlyphRecord) {
  // The v coordinate is 12.5 rows into page 3. The record holds the two apart, the page in
  // params.z and the row in uv.y.
  const quarl::text::atlas::GlyphQuad quad{4, 5, 6, 7, 30, 2048 * 3 + 12.5f, 9, 0, 2};
  Instance want;
  want.rect = {4, 5, 6, 7};
  want.fill = {0.1f, 0.2f, 0.3f, 0.5f};
  want.params = {0, 2, 3, 1};
  want.uv = {30, 12.5f, 0, 0};
  want.clip = {0, 0, 100, 100};
  // 0x4900 is 10 as a half float, in the low half of the first word.
  want.fade = {0x4900, 0, 0, 0};  // left width 10, no offsets
  EXPECT_EQ(words(quarl::render::blend::glyph(quad, {0.1f, 0.2f, 0.3f, 0.5f}, {0, 0, 100, 100},
                                              {10, 0, 0, 0})),
            words(want));
}

}  // namespace
