#include "text/engine/layout.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <bitset>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "common/text.h"
#include "quarl_base/fatal.h"
#include "quarl_base/fx.h"
#include "text/engine/paragraph_lines.h"
#include "text/platform/fontconfig.h"

namespace quarl::text::engine {

namespace {
std::atomic<std::uint64_t> next_serial{1};
}

Serial::Serial() : value_(next_serial.fetch_add(1, std::memory_order_relaxed)) {}

// ---------------------------------------------------------------- shaping context

// A paragraph of a long text as shaped, with what it was shaped with.
struct ShapedParagraph {
  std::string bytes;
  Style defaults;
  float scale = 1;
  std::vector<Style> styles;
  std::vector<Run> runs;
  std::vector<Cluster> clusters;
  std::vector<std::size_t> graphemes;
  std::vector<platform::icu::LineBreak> breaks;
  std::uint64_t used = 0;  // the last build that took it
};

struct Context::Impl {
  struct Face {
    platform::FontData data;  // keeps the bytes alive for HarfBuzz
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
  };
  std::map<std::pair<std::uint64_t, std::uint32_t>, Face> faces;
  // Fonts at a size and variations: setting either on a font drops its caches, so each setting
  // keeps its own font.
  std::map<
      std::tuple<std::uint64_t, std::uint32_t, int, std::vector<std::pair<std::uint32_t, float>>>,
      hb_font_t*>
      sized;
  // Font metrics by HarfBuzz font: they depend only on the face, the size and the variations.
  std::map<hb_font_t*, RunMetrics> metrics;
  // The nominal width of stretches of long texts left unshaped, by their bytes and font: an edit
  // near the caret leaves the stretches on either side as they were.
  std::unordered_map<std::uint64_t, double> nominal;
  // The lines left out of long texts, by their bytes, font and wrap width.
  std::unordered_map<std::uint64_t, std::shared_ptr<FillerLines>> fillers;
  // The paragraphs of long texts' windows as shaped, by their bytes, and how many bytes they hold.
  std::unordered_multimap<std::uint64_t, ShapedParagraph> paragraphs;
  std::size_t paragraph_bytes = 0;
  std::uint64_t builds = 0;
  // Paragraphs too long to shape whole, broken ahead, by their bytes, style and wrap width; and
  // the widths of the pieces they break into.
  std::unordered_map<std::uint64_t, std::shared_ptr<const ParagraphLines>> broken_ahead;
  // The last broken, which an edit of it starts from.
  std::shared_ptr<const ParagraphLines> last_broken;
  PieceWidths pieces;
  hb_buffer_t* buffer = hb_buffer_create();

  hb_font_t* font(const platform::FontRef& ref, int units,
                  const std::vector<Variation>& variations) {
    std::vector<std::pair<std::uint32_t, float>> vars;
    for (const auto& v : variations) vars.emplace_back(v.tag, v.value);
    auto key = std::tuple{ref.data.id(), ref.index, units, std::move(vars)};
    auto it = sized.find(key);
    if (it == sized.end()) {
      hb_font_t* f = hb_font_create(hb_font_get_face(font(ref)));
      hb_font_set_scale(f, units, units);
      std::vector<hb_variation_t> hv;
      for (const auto& v : variations) hv.push_back({v.tag, v.value});
      hb_font_set_variations(f, hv.data(), static_cast<unsigned>(hv.size()));
      it = sized.emplace(std::move(key), f).first;
    }
    return it->second;
  }
  bool wipe = false;

  hb_font_t* font(const platform::FontRef& ref) {
    auto key = std::pair{ref.data.id(), ref.index};
    auto it = faces.find(key);
    if (it == faces.end()) {
      auto bytes = ref.data.bytes();
      hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                                       static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY,
                                       nullptr, nullptr);
      Face face{ref.data, hb_face_create(blob, ref.index), nullptr};
      hb_blob_destroy(blob);
      face.font = hb_font_create(face.face);
      it = faces.emplace(key, std::move(face)).first;
    }
    return it->second.font;
  }

  ~Impl() {
    if (wipe) {
      unsigned length = 0;
      if (hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &length)) {
        quarl::wipe(info, length * sizeof(hb_glyph_info_t));
      }
      if (hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &length)) {
        quarl::wipe(pos, length * sizeof(hb_glyph_position_t));
      }
    }
    for (auto& [key, f] : sized) hb_font_destroy(f);
    for (auto& [key, face] : faces) {
      hb_font_destroy(face.font);
      hb_face_destroy(face.face);
    }
    hb_buffer_destroy(buffer);
  }
};

Context::Context(bool wipe_on_drop) : impl_(new Impl) { impl_->wipe = wipe_on_drop; }

void Context::forget_shaped() {
  impl_->paragraphs.clear();
  impl_->paragraph_bytes = 0;
}
Context::~Context() { delete impl_; }  // null after a move

// ---------------------------------------------------------------- building

namespace {

bool ignorable(char32_t c) {
  return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xE0000 && c <= 0xE0FFF) || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF);
}

bool is_newline(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

constexpr std::string_view kSoftHyphen = "\xC2\xAD";  // U+00AD

// Spaces, and the zero-width space, hang at a line's end.
bool is_space(char32_t c) {
  return c == ' ' || c == '\t' || c == 0x3000 || c == 0x1680 || c == 0x200B ||
         (c >= 0x2000 && c <= 0x200A && c != 0x2007) || c == 0x205F || is_newline(c);
}

bool word_separator(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1361 || c == 0x10100 || c == 0x10101 || c == 0x1039F ||
         c == 0x1091F;
}

void apply_property(Style& style, const Property& property) {
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Families>)
          style.families = p.list;
        else if constexpr (std::is_same_v<P, Locale>)
          style.locale = p.tag;
        else if constexpr (std::is_same_v<P, Size>)
          style.size = p.points;
        else if constexpr (std::is_same_v<P, Weight>)
          style.weight = p.value;
        else if constexpr (std::is_same_v<P, Italic>)
          style.italic = p.on;
        else if constexpr (std::is_same_v<P, Features>)
          style.features = p.list;
        else if constexpr (std::is_same_v<P, Variations>)
          style.variations = p.list;
        else if constexpr (std::is_same_v<P, LineHeight>)
          style.line_height = p;
        else if constexpr (std::is_same_v<P, LetterSpacing>)
          style.letter_spacing = p.points;
        else if constexpr (std::is_same_v<P, WordSpacing>)
          style.word_spacing = p.points;
        else if constexpr (std::is_same_v<P, OverflowWrapAnywhere>)
          style.overflow_anywhere = p.on;
        else if constexpr (std::is_same_v<P, Brush>)
          style.brush = p.ink;
      },
      property);
}

// Graphemes are short: the string's inline buffer holds most without allocating.
std::u32string chars(std::string_view text) {
  std::u32string out;
  while (!text.empty()) out.push_back(oculet::text::next_char(text));
  return out;
}

struct Segment {
  std::size_t start, end, style;
};

// Styles per segment: the defaults, then every covering range in push order.
template <class Ranges>
std::vector<Segment> style_segments(std::string_view text, const Style& defaults,
                                    const Ranges& ranges, std::vector<Style>& styles) {
  std::vector<std::size_t> bounds = {0, text.size()};
  for (const auto& r : ranges) {
    bounds.push_back(r.start);
    bounds.push_back(r.end);
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  // A sweep keeps the ranges open over each segment, in push order: a rich text's thousands of
  // ranges are not all visited for every segment.
  std::vector<std::size_t> by_start(ranges.size());
  for (std::size_t k = 0; k < by_start.size(); ++k) by_start[k] = k;
  std::stable_sort(by_start.begin(), by_start.end(),
                   [&](std::size_t a, std::size_t b) { return ranges[a].start < ranges[b].start; });
  std::vector<std::size_t> open;  // push order
  std::size_t next = 0;
  std::vector<Segment> segments;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    // Every range end is a bound: a range covers the segment when it starts at or before it and
    // ends after its start.
    const std::size_t at = bounds[i];
    std::erase_if(open, [&](std::size_t k) { return ranges[k].end <= at; });
    for (; next < by_start.size() && ranges[by_start[next]].start <= at; ++next) {
      const std::size_t k = by_start[next];
      if (ranges[k].end > at) open.insert(std::upper_bound(open.begin(), open.end(), k), k);
    }
    Style style = defaults;
    for (std::size_t k : open) apply_property(style, ranges[k].property);
    styles.push_back(std::move(style));
    segments.push_back({bounds[i], bounds[i + 1], styles.size() - 1});
  }
  if (styles.empty()) styles.push_back(defaults);
  return segments;
}

platform::Style style_of(const Style& s) {
  return s.italic ? platform::Style::Italic : platform::Style::Normal;
}

// Font choice: the style's family stack, then the script's fallbacks, then any family at all.
class FontChooser {
 public:
  FontChooser(Context::Impl& impl, platform::Collection& fonts) : impl_(impl), fonts_(fonts) {}

  // Whether the font has a glyph for every character (`all`) or for the first that needs one.
  bool covers(const platform::FontRef& font, const std::u32string& cps, bool all) const {
    hb_font_t* f = impl_.font(font);
    for (char32_t c : cps) {
      if (ignorable(c) || is_newline(c)) continue;
      hb_codepoint_t g = 0;
      if (!hb_font_get_nominal_glyph(f, c, &g)) return false;
      if (!all) return true;
    }
    return true;
  }

