// Line breaking against the web's reference engine: seeded paragraphs of eleven kinds whose lines
// and break opportunities headless Chromium computed (fixtures/wrap_cases.py, run where Chromium is
// installed), laid out by the engine in the same font files at the same widths.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "text/engine/layout.h"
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

std::vector<std::string> strings_of(const oculet::json::Value& list) {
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
                   strings_of(*v->find("lines")), strings_of(*v->find("pieces"))});
  }
  return out;
}

// Where a line breaks at these, or whether they hang, is no part of what a reader sees.
bool unseen(char32_t c) {
  std::string one;
  oculet::text::append_utf8(one, c);
  return c == 0x200B || c == 0x00AD || c == 0x2060 || c == 0xFEFF ||
         platform::icu::all_white_space(one);
}

std::string visible(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const char32_t c = oculet::text::next_char(text);
    if (!unseen(c)) oculet::text::append_utf8(out, c);
  }
  return out;
}

// The visible text between each two break opportunities.
std::vector<std::string> pieces_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (const auto& b : platform::icu::line_breaks(text)) {
    if (auto piece = visible(std::string_view(text).substr(start, b.offset - start));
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
  std::vector<std::string> lines(const std::string& text, float width) {
    engine::Builder b(context, fonts, text, 1.0f);
    b.push_default(engine::Families{stack});
    b.push_default(engine::Size{16});
    engine::Layout layout = b.build();
    layout.break_all_lines(width);
    std::vector<std::string> out;
    for (const engine::Line& line : layout.lines()) {
      if (auto seen = visible(layout.text().substr(line.start, line.end - line.start));
          !seen.empty()) {
        out.push_back(std::move(seen));
      }
    }
    return out;
  }
};

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "[" : "|") + p;
  return out + "]";
}

// Paragraphs whose lines still differ although their opportunities agree: the engine measures
// them otherwise, so a line's last word lands on the other side of the width. Emoji sequences,
// stacked marks and the fonts their pieces fall back to advance differently from the reference
// engine's; the Thai and Arabic rows differ where a word too long for its line is broken. The list
// only shrinks: a row that comes to agree fails until it is taken out.
const std::set<std::string> kMeasuredApart = {
    // emoji advances
    "s1_116",
    "s1_138",
    "s1_17",
    "s1_171",
    "s1_204",
    "s1_259",
    "s1_28",
    "s1_281",
    "s2_105",
    "s2_116",
    "s2_127",
    "s2_138",
    "s2_182",
    "s2_204",
    "s2_215",
    "s2_248",
    "s2_292",
    "s2_50",
    "s2_61",
    // combining marks and their fallback
    "s1_161",
    "s1_172",
    "s1_205",
    "s1_62",
    "s2_183",
    "s2_29",
    "s2_7",
    "s2_73",
    // a long word's emergency break, and advances of mixed scripts
    "s1_80",
    "s1_298",
    "s1_145",
    "s2_153",
    "s1_229",
    "s2_132",
    "s2_220",
};

TEST(Wrapping, OpportunitiesAndLinesMatchTheReferenceEngine) {
  WrapEngine engine;
  std::size_t cases = 0, lines_agree = 0, pieces_agree = 0;
  std::set<std::string> seeds;
  for (const char* file : {"wrap_seed1.jsonl", "wrap_seed2.jsonl"}) {
    for (const WrapCase& c : read_wrap_cases(kWrapFixtures + file)) {
      ++cases;
      seeds.insert(c.name.substr(0, c.name.find('_')));
      const auto pieces = pieces_of(c.text);
      if (pieces == c.pieces) {
        ++pieces_agree;
      } else {
        ADD_FAILURE() << c.name << " (" << c.kind << ") opportunities differ in " << c.text
                      << "\n  reference " << joined(c.pieces) << "\n  engine    " << joined(pieces);
      }
      const auto lines = engine.lines(c.text, c.width);
      if (kMeasuredApart.contains(c.name)) {
        EXPECT_NE(lines, c.lines) << c.name << " agrees now: take it out of the list";
      } else if (lines == c.lines) {
        ++lines_agree;
      } else {
        ADD_FAILURE() << c.name << " (" << c.kind << ") at " << c.width << " px: " << c.text
                      << "\n  reference " << joined(c.lines) << "\n  engine    " << joined(lines);
      }
    }
  }
  EXPECT_GE(cases, 500u);
  EXPECT_GE(seeds.size(), 2u);
  EXPECT_EQ(pieces_agree, cases);
  EXPECT_EQ(lines_agree + kMeasuredApart.size(), cases);
}

}  // namespace
