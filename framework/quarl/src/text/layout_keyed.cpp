// Styled-text layout through the caches.
#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>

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

struct Extra {
  std::size_t start, end;
  float points;
};

}  // namespace

Rc<engine::Layout> TextSystem::layout_rich(std::string_view text, std::span<const span::Span> spans,
                                           const tok::Font& font, float scale,
                                           std::optional<float> max_width) {
  return layout_keyed(std::nullopt, text, spans, scale, max_width, {}, {}, font, 0, false, true);
}

Rc<engine::Layout> TextSystem::layout_live(std::string_view text, const tok::Font& font,
                                           float scale) {
  // Shapes afresh, never re-breaks: a re-break could remove the entry the key map points at.
  const std::uint64_t h = hash::shape_key(text, {}, font, false, scale, {});
  const bool had_layout = layouts_.contains(h);
  const auto old = key_map_.find(h);
  const std::optional<std::uint64_t> had_key =
      old == key_map_.end() ? std::nullopt : std::optional<std::uint64_t>(old->second);
  Rc<engine::Layout> layout;
  if (had_layout) {
    const std::uint32_t stamp = layouts_.at(h).stamp;
    layout = layout_keyed(h, text, {}, scale, std::nullopt, {}, {}, font, 0, false, true);
    layouts_.at(h).stamp = stamp;
  } else {
    if (had_key) key_map_.erase(h);
    layout = layout_keyed(h, text, {}, scale, std::nullopt, {}, {}, font, 0, false, true);
    layouts_.erase(h);
  }
  if (had_key) {
    key_map_[h] = *had_key;
  } else {
    key_map_.erase(h);
  }
  return layout;
}

