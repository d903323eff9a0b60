// Styled-text layout through the caches.
#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <span>
#include <tuple>
#include <utility>

#include "common/text.h"
#include "frame/profile.h"
#include "quarl_base/secret.h"
#include "text/engine/settings.h"
#include "text/fallback.h"
#include "text/hash.h"
#include "text/language.h"
#include "text/line_break.h"
#include "text/text_system.h"

namespace quarl::text {

namespace {

using engine::Feature;
using engine::Variation;
using platform::FamilyName;
using platform::tag;

constexpr std::size_t kLayoutSlot = 3;

float round_half_away(float v) { return std::round(v); }

std::uint32_t saturate(float v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0f) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

bool char_boundary(std::string_view text, std::size_t at) {
  return at == 0 || at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// The font's variations with its optical size: automatic follows the size, fixed its value.
std::vector<Variation> font_variations(const tok::Font& font, float size) {
  auto list = engine::parse_variations(font.variations);
  const bool has_opsz = std::any_of(list.begin(), list.end(),
                                    [](const Variation& v) { return v.tag == tag("opsz"); });
  if (!has_opsz) {
    if (font.optical_size.kind == tok::OpticalSize::Kind::Auto) list.push_back({tag("opsz"), size});
    if (font.optical_size.kind == tok::OpticalSize::Kind::Fixed)
      list.push_back({tag("opsz"), font.optical_size.value});
  }
  return list;
}

void append_unset(std::vector<Variation>& list, const Variations& axes) {
  for (const auto& a : axes) {
    if (std::none_of(list.begin(), list.end(),
                     [&](const Variation& v) { return v.tag == a.tag; })) {
      list.push_back({a.tag, a.value});
    }
  }
}

}  // namespace

Rc<engine::Layout> TextSystem::layout_rich(std::string_view text, std::span<const span::Span> spans,
                                           const tok::Font& font, float scale,
                                           std::optional<float> max_width) {
  return layout_keyed(
      {.text = text, .font = font, .scale = scale, .max_width = max_width, .spans = spans});
}

Rc<engine::Layout> TextSystem::layout_live(std::string_view text, const tok::Font& font,
                                           float scale) {
  // Shapes afresh, never re-breaks: a re-break could remove the entry the key map points at.
  const std::uint64_t h = hash::shape_key(text, {}, font, false, scale, {});
  const bool had_layout = layouts_.contains(h);
  const auto old = key_map_.find(h);
  const std::optional<std::uint64_t> had_key =
      old == key_map_.end() ? std::nullopt : std::optional<std::uint64_t>(old->second);
  key_map_stale_ = true;  // the entries put back below may name layouts no longer stored
  Rc<engine::Layout> layout;
  if (had_layout) {
    const std::uint32_t stamp = layouts_.at(h).stamp;
    layout = layout_keyed({.text = text, .font = font, .scale = scale, .key = h});
    layouts_.at(h).stamp = stamp;
  } else {
    if (had_key) key_map_.erase(h);
    layout = layout_keyed({.text = text, .font = font, .scale = scale, .key = h});
    layouts_.erase(h);
  }
  if (had_key) {
    key_map_[h] = *had_key;
  } else {
    key_map_.erase(h);
  }
  return layout;
}

// One layout through the caches, phase by phase: the locale, the keys, a stored layout, a re-break
// of text shaped before, and the full layout (tab stops, spacing, family stacks, the ranged build
// and the tracking of the fonts fallback chose).
class TextSystem::Keyed {
  // Added spacing over a byte range, in points.
  struct Extra {
    std::size_t start, end;
    float points;
  };
  struct RouteRange {
    std::size_t start, end;
    std::vector<FamilyName> stack;
  };

 public:
  Keyed(TextSystem& ts, const LayoutRequest& r)
      : ts_(ts),
        r_(r),
        context_(r.cacheable ? ts.layout_context_ : private_context_.emplace(true)),
        window_(window_for(r)),
        shown_(shown_for(r, window_)),
        text_(r.key ? *r.key
                    : hash::shape_key(r.text, r.spans, r.font, r.secure, r.scale, r.pills)),
        shape_(windowed(text_, window_, shown_, r.max_width)),
        whole_shape_(window_ ? std::rotl(text_ * 0x9e3779b97f4a7c15ull, 23) ^ 0x5bd1e995u : shape_),
        blocks_present_(std::any_of(r.blocks.begin(), r.blocks.end(),
                                    [](const auto& b) { return b.kind != 0; })),
        brk_(break_key(shape_)),
        whole_brk_(break_key(whole_shape_)),
        align_(r.alignment) {}