  template <class Visit>
  bool stack_fonts(const Style& s, Visit&& visit) const {
    if (!s.families) return false;
    for (const FamilyName& name : *s.families) {
      if (name.generic) {
        for (const std::string& alias : platform::fontconfig::generic_names(name.name)) {
          if (auto id = fonts_.family_id(alias)) {
            if (auto f = fonts_.match(*id, 1, style_of(s), s.weight); f && visit(*f)) return true;
          }
        }
      } else if (auto id = fonts_.family_id(name.name)) {
        if (auto f = fonts_.match(*id, 1, style_of(s), s.weight); f && visit(*f)) return true;
      }
    }
    return false;
  }

  // The first font of the style's stack.
  std::optional<platform::FontRef> first_of_stack(const Style& s) const {
    std::optional<platform::FontRef> first;
    stack_fonts(s, [&](const platform::FontRef& f) {
      first = f;
      return true;
    });
    return first;
  }

  std::optional<platform::FontRef> select(const Style& s, const std::u32string& cps,
                                          const std::string& script) const {
    std::optional<platform::FontRef> chosen;
    for (bool all : {true, false}) {
      auto take = [&](const platform::FontRef& f) {
        if (!covers(f, cps, all)) return false;
        chosen = f;
        return true;
      };
      if (stack_fonts(s, take) || fallback_fonts(s, script, take)) return chosen;
    }
    chosen = first_of_stack(s);
    if (!chosen) {
      for (auto id : fonts_.family_ids()) {
        if ((chosen = fonts_.match(id, 1, style_of(s), s.weight))) break;
      }
    }
    return chosen;
  }

 private:
  template <class Visit>
  bool fallback_fonts(const Style& s, const std::string& script, Visit&& visit) const {
    std::vector<platform::FallbackKey> keys;
    if (s.locale)
      keys.push_back(platform::Collection::fallback_key(script, std::string_view(*s.locale)));
    keys.push_back(platform::Collection::fallback_key(script, std::nullopt));
    for (const auto& key : keys) {
      for (auto id : fonts_.fallbacks(key)) {
        if (auto f = fonts_.match(id, 1, style_of(s), s.weight); f && visit(*f)) return true;
      }
    }
    return false;
  }

  Context::Impl& impl_;
  platform::Collection& fonts_;
};

// A grapheme (or the part of one inside a segment) with its script, font and level; its
// characters are read again from the text where needed, since long texts have millions.
struct Piece {
  std::size_t start, end, segment;
  std::string script;
  std::optional<platform::FontRef> font;
  std::uint8_t level;
};

std::vector<Piece> itemise(std::string_view text, const std::vector<std::size_t>& graphemes,
                           const std::vector<Segment>& segments,
                           const std::vector<std::uint8_t>& levels) {
  std::vector<Piece> pieces;
  pieces.reserve(graphemes.size());
  // ASCII characters' scripts, asked of ICU once each.
  std::array<std::string, 128> ascii_scripts;
  auto script_of = [&](char32_t c) {
    if (c >= 128) return platform::icu::script_code(c);
    std::string& known = ascii_scripts[c];
    if (known.empty()) known = platform::icu::script_code(c);
    return known;
  };
  std::size_t seg = 0;
  for (std::size_t g = 0; g + 1 < graphemes.size(); ++g) {
    std::size_t start = graphemes[g], end = graphemes[g + 1];
    while (seg + 1 < segments.size() && segments[seg].end <= start) ++seg;
    // A grapheme split by a style boundary is split with it.
    while (start < end) {
      while (seg + 1 < segments.size() && segments[seg].end <= start) ++seg;
      const std::size_t stop = std::min(end, segments.empty() ? end : segments[seg].end);
      std::string_view piece = text.substr(start, stop - start);
      std::string script = piece.empty() ? "Zyyy" : script_of(oculet::text::next_char(piece));
      pieces.push_back({start, stop, seg, std::move(script), std::nullopt,
                        levels.empty() ? std::uint8_t{0} : levels[start]});
      start = stop;
    }
  }
  return pieces;
}

// Common and inherited characters take the script before them, else the one after them.
void spread_scripts(std::vector<Piece>& pieces) {
  auto pass = [](auto begin, auto end) {
    const std::string* last = nullptr;
    for (auto it = begin; it != end; ++it) {
      if (it->script == "Zyyy" || it->script == "Zinh" || it->script == "Zzzz") {
        if (last) it->script = *last;
      } else {
        last = &it->script;
      }
    }
  };
  pass(pieces.begin(), pieces.end());
  pass(pieces.rbegin(), pieces.rend());
}

// Each piece's font: a line break keeps the font before it, most pieces take the first font of
// their segment's stack, the rest are chosen.
void choose_fonts(std::string_view text, std::vector<Piece>& pieces,
                  const std::vector<Style>& styles, const std::vector<Segment>& segments,
                  const FontChooser& chooser) {
  std::vector<std::optional<std::optional<platform::FontRef>>> first_font(styles.size());
  // Whether a style's first font has each ASCII character, once known.
  std::vector<std::bitset<128>> ascii_known(styles.size()), ascii_covered(styles.size());
  std::optional<platform::FontRef> previous;
  for (auto& p : pieces) {
    const std::size_t style_at = segments[p.segment].style;
    const auto byte = p.end == p.start + 1 ? static_cast<unsigned char>(text[p.start]) : 0xFF;
    const bool ascii = byte < 128 && !is_newline(byte);
    if (ascii && ascii_known[style_at][byte] && ascii_covered[style_at][byte]) {
      p.font = *first_font[style_at];
      previous = p.font;
      continue;
    }
    const std::u32string cps = chars(text.substr(p.start, p.end - p.start));
    const bool breaks =
        std::all_of(cps.begin(), cps.end(), [](char32_t c) { return is_newline(c); });
    if (breaks && previous) {
      p.font = previous;
      continue;
    }
    const Style& style = styles[style_at];
    auto& first = first_font[style_at];
    if (!first) first.emplace(chooser.first_of_stack(style));
    const bool covered = *first && chooser.covers(**first, cps, true);
    if (ascii && *first) {
      ascii_known[style_at][byte] = true;
      ascii_covered[style_at][byte] = covered;
    }
    p.font = covered ? *first : chooser.select(style, cps, p.script);
    previous = p.font;
  }
}

