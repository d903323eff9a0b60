// The draw-list build of a 10,000-element screen (rows of rounded, bordered cards with shadows and
// gradients, the first rows in a translucent group; no content): steady, and with one card's
// colour changed before each build, against a baseline in the same run: a flat loop over the
// same boxes that premultiplies each colour, quantises and rounds each box and packs its clip and
// fade words while writing as many 128-byte records. Goal: the build at most 20x the baseline.
// Content: a screen of 200 text blocks (links, a bulleted list, a focused input with a selection)
// and a 10,000-line text scrolled to its middle, built steady, against a baseline in the same run
// that copies the same visible glyph quads, as the glyph cache holds them, into 128-byte records.
// Goal: at most 4x the baseline, per drawn glyph.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "edit/text_edit.h"
#include "el/el.h"
#include "el/input.h"
#include "el/text_spec.h"
#include "quarl_base/numeric.h"
#include "quarl_summary.h"
#include "quarl_test/headless.h"
#include "render/blend.h"
#include "render/instance.h"
#include "runtime/paint/build.h"
#include "runtime/pipeline/motion_step.h"
#include "text/atlas.h"
#include "text/model.h"
#include "tokens/font.h"

namespace {

using quarl::el::El;

constexpr int kRows = 1000;
constexpr int kCards = 9;
constexpr int kGroupRows = 100;  // the rows inside the translucent group
constexpr int kElements = 2 + kRows * (1 + kCards);
constexpr float kWidth = 1000, kRowHeight = 12;
constexpr float kHeight = kRows * kRowHeight;

// The colour of one card flips every build in the one-change run.
bool g_marked = false;

El card(int r, int c) {
  const bool marked = r == kRows / 2 && c == 0 && g_marked;
  return El()
      .size(100, 10)
      .rounded(4)
      .fill(marked ? quarl::color::Color{0.9f, 0.2f, 0.1f, 1} : quarl::color::Color{1, 1, 1, 1})
      .border({0.2f, 0.2f, 0.25f, 1}, 1)
      .box_shadow({{0, 0, 0, 0.25f}, {0, 1, 3, 0}, false})
      .gradient({1, 1, 1, 0.2f}, {0.8f, 0.85f, 1, 0.2f});
}

El row(int r) {
  El out = El().key("r" + std::to_string(r)).w_full().h(kRowHeight).gap(1);
  for (int c = 0; c < kCards; ++c) out = std::move(out).child(card(r, c));
  return out;
}

El column() {
  El c;
  c.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return c;
}

El screen(const quarl::runtime::ViewContext&) {
  El group = column().key("group");
  group.paint_mut().opacity = 0.6f;
  for (int r = 0; r < kGroupRows; ++r) group = std::move(group).child(row(r));
  El root = column().child(std::move(group));
  for (int r = kGroupRows; r < kRows; ++r) root = std::move(root).child(row(r));
  return root;
}

std::size_t g_records = 0;

void builds(benchmark::State& state, bool change) {
  g_marked = false;
  quarl_test::Headless h(screen, kWidth, kHeight, 2);
  h.commit(true);
  quarl::runtime::step_motion(h.rt, true, 1.0 / 60);
  for (auto _ : state) {
    if (change) {
      state.PauseTiming();
      g_marked = !g_marked;
      h.commit(true);
      state.ResumeTiming();
    }
    quarl::runtime::build(h.rt);
  }
  g_records = h.rt.paint.instances.size();
  state.counters["records"] = static_cast<double>(g_records);
  quarl_bench::per_unit(state, "ns/element", kElements);
}

void BM_BuildSteady(benchmark::State& state) { builds(state, false); }
void BM_BuildOneColourChanged(benchmark::State& state) { builds(state, true); }

struct Box {
  float x, y, w, h;
  quarl::color::Color colour;
  float radius;
};

// The same boxes in a flat list, each written as a record as the build writes its own.
void BM_BaselineFlatRecords(benchmark::State& state) {
  std::vector<Box> boxes;
  boxes.reserve(kElements);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCards; ++c)
      boxes.push_back(
          {c * 101.0f, r * kRowHeight, 100, 10, {1, 1, 1, r < kGroupRows ? 0.6f : 1}, 4});
  }
  const std::size_t records = g_records > 0 ? g_records : boxes.size() * 4;
  std::vector<quarl::render::Instance> out;
  out.reserve(records);
  const quarl::render::Edges clip = quarl::render::kUnclipped;
  const float s = 2;
  for (auto _ : state) {
    out.clear();
    for (std::size_t k = 0; k < records; ++k) {
      const Box& b = boxes[k % boxes.size()];
      quarl::render::Instance r;
      const auto q = [](float v) { return quarl::round_half_away(v * 64.0f) / 64.0f; };
      r.rect = {q(b.x * s), q(b.y * s), q(b.w * s), q(b.h * s)};
      r.radii = {b.radius * s, b.radius * s, b.radius * s, b.radius * s};
      r.fill = quarl::render::blend::premul(b.colour, true, 1);
      r.clip = quarl::render::as_vec(clip);
      r.fade = quarl::render::pack_fade({}, clip, clip);
      r.fade[3] = quarl::render::pack_clip_radii(clip, r.radii);
      out.push_back(r);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  quarl_bench::per_unit(state, "ns/element", kElements);
}

// The build runs first so that the baseline writes as many records.
BENCHMARK(BM_BuildSteady)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildOneColourChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineFlatRecords)->Unit(benchmark::kMicrosecond);