  // The layout stored at these break settings: the window's, or the one a caret anywhere in the
  // text finds where the engine laid the text out whole.
  std::optional<Rc<engine::Layout>> stored() {
    if (!r_.cacheable) return std::nullopt;
    auto find = [&](std::uint64_t shape, std::uint64_t brk) -> std::optional<Rc<engine::Layout>> {
      auto it = ts_.layouts_.find(brk);
      if (it == ts_.layouts_.end()) return std::nullopt;
      it->second.stamp = ts_.commits_;
      ts_.key_map_.try_emplace(shape, brk);
      return it->second.value;
    };
    if (auto layout = find(shape_, brk_)) return layout;
    if (window_) return find(whole_shape_, whole_brk_);
    return std::nullopt;
  }

  // Text already shaped at other break settings, broken again.
  std::optional<Rc<engine::Layout>> broken_again() {
    boxes_ = pill_boxes();
    if (!r_.cacheable) return std::nullopt;
    auto km = ts_.key_map_.find(shape_);
    if (km == ts_.key_map_.end() && window_) km = ts_.key_map_.find(whole_shape_);
    if (km == ts_.key_map_.end()) return std::nullopt;
    const auto it = ts_.layouts_.find(km->second);
    if (it == ts_.layouts_.end()) return std::nullopt;
    frame::profile::Scope scope(kLayoutSlot);
    Rc<engine::Layout> layout = it->second.value;
    if (it->second.stamp != ts_.commits_ && layout.use_count() == 2) {
      ts_.layouts_.erase(it);
      ts_.key_map_stale_ = true;
    }
    if (layout.use_count() > 1) {
      layout = make_rc<engine::Layout>(*layout);
    } else {
      layout->renew_serial();  // glyph-instance entries of its old lines must not serve it
    }
    break_and_align(*layout);
    store(layout);
    return layout;
  }

  Rc<engine::Layout> full() {
    ++ts_.full_layouts_;
    frame::profile::Scope scope(kLayoutSlot);
    mono_base_ = r_.font.family.is_monospace();
    tab_stops();
    // Only what is shaped needs its fallbacks: the windows' text, with room for their edges'
    // moves to grapheme boundaries.
    std::vector<engine::Window> parts = {{0, r_.text.size()}};
    if (window_) {
      constexpr std::size_t kEdge = 256;
      parts.clear();
      for (const std::optional<engine::Window>& w : {window_, shown_}) {
        if (!w) continue;
        std::size_t from = w->start > kEdge ? w->start - kEdge : 0;
        std::size_t to = std::min(r_.text.size(), w->end + kEdge);
        while (!char_boundary(r_.text, from)) --from;
        while (!char_boundary(r_.text, to)) ++to;
        parts.push_back({from, to});
      }
      if (parts.size() == 2) {
        if (parts[1].start < parts[0].start) std::swap(parts[0], parts[1]);
        if (parts[1].start <= parts[0].end) {
          parts[0].end = std::max(parts[0].end, parts[1].end);
          parts.pop_back();
        }
      }
    }
    // Spans the windows leave out need not be pushed, but a build with pills lays the whole text
    // out, a text whose spans all fall in the windows gains nothing, and a window edge inside a
    // wrapped paragraph breaks its lines ahead, measuring every piece in its spans' styles.
    const auto inside = [&](std::size_t at) {
      return at > 0 && at < r_.text.size() && r_.text[at - 1] != '\n';
    };
    bool breaks_ahead = false;
    for (const std::optional<engine::Window>& w : {window_, shown_})
      breaks_ahead = breaks_ahead || (r_.max_width && w && (inside(w->start) || inside(w->end)));
    if (window_ && boxes_.empty() && !breaks_ahead &&
        std::any_of(r_.spans.begin(), r_.spans.end(),
                    [&](const span::Span& sp) { return !meets(sp, parts); }))
      reach_ = parts;
    std::vector<fallback::Route> routes;
    for (const engine::Window& part : parts) {
      const std::string_view shaped = r_.text.substr(part.start, part.end - part.start);
      for (auto& route : fallback::routes(shaped)) {
        route.start += part.start;
        route.end += part.start;
        routes.push_back(route);
      }
      ts_.scan_scripts(shaped);
    }
    spacing();
    family_stacks(routes);
    build_features();
    engine::Layout layout = build({});
    if (const auto ranges = fallback_tracking(layout)) layout = build(*ranges);
    // Aligned already: shared and stored.
    auto shared = make_rc<engine::Layout>(std::move(layout));
    store(shared);
    return shared;
  }