bool same_font(const std::optional<platform::FontRef>& a,
               const std::optional<platform::FontRef>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

// The font's metrics, kept by HarfBuzz font.
const RunMetrics& font_metrics(Context::Impl& impl, hb_font_t* font) {
  auto known = impl.metrics.find(font);
  if (known != impl.metrics.end()) return known->second;
  RunMetrics m;
  hb_position_t value = 0;
  auto metric = [&](hb_ot_metrics_tag_t tag) {
    hb_ot_metrics_get_position_with_fallback(font, tag, &value);
    return value / 64.0f;
  };
  m.ascent = metric(HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER);
  m.descent = -metric(HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER);
  m.strikeout_offset = metric(HB_OT_METRICS_TAG_STRIKEOUT_OFFSET);
  m.strikeout_size = metric(HB_OT_METRICS_TAG_STRIKEOUT_SIZE);
  m.cap_height = metric(HB_OT_METRICS_TAG_CAP_HEIGHT);
  return impl.metrics.emplace(font, m).first->second;
}

// Spacing is added per cluster: HarfBuzz has none.
void add_spacing(std::string_view text, const Style& style, float scale, Run& run) {
  const float letter = style.letter_spacing * scale, word = style.word_spacing * scale;
  if (letter == 0 && word == 0) return;
  for (std::size_t k = 0; k < run.glyphs.size(); ++k) {
    const bool last_of_cluster =
        k + 1 == run.glyphs.size() || run.glyphs[k + 1].cluster != run.glyphs[k].cluster;
    if (!last_of_cluster) continue;
    run.glyphs[k].advance += letter;
    std::string_view at = text.substr(run.glyphs[k].cluster);
    if (!at.empty() && word_separator(oculet::text::next_char(at))) run.glyphs[k].advance += word;
  }
}

// Shapes the run's text in its font with the style's features, then takes the font's metrics
// (keeping the line height) and adds the style's spacing.
void shape_run(Context::Impl& impl, std::string_view text, const Style& style, float scale,
               Run& run) {
  const int units = static_cast<int>(std::lround(run.size * 64));
  hb_font_t* font = impl.font(run.font, units, run.variations);
  hb_buffer_t* buffer = impl.buffer;
  hb_buffer_clear_contents(buffer);
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()),
                     static_cast<unsigned>(run.start), static_cast<int>(run.end - run.start));
  hb_buffer_set_direction(buffer, (run.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, hb_script_from_string(run.script.c_str(), -1));
  if (style.locale)
    hb_buffer_set_language(buffer, hb_language_from_string(style.locale->c_str(), -1));
  hb_buffer_guess_segment_properties(buffer);
  std::vector<hb_feature_t> features;
  for (const auto& f : style.features) {
    features.push_back({f.tag, f.value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
  }
  hb_shape(font, buffer, features.data(), static_cast<unsigned>(features.size()));
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  // A line break has no glyph in most faces: shown as the face's space, not its missing-glyph box.
  std::optional<hb_codepoint_t> space;
  for (unsigned k = 0; k < count; ++k) {
    hb_codepoint_t id = info[k].codepoint;
    std::string_view at = text.substr(std::min<std::size_t>(info[k].cluster, text.size()));
    if (!at.empty() && is_newline(oculet::text::next_char(at))) {
      if (!space) hb_font_get_nominal_glyph(font, ' ', &space.emplace(0));
      id = *space;
    }
    run.glyphs.push_back({id, info[k].cluster, pos[k].x_advance / 64.0f, pos[k].x_offset / 64.0f,
                          pos[k].y_offset / 64.0f});
  }
  const float line_height = run.metrics.line_height;
  run.metrics = font_metrics(impl, font);
  run.metrics.line_height = line_height;
  add_spacing(text, style, scale, run);
  if (text.substr(run.start, run.end - run.start).find(kSoftHyphen) != std::string_view::npos) {
    // Drawn where a line breaks at one: the hyphen proper where the face has one, else the
    // hyphen-minus.
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(font, 0x2010, &glyph))
      hb_font_get_nominal_glyph(font, '-', &glyph);
    run.hyphen_glyph = glyph;
    run.hyphen_advance = hb_font_get_glyph_h_advance(font, glyph) / 64.0f;
  }
}

// Runs where segment, level, script and font all hold, each shaped.
void make_runs(Context::Impl& impl, std::string_view text, const std::vector<Piece>& pieces,
               const std::vector<Style>& styles, const std::vector<Segment>& segments, float scale,
               std::vector<Run>& runs) {
  for (std::size_t i = 0; i < pieces.size();) {
    std::size_t j = i + 1;
    while (j < pieces.size() && pieces[j].segment == pieces[i].segment &&
           pieces[j].level == pieces[i].level && pieces[j].script == pieces[i].script &&
           same_font(pieces[j].font, pieces[i].font)) {
      ++j;
    }
    const Style& style = styles[segments[pieces[i].segment].style];
    Run run;
    run.style = segments[pieces[i].segment].style;
    run.start = pieces[i].start;
    run.end = pieces[j - 1].end;
    run.level = pieces[i].level;
    run.script = pieces[i].script;
    run.size = style.size * scale;
    run.variations = style.variations;
    run.metrics.line_height = style.line_height.relative ? style.line_height.value * run.size
                                                         : style.line_height.value * scale;
    if (pieces[i].font) {
      run.font = *pieces[i].font;
      shape_run(impl, text, style, scale, run);
    }
    for (const auto& g : run.glyphs) run.advance += g.advance;
    runs.push_back(std::move(run));
    i = j;
  }
}

// Clusters in logical order, with the inline boxes at their byte offsets.
void make_clusters(std::string_view text, const std::vector<Run>& runs,
                   const std::vector<InlineBox>& boxes, std::size_t graphemes,
                   std::vector<Cluster>& clusters) {
  std::vector<std::size_t> box_order(boxes.size());
  for (std::size_t i = 0; i < box_order.size(); ++i) box_order[i] = i;
  std::stable_sort(box_order.begin(), box_order.end(),
                   [&](std::size_t a, std::size_t b) { return boxes[a].index < boxes[b].index; });
  std::size_t next_box = 0;
  auto boxes_before = [&](std::size_t offset) {
    while (next_box < box_order.size() && boxes[box_order[next_box]].index <= offset) {
      const auto& box = boxes[box_order[next_box]];
      Cluster c;
      c.start = c.end = box.index;
      c.advance = box.width;
      c.box = box_order[next_box++];
      clusters.push_back(c);
    }
  };
  clusters.reserve(graphemes + boxes.size());
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const Run& run = runs[r];
    // Glyph groups by cluster value, in logical order.
    std::vector<std::pair<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>> groups;
    for (std::uint32_t k = 0; k < run.glyphs.size();) {
      std::uint32_t e = k + 1;
      while (e < run.glyphs.size() && run.glyphs[e].cluster == run.glyphs[k].cluster) ++e;
      groups.push_back({run.glyphs[k].cluster, {k, e}});
      k = e;
    }
    // Shaped left to right the groups come in logical order already, right to left reversed.
    if (!std::is_sorted(groups.begin(), groups.end())) {
      if (std::is_sorted(groups.rbegin(), groups.rend()))
        std::reverse(groups.begin(), groups.end());
      else
        std::sort(groups.begin(), groups.end());
    }
    if (groups.empty()) groups.push_back({static_cast<std::uint32_t>(run.start), {0, 0}});
    for (std::size_t g = 0; g < groups.size(); ++g) {
      Cluster c;
      c.start = groups[g].first;
      c.end = g + 1 < groups.size() ? groups[g + 1].first : run.end;
      boxes_before(c.start);
      c.run = r;
      c.glyph_begin = groups[g].second.first;
      c.glyph_end = groups[g].second.second;
      for (auto k = c.glyph_begin; k < c.glyph_end; ++k) c.advance += run.glyphs[k].advance;
      if (c.end == c.start + 1 && static_cast<unsigned char>(text[c.start]) < 128) {
        c.whitespace = is_space(static_cast<unsigned char>(text[c.start]));
        c.newline = is_newline(static_cast<unsigned char>(text[c.start]));
      } else {
        const auto cps = chars(text.substr(c.start, c.end - c.start));
        c.whitespace = !cps.empty() && std::all_of(cps.begin(), cps.end(), is_space);
        c.newline = std::any_of(cps.begin(), cps.end(), is_newline);
      }
      if (c.newline) c.advance = 0;
      clusters.push_back(c);
    }
  }
  boxes_before(text.size());
}

}  // namespace

Builder::Builder(Context& context, platform::Collection& fonts, std::string_view text, float scale)
    : context_(context), fonts_(fonts), text_(text), scale_(scale) {}

void Builder::push_default(Property property) { apply_property(defaults_, property); }

void Builder::push(Property property, std::size_t start, std::size_t end) {
  end = std::min(end, text_.size());
  if (start < end) ranges_.push_back({std::move(property), start, end});
}

void Builder::push_inline_box(InlineBox box) {
  box.index = std::min(box.index, text_.size());
  boxes_.push_back(box);
}

namespace {

constexpr std::size_t kWindowMargin = std::size_t{1} << 14;  // bytes each side of the caret
constexpr std::size_t kWindowGrid = std::size_t{1} << 13;

bool right_to_left_or_embedding(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F || c == 0x061C ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// How a long text flows: on one line, on several (hard breaks), or with right-to-left text,
// which is shaped whole. Only left-to-right pieces lay out apart as they do together, give or take
// the kerning at a one-line window's edges.
enum class Flow : std::uint8_t { OneLine, Lines, RightToLeft };
Flow flow_of(std::string_view text) {
  // Through a pointer: the texts run to many megabytes.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  Flow flow = Flow::OneLine;
  for (std::size_t i = 0, n = text.size(); i < n;) {
    i = oculet::text::ascii_steps_within(text, i, 0x0E, 0x80);
    if (i >= n) break;
    const unsigned char byte = bytes[i];
    if (byte < 0x80) {
      if (byte >= 0x0A && byte <= 0x0D) flow = Flow::Lines;
      ++i;
      continue;
    }
    std::string_view rest = text.substr(i);
    const char32_t c = oculet::text::next_char(rest);
    if (right_to_left_or_embedding(c)) return Flow::RightToLeft;
    if (is_newline(c)) flow = Flow::Lines;
    i = text.size() - rest.size();
  }
  return flow;
}

// A grapheme boundary at or before `at` (after it only when none is near before it).
std::size_t grapheme_boundary_near(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  if (at == 0 || at >= text.size()) return std::min(at, text.size());
  if (static_cast<unsigned char>(text[at - 1]) < 0x80 &&
      static_cast<unsigned char>(text[at]) < 0x80)
    return at;
  constexpr std::size_t kNear = 128;
  std::size_t from = at > kNear ? at - kNear : 0, to = std::min(text.size(), at + kNear);
  while (from > 0 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) --from;
  while (to < text.size() && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) ++to;
  // The slice's own edges are no boundaries of the text, unless they are the text's.
  std::optional<std::size_t> before, after;
  for (std::size_t b : platform::icu::grapheme_boundaries(text.substr(from, to - from))) {
    const std::size_t o = from + b;
    if ((o == from && from != 0) || (o == to && to != text.size())) continue;
    if (o <= at) before = o;
    if (o > at && !after) after = o;
  }
  return before ? *before : after ? *after : to;
}

// Nominal advances, per character and without shaping, in a run's font and style.
class NominalWidths {
 public:
  NominalWidths(Context::Impl& impl, const Run& run, const Style& style, float scale)
      : font_(impl.font(run.font, static_cast<int>(std::lround(run.size * 64)), run.variations)),
        letter_(style.letter_spacing * scale),
        word_(style.word_spacing * scale),
        memo_(impl.nominal) {
    ascii_.fill(-1);
    salt_ = std::hash<std::uint64_t>{}(reinterpret_cast<std::uintptr_t>(font_)) ^
            (std::uint64_t{std::bit_cast<std::uint32_t>(letter_)} << 32 |
             std::bit_cast<std::uint32_t>(word_));
  }
  std::uint64_t salt() const { return salt_; }

  // In stretches counted from the end the text keeps (its start for what comes before the
  // window, its end for what comes after), each looked up by its bytes.
  float over(std::string_view text, bool from_end) {
    constexpr std::size_t kStretch = 4096, kMemo = std::size_t{1} << 16;
    if (memo_.size() > kMemo) memo_.clear();
    auto char_start = [&](std::size_t at) {
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
      return at;
    };
    double sum = 0;  // millions of characters: a float would lose the small ones
    std::size_t at = 0;
    if (from_end) {
      at = char_start(text.size() % kStretch);
      sum += sum_of(text.substr(0, at));
    }
    while (at < text.size()) {
      const std::size_t next = char_start(std::min(text.size(), at + kStretch));
      const std::string_view stretch = text.substr(at, next - at);
      if (next - at < kStretch) {
        sum += sum_of(stretch);
      } else {
        const std::uint64_t key =
            std::hash<std::string_view>{}(stretch)*0x9e3779b97f4a7c15ull ^ salt_;
        auto it = memo_.find(key);
        if (it == memo_.end()) it = memo_.emplace(key, sum_of(stretch)).first;
        sum += it->second;
      }
      at = next;
    }
    return static_cast<float>(sum);
  }

  // Lines as a greedy breaker makes them from these widths: a line ends where the next word
  // would not fit in `wrap` (infinity: never), or at a line feed, which is `emit`ted as a cluster
  // of its own. `emit(start, end, advance, kind)`; offsets are `text`'s.
  enum class Piece : std::uint8_t { Wrapped, Unbroken, LineFeed };
  template <class Emit>
  void lines(std::string_view text, float wrap, Emit&& emit) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t line = 0, word = 0;
    double width = 0, content = 0, spaces = 0;  // the line before the word, the word, its spaces
    bool in_space = false;
    auto fit = [&] {
      if (word > line && width + content > wrap) {
        emit(line, word, static_cast<float>(width), Piece::Wrapped);
        line = word;
        width = 0;
      }
    };
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
      char32_t c = bytes[i];
      std::size_t next = i + 1;
      if (c >= 0x80) {
        std::string_view rest = text.substr(i);
        c = oculet::text::next_char(rest);
        next = n - rest.size();
      }
      if (c == '\n') {
        if (!in_space) fit();
        if (i > line) emit(line, i, static_cast<float>(width + content + spaces), Piece::Unbroken);
        emit(i, next, 0.0f, Piece::LineFeed);
        line = word = next;
        width = content = spaces = 0;
        in_space = false;
      } else if (c == ' ' || c == '\t') {
        if (!in_space) fit();
        in_space = true;
        spaces += of(c);
      } else {
        if (in_space) {
          width += content + spaces;
          content = spaces = 0;
          word = i;
          in_space = false;
        }
        content += of(c);
      }
      i = next;
    }
    if (!in_space) fit();
    if (n > line) emit(line, n, static_cast<float>(width + content + spaces), Piece::Unbroken);
  }

