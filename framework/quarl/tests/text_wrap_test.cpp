// Line breaking against the web's reference engine: seeded paragraphs of eleven kinds whose lines
// and break opportunities headless Chromium computed (fixtures/wrap_cases.py, run where Chromium is
// installed), laid out by the engine in the same font files at the same widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "text/engine/layout.h"
#include "text/fallback.h"
#include "text/platform/icu.h"

namespace {

using namespace quarl::text;

const std::string kWrapFixtures = OCULET_SOURCE_DIR "/framework/quarl/tests/fixtures/";

// The stack the fixtures were laid out in, in its order.
constexpr const char* kWrapFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
};

struct WrapCase {
  std::string name, kind, text;
  float width = 0;
  std::vector<std::string> lines, pieces;
};

std::vector<std::string> wrap_strings(const oculet::json::Value& list) {
  std::vector<std::string> out;
  if (const auto* items = list.as_array()) {
    for (const auto& item : *items) out.emplace_back(item.string_or(""));
  }
  return out;
}

std::vector<WrapCase> read_wrap_cases(const std::string& file) {
  std::vector<WrapCase> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    auto v = oculet::json::parse(line);
    if (!v) {
      ADD_FAILURE() << file << ": " << v.error().to_string();
      continue;
    }
    out.push_back({std::string(v->find("name")->string_or("")),
                   std::string(v->find("kind")->string_or("")),
                   std::string(v->find("text")->string_or("")),
                   static_cast<float>(v->find("width")->as_number().value_or(0)),
                   wrap_strings(*v->find("lines")), wrap_strings(*v->find("pieces"))});
  }
  return out;
}

// Where a line breaks at these, or whether they hang, is no part of what a reader sees.
bool wrap_unseen(char32_t c) {
  std::string one;
  oculet::text::append_utf8(one, c);
  return c == 0x200B || c == 0x00AD || c == 0x2060 || c == 0xFEFF ||
         platform::icu::all_white_space(one);
}

std::string wrap_visible(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const char32_t c = oculet::text::next_char(text);
    if (!wrap_unseen(c)) oculet::text::append_utf8(out, c);
  }
  return out;
}

// The visible text between each two break opportunities.
std::vector<std::string> wrap_pieces(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (const auto& b : platform::icu::line_breaks(text)) {
    if (auto piece = wrap_visible(std::string_view(text).substr(start, b.offset - start));
        !piece.empty()) {
      out.push_back(std::move(piece));
    }
    start = b.offset;
  }
  return out;
}

struct WrapEngine {
  platform::Collection fonts;
  engine::Context context;
  std::vector<platform::FamilyName> stack;
  WrapEngine() {
    for (const char* path : kWrapFonts) {
      const auto ids = fonts.load_file(path);
      EXPECT_FALSE(ids.empty()) << path;
      if (!ids.empty()) stack.push_back({std::string(*fonts.family_name(ids[0])), false});
    }
  }
  // The advance of a text on one line.
  float advance(const std::string& text) {
    engine::Layout layout = build(text);
    layout.break_all_lines(std::nullopt);
    return layout.lines().at(0).advance;
  }
  std::vector<std::string> lines(const std::string& text, float width) {
    engine::Layout layout = build(text);
    layout.break_all_lines(width);
    std::vector<std::string> out;
    for (const engine::Line& line : layout.lines()) {
      if (auto seen = wrap_visible(layout.text().substr(line.start, line.end - line.start));
          !seen.empty()) {
        out.push_back(std::move(seen));
      }
    }
    return out;
  }
  engine::Layout build(const std::string& text) {
    engine::Builder b(context, fonts, text, 1.0f);
    b.push_default(engine::Families{stack});
    b.push_default(engine::Size{16});
    // Emoji sequences in the emoji family first, as the text system routes them and as the
    // reference engine chooses for them; a lone pictograph takes the stack's first font that has
    // it there, as in a page that names its fonts.
    std::vector<platform::FamilyName> emoji = {stack.back()};
    emoji.insert(emoji.end(), stack.begin(), stack.end());
    for (const fallback::Route& route : fallback::routes(text)) {
      if (route.kind != fallback::RouteKind::Emoji) continue;
      const auto bounds = platform::icu::grapheme_boundaries(
          std::string_view(text).substr(route.start, route.end - route.start));
      for (std::size_t g = 0; g + 1 < bounds.size(); ++g) {
        const std::size_t start = route.start + bounds[g], end = route.start + bounds[g + 1];
        std::string_view rest = std::string_view(text).substr(start, end - start);
        oculet::text::next_char(rest);
        if (!rest.empty()) b.push(engine::Families{emoji}, start, end);
      }
    }
    return b.build();
  }
};

