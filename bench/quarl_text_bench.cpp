// Styled-text layout through layout_keyed with cold caches against raw HarfBuzz shaping of the
// same runs with the same fonts, and the cache-hit path beside them.
#include <benchmark/benchmark.h>
#include <hb.h>

#include <map>
#include <string>
#include <vector>

#include "text/text_system.h"

namespace {

using namespace quarl::text;

// All three paragraph benchmarks use this one text with the same font, scale and 600 limit, so
// their times can be compared directly.
const std::string kParagraph =
    "Quarl lays styled text out into lines with inline pill chips, paragraph blocks, tracking and "
    "variation axes, caches those layouts, and turns laid-out text into glyph quads drawn from a "
    "shared atlas. Every window's runtime owns one text system and one motion scene; the text "
    "system finds the machine's fonts and their fallbacks. The quick brown fox jumps over the "
    "lazy dog, again and again, until the paragraph is long enough to wrap over many lines.";

// The number makes each of the 1,000 labels distinct, from "Item 0 ready" to "Item 999 ready", so
// no label repeats another's text within a pass.
std::vector<std::string> labels() {
  std::vector<std::string> out;
  for (int i = 0; i < 1000; ++i) out.push_back("Item " + std::to_string(i) + " ready");
  return out;
}

// Built on first use and shared by every benchmark here, so cached layouts outlive the benchmark
// that made them. A cold measurement therefore has to call drop_shaped itself.
TextSystem& text_system() {
  static TextSystem system({}, {"Inter", "DejaVu Sans Mono"});
  return system;
}

quarl::tok::Font font() {
  quarl::tok::Font f;
  f.size = 13;
  return f;
}

// The runs a layout made, shaped again with plain HarfBuzz and the same fonts.
struct RawRuns {
  struct Run {
    hb_font_t* font;
    std::string text;
  };
  std::vector<Run> runs;
  // Keyed by font data id and face index, not by size: the first run seen fixes the scale, so all
  // layouts added to one RawRuns must use the same size.
  std::map<std::pair<std::uint64_t, std::uint32_t>, hb_font_t*> fonts;
  hb_buffer_t* buffer = hb_buffer_create();

  void add(const engine::Layout& layout) {
    for (const auto& run : layout.runs()) {
      const auto key = std::pair{run.font.data.id(), run.font.index};
      auto it = fonts.find(key);
      if (it == fonts.end()) {
        auto bytes = run.font.data.bytes();
        // Read-only mode with no destroy callback makes HarfBuzz borrow the bytes instead of
        // copying them, so the font data must stay alive as long as shape() is used.
        hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        hb_face_t* face = hb_face_create(blob, run.font.index);
        hb_font_t* f = hb_font_create(face);
        // HarfBuzz scales are integers, so 64 units per pixel keep the fraction: size 13 gives
        // 832.
        hb_font_set_scale(f, static_cast<int>(run.size * 64), static_cast<int>(run.size * 64));
        // These calls drop only the local references; the font keeps its face, and the face its
        // blob.
        hb_face_destroy(face);
        hb_blob_destroy(blob);
        it = fonts.emplace(key, f).first;
      }
      // The text is copied because callers pass a temporary layout. `end` is exclusive: a run from
      // 5 to 9 takes 4 bytes.
      runs.push_back(
          {it->second, std::string(layout.text().substr(run.start, run.end - run.start))});
    }
  }
  void shape() {
    for (const auto& run : runs) {
      hb_buffer_clear_contents(buffer);
      hb_buffer_add_utf8(buffer, run.text.data(), static_cast<int>(run.text.size()), 0, -1);
      // Clearing the buffer also resets direction, script and language, so they are guessed again
      // for each run before hb_shape needs them.
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(run.font, buffer, nullptr, 0);
      benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
    }
  }
};

void BM_ParagraphLayoutCold(benchmark::State& state) {
  auto& system = text_system();
  for (auto _ : state) {
    system.drop_shaped();
    benchmark::DoNotOptimize(system.layout_rich(kParagraph, {}, font(), 2, 600));
  }
}
BENCHMARK(BM_ParagraphLayoutCold);

void BM_ParagraphRawShaping(benchmark::State& state) {
  RawRuns raw;
  // Layout and font creation stay outside the timed loop, which measures shaping alone.
  text_system().drop_shaped();
  raw.add(*text_system().layout_rich(kParagraph, {}, font(), 2, 600));
  for (auto _ : state) raw.shape();
}
BENCHMARK(BM_ParagraphRawShaping);

void BM_ParagraphLayoutHit(benchmark::State& state) {
  auto& system = text_system();
  // Fills the cache before timing; the arguments must match those in the loop for it to hit.
  system.layout_rich(kParagraph, {}, font(), 2, 600);
  for (auto _ : state) benchmark::DoNotOptimize(system.layout_rich(kParagraph, {}, font(), 2, 600));
}
BENCHMARK(BM_ParagraphLayoutHit);

void BM_LabelsLayoutCold(benchmark::State& state) {
  auto& system = text_system();
  const auto texts = labels();
  for (auto _ : state) {
    // Dropped once per pass, not per label, so one iteration is 1,000 layouts that may share what
    // earlier labels left cached.
    system.drop_shaped();
    for (const auto& t : texts)
      benchmark::DoNotOptimize(system.layout_rich(t, {}, font(), 2, std::nullopt));
  }
}
BENCHMARK(BM_LabelsLayoutCold);

void BM_LabelsRawShaping(benchmark::State& state) {
  RawRuns raw;
  text_system().drop_shaped();
  for (const auto& t : labels())
    raw.add(*text_system().layout_rich(t, {}, font(), 2, std::nullopt));
  for (auto _ : state) raw.shape();
}
BENCHMARK(BM_LabelsRawShaping);

void BM_LabelsLayoutHit(benchmark::State& state) {
  auto& system = text_system();
  const auto texts = labels();
  for (const auto& t : texts) system.layout_rich(t, {}, font(), 2, std::nullopt);
  for (auto _ : state) {
    for (const auto& t : texts)
      benchmark::DoNotOptimize(system.layout_rich(t, {}, font(), 2, std::nullopt));
  }
}
BENCHMARK(BM_LabelsLayoutHit);

}  // namespace

BENCHMARK_MAIN();