 private:
  float of(char32_t c) {
    if (c < 0x80) {
      if (ascii_[c] < 0) ascii_[c] = measure(c);
      return ascii_[c];
    }
    auto it = other_.find(c);
    if (it == other_.end()) it = other_.emplace(c, measure(c)).first;
    return it->second;
  }

  double sum_of(std::string_view text) {
    double sum = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    float* ascii = ascii_.data();
    for (std::size_t i = 0, n = text.size(); i < n;) {
      const unsigned char byte = bytes[i];
      if (byte < 0x80) {
        if (ascii[byte] < 0) ascii[byte] = measure(byte);
        sum += ascii[byte];
        ++i;
        continue;
      }
      std::string_view rest = text.substr(i);
      const char32_t c = oculet::text::next_char(rest);
      i = n - rest.size();
      auto it = other_.find(c);
      if (it == other_.end()) it = other_.emplace(c, measure(c)).first;
      sum += it->second;
    }
    return sum;
  }

  float measure(char32_t c) const {
    if (ignorable(c) || is_newline(c)) return 0;
    hb_codepoint_t glyph = 0;
    hb_font_get_nominal_glyph(font_, c, &glyph);
    return hb_font_get_glyph_h_advance(font_, glyph) / 64.0f + letter_ +
           (word_separator(c) ? word_ : 0);
  }
  hb_font_t* font_;
  float letter_, word_;
  std::array<float, 128> ascii_{};
  std::map<char32_t, float> other_;
  std::unordered_map<std::uint64_t, double>& memo_;
  std::uint64_t salt_ = 0;
};

}  // namespace

std::optional<Window> window_near(std::size_t text_size, std::size_t near) {
  if (text_size < kWindowFrom) return std::nullopt;
  near = std::min(near, text_size);
  const std::size_t start =
      near > kWindowMargin ? (near - kWindowMargin) / kWindowGrid * kWindowGrid : 0;
  const std::size_t end =
      std::min(text_size, (near + kWindowMargin + kWindowGrid - 1) / kWindowGrid * kWindowGrid);
  return Window{start, end};
}

namespace {

// A run of no glyphs over [start, end), in the font and style of the run next to it.
Run glyphless(const Run& next_to, std::size_t start, std::size_t end) {
  Run run = next_to;
  run.glyphs.clear();
  run.hyphen_glyph = 0;
  run.hyphen_advance = 0;
  run.start = start;
  run.end = end;
  run.advance = 0;
  return run;
}

// A window's layout moved to its place in the whole text.
void move_by(std::size_t by, std::vector<Run>& runs, std::vector<Cluster>& clusters,
             std::vector<std::size_t>& graphemes, std::vector<platform::icu::LineBreak>& breaks) {
  for (Run& run : runs) {
    run.start += by;
    run.end += by;
    for (Glyph& g : run.glyphs) g.cluster += static_cast<std::uint32_t>(by);
  }
  for (Cluster& c : clusters) {
    c.start += by;
    c.end += by;
  }
  for (std::size_t& g : graphemes) g += by;
  for (auto& b : breaks) b.offset += by;
}

}  // namespace

std::optional<Window> whole_paragraphs(std::string_view text, Window w, bool wrapped) {
  if (w.end > text.size() || w.start >= w.end) return std::nullopt;
  if (!wrapped && !memchr(text.data(), '\n', text.size())) return w;
  // Paragraphs break into lines apart as they do together. Their line feeds are looked for no
  // further than a window may reach, so a paragraph too long for one costs no read of the rest:
  // wrapped, the window's edge stays inside it, to move to one of its lines' starts.
  constexpr std::size_t kLongest = kWindowFrom * 4;
  const Window inside = w;
  const std::size_t back = w.start > kLongest ? w.start - kLongest : 0;
  const auto* from = static_cast<const char*>(
      w.start > back ? memrchr(text.data() + back, '\n', w.start - back) : nullptr);
  if (!from && back > 0) {
    if (!wrapped) return std::nullopt;
  } else {
    w.start = from ? static_cast<std::size_t>(from - text.data()) + 1 : 0;
  }
  const std::size_t at = w.end - 1;
  const std::size_t reach = std::min(text.size() - at, kLongest + 1);
  const auto* to = static_cast<const char*>(memchr(text.data() + at, '\n', reach));
  if (!to && at + reach < text.size()) {
    if (!wrapped) return std::nullopt;
  } else {
    w.end = to ? static_cast<std::size_t>(to - text.data()) + 1 : text.size();
  }
  if (w.end - w.start > kLongest) return wrapped ? std::optional(inside) : std::nullopt;
  return w;
}

// The window's layout becomes the whole text's: its offsets move by the window's start, and a
// cluster of no glyphs, in the font of the run next to it, stands for each side left out.
void Builder::widen(Layout& layout, Window w) const {
  auto& runs = layout.runs_;
  auto& clusters = layout.clusters_;
  auto& graphemes = layout.graphemes_;
  auto& breaks = layout.breaks_;
  const auto& styles = layout.styles_;
  const float scale = scale_;
  Context::Impl& impl = context_.impl();
  const std::string_view text = layout.text();
  move_by(w.start, runs, clusters, graphemes, breaks);
  auto filler = [&](const Run& next_to, std::size_t start, std::size_t end, bool from_end) {
    Run run = glyphless(next_to, start, end);
    run.advance = NominalWidths(impl, next_to, styles[next_to.style], scale)
                      .over(text.substr(start, end - start), from_end);
    return run;
  };
  auto cluster_of = [](const Run& run, std::size_t index) {
    Cluster c;
    c.start = run.start;
    c.end = run.end;
    c.advance = run.advance;
    c.run = index;
    return c;
  };
  if (w.end < text.size()) {
    runs.push_back(filler(runs.back(), w.end, text.size(), true));
    clusters.push_back(cluster_of(runs.back(), runs.size() - 1));
    graphemes.push_back(text.size());
    breaks.erase(std::remove_if(breaks.begin(), breaks.end(),
                                [&](const auto& b) { return b.offset >= w.end; }),
                 breaks.end());
    breaks.push_back({text.size(), false});
  }
  if (w.start > 0) {
    runs.insert(runs.begin(), filler(runs.front(), 0, w.start, false));
    for (Cluster& c : clusters) ++c.run;
    clusters.insert(clusters.begin(), cluster_of(runs.front(), 0));
    graphemes.insert(graphemes.begin(), 0);
    std::erase_if(breaks, [&](const auto& b) { return b.offset <= w.start; });
  }
}

namespace {

// `from`'s boundaries moved by `by` after those of `to`; a window's end is the next part's start,
// so the first may be the last already there.
void append_moved(std::vector<std::size_t>& to, const std::vector<std::size_t>& from,
                  std::size_t by) {
  if (from.empty()) return;
  const std::size_t skip = !to.empty() && to.back() == from.front() + by ? 1 : 0;
  const std::size_t at = to.size();
  to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(skip), from.end());
  for (std::size_t *g = to.data() + at, *e = to.data() + to.size(); g != e; ++g) *g += by;
}

// Enough for the stretches around two windows of a few texts.
constexpr std::size_t kFillerMemo = 8;