Rc<engine::Layout> TextSystem::layout_keyed(std::optional<std::uint64_t> key, std::string_view text,
                                            std::span<const span::Span> spans, float scale,
                                            std::optional<float> max_width,
                                            std::span<const model::Block> blocks,
                                            std::span<const span::PillChip> pills,
                                            const tok::Font& font, std::uint8_t alignment,
                                            bool secure, bool cacheable) {
  // 1. The chosen locale.
  if (const std::uint64_t epoch = language::EPOCH.load(); epoch != language_epoch_) {
    language_epoch_ = epoch;
    std::optional<std::string> chosen;
    {
      std::lock_guard lock(language::CHOSEN.mutex);
      chosen = language::CHOSEN.value;
    }
    if (chosen != locale_) {
      locale_ = chosen;
      drop_shaped();
    }
  }
  // 2. A private context for text that is not cached (concealed text).
  std::optional<engine::Context> private_context;
  engine::Context& context = cacheable ? layout_context_ : private_context.emplace(true);

  // 3. Keys.
  const std::uint64_t shape = key ? *key : hash::shape_key(text, spans, font, secure, scale, pills);
  const bool blocks_present =
      std::any_of(blocks.begin(), blocks.end(), [](const auto& b) { return b.kind != 0; });
  const auto block_list = blocks_present ? std::optional(blocks) : std::nullopt;
  const std::uint64_t brk = hash::break_key(shape, max_width, alignment, block_list);
  const Align align = static_cast<Align>(std::min<std::uint8_t>(alignment, 2));

  // 4. A cached layout.
  if (cacheable) {
    if (auto it = layouts_.find(brk); it != layouts_.end()) {
      it->second.stamp = commits_;
      key_map_.try_emplace(shape, brk);
      return it->second.value;
    }
  }

  // 5. Pill boxes.
  const float s = font.size;
  const float gap = std::max(0.12f * s, 1.5f), padding = std::max(0.36f * s, 3.0f);
  const float icon = round_half_away(0.95f * s), icon_gap = std::max(0.22f * s, 2.0f);
  std::vector<engine::InlineBox> boxes;
  for (std::size_t i = 0; i < pills.size(); ++i) {
    const auto& p = pills[i];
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

  auto break_and_align = [&](engine::Layout& layout) {
    if (blocks_present || !boxes.empty()) {
      line_break::break_lines_with_blocks(layout, blocks, max_width.has_value(), font.size, scale,
                                          max_width.value_or(0));
    } else {
      layout.break_all_lines(max_width);
    }
    layout.align(max_width, align);
  };
  auto store = [&](const Rc<engine::Layout>& layout) {
    if (!cacheable) return;
    layouts_[brk] = {layout, shape, commits_, layout_cache::cost(text.size())};
    key_map_[shape] = brk;
  };

  // 6. Already shaped at other break settings: break again.
  if (cacheable) {
    if (auto km = key_map_.find(shape); km != key_map_.end()) {
      if (auto it = layouts_.find(km->second); it != layouts_.end()) {
        frame::profile::Scope scope(kLayoutSlot);
        Rc<engine::Layout> layout = it->second.value;
        if (it->second.stamp != commits_ && layout.use_count() == 2) layouts_.erase(it);
        if (layout.use_count() > 1) {
          layout = make_rc<engine::Layout>(*layout);
        } else {
          layout->renew_serial();  // glyph-instance entries of its old lines must not serve it
        }
        break_and_align(*layout);
        store(layout);
        return layout;
      }
    }
  }

  // 7. A full layout.
  ++full_layouts_;
  frame::profile::Scope scope(kLayoutSlot);
  const bool mono_base = font.family.is_monospace();

  // 8. Tab stops in monospace ranges.
  std::vector<Extra> tab_extras;
  SecretString tab_free;
  std::string_view laid = text;
  if (text.find('\t') != std::string_view::npos) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    if (mono_base) {
      ranges.push_back({0, text.size()});
    } else {
      for (const auto& sp : spans) {
        if (sp.code && sp.start < sp.end)
          ranges.push_back({sp.start, std::min<std::size_t>(sp.end, text.size())});
      }
      std::sort(ranges.begin(), ranges.end());
      std::vector<std::pair<std::size_t, std::size_t>> merged;
      for (auto r : ranges) {
        if (!merged.empty() && r.first <= merged.back().second) {
          merged.back().second = std::max(merged.back().second, r.second);
        } else {
          merged.push_back(r);
        }
      }
      ranges = std::move(merged);
    }
    std::optional<std::tuple<float, float, bool>> last_triple;
    float last_advance = 0;
    for (auto [start, end] : ranges) {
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
        float size = font.size, weight = font.weight;
        bool italic = font.italic;
        for (const auto& sp : spans) {
          if (sp.start <= at && at < sp.end) {
            if (sp.size) size = *sp.size;
            if (sp.weight) weight = *sp.weight;
            if (sp.italic) italic = true;
          }
        }
        const auto triple = std::tuple{size, weight, italic};
        if (triple != last_triple) {
          last_triple = triple;
          tok::Font space = font;
          if (!mono_base) space.family = tok::Family{tok::Family::Kind::Mono, {}};
          space.size = size;
          space.weight = weight;
          space.italic = italic;
          const std::uint32_t counter = full_layouts_;
          auto measured = layout_keyed(std::nullopt, " ", {}, scale, std::nullopt, {}, {}, space, 0,
                                       false, true);
          full_layouts_ = counter;
          last_advance = 0;
          for (const auto& c2 : measured->clusters()) {
            if (c2.start == 0 && c2.run != engine::Cluster::kNone) {
              last_advance = c2.advance / scale;
              break;
            }
          }
        }
        if (last_advance > 0) {
          const float extra = last_advance * static_cast<float>(width - 1);
          if (!tab_extras.empty() && tab_extras.back().end == at &&
              std::fabs(tab_extras.back().points - extra) <= 1e-4f) {
            tab_extras.back().end = at + 1;
          } else {
            tab_extras.push_back({at, at + 1, extra});
          }
        }
      }
    }
    tab_free.assign(text);
    std::replace(tab_free.mut_data(), tab_free.mut_data() + tab_free.size(), '\t', ' ');
    laid = tab_free.view();
  }

  // 9. Fallback routes and the script scan.
  const auto routes = fallback::routes(text);
  scan_scripts(text);

  // 10. Features and the tracking switch.
  auto features = engine::parse_features(font.features);
  bool tracking = true, trak_removed = false;
  for (const auto& f : features) {
    if (f.tag == tag("trak")) tracking = f.value != 0;
  }
  trak_removed = std::erase_if(features, [](const Feature& f) { return f.tag == tag("trak"); }) > 0;

  // 11. Letter spacing from the primary font's tracking.
  // The tracking size: the point size, or the fixed optical size scaled with the font size.
  auto tracking_size = [&](float size) {
    const auto& o = font.optical_size;
    if (o.kind == tok::OpticalSize::Kind::Fixed && std::isfinite(o.value) && o.value > 0 &&
        font.size > 0) {
      return std::fabs(o.value - font.size) <= font.size * 1e-6f ? o.value
                                                                 : size * o.value / font.size;
    }
    return size;
  };
  auto spacing_with = [&](const std::optional<Rc<trak::Trak>>& trak, float size) {
    return font.letter_spacing +
           (trak ? (*trak)->spacing(tracking, scale * size, tracking_size(size)) / scale : 0.0f);
  };
  auto tracking_spacing = [&](const tok::Family& family, bool italic, float weight, float size) {
    return spacing_with(primary_trak(family, italic, weight), size) - font.letter_spacing;
  };
  const tok::Family mono_family{tok::Family::Kind::Mono, {}};
  const float default_spacing =
      font.letter_spacing + tracking_spacing(font.family, font.italic, font.weight, font.size);
  std::vector<std::optional<float>> span_spacing(spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const auto& sp = spans[i];
    if (!sp.weight && !sp.size && !sp.italic && !sp.code) continue;
    const float v = font.letter_spacing +
                    tracking_spacing(sp.code ? mono_family : font.family, sp.italic || font.italic,
                                     sp.weight.value_or(font.weight), sp.size.value_or(font.size));
    if (v != default_spacing) span_spacing[i] = v;
  }

  // 12. Axes and installed families.
  const auto base_axes = primary_axes(font.family, font.italic, font.weight);
  if ((font.family.kind == tok::Family::Kind::SystemMono || monospace_named_)) system_mono_names();
  if (font.family.kind == tok::Family::Kind::Named) {
    system_fonts::load_installed(collection_, file_families_, tried_names_, font.family.names);
  }

  // 13. Family stacks.
  const std::size_t loaded = (system_mono_ ? 1 : 0) | (symbol_families_ ? 2 : 0);
  if (loaded != stacks_loaded_) {
    stacks_.clear();
    stacks_loaded_ = loaded;
  }
  const std::vector<std::string> none;
  const auto& mono_names = system_mono_ ? *system_mono_ : none;
  auto tail = [&](std::vector<FamilyName> list) {
    for (const auto& n : fixed_names_) list.push_back({n, false});
    if (symbol_families_) {
      for (const auto& n : *symbol_families_) list.push_back({n, false});
    }
    return list;
  };
  auto concat = [](std::vector<FamilyName> a, const std::vector<FamilyName>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  if (stacks_.empty()) {
    mono_stack_ = std::make_shared<const std::vector<FamilyName>>(
        tail(system_fonts::family_list(slots_.second, mono_names, slots_.first)));
  }
  const auto& mono_stack = *mono_stack_;
  auto stack_it = stacks_.find(font.family);
  if (stack_it == stacks_.end()) {
    std::vector<FamilyName> stack;
    switch (font.family.kind) {
      case tok::Family::Kind::Text:
        stack = system_fonts::family_list(slots_.first, mono_names, slots_.first);
        break;
      case tok::Family::Kind::Mono:
        stack = system_fonts::family_list(slots_.second, mono_names, slots_.first);
        break;
      case tok::Family::Kind::Named:
        stack = concat(system_fonts::named_list(font.family.names),
                       system_fonts::family_list(slots_.first, mono_names, slots_.first));
        break;
      case tok::Family::Kind::SystemMono:
        for (const auto& n : mono_names) stack.push_back({n, false});
        stack = concat(stack, system_fonts::family_list(slots_.second, mono_names, slots_.first));
        break;
    }
    stack_it = stacks_
                   .emplace(font.family,
                            std::make_shared<const std::vector<FamilyName>>(tail(std::move(stack))))
                   .first;
  }
  const Stack base_shared = stack_it->second, mono_shared = mono_stack_;
  const auto& base_stack = *base_shared;
  struct RouteRange {
    std::size_t start, end;
    std::vector<FamilyName> stack;
  };
  std::vector<RouteRange> route_ranges;
  for (const auto& r : routes) {
    std::vector<FamilyName> first;
    if (r.kind == fallback::RouteKind::Emoji && emoji_family_)
      first.push_back({*emoji_family_, false});
    if (r.kind == fallback::RouteKind::Symbol && symbol_families_) {
      for (const auto& n : *symbol_families_) first.push_back({n, false});
    }
    if (first.empty()) continue;
    const bool in_code = std::any_of(spans.begin(), spans.end(), [&](const auto& sp) {
      return sp.code && sp.start < r.end && r.start < sp.end;
    });
    route_ranges.push_back({r.start, r.end, concat(first, in_code ? mono_stack : base_stack)});
  }

  // 14. The ranged build.
  const float line_height = font.line_height > 0 ? font.line_height : 1.25f * font.size;
  std::vector<Feature> mono_features;
  if (mono_base ||
      std::any_of(spans.begin(), spans.end(), [](const auto& sp) { return sp.code; })) {
    mono_features = features;
    for (auto t : {"liga", "clig", "calt", "dlig"}) mono_features.push_back({tag(t), 0});
  }
  const bool spaced = default_spacing != 0 || !tab_extras.empty() ||
                      std::any_of(span_spacing.begin(), span_spacing.end(),
                                  [](const auto& v) { return v && *v != 0; });
  std::vector<Feature> base_features;
  if (mono_base) {
    base_features = mono_features;
  } else if (spaced && font.letter_spacing == 0) {
    base_features = {{tag("liga"), 1}, {tag("clig"), 1}};
    base_features.insert(base_features.end(), features.begin(), features.end());
  } else if (trak_removed || !font.features.empty()) {
    base_features = features;
  }
  auto base_variations = font_variations(font, font.size);
  append_unset(base_variations, *base_axes);

  auto build = [&](const std::vector<Extra>& spacing_ranges) {
    collection_.maintain();
    engine::Builder b(context, collection_, laid, scale);
    b.push_default(engine::Families{base_shared});
    b.push_default(engine::Locale{locale_});
    b.push_default(engine::Size{font.size});
    b.push_default(engine::Weight{font.weight});
    b.push_default(engine::Italic{font.italic});
    b.push_default(engine::Features{base_features});
    b.push_default(engine::Variations{base_variations});
    b.push_default(engine::LineHeight{false, line_height});
    if (secure) b.push_default(engine::OverflowWrapAnywhere{true});
    if (default_spacing != 0) b.push_default(engine::LetterSpacing{default_spacing});
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const auto& sp = spans[i];
      const std::size_t start = std::min<std::size_t>(sp.start, laid.size()),
                        end = std::min<std::size_t>(sp.end, laid.size());
      if (start >= end) continue;
      b.push(engine::Brush{static_cast<std::uint16_t>(i + 1)}, start, end);
      if (sp.code) {
        b.push(engine::Families{mono_shared}, start, end);
        b.push(engine::Features{mono_features}, start, end);
      }
      if (sp.weight) b.push(engine::Weight{*sp.weight}, start, end);
      if (sp.italic) b.push(engine::Italic{true}, start, end);
      if (sp.size) {
        b.push(engine::Size{*sp.size}, start, end);
        b.push(engine::LineHeight{true, line_height / font.size}, start, end);
      }
      const auto axes =
          (sp.weight || sp.italic || sp.code)
              ? primary_axes(sp.code ? mono_family : font.family, sp.italic || font.italic,
                             sp.weight.value_or(font.weight))
              : base_axes;
      const bool axes_differ = *axes != *base_axes;
      if ((font.optical_size.kind == tok::OpticalSize::Kind::Auto && sp.size) || axes_differ) {
        auto vars = font_variations(font, sp.size.value_or(font.size));
        append_unset(vars, *axes);
        b.push(engine::Variations{vars}, start, end);
      }
      if (span_spacing[i]) b.push(engine::LetterSpacing{*span_spacing[i]}, start, end);
    }
    for (const auto& r : route_ranges) b.push(engine::Families{r.stack}, r.start, r.end);
    for (const auto& r : spacing_ranges) b.push(engine::LetterSpacing{r.points}, r.start, r.end);
    for (const auto& r : tab_extras) b.push(engine::WordSpacing{r.points}, r.start, r.end);
    for (const auto& box : boxes) b.push_inline_box(box);
    engine::Layout layout = b.build();
    break_and_align(layout);
    return layout;
  };
  engine::Layout layout = build({});

  // 15. Tracking of the fonts fallback chose.
  std::vector<Extra> spacing_ranges;
  bool differs = false;
  for (const auto& run : layout.runs()) {
    if (!run.font.data) continue;
    float expected = default_spacing;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      if (span_spacing[i] && spans[i].start <= run.start && run.start < spans[i].end)
        expected = *span_spacing[i];
    }
    const float value = spacing_with(font_trak(run.font), run.size / scale);
    if (!spacing_ranges.empty() && spacing_ranges.back().end == run.start &&
        spacing_ranges.back().points == value) {
      spacing_ranges.back().end = run.end;
    } else {
      spacing_ranges.push_back({run.start, run.end, value});
    }
    if (std::fabs(value - expected) > 1e-4f) differs = true;
  }
  if (differs) layout = build(spacing_ranges);

  // 16 and 17. Aligned already; shared and stored.
  auto shared = make_rc<engine::Layout>(std::move(layout));
  store(shared);
  return shared;
}

}  // namespace quarl::text
