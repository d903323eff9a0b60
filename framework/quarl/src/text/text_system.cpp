/*
 * Ties a text system's font collection to the chosen text and monospaced families and to the
 * caches that depend on them. The constructor registers the app's fonts, CJK fallbacks and fixed
 * families; set_families later switches the pair and drops what was shaped with the old one.
 * primary_font turns a family request into a font, and primary_trak and primary_axes remember
 * values derived from it. Fonts for further scripts and symbols load when scan_scripts first meets
 * such text. end_commit trims the layout caches and begin_frame_pinned the glyph caches.
 */
#include "text/text_system.h"

#include <algorithm>
#include <bit>

#include "common/text.h"
#include "text/fallback.h"
#include "text/inter.h"
#include "text/platform/fontconfig.h"

namespace quarl::text {

namespace {

using platform::FamilyName;

// In bytes: 16,777,216, which at four bytes a pixel is 4,194,304 pixels, or one 2048 by 2048
// image. It is tested at the start of a frame, so one frame may go past it.
constexpr std::uint64_t kColorBudget = 16u << 20;

bool in_ranges(char32_t c, const std::vector<system_fonts::Range>& ranges) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [c](const auto& r) { return c >= r.first && c <= r.last; });
}

// The ranges leave gaps for emoji and regional indicators: the arrow U+2192 is a symbol here,
// while U+1F600 falls between 0x1F1E5 and 0x1F650 and is not.
bool is_symbol(char32_t c) {
  static constexpr system_fonts::Range kSymbols[] = {
      {0x2100, 0x2BFF},   {0x2E00, 0x2E7F},   {0x1D000, 0x1D7FF},
      {0x1F000, 0x1F0FF}, {0x1F100, 0x1F1E5}, {0x1F650, 0x1F67F},
      {0x1F700, 0x1F8FF}, {0x1FA00, 0x1FA6F}, {0x1FB00, 0x1FBFF}};
  for (const auto& r : kSymbols) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

// Generic names such as "serif" are dropped, so a primary font is looked up by real family names
// alone.
void keep_named(std::vector<FamilyName>& names, const std::vector<FamilyName>& more) {
  for (const FamilyName& f : more) {
    if (!f.generic) names.push_back(f);
  }
}

}  // namespace

TextSystem::TextSystem(TextSystem&&) noexcept = default;
TextSystem::~TextSystem() = default;

TextSystem::TextSystem(std::span<const std::span<const std::uint8_t>> font_data,
                       families::Pair pair) {
  std::vector<platform::FamilyId> app_families;
  auto add = [&](const platform::FontData& data) {
    auto ids = collection_.register_data(data);
    std::sort(ids.begin(), ids.end());
    app_families.insert(app_families.end(), ids.begin(), ids.end());
  };
  // Fonts from the caller replace the built-in faces rather than adding to them.
  if (font_data.empty()) {
    for (auto face : inter::faces()) add(platform::FontData::borrowed(face));
  } else {
    for (auto block : font_data) add(platform::FontData::copy(block));
  }
  // Comes before the fixed and installed families are loaded: load_files reports only what a file
  // adds, so a CJK family brought in earlier by another file could be missing from the fallbacks.
  system_fonts::register_cjk_fallbacks(collection_, file_families_, app_families, pair);
  const auto& table = system_fonts::table();
  fixed_names_ = system_fonts::load_families(collection_, table.fixed_stems, table.fixed_names);
  // fixed_names_ holds just the names that were found, so emoji_family_ is set only to a family
  // the collection has.
  for (const std::string& name : fixed_names_) {
    if (name.find("Emoji") != std::string::npos) {
      emoji_family_ = name;
      break;
    }
  }
  applied_ = pair;
  slots_ = families::slots(pair.first, pair.second);
  monospace_named_ =
      system_fonts::names_system_mono(pair.first) || system_fonts::names_system_mono(pair.second);
  system_fonts::load_installed(collection_, file_families_, tried_names_, pair.first);
  system_fonts::load_installed(collection_, file_families_, tried_names_, pair.second);
}