// The lines `bytes` make in the font of `next_to`, from the memo while they stay as they were.
std::shared_ptr<FillerLines> filler_lines(
    std::unordered_map<std::uint64_t, std::shared_ptr<FillerLines>>& memo, NominalWidths& widths,
    const Run& next_to, std::string_view bytes, float wrap) {
  const RunMetrics& m = next_to.metrics;
  const std::uint64_t key =
      std::hash<std::string_view>{}(bytes)*0x9e3779b97f4a7c15ull ^ widths.salt() ^
      std::rotl(std::uint64_t{std::bit_cast<std::uint32_t>(wrap)} << 8 | next_to.level, 23) ^
      std::rotl(std::uint64_t{std::bit_cast<std::uint32_t>(m.ascent)} << 32 |
                    std::bit_cast<std::uint32_t>(m.descent),
                41) ^
      std::rotl(std::uint64_t{std::bit_cast<std::uint32_t>(m.line_height)}, 7);
  std::shared_ptr<FillerLines>& lines = memo[key];
  if (lines && lines->wrap == wrap && lines->bytes == bytes.size()) return lines;
  lines = std::make_shared<FillerLines>();
  lines->wrap = wrap;
  lines->bytes = bytes.size();
  widths.lines(bytes, wrap,
               [&](std::size_t from, std::size_t to, float advance, NominalWidths::Piece kind) {
                 Cluster c;
                 c.start = from;
                 c.end = to;
                 c.advance = advance;
                 c.newline = kind == NominalWidths::Piece::LineFeed;
                 c.run = 0;
                 lines->clusters.push_back(c);
                 lines->graphemes.push_back(c.start);
                 if (kind != NominalWidths::Piece::Unbroken)
                   lines->breaks.push_back({c.end, c.newline});
                 lines->advance += advance;
               });
  return lines;
}

}  // namespace

// The windows' lines (whole paragraphs) become the whole text's: around them each line left out
// is a cluster of no glyphs, as wide as its characters' nominal advances and broken where a
// greedy breaker over those widths breaks, so the text is about as tall as when laid out whole.
void Builder::fill_lines(Layout& layout, std::span<const Window> windows,
                         std::vector<Shaped>& parts) const {
  auto& runs = layout.runs_;
  auto& clusters = layout.clusters_;
  auto& graphemes = layout.graphemes_;
  auto& breaks = layout.breaks_;
  const std::string_view text = layout.text();
  const float wrap = wrap_.value_or(std::numeric_limits<float>::infinity());
  auto& memo = context_.impl().fillers;
  if (memo.size() > kFillerMemo) memo.clear();
  // The stretches left out: before each window, and after the last, in the font of the run next
  // to them.
  struct Stretch {
    std::size_t start, end;
    std::shared_ptr<FillerLines> lines;
  };
  std::vector<Stretch> stretches;
  std::size_t cluster_count = 0, break_count = 0, grapheme_count = 1;
  auto stretch_one = [&](const Run& next_to, std::size_t start, std::size_t end,
                         std::shared_ptr<FillerLines> lines) {
    if (!lines) {
      NominalWidths widths(context_.impl(), next_to, layout.styles_[next_to.style], scale_);
      lines = filler_lines(memo, widths, next_to, text.substr(start, end - start), wrap);
    }
    cluster_count += lines->clusters.size();
    break_count += lines->breaks.size();
    grapheme_count += lines->graphemes.size();
    stretches.push_back({start, end, std::move(lines)});
  };
  // A stretch inside a paragraph broken ahead takes its lines.
  auto stretch = [&](const Run& next_to, std::size_t start, std::size_t end) {
    for (const Planned& p : planned_) {
      const std::size_t a = std::max(start, p.start), b = std::min(end, p.end);
      if (a >= b) continue;
      if (a > start) stretch_one(next_to, start, a, nullptr);
      stretch_one(next_to, a, b, p.lines->filler(a - p.start, b - p.start));
      start = b;
    }
    if (end > start) stretch_one(next_to, start, end, nullptr);
  };
  for (std::size_t i = 0, at = 0; i < windows.size(); at = windows[i++].end) {
    if (windows[i].start > at) stretch(parts[i].runs.front(), at, windows[i].start);
    cluster_count += parts[i].clusters.size();
    break_count += parts[i].breaks.size();
    grapheme_count += parts[i].graphemes.size();
  }
  if (windows.back().end < text.size())
    stretch(parts.back().runs.back(), windows.back().end, text.size());
  // Room made once: the stretches hold a line's cluster for each of up to hundreds of thousands
  // of lines, taken on every keystroke.
  clusters.reserve(cluster_count);
  breaks.reserve(break_count + 1);
  graphemes.reserve(grapheme_count);
  std::size_t run_count = runs.size() + stretches.size();
  for (const Shaped& part : parts) run_count += part.runs.size();
  runs.reserve(run_count);
  auto fill = [&](const Run& next_to, const Stretch& f) {
    Run filler = glyphless(next_to, f.start, f.end);
    const std::size_t run = runs.size(), start = f.start;
    const FillerLines& lines = *f.lines;
    const std::size_t first = clusters.size();
    // Copied whole, then moved in plain loops; the first stretch stands where it was kept.
    clusters.insert(clusters.end(), lines.clusters.begin(), lines.clusters.end());
    if (start != 0 || run != 0) {
      for (Cluster *c = clusters.data() + first, *e = c + lines.clusters.size(); c != e; ++c) {
        c->start += start;
        c->end += start;
        c->run = run;
      }
    }
    const std::size_t first_break = breaks.size();
    breaks.insert(breaks.end(), lines.breaks.begin(), lines.breaks.end());
    if (start != 0) {
      for (auto *b = breaks.data() + first_break, *e = b + lines.breaks.size(); b != e; ++b)
        b->offset += start;
    }
    append_moved(graphemes, lines.graphemes, start);
    filler.advance = lines.advance;
    runs.push_back(std::move(filler));
    layout.filled_.push_back({first, clusters.size(), start, run, f.lines});
  };
  std::size_t at = 0;
  // The stretches of a gap between windows, each a run of its own in the font next to them. The
  // runs' room is made, so `next_to` stays where it is as they are added.
  auto next_stretch = stretches.begin();
  auto fill_upto = [&](const Run& next_to, std::size_t end) {
    for (; next_stretch != stretches.end() && next_stretch->end <= end; ++next_stretch)
      fill(next_to, *next_stretch);
  };
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const Window w = windows[i];
    Shaped& part = parts[i];
    move_by(w.start, part.runs, part.clusters, part.graphemes, part.breaks);
    if (w.start > at) fill_upto(part.runs.front(), w.start);
    const std::size_t base = runs.size();
    for (Cluster& c : part.clusters) c.run += base;
    runs.insert(runs.end(), std::make_move_iterator(part.runs.begin()),
                std::make_move_iterator(part.runs.end()));
    clusters.insert(clusters.end(), part.clusters.begin(), part.clusters.end());
    append_moved(graphemes, part.graphemes, 0);
    // The window's own opportunities, up to its end (a line feed's hard break).
    for (const auto& b : part.breaks)
      if (b.offset > w.start && b.offset <= w.end) breaks.push_back(b);
    at = w.end;
  }
  if (at < text.size()) {
    fill_upto(runs.back(), text.size());
    if (breaks.empty() || breaks.back().offset != text.size())
      breaks.push_back({text.size(), false});
  }
  if (graphemes.empty() || graphemes.back() != text.size()) graphemes.push_back(text.size());
  for (const Window& w : windows) layout.shaped_.emplace_back(w.start, w.end);
}

void Builder::shape(std::string_view text, const std::vector<Ranged>& ranges,
                    std::vector<Style>& styles, const std::vector<InlineBox>& boxes,
                    Shaped& out) const {
  const std::vector<Segment> segments = style_segments(text, defaults_, ranges, styles);
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // ASCII text is all left to right: no levels to keep.
  const std::vector<std::uint8_t> levels =
      ascii ? std::vector<std::uint8_t>() : platform::icu::bidi_levels(text);
  out.graphemes = platform::icu::grapheme_boundaries(text);
  out.breaks = platform::icu::line_breaks(text);

  auto& impl = context_.impl();
  std::vector<Piece> pieces = itemise(text, out.graphemes, segments, levels);
  spread_scripts(pieces);
  choose_fonts(text, pieces, styles, segments, FontChooser(impl, fonts_));
  make_runs(impl, text, pieces, styles, segments, scale_, out.runs);
  make_clusters(text, out.runs, boxes, out.graphemes.size(), out.clusters);
}

namespace {

// Two windows that meet or overlap are one.
std::vector<Window> in_order(Window a, std::optional<Window> b) {
  if (!b) return {a};
  if (b->start < a.start) std::swap(a, *b);
  if (b->start <= a.end) return {Window{a.start, std::max(a.end, b->end)}};
  return {a, *b};
}

// The ranges that fall in the window, as the window's own.
template <class Ranged>
std::vector<Ranged> ranges_in(const std::vector<Ranged>& all, Window w) {
  std::vector<Ranged> out;
  for (const Ranged& r : all) {
    const std::size_t start = std::max(r.start, w.start), end = std::min(r.end, w.end);
    if (start < end) out.push_back({r.property, start - w.start, end - w.start});
  }
  return out;
}

}  // namespace

namespace {

bool same_style(const Style& a, const Style& b) {
  const bool families =
      a.families == b.families || (a.families && b.families && *a.families == *b.families);
  return families && a.locale == b.locale && a.size == b.size && a.weight == b.weight &&
         a.italic == b.italic && a.features == b.features && a.variations == b.variations &&
         a.line_height.relative == b.line_height.relative &&
         a.line_height.value == b.line_height.value && a.letter_spacing == b.letter_spacing &&
         a.word_spacing == b.word_spacing && a.overflow_anywhere == b.overflow_anywhere &&
         a.brush == b.brush;
}

// Room for the windows of a few long texts: each byte shaped holds about a hundred.
constexpr std::size_t kParagraphMemo = std::size_t{1} << 18;

}  // namespace