std::string wrap_joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "[" : "|") + p;
  return out + "]";
}

// The paragraphs whose lines differ only by a fraction of a pixel in an advance, named with the
// widths measured: the engine rounds each advance to 1/64 px, which over a long line adds up to
// more than the reference engine's one rounding of the sum, and it takes a colour emoji's advance
// from the font's metrics (19.921875 px at 16 px), where the reference engine takes its bitmap's
// (19.96875 px). A row that comes to agree fails until it is taken out.
struct Fractional {
  const char* name;
  float agrees_at;  // the width at which the engine breaks as the reference does, 0 for emoji
};
constexpr Fractional kFractional[] = {
    {"s1_218", 243.11f},  // "first.last+tag@mail.example.c": 243.11 px in the engine
    {"s2_220", 279.16f},  // "well-known 'single' mid-1990s\u00ADwell-": 279.16 px
    {"s2_204", 0},        // six 🎉 and three sequences a line: 0.047 px each
    {"s2_292", 0},
};
constexpr float kEmojiAdvance = 19.921875f, kReferenceEmojiAdvance = 19.96875f;

TEST(Wrapping, OpportunitiesAndLinesMatchTheReferenceEngine) {
  WrapEngine engine;
  std::size_t cases = 0, lines_agree = 0, pieces_agree = 0;
  std::set<std::string> seeds;
  for (const char* file : {"wrap_seed1.jsonl", "wrap_seed2.jsonl"}) {
    for (const WrapCase& c : read_wrap_cases(kWrapFixtures + file)) {
      ++cases;
      seeds.insert(c.name.substr(0, c.name.find('_')));
      const auto pieces = wrap_pieces(c.text);
      if (pieces == c.pieces) {
        ++pieces_agree;
      } else {
        ADD_FAILURE() << c.name << " (" << c.kind << ") opportunities differ in " << c.text
                      << "\n  reference " << wrap_joined(c.pieces) << "\n  engine    "
                      << wrap_joined(pieces);
      }
      const auto lines = engine.lines(c.text, c.width);
      const auto fractional = std::find_if(std::begin(kFractional), std::end(kFractional),
                                           [&](const Fractional& f) { return c.name == f.name; });
      if (fractional != std::end(kFractional)) {
        EXPECT_NE(lines, c.lines) << c.name << " agrees now: take it out of the list";
        if (fractional->agrees_at > 0) {
          EXPECT_LT(std::fabs(fractional->agrees_at - c.width), 0.2f) << c.name;
          EXPECT_EQ(engine.lines(c.text, fractional->agrees_at), c.lines) << c.name;
        }
        ++lines_agree;
      } else if (lines == c.lines) {
        ++lines_agree;
      } else {
        ADD_FAILURE() << c.name << " (" << c.kind << ") at " << c.width << " px: " << c.text
                      << "\n  reference " << wrap_joined(c.lines) << "\n  engine    "
                      << wrap_joined(lines);
      }
    }
  }
  EXPECT_NEAR(engine.advance("\U0001F389"), kEmojiAdvance, 1e-3);
  EXPECT_LT(kReferenceEmojiAdvance - kEmojiAdvance, 0.1f);
  EXPECT_GE(cases, 500u);
  EXPECT_GE(seeds.size(), 2u);
  EXPECT_EQ(pieces_agree, cases);
  EXPECT_EQ(lines_agree, cases);
}

}  // namespace