// ---- content: text blocks ----

constexpr int kTextBlocks = 200;
constexpr int kLongLines = 10000;
constexpr float kTextWidth = 1300, kTextHeight = 820;

quarl::tok::Font text_font() {
  quarl::tok::Font f;
  f.size = 13;
  return f;
}

El text_block(int k) {
  const std::string words = "Block " + std::to_string(k) + ": read the notes here";
  El e = quarl::el::text(words).font(text_font()).color({0.9f, 0.9f, 0.9f, 1}).w(240).h(16);
  const auto at = static_cast<std::uint32_t>(words.find("notes"));
  e.text_mut()->make_mut().links.push_back(
      {"https://example.com/" + std::to_string(k), at, at + 5});
  return e;
}

El bulleted_list() {
  std::string items;
  std::vector<quarl::text::model::Block> blocks;
  for (int k = 0; k < 8; ++k) {
    items += (k ? "\nItem " : "Item ") + std::to_string(k);
    blocks.push_back({quarl::text::model::Block::kBullet, 0});
  }
  El e = quarl::el::text(items).font(text_font()).color({1, 1, 1, 1}).w(240);
  e.text_mut()->make_mut().rich_blocks = std::move(blocks);
  return e;
}

El focused_field() {
  quarl::edit::TextEdit edit("select these words");
  edit.focused = true;
  edit.anchor = 0;
  edit.caret = 11;
  El e = quarl::el::text_input(edit, text_font()).w(240);
  e.input_mut()->selection_color = {0.2f, 0.4f, 1, 0.5f};
  e.input_mut()->caret_color = {1, 1, 1, 1};
  return e;
}

El long_text_view() {
  std::string text;
  for (int k = 0; k < kLongLines; ++k) text += "line " + std::to_string(k) + " of the long text\n";
  text.pop_back();
  El inner = quarl::el::text(text).font(text_font()).color({1, 1, 1, 1});
  // Scrolled to its middle: half the lines lie above the view.
  inner.style_mut().set_margin_top(-(kLongLines / 2) * 13 * 1.25f);
  return El().size(300, 400).clip_rounded(0).child(std::move(inner));
}

El text_screen(const quarl::runtime::ViewContext&) {
  El blocks = El().gap(4);
  for (int c = 0; c < 4; ++c) {
    El col = column().gap(0);
    for (int k = 0; k < kTextBlocks / 4; ++k) col = std::move(col).child(text_block(c * 50 + k));
    if (c == 0) col = std::move(col).child(bulleted_list());
    if (c == 1) col = std::move(col).child(focused_field());
    blocks = std::move(blocks).child(std::move(col));
  }
  return El().child(std::move(blocks)).child(long_text_view());
}