// Paragraphs break into lines apart as they do together, so each is shaped on its own: a
// keystroke reshapes the paragraph it edits, the window's others are taken as they were.
void Builder::shape_paragraphs(std::string_view whole, Window w, std::vector<Style>& styles,
                               Shaped& out) const {
  const std::string_view text = whole.substr(w.start, w.end - w.start);
  Context::Impl& impl = context_.impl();
  // A private context keeps nothing of what it shapes.
  if (std::vector<Ranged> own = ranges_in(ranges_, w); !own.empty() || impl.wipe) {
    shape(text, own, styles, {}, out);
    return;
  }
  for (std::size_t at = 0; at < text.size();) {
    const auto* feed = static_cast<const char*>(memchr(text.data() + at, '\n', text.size() - at));
    const std::size_t end = feed ? static_cast<std::size_t>(feed - text.data()) + 1 : text.size();
    const std::string_view bytes = text.substr(at, end - at);
    const std::uint64_t key = std::hash<std::string_view>{}(bytes);
    ShapedParagraph* shaped = nullptr;
    for (auto [it, last] = impl.paragraphs.equal_range(key); it != last && !shaped; ++it) {
      ShapedParagraph& p = it->second;
      if (p.bytes == bytes && p.scale == scale_ && same_style(p.defaults, defaults_)) shaped = &p;
    }
    if (!shaped) {
      Shaped own;
      ShapedParagraph p{std::string(bytes), defaults_, scale_, {}, {}, {}, {}, {}, 0};
      shape(bytes, {}, p.styles, {}, own);
      p.runs = std::move(own.runs);
      p.clusters = std::move(own.clusters);
      p.graphemes = std::move(own.graphemes);
      p.breaks = std::move(own.breaks);
      impl.paragraph_bytes += bytes.size();
      shaped = &impl.paragraphs.emplace(key, std::move(p))->second;
    }
    shaped->used = impl.builds;
    // Moved to the paragraph's place in the window.
    const std::size_t style_base = styles.size(), run_base = out.runs.size();
    styles.insert(styles.end(), shaped->styles.begin(), shaped->styles.end());
    for (Run run : shaped->runs) {
      run.style += style_base;
      run.start += at;
      run.end += at;
      for (Glyph& g : run.glyphs) g.cluster += static_cast<std::uint32_t>(at);
      out.runs.push_back(std::move(run));
    }
    for (Cluster c : shaped->clusters) {
      c.start += at;
      c.end += at;
      if (c.run != Cluster::kNone) c.run += run_base;
      out.clusters.push_back(c);
    }
    for (const std::size_t g : shaped->graphemes)
      if (out.graphemes.empty() || out.graphemes.back() != g + at) out.graphemes.push_back(g + at);
    for (auto b : shaped->breaks) {
      b.offset += at;
      out.breaks.push_back(b);
    }
    at = end;
  }
}

namespace {

// Past the room, the paragraphs the last build did not take go.
void forget_unused_paragraphs(Context::Impl& impl) {
  if (impl.paragraph_bytes <= kParagraphMemo) return;
  std::erase_if(impl.paragraphs, [&](const auto& e) {
    if (e.second.used == impl.builds) return false;
    impl.paragraph_bytes -= e.second.bytes.size();
    return true;
  });
}

}  // namespace

Layout Builder::build() {
  Layout layout;
  layout.text_.assign(text_);
  layout.scale_ = scale_;
  layout.boxes_ = boxes_;
  const std::string_view whole = layout.text_.view();

  std::optional<Window> window;
  if (window_ && boxes_.empty() && window_->end <= whole.size()) window = window_;
  bool lines = false;
  if (window) {
    const Flow flow = flow_of(whole);
    lines = flow == Flow::Lines || (flow == Flow::OneLine && wrap_);
    if (flow == Flow::RightToLeft) window.reset();
  }
  if (window && lines) {
    const std::optional<Window> caret = whole_paragraphs(whole, *window, true);
    const bool shown = shown_ && shown_->end <= whole.size() && shown_->start < shown_->end;
    const std::optional<Window> band =
        shown ? whole_paragraphs(whole, *shown_, true) : std::nullopt;
    // A paragraph too long for a window is laid out whole, where it is shown as near the caret,
    // unless its lines can be broken ahead.
    std::vector<Window> windows;
    if (caret && (!shown || band)) windows = in_order(*caret, band);
    if (!windows.empty() && on_paragraph_lines(whole, windows)) {
      std::vector<Shaped> parts(windows.size());
      bool empty = false;
      ++context_.impl().builds;
      for (std::size_t i = 0; i < windows.size(); ++i) {
        const Window w = windows[i];
        shape_paragraphs(whole, w, layout.styles_, parts[i]);
        empty = empty || parts[i].runs.empty();
      }
      forget_unused_paragraphs(context_.impl());
      if (!empty) {
        fill_lines(layout, windows, parts);
        return layout;
      }
      layout.styles_.clear();
    }
    window.reset();
  } else if (window) {
    window->start = grapheme_boundary_near(whole, window->start);
    window->end = grapheme_boundary_near(whole, window->end);
    if (window->start >= window->end) window.reset();
  }
  const std::string_view text =
      window ? whole.substr(window->start, window->end - window->start) : whole;
  std::vector<Ranged> own;
  if (window) own = ranges_in(ranges_, *window);
  Shaped shaped;
  shape(text, window ? own : ranges_, layout.styles_, layout.boxes_, shaped);
  layout.runs_ = std::move(shaped.runs);
  layout.clusters_ = std::move(shaped.clusters);
  layout.graphemes_ = std::move(shaped.graphemes);
  layout.breaks_ = std::move(shaped.breaks);
  if (window && !layout.runs_.empty()) {
    widen(layout, *window);
    layout.shaped_.emplace_back(window->start, window->end);
  }
  return layout;
}

namespace {

std::uint64_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

void write_families(Fx& fx, const std::vector<FamilyName>& names) {
  for (const FamilyName& f : names) {
    fx.write_str(f.name);
    fx.write(f.generic);
  }
}
void write_features(Fx& fx, const std::vector<Feature>& features) {
  for (const Feature& f : features) fx.write(std::uint64_t{f.tag} << 32 | f.value);
}
void write_variations(Fx& fx, const std::vector<Variation>& variations) {
  for (const Variation& v : variations) fx.write(std::uint64_t{v.tag} << 32 | bits(v.value));
}

// What a range sets, and where: equal settings give equal hashes.
void write_ranged(Fx& fx, const Property& property, std::size_t start, std::size_t end) {
  fx.write(property.index());
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Families>) {
          if (p.list) write_families(fx, *p.list);
        } else if constexpr (std::is_same_v<P, Locale>) {
          if (p.tag) fx.write_str(*p.tag);
        } else if constexpr (std::is_same_v<P, Size> || std::is_same_v<P, LetterSpacing> ||
                             std::is_same_v<P, WordSpacing>) {
          fx.write(bits(p.points));
        } else if constexpr (std::is_same_v<P, Weight>) {
          fx.write(bits(p.value));
        } else if constexpr (std::is_same_v<P, Italic> || std::is_same_v<P, OverflowWrapAnywhere>) {
          fx.write(p.on);
        } else if constexpr (std::is_same_v<P, Features>) {
          write_features(fx, p.list);
        } else if constexpr (std::is_same_v<P, Variations>) {
          write_variations(fx, p.list);
        } else if constexpr (std::is_same_v<P, LineHeight>) {
          fx.write(bits(p.value) << 1 | p.relative);
        } else {
          fx.write(p.ink);
        }
      },
      property);
  fx.write(start);
  fx.write(end);
}

// The key of `plain` styled by `ranges` in order; `plain` itself when there are none.
template <class Ranged>
std::uint64_t styled_key(std::uint64_t plain, const std::vector<Ranged>& ranges) {
  if (ranges.empty()) return plain;
  Fx fx;
  fx.write(plain);
  for (const Ranged& r : ranges) write_ranged(fx, r.property, r.start, r.end);
  return fx.finish();
}

}  // namespace

std::uint64_t Builder::style_key() const {
  const Style& s = defaults_;
  Fx fx;
  fx.write(bits(scale_));
  if (s.families) write_families(fx, *s.families);
  fx.write(0xFF);
  if (s.locale) fx.write_str(*s.locale);
  for (const float v : {s.size, s.weight, s.line_height.value, s.letter_spacing, s.word_spacing})
    fx.write(bits(v));
  fx.write(std::uint64_t{s.italic} | std::uint64_t{s.line_height.relative} << 1);
  write_features(fx, s.features);
  fx.write(0xFF);
  write_variations(fx, s.variations);
  return fx.finish();
}