TextSystem TextSystem::for_window(std::span<const std::span<const std::uint8_t>> font_data,
                                  const families::Pair& default_pair) {
  const auto& chosen = families::chosen();
  TextSystem system(font_data, chosen.pair ? *chosen.pair : default_pair);
  // Marks the current choice as handled; otherwise the first follow_chosen would treat it as new.
  system.chosen_seen_ = chosen.generation;
  return system;
}

bool TextSystem::families_behind() const { return families::chosen().generation != chosen_seen_; }

bool TextSystem::follow_chosen() {
  const auto& chosen = families::chosen();
  if (chosen.generation == chosen_seen_) return false;
  // Stored before the pair is examined, so a generation without a pair, or with the pair already
  // applied, is dealt with once. Without a pair the present families stay.
  chosen_seen_ = chosen.generation;
  return chosen.pair && set_families(chosen.pair->first, chosen.pair->second);
}

// The pair is compared as text, so another spelling of the same list counts as a change. Installed
// families load before the caches are dropped, so that whatever is resolved next can find them.
bool TextSystem::set_families(std::string_view text, std::string_view mono) {
  if (applied_.first == text && applied_.second == mono) return false;
  system_fonts::load_installed(collection_, file_families_, tried_names_, text);
  system_fonts::load_installed(collection_, file_families_, tried_names_, mono);
  apply(text, mono);
  drop_shaped();
  return true;
}

void TextSystem::apply(std::string_view text, std::string_view mono) {
  stacks_.clear();
  applied_ = {std::string(text), std::string(mono)};
  slots_ = families::slots(text, mono);
  monospace_named_ = system_fonts::names_system_mono(text) || system_fonts::names_system_mono(mono);
}

// Clears what depends on the chosen pair. layouts_ and key_map_ go together because the map's
// values are keys of layouts_. font_trak_ and fontconfig_fallbacks_ stay, being looked up by font
// and by name rather than by slot.
void TextSystem::drop_shaped() {
  layout_context_.forget_shaped();
  layouts_.clear();
  key_map_.clear();
  released_.clear();
  elisions_.clear();
  run_layouts_.clear();
  primary_trak_.clear();
  primary_axes_.clear();
}