std::uint64_t g_glyphs = 0;
std::vector<quarl::text::atlas::GlyphQuad> g_quads;

void BM_TextBuildSteady(benchmark::State& state) {
  quarl_test::Headless h(text_screen, kTextWidth, kTextHeight, 2);
  h.commit(true);
  quarl::runtime::step_motion(h.rt, true, 1.0 / 60);
  for (auto _ : state) quarl::runtime::build(h.rt);
  g_glyphs = h.rt.paint.glyphs_drawn;
  // The frame's visible glyphs as quads, for the baseline to copy.
  g_quads.clear();
  for (const quarl::render::Instance& r : h.rt.paint.instances) {
    if (!r.is(quarl::render::kind::kGlyph)) continue;
    quarl::text::atlas::GlyphQuad q;
    q.x = r.rect.x;
    q.y = r.rect.y;
    q.w = r.rect.z;
    q.h = r.rect.w;
    q.u = r.uv.x;
    q.v = r.uv.y;
    g_quads.push_back(q);
  }
  state.counters["glyphs"] = static_cast<double>(g_glyphs);
  quarl_bench::per_unit(state, "ns/glyph",
                        static_cast<double>(std::max<std::uint64_t>(g_glyphs, 1)));
}

// Each quad copied into one record with its colour, clip and fade words.
void BM_BaselineGlyphCopy(benchmark::State& state) {
  std::vector<quarl::render::Instance> out;
  out.reserve(g_quads.size());
  const quarl::render::Edges clip = quarl::render::kUnclipped;
  const quarl::render::Vec4 colour = quarl::render::blend::premul({1, 1, 1, 1}, true, 1);
  const quarl::render::Vec4 clip_words = quarl::render::as_vec(clip);
  const auto fade = quarl::render::pack_fade({}, clip, clip);
  for (auto _ : state) {
    out.clear();
    for (const quarl::text::atlas::GlyphQuad& q : g_quads) {
      quarl::render::Instance r;
      r.rect = {q.x, q.y, q.w, q.h};
      r.uv = {q.u, q.v, 0, 0};
      r.fill = colour;
      r.params = {0, static_cast<float>(quarl::render::kind::kGlyph), 0, 1};
      r.clip = clip_words;
      r.fade = fade;
      out.push_back(r);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  quarl_bench::per_unit(state, "ns/glyph",
                        static_cast<double>(std::max<std::size_t>(g_quads.size(), 1)));
}

BENCHMARK(BM_TextBuildSteady)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineGlyphCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return quarl_bench::run(argc, argv, kElements, [](const quarl_bench::Times& ns) {
    const auto at = [&](const char* name) { return ns.contains(name) ? ns.at(name) : 0.0; };
    const double base = at("BM_BaselineFlatRecords"), steady = at("BM_BuildSteady"),
                 changed = at("BM_BuildOneColourChanged");
    std::printf("records: %zu for %d elements\n", g_records, kElements);
    if (base > 0 && steady > 0) {
      std::printf("per element: baseline %.1f ns, steady %.1f ns, ratio %.1f (goal <= 20)\n", base,
                  steady, steady / base);
    }
    if (base > 0 && changed > 0) {
      std::printf("one colour changed %.1f ns, ratio %.1f (goal <= 20)\n", changed, changed / base);
    }
    const double text = at("BM_TextBuildSteady"), copy = at("BM_BaselineGlyphCopy");
    if (text > 0 && copy > 0 && g_glyphs > 0 && !g_quads.empty()) {
      // Both per glyph: the build's whole time over the glyphs it drew.
      const double per_text = text * kElements / static_cast<double>(g_glyphs);
      const double per_copy = copy * kElements / static_cast<double>(g_quads.size());
      std::printf(
          "text: %llu glyphs drawn, build %.1f ns per glyph, baseline copy %.1f ns per glyph, "
          "ratio %.2f (goal <= 4)\n",
          static_cast<unsigned long long>(g_glyphs), per_text, per_copy, per_text / per_copy);
    }
  });
}