std::shared_ptr<const ParagraphLines> Builder::paragraph_lines(std::string_view text,
                                                               Window paragraph) {
  Context::Impl& impl = context_.impl();
  const std::string_view bytes = text.substr(paragraph.start, paragraph.end - paragraph.start);
  // Its ranges, as its own, by their starts: pieces come in order, so the ranges over each are
  // found in a sweep.
  const std::vector<Ranged> own = ranges_in(ranges_, paragraph);
  const std::uint64_t plain = style_key();
  const std::uint64_t style = styled_key(plain, own);
  std::vector<std::size_t> by_start(own.size());
  for (std::size_t i = 0; i < by_start.size(); ++i) by_start[i] = i;
  std::ranges::stable_sort(by_start, {}, [&](std::size_t i) { return own[i].start; });
  std::size_t next = 0, last = 0;
  std::vector<std::size_t> active;
  std::vector<Ranged> over;  // the ranges over the piece last asked for, as the piece's own
  auto ranges_over = [&](std::size_t a, std::size_t b) {
    if (a < last) {
      next = 0;
      active.clear();
    }
    last = a;
    while (next < by_start.size() && own[by_start[next]].start < b)
      active.push_back(by_start[next++]);
    std::erase_if(active, [&](std::size_t i) { return own[i].end <= a; });
    std::ranges::sort(active);  // in push order, as the builder applies them
    over.clear();
    for (const std::size_t i : active)
      if (own[i].start < b)
        over.push_back(
            {own[i].property, std::max(own[i].start, a) - a, std::min(own[i].end, b) - a});
  };
  const PieceStyle piece_style = [&](std::size_t a, std::size_t b) {
    ranges_over(a, b);
    return styled_key(plain, over);
  };
  const ShapePiece shape_piece = [&](std::size_t a, std::size_t b, ShapedPiece& out) {
    ranges_over(a, b);
    Shaped shaped;
    std::vector<Style> styles;
    const std::string_view piece = bytes.substr(a, b - a);
    shape(piece, over, styles, {}, shaped);
    out.clusters = std::move(shaped.clusters);
    out.graphemes = std::move(shaped.graphemes);
    if (piece.ends_with(kSoftHyphen) && !out.clusters.empty() &&
        out.clusters.back().run < shaped.runs.size())
      out.hyphen = shaped.runs[out.clusters.back().run].hyphen_advance;
  };
  const float wrap = *wrap_;
  const std::uint64_t key = std::hash<std::string_view>{}(bytes)*0x9e3779b97f4a7c15ull ^ style ^
                            std::rotl(bits(wrap), 29);
  constexpr std::size_t kParagraphs = 4;
  if (impl.broken_ahead.size() > kParagraphs) impl.broken_ahead.clear();
  std::shared_ptr<const ParagraphLines>& lines = impl.broken_ahead[key];
  if (!lines || lines->bytes() != bytes.size() || lines->style() != style ||
      bits(lines->wrap()) != bits(wrap)) {
    lines = std::make_shared<const ParagraphLines>(bytes, wrap, style, piece_style, impl.pieces,
                                                   shape_piece, impl.last_broken.get());
    impl.last_broken = lines;
  }
  return lines;
}

bool Builder::on_paragraph_lines(std::string_view text, std::vector<Window>& windows) {
  planned_.clear();
  auto inside = [&](std::size_t at) { return at > 0 && at < text.size() && text[at - 1] != '\n'; };
  if (std::ranges::none_of(windows,
                           [&](const Window& w) { return inside(w.start) || inside(w.end); }))
    return true;
  // Families and word spacing are set where fallback routes and tab stops fall, which a text
  // system finds in its windows only: pieces outside them would be shaped otherwise. The lines
  // left out are as tall as the text's first run, so sizes and heights stay the text's.
  if (!wrap_ || std::ranges::any_of(ranges_, [](const Ranged& r) {
        return std::holds_alternative<Families>(r.property) ||
               std::holds_alternative<WordSpacing>(r.property) ||
               std::holds_alternative<Size>(r.property) ||
               std::holds_alternative<LineHeight>(r.property);
      }))
    return false;
  // The paragraph holding byte `at`, broken once for its bytes, styles and width.
  auto paragraph_of = [&](std::size_t at) {
    for (const Planned& p : planned_)
      if (p.start <= at && at < p.end) return p;
    const auto* before = static_cast<const char*>(memrchr(text.data(), '\n', at));
    const auto* after = static_cast<const char*>(memchr(text.data() + at, '\n', text.size() - at));
    const std::size_t start = before ? static_cast<std::size_t>(before - text.data()) + 1 : 0;
    const std::size_t end = after ? static_cast<std::size_t>(after - text.data()) + 1 : text.size();
    planned_.push_back({start, end, paragraph_lines(text, {start, end})});
    return planned_.back();
  };
  for (Window& w : windows) {
    if (inside(w.start)) {
      const Planned p = paragraph_of(w.start);
      w.start = p.start + p.lines->line_start_before(w.start - p.start);
    }
    if (inside(w.end)) {
      const Planned p = paragraph_of(w.end - 1);
      w.end = p.start + p.lines->line_start_after(w.end - p.start);
    }
  }
  std::ranges::sort(planned_, {}, &Planned::start);
  // Windows that meet once on their lines are one.
  std::vector<Window> apart;
  for (const Window& w : windows) {
    if (!apart.empty() && w.start <= apart.back().end)
      apart.back().end = std::max(apart.back().end, w.end);
    else
      apart.push_back(w);
  }
  windows = std::move(apart);
  return true;
}

bool Layout::shapes(std::size_t start, std::size_t end) const {
  if (shaped_.empty()) return true;
  return std::ranges::any_of(shaped_,
                             [&](const auto& w) { return w.first <= start && end <= w.second; });
}

// ---------------------------------------------------------------- lines

std::pair<std::size_t, std::size_t> Layout::item_bytes(const LineItem& item) const {
  if (item.hyphen) {
    const std::size_t end = clusters_[item.cluster_begin - 1].end;
    return {end - kSoftHyphen.size(), end};
  }
  return {clusters_[item.cluster_begin].start, clusters_[item.cluster_end - 1].end};
}

float Layout::width() const {
  float w = 0;
  for (const Line *line = lines_.data(), *e = line + lines_.size(); line != e; ++line)
    w = std::max(w, line->start_offset + line->advance);
  return w;
}

float Layout::height() const {
  return lines_.empty() ? 0 : lines_.back().top + lines_.back().line_height;
}

Line Layout::make_line(std::size_t begin, std::size_t end, float start_offset, float max_advance,
                       BreakReason reason, float top) const {
  Line line;
  line.cluster_begin = begin;
  line.cluster_end = end;
  line.start = begin < end ? clusters_[begin].start
                           : (begin < clusters_.size() ? clusters_[begin].start : text_.size());
  line.end = begin < end ? clusters_[end - 1].end : line.start;
  line.start_offset = start_offset;
  line.max_advance = max_advance;
  line.reason = reason;
  const float hyphen = reason == BreakReason::Regular ? hyphen_before(end) : 0;
  float total = hyphen, trailing = 0;
  for (std::size_t k = begin; k < end; ++k) total += clusters_[k].advance;
  for (std::size_t k = end;
       k > begin && clusters_[k - 1].whitespace && clusters_[k - 1].box == Cluster::kNone; --k) {
    trailing += clusters_[k - 1].advance;
  }
  line.advance = total - trailing;
  line.trailing_whitespace = trailing;

  // Items in logical order, then in visual order by their levels.
  std::vector<LineItem> logical;
  std::vector<std::uint8_t> item_levels;
  for (std::size_t k = begin; k < end;) {
    std::size_t e = k + 1;
    const Cluster& c = clusters_[k];
    if (c.box == Cluster::kNone) {
      while (e < end && clusters_[e].run == c.run) ++e;
    }
    LineItem item;
    item.run = c.run;
    item.box = c.box;
    item.cluster_begin = k;
    item.cluster_end = e;
    for (std::size_t i = k; i < e; ++i) item.advance += clusters_[i].advance;
    logical.push_back(item);
    std::uint8_t level = 0;
    if (c.run != Cluster::kNone) {
      level = runs_[c.run].level;
    } else if (!logical.empty() && logical.size() > 1 &&
               logical[logical.size() - 2].run != Cluster::kNone) {
      level = runs_[logical[logical.size() - 2].run].level & ~1u;
    }
    item_levels.push_back(level);
    k = e;
  }
  if (hyphen > 0) {
    LineItem item;
    item.run = clusters_[end - 1].run;
    item.cluster_begin = item.cluster_end = end;
    item.advance = hyphen;
    item.hyphen = true;
    logical.push_back(item);
    item_levels.push_back(runs_[item.run].level);
  }
  // Items of one left-to-right level stand in logical order: most lines, and every line of a
  // long text's parts left unshaped.
  const bool in_order = std::all_of(item_levels.begin(), item_levels.end(), [&](std::uint8_t l) {
    return l == item_levels.front() && l % 2 == 0;
  });
  std::vector<std::size_t> order;
  if (in_order) {
    order.resize(logical.size());
    for (std::size_t v = 0; v < order.size(); ++v) order[v] = v;
  } else {
    order = platform::icu::reorder(item_levels);
  }
  float x = start_offset;
  line.items.reserve(order.size());
  for (std::size_t v : order) {
    LineItem item = logical[v];
    item.x = x;
    x += item.advance;
    line.items.push_back(item);
    if (item.run != Cluster::kNone) {
      const RunMetrics& m = runs_[item.run].metrics;
      line.ascent = std::max(line.ascent, m.ascent);
      line.descent = std::max(line.descent, m.descent);
      line.line_height = std::max(line.line_height, m.line_height);
    }
  }
  if (line.line_height == 0) {
    // A line of boxes only, or an empty text: the metrics of the run before it or the first.
    const Run* near = nullptr;
    for (const Run& run : runs_) {
      if (run.start <= line.start || !near) near = &run;
    }
    if (near) {
      line.ascent = near->metrics.ascent;
      line.descent = near->metrics.descent;
      line.line_height = near->metrics.line_height;
    } else if (!styles_.empty()) {
      const Style& s = styles_.front();
      line.line_height = s.line_height.relative ? s.line_height.value * s.size * scale_
                                                : s.line_height.value * scale_;
    }
  }
  line.top = top;
  line.baseline = top + (line.line_height - (line.ascent + line.descent)) / 2 + line.ascent;
  return line;
}

float Layout::hyphen_before(std::size_t end) const {
  if (end == 0 || end > clusters_.size()) return 0;
  const Cluster& c = clusters_[end - 1];
  if (c.run == Cluster::kNone || c.end < kSoftHyphen.size()) return 0;
  const bool soft = text().substr(c.end - kSoftHyphen.size(), kSoftHyphen.size()) == kSoftHyphen;
  return soft ? runs_[c.run].hyphen_advance : 0;
}

Layout::Breaker::Breaker(Layout& layout) : layout_(layout) {}