  // A changed locale drops everything shaped.
  static void follow_locale(TextSystem& ts) {
    const std::uint64_t epoch = language::EPOCH.load();
    if (epoch == ts.language_epoch_) return;
    ts.language_epoch_ = epoch;
    std::optional<std::string> chosen;
    {
      std::lock_guard lock(language::CHOSEN.mutex);
      chosen = language::CHOSEN.value;
    }
    if (chosen != ts.locale_) {
      ts.locale_ = chosen;
      ts.drop_shaped();
    }
  }

 private:
  // Room for each valid pill: a leading box at its start and a trailing one at its end.
  std::vector<engine::InlineBox> pill_boxes() const {
    const std::string_view text = r_.text;
    const float s = r_.font.size, scale = r_.scale;
    const float gap = std::max(0.12f * s, 1.5f), padding = std::max(0.36f * s, 3.0f);
    const float icon = round_half_away(0.95f * s), icon_gap = std::max(0.22f * s, 2.0f);
    std::vector<engine::InlineBox> boxes;
    for (std::size_t i = 0; i < r_.pills.size(); ++i) {
      const auto& p = r_.pills[i];
      const std::size_t end = p.end, start = std::min<std::size_t>(p.start, text.size());
      if (!(p.start < std::min(end, text.size()))) continue;
      if (!char_boundary(text, start) || !char_boundary(text, end)) continue;
      if (text.substr(start, end - start).find('\n') != std::string_view::npos) continue;
      float leading, trailing;
      if (p.image) {
        leading = (p.image->size + p.image->measure) * scale;
        trailing = 0;
      } else {
        trailing = (gap + padding) * scale;
        leading = p.icon ? trailing + (icon + icon_gap) * scale : trailing;
      }
      boxes.push_back({line_break::pill_box_id(i, false), start,
                       static_cast<float>(saturate(round_half_away(leading)))});
      boxes.push_back({line_break::pill_box_id(i, true), end,
                       static_cast<float>(saturate(round_half_away(trailing)))});
    }
    return boxes;
  }

  void break_and_align(engine::Layout& layout) const {
    if (blocks_present_ || !boxes_.empty()) {
      line_break::break_lines_with_blocks(layout, r_.blocks, r_.max_width.has_value(), r_.font.size,
                                          r_.scale, r_.max_width.value_or(0));
    } else {
      layout.break_all_lines(r_.max_width);
    }
    layout.align(r_.max_width, align_);
  }

  // A windowed text the engine laid out whole (its long paragraph could not be broken ahead, or
  // it reads right to left) is kept where a caret anywhere in it finds it, not laid out whole
  // again for each window.
  void store(const Rc<engine::Layout>& layout) {
    if (!r_.cacheable) return;
    const bool whole = window_ && layout->shaped().empty();
    const std::uint64_t shape = whole ? whole_shape_ : shape_, brk = whole ? whole_brk_ : brk_;
    ts_.layouts_[brk] = {layout, shape, ts_.commits_, layout_cache::cost(r_.text.size())};
    ts_.key_map_[shape] = brk;
  }

  std::uint64_t break_key(std::uint64_t shape) const {
    return hash::break_key(shape, r_.max_width, std::to_underlying(r_.alignment),
                           blocks_present_ ? std::optional(r_.blocks) : std::nullopt);
  }