// A stamp equal to this commit's number protects a released layout or elision from the first pass.
// The number goes up last, after the evictions have used it.
void TextSystem::end_commit() {
  const std::uint32_t now = commits_;
  // The layouts this commit drops, as (break key, shape key): a key-map entry names a layout by
  // its break key under the shape key the layout was stored with, so only theirs can go stale.
  std::vector<std::pair<std::uint64_t, std::uint64_t>>& dropped = dropped_layouts_;
  // The vector is a member so that its storage is reused from one commit to the next.
  dropped.clear();
  const auto note = [&dropped](std::uint64_t brk,
                               const layout_cache::Entry<Rc<engine::Layout>>& e) {
    dropped.emplace_back(brk, e.key);
  };
  if (!released_.empty()) {
    auto released = [&](const auto& entry) {
      return entry.second.stamp != now && released_.contains(entry.second.key);
    };
    // A plain loop instead of erase_if, because each layout has to be noted before it goes.
    // Elisions have no key map, so erase_if does for them.
    for (auto it = layouts_.begin(); it != layouts_.end();) {
      if (released(*it)) {
        note(it->first, it->second);
        it = layouts_.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(elisions_, released);
    released_.clear();
  }
  layout_cache::evict(layouts_, now, note);
  // When the flag is set the whole map is checked against layouts_; otherwise just the entries of
  // dropped layouts are looked at, which costs far less on a large map.
  if (key_map_stale_) {
    std::erase_if(key_map_, [&](const auto& entry) { return !layouts_.contains(entry.second); });
    key_map_stale_ = false;
  } else {
    for (const auto& [brk, shape] : dropped) {
      // The shape key may have moved on to another layout. If break key 7 was dropped under shape
      // key 3 but key_map_[3] is now 9, the entry stays.
      if (const auto km = key_map_.find(shape); km != key_map_.end() && km->second == brk)
        key_map_.erase(km);
    }
  }
  layout_cache::evict(elisions_, now);
  layout_cache::evict(run_layouts_, now);
  ++commits_;
}

void TextSystem::begin_frame_pinned(std::uint32_t pins) {
  atlas_.begin_frame(pins);
  glyph_cache::begin_frame(glyph_cache_);
  if (color_bytes_ > kColorBudget) {
    const std::size_t before = color_index_.size();
    // The used flags still describe the previous frame here, which is why they are reset further
    // down and not before this.
    std::erase_if(color_index_, [](const auto& entry) { return !entry.second.used; });
    // If nothing could be dropped, the pixels stay in place and the total stays over budget, so
    // the next frame tries again.
    if (color_index_.size() != before) {
      std::vector<pixels::Pixels> kept;
      kept.reserve(color_index_.size());
      color_bytes_ = 0;
      for (auto& [key, glyph] : color_index_) {
        // Indices are one-based. If glyphs 1, 2 and 3 exist and 2 is dropped, the two survivors
        // are packed into kept and renumbered 1 and 2; two 32 by 32 glyphs then count 8192 bytes.
        kept.push_back(std::move(color_glyphs_[glyph.index - 1]));
        glyph.index = static_cast<std::uint32_t>(kept.size());
        color_bytes_ += std::uint64_t{glyph.width} * glyph.height * 4;
      }
      color_glyphs_ = std::move(kept);
    }
  }
  for (auto& [key, glyph] : color_index_) glyph.used = false;
  color_icons_.begin_frame();
  collection_.maintain();
}

// Loads on first use and stores the result even when it is empty, so a system without these fonts
// is searched once.
const std::vector<std::string>& TextSystem::system_mono_names() {
  if (!system_mono_) system_mono_ = system_fonts::load_system_mono(collection_, file_families_);
  return *system_mono_;
}

TextSystem::PrimaryKey TextSystem::key(const tok::Family& family, bool italic, float weight) {
  // The weight is compared by its bits, so 400.0f is the integer 0x43C80000 and nearly equal
  // weights get separate entries.
  return {family, std::bit_cast<std::uint32_t>(weight), italic};
}

// The list of families is cached under the lower-cased name, empty when there is no match, so
// fontconfig is asked once per name. Italic and weight are not part of that key because the face
// is picked from the families on each call.
std::optional<platform::FontRef> TextSystem::fontconfig_fallback(const std::string& name,
                                                                 bool italic, float weight) {
  const std::string lower = oculet::text::ascii_lower(name);
  auto it = fontconfig_fallbacks_.find(lower);
  if (it == fontconfig_fallbacks_.end()) {
    std::vector<platform::FamilyId> ids;
    if (auto match = platform::fontconfig::best_match(name)) {
      ids = system_fonts::load_files(collection_, file_families_, std::span(&match->path, 1));
      if (ids.empty()) {
        // Loaded before (or its families were there already): the families holding that file.
        for (platform::FamilyId id : collection_.family_ids()) {
          const auto& fonts = collection_.family(id)->fonts;
          if (std::any_of(fonts.begin(), fonts.end(),
                          [&](const auto& font) { return font.source.path == match->path; })) {
            ids.push_back(id);
          }
        }
      }
    }
    it = fontconfig_fallbacks_.emplace(lower, std::move(ids)).first;
  }
  for (platform::FamilyId id : it->second) {
    if (auto font = collection_.match(
            id, 1.0f, italic ? platform::Style::Italic : platform::Style::Normal, weight)) {
      return font;
    }
  }
  return std::nullopt;
}

std::optional<platform::FontRef> TextSystem::primary_font(const tok::Family& family, bool italic,
                                                          float weight) {
  using Kind = tok::Family::Kind;
  std::vector<FamilyName> names;
  if (family.kind != Kind::SystemMono && monospace_named_) system_mono_names();
  // One branch is a temporary, so this binds to a copy that lives until the function returns. The
  // system monospaced fonts load only if this request or the chosen lists need them.
  const auto& mono_names = family.kind == Kind::SystemMono || monospace_named_
                               ? system_mono_names()
                               : std::vector<std::string>{};
  switch (family.kind) {
    case Kind::SystemMono:
      // The system's own names go first; the monospaced slot follows, with the text slot as its
      // fallback.
      for (const std::string& name : system_mono_names()) names.push_back({name, false});
      keep_named(names, system_fonts::family_list(slots_.second, mono_names, slots_.first));
      break;
    case Kind::Named:
      // Has to run before the query, which can find only what the collection holds. The text
      // slot's families follow as substitutes.
      system_fonts::load_installed(collection_, file_families_, tried_names_, family.names);
      keep_named(names, system_fonts::named_list(family.names));
      keep_named(names, system_fonts::family_list(slots_.first, mono_names, slots_.first));
      break;
    case Kind::Text:
      keep_named(names, system_fonts::family_list(slots_.first, mono_names, slots_.first));
      break;
    case Kind::Mono:
      keep_named(names, system_fonts::family_list(slots_.second, mono_names, slots_.first));
      break;
  }
  const auto style = italic ? platform::Style::Italic : platform::Style::Normal;
  if (auto font = collection_.query(names, 1.0f, style, weight)) return font;
  // A name nothing here carries: the collection falls back to fontconfig's match for it.
  if (!names.empty()) return fontconfig_fallback(names.front().name, italic, weight);
  return std::nullopt;
}

std::optional<Rc<trak::Trak>> TextSystem::font_trak(const platform::FontRef& font) {
  return trak::font_trak(font_trak_, font);
}

// A missing font or table is remembered as an empty optional, so the search is not repeated until
// drop_shaped clears the map.
std::optional<Rc<trak::Trak>> TextSystem::primary_trak(const tok::Family& family, bool italic,
                                                       float weight) {
  const PrimaryKey k = key(family, italic, weight);
  if (auto it = primary_trak_.find(k); it != primary_trak_.end()) return it->second;
  std::optional<Rc<trak::Trak>> value;
  if (auto font = primary_font(family, italic, weight)) value = font_trak(*font);
  primary_trak_.emplace(k, value);
  return value;
}

Rc<const Variations> TextSystem::primary_axes(const tok::Family& family, bool italic,
                                              float weight) {
  const PrimaryKey k = key(family, italic, weight);
  if (auto it = primary_axes_.find(k); it != primary_axes_.end()) return it->second;
  Variations values;
  if (auto font = primary_font(family, italic, weight)) {
    if (auto hidden = hidden_axes::hidden_axes(*font, weight)) values = std::move(*hidden);
  }
  // With no font or no hidden axes this is a shared empty value, not a null one, and later calls
  // return the same object.
  auto shared = make_rc<const Variations>(std::move(values));
  primary_axes_.emplace(k, shared);
  return shared;
}

void TextSystem::scan_scripts(std::string_view text) {
  // The lowest range in the tables starts at U+0590, so ASCII text can't need any of these fonts.
  if (fallback::ascii(text)) return;
  const auto& rows = system_fonts::table().scripts;
  std::uint8_t found = 0;
  bool symbol = false;
  std::string_view rest = text;
  while (!rest.empty()) {
    const char32_t c = oculet::text::next_char(rest);
    for (const auto& row : rows) {
      // Skips scripts loaded earlier or already found in this text. Hebrew and Thai together give
      // found = 1 + 16 = 17; a later text in either goes straight past those rows.
      if ((script_mask_ & row.bit) || (found & row.bit)) continue;
      if (in_ranges(c, row.ranges)) found |= row.bit;
    }
    if (!symbol_families_ && is_symbol(c)) symbol = true;
  }
  for (const auto& row : rows) {
    if (!(found & row.bit)) continue;
    // Set whether or not files turn up, so a script without installed fonts is not searched again.
    // The same holds for symbols, where even an empty list fills symbol_families_.
    script_mask_ |= row.bit;
    system_fonts::register_script_fallbacks(collection_, file_families_, row);
  }
  if (symbol) {
    const auto& t = system_fonts::table();
    const std::string stems[] = {t.symbol_stem};
    const std::string names[] = {t.symbol_name};
    symbol_families_ = system_fonts::load_families(collection_, stems, names);
  }
}

}  // namespace quarl::text