std::optional<BreakReason> Layout::Breaker::next(float max_advance, float start_offset) {
  const auto& clusters = layout_.clusters_;
  const std::size_t n = clusters.size();
  if (done_) return std::nullopt;
  if (cluster_ >= n) {
    if (!lines_.empty()) {
      done_ = true;
      return std::nullopt;
    }
    done_ = true;
    lines_.push_back(layout_.make_line(0, 0, start_offset, max_advance, BreakReason::None, y_));
    return BreakReason::None;
  }
  auto before = [](const platform::icu::LineBreak& b, std::size_t o) { return b.offset < o; };
  // The walk asks at rising offsets: the layout's own opportunities are read with a cursor.
  const auto& own = layout_.breaks_;
  auto next_own = std::lower_bound(own.begin(), own.end(), clusters[cluster_].start, before);
  auto boundary = [&](std::size_t offset) -> const platform::icu::LineBreak* {
    if (offset < resumed_end_) {
      auto it = std::lower_bound(resumed_.begin(), resumed_.end(), offset, before);
      return it != resumed_.end() && it->offset == offset ? &*it : nullptr;
    }
    while (next_own != own.end() && next_own->offset < offset) ++next_own;
    return next_own != own.end() && next_own->offset == offset ? &*next_own : nullptr;
  };
  const std::string_view text = layout_.text();
  // A soft hyphen's opportunity needs its hyphen: a break between characters keeps clear of it.
  auto by_soft_hyphen = [&](std::size_t offset) {
    return text.substr(offset, kSoftHyphen.size()) == kSoftHyphen ||
           (offset >= kSoftHyphen.size() &&
            text.substr(offset - kSoftHyphen.size(), kSoftHyphen.size()) == kSoftHyphen);
  };
  auto grapheme = [&](std::size_t offset) {
    return std::binary_search(layout_.graphemes_.begin(), layout_.graphemes_.end(), offset);
  };
  const std::size_t begin = cluster_;
  std::size_t end = n, last_break = begin;
  BreakReason reason = BreakReason::None;
  float total = 0;  // the advances of clusters [begin, k), kept as the walk goes
  for (std::size_t k = begin; k < n; ++k) {
    const Cluster& c = clusters[k];
    // An opportunity at an offset serves before the first cluster there (a box before its text).
    if (k > begin && clusters[k - 1].end == c.start && clusters[k - 1].start < c.start) {
      if (const auto* b = boundary(c.start)) {
        if (b->hard && clusters[k - 1].newline) {
          end = k;
          reason = BreakReason::Explicit;
          break;
        }
        // A break at a soft hyphen serves only when the line still fits with its hyphen.
        const float hyphen = layout_.hyphen_before(k);
        if (hyphen == 0 || total + hyphen <= max_advance) last_break = k;
      }
    }
    if (c.whitespace && c.box == Cluster::kNone) {
      total += c.advance;
      continue;
    }
    // Content must fit; trailing whitespace hangs.
    if (k > begin && total + c.advance > max_advance) {
      if (last_break > begin) {
        end = last_break;
        reason = BreakReason::Regular;
      } else {
        end = k;
        while (end > begin + 1 &&
               (!grapheme(clusters[end].start) || by_soft_hyphen(clusters[end].start))) {
          --end;
        }
        reason = BreakReason::Emergency;
      }
      break;
    }
    total += c.advance;
  }
  lines_.push_back(layout_.make_line(begin, end, start_offset, max_advance, reason, y_));
  y_ += lines_.back().line_height;
  cluster_ = end;
  if (reason == BreakReason::Emergency && end < n) resume_word(clusters[end].start);
  if (end >= n && reason != BreakReason::Explicit) done_ = true;
  return reason;
}

// The web reads a dictionary-broken word's opportunities afresh from where a break inside it
// left off ("กรุงเท|พ|มหานคร"): up to the word's end, at most a bounded stretch, so that a long
// run costs no more than its length.
void Layout::Breaker::resume_word(std::size_t from) {
  resumed_.clear();
  resumed_end_ = 0;
  const std::string_view text = layout_.text();
  std::string_view rest = text.substr(from);
  if (rest.empty() || !platform::icu::broken_by_dictionary(oculet::text::next_char(rest))) return;
  const auto next = std::upper_bound(layout_.breaks_.begin(), layout_.breaks_.end(), from,
                                     [](std::size_t o, const auto& b) { return o < b.offset; });
  constexpr std::size_t kStretch = 512;
  std::size_t end = next == layout_.breaks_.end() ? text.size() : next->offset;
  if (end - from > kStretch) {
    end = from + kStretch;
    while (end > from && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  }
  for (auto b : platform::icu::line_breaks(text.substr(from, end - from))) {
    b.offset += from;
    if (b.offset < end) resumed_.push_back(b);
  }
  resumed_end_ = end;
}

void Layout::Breaker::finish() {
  layout_.lines_ = std::move(lines_);
  layout_.kept_lines_ = std::move(kept_);
}

void Layout::break_all_lines(std::optional<float> max_advance) {
  Breaker breaker(*this);
  const float max = max_advance.value_or(std::numeric_limits<float>::infinity());
  // Room for the lines kept and those of the windows, which have a cluster or more each: the
  // kept ones run to hundreds of thousands, and growing would move each of them.
  std::size_t kept = 0, kept_clusters = 0;
  for (const Filled& f : filled_) {
    kept += f.lines->lines.size();
    kept_clusters += f.cluster_end - f.cluster_begin;
  }
  if (kept > 0) breaker.lines_.reserve(kept + (clusters_.size() - kept_clusters) / 8 + 64);
  // The lines left out of a long text's windows are broken once, then taken as they were.
  std::size_t next = 0;
  for (;;) {
    while (next < filled_.size() && filled_[next].cluster_begin < breaker.cluster_) ++next;
    if (next < filled_.size() && filled_[next].cluster_begin == breaker.cluster_ &&
        !breaker.done_ &&
        std::bit_cast<std::uint32_t>(filled_[next].lines->wrap) ==
            std::bit_cast<std::uint32_t>(max)) {
      const Filled& f = filled_[next++];
      FillerLines& lines = *f.lines;
      if (lines.broken) {
        breaker.take(f);
        continue;
      }
      const std::size_t first = breaker.lines_.size();
      const float top = breaker.y_;
      std::optional<BreakReason> reason;
      while (breaker.cluster_ < f.cluster_end && (reason = breaker.next(max))) {
      }
      if (breaker.cluster_ != f.cluster_end || !reason) continue;
      lines.lines.assign(breaker.lines_.begin() + static_cast<std::ptrdiff_t>(first),
                         breaker.lines_.end());
      for (Line& line : lines.lines) {
        line.start -= f.start;
        line.end -= f.start;
        line.cluster_begin -= f.cluster_begin;
        line.cluster_end -= f.cluster_begin;
        for (LineItem& item : line.items) {
          item.cluster_begin -= f.cluster_begin;
          item.cluster_end -= f.cluster_begin;
          if (item.run != Cluster::kNone) item.run = 0;
        }
        line.top -= top;
        line.baseline -= top;
      }
      lines.height = breaker.y_ - top;
      lines.last = *reason;
      lines.broken = true;
      continue;
    }
    if (!breaker.next(max)) break;
  }
  breaker.finish();
}

void Layout::Breaker::take(const Filled& f) {
  const FillerLines& lines = *f.lines;
  const std::size_t at = lines_.size();
  lines_.insert(lines_.end(), lines.lines.begin(), lines.lines.end());
  // The first stretch stands where it was kept.
  const bool moved = f.start != 0 || f.cluster_begin != 0 || f.run != 0 || y_ != 0;
  for (Line *line = lines_.data() + at, *e = moved ? lines_.data() + lines_.size() : line;
       line != e; ++line) {
    line->start += f.start;
    line->end += f.start;
    line->cluster_begin += f.cluster_begin;
    line->cluster_end += f.cluster_begin;
    for (LineItem *item = line->items.begin(), *end = line->items.end(); item != end; ++item) {
      item->cluster_begin += f.cluster_begin;
      item->cluster_end += f.cluster_begin;
      if (item->run != Cluster::kNone) item->run = f.run;
    }
    line->top += y_;
    line->baseline += y_;
  }
  kept_.push_back({at, lines_.size(), f.run});
  y_ += lines.height;
  cluster_ = f.cluster_end;
  if (cluster_ >= layout_.clusters_.size() && lines.last != BreakReason::Explicit) done_ = true;
}

void Layout::align(std::optional<float> width, Align alignment) {
  const float widest = this->width();
  const Run* runs = runs_.data();
  Line* lines = lines_.data();
  const std::size_t n = lines_.size();
  std::size_t i = 0;
  auto align_to = [&](std::size_t end) {
    for (; i < end; ++i) {
      Line& line = lines[i];
      const float w = !std::isnan(line.align_width) ? line.align_width : width.value_or(widest);
      const float free = std::max(0.0f, w - line.start_offset - line.advance);
      bool rtl = false;
      if (!line.items.empty() && line.items.front().run != Cluster::kNone) {
        rtl = runs[line.items.front().run].level & 1;
      }
      Align a = alignment;
      if (rtl && a != Align::Center) a = a == Align::Start ? Align::End : Align::Start;
      line.offset = a == Align::Start ? 0 : a == Align::Center ? free / 2 : free;
    }
  };
  // Kept lines are each of one left-to-right run: at the start, they stand at the start.
  if (alignment == Align::Start) {
    for (const Breaker::Kept& kept : kept_lines_) {
      if (kept.begin < i || kept.end > n || (runs_[kept.run].level & 1)) continue;
      align_to(kept.begin);
      for (; i < kept.end; ++i) lines[i].offset = 0;
    }
  }
  align_to(n);
}

}  // namespace quarl::text::engine