  // The ranges whose tabs become stops: the whole text in monospace, else the merged code spans.
  std::vector<std::pair<std::size_t, std::size_t>> tab_ranges() const {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    if (mono_base_) {
      ranges.push_back({0, r_.text.size()});
      return ranges;
    }
    for (const auto& sp : r_.spans) {
      if (sp.code && sp.start < sp.end)
        ranges.push_back({sp.start, std::min<std::size_t>(sp.end, r_.text.size())});
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<std::size_t, std::size_t>> merged;
    for (auto range : ranges) {
      if (!merged.empty() && range.first <= merged.back().second) {
        merged.back().second = std::max(merged.back().second, range.second);
      } else {
        merged.push_back(range);
      }
    }
    return merged;
  }

  // The advance of a space in the monospaced face of the style at `at`, in points.
  float space_advance(std::size_t at) {
    const tok::Font& font = r_.font;
    float size = font.size, weight = font.weight;
    bool italic = font.italic;
    for (const auto& sp : r_.spans) {
      if (sp.start <= at && at < sp.end) {
        if (sp.size) size = *sp.size;
        if (sp.weight) weight = *sp.weight;
        if (sp.italic) italic = true;
      }
    }
    const auto style = std::tuple{size, weight, italic};
    if (style == last_style_) return last_advance_;
    last_style_ = style;
    tok::Font space = font;
    if (!mono_base_) space.family = tok::Family{tok::Family::Kind::Mono, {}};
    space.size = size;
    space.weight = weight;
    space.italic = italic;
    const std::uint32_t counter = ts_.full_layouts_;
    auto measured = ts_.layout_keyed({.text = " ", .font = space, .scale = r_.scale});
    ts_.full_layouts_ = counter;
    last_advance_ = 0;
    for (const auto& c : measured->clusters()) {
      if (c.start == 0 && c.run != engine::Cluster::kNone) {
        last_advance_ = c.advance / r_.scale;
        break;
      }
    }
    return last_advance_;
  }

  // Tab stops every four columns in monospaced ranges: word spacing on the tab, laid out as a
  // space.
  void tab_stops() {
    const std::string_view text = r_.text;
    laid_ = text;
    if (text.find('\t') == std::string_view::npos) return;
    for (auto [start, end] : tab_ranges()) {
      if (!(start <= end && end <= text.size()) || start == end || !char_boundary(text, start) ||
          !char_boundary(text, end)) {
        continue;
      }
      std::size_t column = 0;
      std::string_view rest = text.substr(start, end - start);
      while (!rest.empty()) {
        const std::size_t at = end - rest.size();
        const char32_t c = oculet::text::next_char(rest);
        if (c == '\n') {
          column = 0;
          continue;
        }
        if (c != '\t') {
          ++column;
          continue;
        }
        const std::size_t width = 4 - column % 4;
        column += width;
        if (width < 2) continue;
        const float advance = space_advance(at);
        if (!(advance > 0)) continue;
        const float extra = advance * static_cast<float>(width - 1);
        if (!tab_extras_.empty() && tab_extras_.back().end == at &&
            std::fabs(tab_extras_.back().points - extra) <= 1e-4f) {
          tab_extras_.back().end = at + 1;
        } else {
          tab_extras_.push_back({at, at + 1, extra});
        }
      }
    }
    tab_free_.assign(text);
    std::replace(tab_free_.mut_data(), tab_free_.mut_data() + tab_free_.size(), '\t', ' ');
    laid_ = tab_free_.view();
  }

  // The tracking size: the point size, or the fixed optical size scaled with the font size.
  float tracking_size(float size) const {
    const tok::Font& font = r_.font;
    const auto& o = font.optical_size;
    if (o.kind == tok::OpticalSize::Kind::Fixed && std::isfinite(o.value) && o.value > 0 &&
        font.size > 0) {
      return std::fabs(o.value - font.size) <= font.size * 1e-6f ? o.value
                                                                 : size * o.value / font.size;
    }
    return size;
  }
  float spacing_with(const std::optional<Rc<trak::Trak>>& trak, float size) const {
    return r_.font.letter_spacing +
           (trak ? (*trak)->spacing(tracking_, r_.scale * size, tracking_size(size)) / r_.scale
                 : 0.0f);
  }
  float tracking_spacing(const tok::Family& family, bool italic, float weight, float size) {
    return spacing_with(ts_.primary_trak(family, italic, weight), size) - r_.font.letter_spacing;
  }

  // The features with the tracking switch taken out, and letter spacing from the primary font's
  // tracking, for the whole text and for each span that changes it.
  void spacing() {
    const tok::Font& font = r_.font;
    features_ = engine::parse_features(font.features);
    for (const auto& f : features_) {
      if (f.tag == tag("trak")) tracking_ = f.value != 0;
    }
    trak_removed_ =
        std::erase_if(features_, [](const Feature& f) { return f.tag == tag("trak"); }) > 0;
    default_spacing_ =
        font.letter_spacing + tracking_spacing(font.family, font.italic, font.weight, font.size);
    span_spacing_.assign(r_.spans.size(), std::nullopt);
    // A rich text's thousands of spans share a few styles: each one's spacing is found once.
    std::vector<std::pair<std::tuple<bool, bool, float, float>, float>> styles;
    for (std::size_t i = 0; i < r_.spans.size(); ++i) {
      const auto& sp = r_.spans[i];
      if (!sp.weight && !sp.size && !sp.italic && !sp.code) continue;
      const auto style = std::tuple(sp.code, sp.italic || font.italic,
                                    sp.weight.value_or(font.weight), sp.size.value_or(font.size));
      const auto known = std::find_if(styles.begin(), styles.end(),
                                      [&](const auto& entry) { return entry.first == style; });
      float v = 0;
      if (known != styles.end()) {
        v = known->second;
      } else {
        const auto [code, italic, weight, size] = style;
        v = font.letter_spacing +
            tracking_spacing(code ? kMonoFamily : font.family, italic, weight, size);
        // A NaN never matches, and a text of many sizes keeps only its first few.
        if (styles.size() < 16 && !std::isnan(std::get<2>(style)) &&
            !std::isnan(std::get<3>(style)))
          styles.emplace_back(style, v);
      }
      if (v != default_spacing_) span_spacing_[i] = v;
    }
  }

  // The family stacks: the base family's, the monospaced one and one per fallback route.
  void family_stacks(const std::vector<fallback::Route>& routes) {
    const tok::Font& font = r_.font;
    base_axes_ = ts_.primary_axes(font.family, font.italic, font.weight);
    if ((font.family.kind == tok::Family::Kind::SystemMono || ts_.monospace_named_))
      ts_.system_mono_names();
    if (font.family.kind == tok::Family::Kind::Named) {
      system_fonts::load_installed(ts_.collection_, ts_.file_families_, ts_.tried_names_,
                                   font.family.names);
    }
    const std::size_t loaded = (ts_.system_mono_ ? 1 : 0) | (ts_.symbol_families_ ? 2 : 0);
    if (loaded != ts_.stacks_loaded_) {
      ts_.stacks_.clear();
      ts_.stacks_loaded_ = loaded;
    }
    const std::vector<std::string> none;
    const auto& mono_names = ts_.system_mono_ ? *ts_.system_mono_ : none;
    const auto& slots = ts_.slots_;
    if (ts_.stacks_.empty()) {
      ts_.mono_stack_ = std::make_shared<const std::vector<FamilyName>>(
          tail(system_fonts::family_list(slots.second, mono_names, slots.first)));
    }
    auto stack_it = ts_.stacks_.find(font.family);
    if (stack_it == ts_.stacks_.end()) {
      std::vector<FamilyName> stack;
      switch (font.family.kind) {
        case tok::Family::Kind::Text:
          stack = system_fonts::family_list(slots.first, mono_names, slots.first);
          break;
        case tok::Family::Kind::Mono:
          stack = system_fonts::family_list(slots.second, mono_names, slots.first);
          break;
        case tok::Family::Kind::Named:
          stack = concat(system_fonts::named_list(font.family.names),
                         system_fonts::family_list(slots.first, mono_names, slots.first));
          break;
        case tok::Family::Kind::SystemMono:
          for (const auto& n : mono_names) stack.push_back({n, false});
          stack = concat(stack, system_fonts::family_list(slots.second, mono_names, slots.first));
          break;
      }
      stack_it =
          ts_.stacks_
              .emplace(font.family,
                       std::make_shared<const std::vector<FamilyName>>(tail(std::move(stack))))
              .first;
    }
    base_shared_ = stack_it->second;
    mono_shared_ = ts_.mono_stack_;
    for (const auto& route : routes) {
      std::vector<FamilyName> first;
      if (route.kind == fallback::RouteKind::Emoji && ts_.emoji_family_)
        first.push_back({*ts_.emoji_family_, false});
      if (route.kind == fallback::RouteKind::Symbol && ts_.symbol_families_) {
        for (const auto& n : *ts_.symbol_families_) first.push_back({n, false});
      }
      if (first.empty()) continue;
      const bool in_code = std::any_of(r_.spans.begin(), r_.spans.end(), [&](const auto& sp) {
        return sp.code && sp.start < route.end && route.start < sp.end;
      });
      route_ranges_.push_back(
          {route.start, route.end, concat(first, in_code ? *mono_shared_ : *base_shared_)});
    }
  }

  // A stack with the fixed names and the symbol families after it.
  std::vector<FamilyName> tail(std::vector<FamilyName> list) const {
    for (const auto& n : ts_.fixed_names_) list.push_back({n, false});
    if (ts_.symbol_families_) {
      for (const auto& n : *ts_.symbol_families_) list.push_back({n, false});
    }
    return list;
  }
  static std::vector<FamilyName> concat(std::vector<FamilyName> a,
                                        const std::vector<FamilyName>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  // The features of monospaced ranges (ligatures off) and of the base text, and its variations.
  void build_features() {
    const tok::Font& font = r_.font;
    line_height_ = font.line_height > 0 ? font.line_height : 1.25f * font.size;
    if (mono_base_ ||
        std::any_of(r_.spans.begin(), r_.spans.end(), [](const auto& sp) { return sp.code; })) {
      mono_features_ = features_;
      for (auto t : {"liga", "clig", "calt", "dlig"}) mono_features_.push_back({tag(t), 0});
    }
    const bool spaced = default_spacing_ != 0 || !tab_extras_.empty() ||
                        std::any_of(span_spacing_.begin(), span_spacing_.end(),
                                    [](const auto& v) { return v && *v != 0; });
    if (mono_base_) {
      base_features_ = mono_features_;
    } else if (spaced && font.letter_spacing == 0) {
      base_features_ = {{tag("liga"), 1}, {tag("clig"), 1}};
      base_features_.insert(base_features_.end(), features_.begin(), features_.end());
    } else if (trak_removed_ || !font.features.empty()) {
      base_features_ = features_;
    }
    base_variations_ = font_variations(font, font.size);
    append_unset(base_variations_, *base_axes_);
  }

  // The ranged build: defaults, then each span's settings, the fallback routes, the spacing
  // ranges, the tab stops and the pill boxes; broken and aligned. A windowed text takes only the
  // spans its windows reach, unless the build shaped more than those or broke a long paragraph's
  // lines ahead, whose pieces are measured in their own styles.
  engine::Layout build(const std::vector<Extra>& spacing_ranges) {
    if (!reach_.empty()) {
      bool broke_ahead = false;
      engine::Layout layout = build_spans(spacing_ranges, reach_, &broke_ahead);
      if (!broke_ahead && shaped_within_reach(layout)) return layout;
    }
    return build_spans(spacing_ranges, {});
  }

  static bool meets(const span::Span& sp, std::span<const engine::Window> windows) {
    return std::any_of(windows.begin(), windows.end(), [&](const engine::Window& w) {
      return sp.start < w.end && w.start < sp.end;
    });
  }

  // Whether the layout shaped only bytes the spans were pushed for.
  bool shaped_within_reach(const engine::Layout& layout) const {
    const auto& shaped = layout.shaped();
    if (shaped.empty()) return false;
    return std::all_of(shaped.begin(), shaped.end(), [&](const auto& w) {
      return std::any_of(reach_.begin(), reach_.end(), [&](const engine::Window& r) {
        return r.start <= w.first && w.second <= r.end;
      });
    });
  }

  // The build with the spans that meet `reach`, or all of them when it is empty.
  engine::Layout build_spans(const std::vector<Extra>& spacing_ranges,
                             std::span<const engine::Window> reach, bool* broke_ahead = nullptr) {
    const tok::Font& font = r_.font;
    ts_.collection_.maintain();
    engine::Builder b(context_, ts_.collection_, laid_, r_.scale);
    b.push_default(engine::Families{base_shared_});
    b.push_default(engine::Locale{ts_.locale_});
    b.push_default(engine::Size{font.size});
    b.push_default(engine::Weight{font.weight});
    b.push_default(engine::Italic{font.italic});
    b.push_default(engine::Features{base_features_});
    b.push_default(engine::Variations{base_variations_});
    b.push_default(engine::LineHeight{false, line_height_});
    if (r_.secure) b.push_default(engine::OverflowWrapAnywhere{true});
    if (default_spacing_ != 0) b.push_default(engine::LetterSpacing{default_spacing_});
    for (std::size_t i = 0; i < r_.spans.size(); ++i)
      if (reach.empty() || meets(r_.spans[i], reach)) push_span(b, i);
    for (const auto& route : route_ranges_)
      b.push(engine::Families{route.stack}, route.start, route.end);
    for (const auto& e : spacing_ranges) b.push(engine::LetterSpacing{e.points}, e.start, e.end);
    for (const auto& e : tab_extras_) b.push(engine::WordSpacing{e.points}, e.start, e.end);
    for (const auto& box : boxes_) b.push_inline_box(box);
    if (window_) b.shape_only(*window_, r_.max_width, shown_);
    engine::Layout layout = b.build();
    if (broke_ahead) *broke_ahead = b.broke_ahead();
    break_and_align(layout);
    return layout;
  }

  void push_span(engine::Builder& b, std::size_t i) {
    const tok::Font& font = r_.font;
    const auto& sp = r_.spans[i];
    const std::size_t start = std::min<std::size_t>(sp.start, laid_.size()),
                      end = std::min<std::size_t>(sp.end, laid_.size());
    if (start >= end) return;
    b.push(engine::Brush{static_cast<std::uint16_t>(i + 1)}, start, end);
    if (sp.code) {
      b.push(engine::Families{mono_shared_}, start, end);
      b.push(engine::Features{mono_features_}, start, end);
    }
    if (sp.weight) b.push(engine::Weight{*sp.weight}, start, end);
    if (sp.italic) b.push(engine::Italic{true}, start, end);
    if (sp.size) {
      b.push(engine::Size{*sp.size}, start, end);
      b.push(engine::LineHeight{true, line_height_ / font.size}, start, end);
    }
    const auto axes =
        (sp.weight || sp.italic || sp.code)
            ? ts_.primary_axes(sp.code ? kMonoFamily : font.family, sp.italic || font.italic,
                               sp.weight.value_or(font.weight))
            : base_axes_;
    const bool axes_differ = *axes != *base_axes_;
    if ((font.optical_size.kind == tok::OpticalSize::Kind::Auto && sp.size) || axes_differ) {
      auto vars = font_variations(font, sp.size.value_or(font.size));
      append_unset(vars, *axes);
      b.push(engine::Variations{vars}, start, end);
    }
    if (span_spacing_[i]) b.push(engine::LetterSpacing{*span_spacing_[i]}, start, end);
  }

  // The tracking of the fonts fallback chose, as spacing ranges when it differs from what the
  // build assumed.
  std::optional<std::vector<Extra>> fallback_tracking(const engine::Layout& layout) {
    std::vector<Extra> ranges;
    bool differs = false;
    const SpacedSpans spaced(r_.spans, span_spacing_);
    for (const auto& run : layout.runs()) {
      if (!run.font.data) continue;
      const float expected = spaced.at(run.start).value_or(default_spacing_);
      const float value = spacing_with(ts_.font_trak(run.font), run.size / r_.scale);
      if (!ranges.empty() && ranges.back().end == run.start && ranges.back().points == value) {
        ranges.back().end = run.end;
      } else {
        ranges.push_back({run.start, run.end, value});
      }
      if (std::fabs(value - expected) > 1e-4f) differs = true;
    }
    if (!differs) return std::nullopt;
    return ranges;
  }

  // The spans that change the letter spacing, for the spacing at a byte: the last such span in
  // the list holding it. A rich text's spans come sorted and apart, and then only the last one
  // starting at or before the byte can hold it.
  class SpacedSpans {
   public:
    SpacedSpans(std::span<const span::Span> spans, const std::vector<std::optional<float>>& values)
        : spans_(spans), values_(values) {
      for (std::size_t i = 0; i < spans.size(); ++i) {
        if (!values[i] || spans[i].start >= spans[i].end) continue;
        if (!spaced_.empty() && spans[spaced_.back()].end > spans[i].start) apart_ = false;
        spaced_.push_back(i);
      }
    }
    std::optional<float> at(std::size_t byte) const {
      const auto holds = [&](std::size_t i) {
        return spans_[i].start <= byte && byte < spans_[i].end;
      };
      if (!apart_) {
        std::optional<float> found;
        for (std::size_t i : spaced_)
          if (holds(i)) found = values_[i];
        return found;
      }
      const auto after = std::partition_point(
          spaced_.begin(), spaced_.end(), [&](std::size_t i) { return spans_[i].start <= byte; });
      if (after == spaced_.begin() || !holds(*std::prev(after))) return std::nullopt;
      return values_[*std::prev(after)];
    }

   private:
    std::span<const span::Span> spans_;
    const std::vector<std::optional<float>>& values_;
    std::vector<std::size_t> spaced_;
    bool apart_ = true;
  };

  inline static const tok::Family kMonoFamily{tok::Family::Kind::Mono, {}};

  // Near an input's caret, a long text with no blocks is shaped in a window: whole paragraphs
  // when it has several lines or wraps.
  static std::optional<engine::Window> window_for(const LayoutRequest& r) {
    if (!r.near) return std::nullopt;
    if (std::any_of(r.blocks.begin(), r.blocks.end(), [](const auto& b) { return b.kind != 0; }))
      return std::nullopt;
    const std::optional<engine::Window> w = engine::window_near(r.text.size(), *r.near);
    return w ? engine::whole_paragraphs(r.text, *w, r.max_width.has_value()) : std::nullopt;
  }

  // The bytes a scroller shows, with room for a scroll on each side, on the window's grid: shaped
  // too when the text has a window.
  static std::optional<engine::Window> shown_for(const LayoutRequest& r,
                                                 const std::optional<engine::Window>& window) {
    if (!window || !r.shown || r.shown->first >= r.shown->second) return std::nullopt;
    const std::size_t n = r.text.size();
    const std::size_t a = std::min(r.shown->first, n), b = std::min(r.shown->second, n);
    const std::optional<engine::Window> first = engine::window_near(n, a);
    const std::optional<engine::Window> last = engine::window_near(n, b);
    if (!first || !last) return std::nullopt;
    return engine::whole_paragraphs(r.text, {first->start, last->end}, r.max_width.has_value());
  }

  // Each window of a text is a layout of its own; the lines left out of it are broken at the
  // wrap width.
  static std::uint64_t windowed(std::uint64_t shape, const std::optional<engine::Window>& w,
                                const std::optional<engine::Window>& shown,
                                std::optional<float> wrap) {
    if (!w) return shape;
    const std::uint64_t width = wrap ? std::bit_cast<std::uint32_t>(*wrap) + 1 : 0;
    std::uint64_t key = shape ^ std::rotl((w->start + 1) * 0x9e3779b97f4a7c15ull, 17) ^
                        std::rotl((w->end + 1) * 0xc2b2ae3d27d4eb4full, 41) ^
                        std::rotl((width + 1) * 0xff51afd7ed558ccdull, 29);
    if (shown)
      key ^= std::rotl((shown->start + 1) * 0xd6e8feb86659fd93ull, 7) ^
             std::rotl((shown->end + 1) * 0xa0761d6478bd642full, 53);
    return key;
  }

  TextSystem& ts_;
  const LayoutRequest& r_;
  // Text that is not cached (concealed text) is laid out in a private context.
  std::optional<engine::Context> private_context_;
  engine::Context& context_;
  const std::optional<engine::Window> window_;
  const std::optional<engine::Window> shown_;
  // The text's own key, and its layout's with the window and without one (for a layout the
  // engine made whole though it had a window).
  const std::uint64_t text_;
  const std::uint64_t shape_, whole_shape_;
  const bool blocks_present_;
  const std::uint64_t brk_, whole_brk_;
  const Align align_;
  std::vector<engine::InlineBox> boxes_;
  // The bytes a windowed text shapes, with room for their edges: the spans that matter.
  std::vector<engine::Window> reach_;

  bool mono_base_ = false;
  std::vector<Extra> tab_extras_;
  SecretString tab_free_;
  std::string_view laid_;
  std::optional<std::tuple<float, float, bool>> last_style_;
  float last_advance_ = 0;

  std::vector<Feature> features_;
  bool tracking_ = true, trak_removed_ = false;
  float default_spacing_ = 0;
  std::vector<std::optional<float>> span_spacing_;

  Rc<const Variations> base_axes_;
  Stack base_shared_, mono_shared_;
  std::vector<RouteRange> route_ranges_;

  float line_height_ = 0;
  std::vector<Feature> mono_features_, base_features_;
  std::vector<Variation> base_variations_;
};

Rc<engine::Layout> TextSystem::layout_keyed(const LayoutRequest& request) {
  Keyed::follow_locale(*this);
  Keyed keyed(*this, request);
  if (auto layout = keyed.stored()) return *layout;
  if (auto layout = keyed.broken_again()) return *layout;
  return keyed.full();
}

}  // namespace quarl::text
