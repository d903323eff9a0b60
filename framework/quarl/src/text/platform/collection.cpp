/*
 * Groups font faces into families and picks one face for a family list, width, style and weight.
 * Registration goes through add_faces, which joins faces by lower-cased family name; query
 * resolves names to ids, match ranks a family's faces with best_font, and font_ref turns the
 * winner into bytes. Faces loaded from files keep just their path, so file_data maps them on
 * demand through a cache that maintain ages. Ids are positions plus one, which holds because
 * families are appended and never removed.
 */
#include "text/platform/collection.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "text/platform/fontconfig.h"
#include "text/platform/icu.h"

namespace quarl::text::platform {

// Faces past the first 256 are ignored, and those without readable info are skipped. Registering
// the same data twice adds its fonts twice; best_font keeps the earlier one on a tie.
std::vector<FamilyId> Collection::add_faces(const FontData& data, const Source& source) {
  std::vector<FamilyId> joined;
  const std::uint32_t count = std::min<std::uint32_t>(face_count(data.bytes()), 256);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto info = face_info(FontRef{data, i});
    if (!info) continue;
    const std::string key = oculet::text::ascii_lower(info->family);
    FamilyId id;
    if (auto it = by_name_.find(key); it != by_name_.end()) {
      id = it->second;
    } else {
      // Taken before the push, so the first family gets 1 and 0 stays free to mean no family.
      // Later faces whose name differs in ASCII case join this entry under the first spelling.
      id = families_.size() + 1;
      families_.push_back(Family{id, info->family, {}});
      by_name_.emplace(key, id);
    }
    families_[id - 1].fonts.push_back(Font{source, i, std::move(*info)});
    if (std::find(joined.begin(), joined.end(), id) == joined.end()) joined.push_back(id);
  }
  return joined;
}

std::vector<FamilyId> Collection::register_data(const FontData& data) {
  return add_faces(data, Source{{}, data});
}

// A hit renews the entry's pass, which is what keeps it alive in maintain. A failed load is not
// remembered, so the next call tries the file again.
std::optional<FontData> Collection::file_data(const std::string& path) {
  if (auto it = data_cache_.find(path); it != data_cache_.end()) {
    it->second.pass = pass_;
    return it->second.data;
  }
  auto data = FontData::map_file(path);
  if (data) data_cache_[path] = Cached{*data, pass_};
  return data;
}

// Stores the path without the data, so that the cache can let the mapping go. An empty path cannot
// be opened and registers nothing, which leaves an empty path to mean data in memory.
std::vector<FamilyId> Collection::load_file(const std::string& path) {
  auto data = file_data(path);
  if (!data) return {};
  return add_faces(*data, Source{path, {}});
}

std::vector<FamilyId> Collection::family_ids() const {
  std::vector<FamilyId> ids;
  for (const Family& f : families_) ids.push_back(f.id);
  return ids;
}

std::optional<FamilyId> Collection::family_id(std::string_view name) const {
  auto it = by_name_.find(oculet::text::ascii_lower(name));
  if (it == by_name_.end()) return std::nullopt;
  return it->second;
}

// The view points into the stored family; registering more faces can move it.
std::optional<std::string_view> Collection::family_name(FamilyId id) const {
  if (const Family* f = family(id)) return f->name;
  return std::nullopt;
}

// The pointer is good until the next registration, since add_faces may reallocate families_.
const Family* Collection::family(FamilyId id) const {
  if (id == 0 || id > families_.size()) return nullptr;
  return &families_[id - 1];
}

const Family* Collection::family(std::string_view name) const {
  auto id = family_id(name);
  return id ? family(*id) : nullptr;
}

// A file mapped again after being dropped from the cache comes back with a new data id, even
// though its path is the same.
std::optional<FontRef> Collection::font_ref(const Font& font) {
  if (font.source.path.empty()) return FontRef{font.source.data, font.index};
  auto data = file_data(font.source.path);
  if (!data) return std::nullopt;
  return FontRef{*data, font.index};
}

namespace {

// CSS font matching within one family: width, then style, then weight.
const Font* best_font(const std::vector<Font>& fonts, float stretch, Style style, float weight) {
  if (fonts.empty()) return nullptr;
  // Width: exact, else narrower first at or below 100%, wider first above.
  auto stretch_rank = [&](float s) {
    if (s == stretch) return 0.0f;
    const bool narrower = s < stretch;
    // The 100 puts the whole unpreferred side behind the preferred one. For a wanted 1.0, a 0.75
    // face ranks 0.25 and a 1.125 face 100.125, so 0.75 wins although it is further away.
    const bool preferred = stretch <= 1.0f ? narrower : !narrower;
    return (preferred ? 0.0f : 100.0f) + std::fabs(s - stretch);
  };
  float best_stretch = fonts[0].info.stretch;
  for (const Font& f : fonts) {
    if (stretch_rank(f.info.stretch) < stretch_rank(best_stretch)) best_stretch = f.info.stretch;
  }
  // Style: the requested one, then the CSS order of stand-ins.
  auto style_rank = [&](Style s) {
    static constexpr Style kItalic[] = {Style::Italic, Style::Oblique, Style::Normal};
    static constexpr Style kOblique[] = {Style::Oblique, Style::Italic, Style::Normal};
    static constexpr Style kNormal[] = {Style::Normal, Style::Oblique, Style::Italic};
    const Style* order = style == Style::Italic    ? kItalic
                         : style == Style::Oblique ? kOblique
                                                   : kNormal;
    for (int i = 0; i < 3; ++i) {
      if (order[i] == s) return i;
    }
    return 3;
  };
  int best_style = 3;
  for (const Font& f : fonts) {
    // Styles are compared just among faces of the chosen width, so width outranks style and at
    // least one face passes both filters below.
    if (f.info.stretch == best_stretch) best_style = std::min(best_style, style_rank(f.info.style));
  }
  // Weight: 400..500 look up to 500 first, then down, then up; below 400 down first; above
  // 500 up first. A variable face covers its range.
  auto weight_rank = [&](const FaceInfo& info) -> float {
    if (weight >= info.weight_min && weight <= info.weight_max) return 0;
    // Outside the face's range exactly one of these is a distance; the other is -1 to mark the
    // side as not applicable.
    const float below = info.weight_max < weight ? weight - info.weight_max : -1;
    const float above = info.weight_min > weight ? info.weight_min - weight : -1;
    if (weight >= 400 && weight <= 500) {
      // For a wanted 450, a 500 face ranks 50, a 400 face 1050 and a 600 face 2150, so the bands
      // of 1000 keep the search order.
      if (above >= 0 && info.weight_min <= 500) return above;
      if (below >= 0) return 1000 + below;
      return 2000 + above;
    }
    if (weight < 400) return below >= 0 ? below : 1000 + above;
    return above >= 0 ? above : 1000 + below;
  };
  const Font* best = nullptr;
  for (const Font& f : fonts) {
    if (f.info.stretch != best_stretch || style_rank(f.info.style) != best_style) continue;
    if (!best || weight_rank(f.info) < weight_rank(best->info)) best = &f;
  }
  return best;
}

}  // namespace

std::optional<FontRef> Collection::match(FamilyId id, float stretch, Style style, float weight) {
  const Family* f = family(id);
  if (!f) return std::nullopt;
  const Font* font = best_font(f->fonts, stretch, style, weight);
  if (!font) return std::nullopt;
  return font_ref(*font);
}

std::optional<FontRef> Collection::query(std::span<const FamilyName> families, float stretch,
                                         Style style, float weight) {
  for (const FamilyName& item : families) {
    if (item.generic) {
      for (const std::string& name : fontconfig::generic_names(item.name)) {
        if (auto id = family_id(name)) {
          // A best match whose file no longer loads gives nothing, and the search goes on with the
          // next name, not with another face of this family.
          if (auto font = match(*id, stretch, style, weight)) return font;
        }
      }
      continue;
    }
    if (auto id = family_id(item.name)) {
      if (auto font = match(*id, stretch, style, weight)) return font;
    }
  }
  return std::nullopt;
}

FallbackKey Collection::fallback_key(std::string_view script,
                                     std::optional<std::string_view> language) {
  FallbackKey key{std::string(script), std::nullopt};
  if (language) key.locale = icu::canonical_locale(*language);
  return key;
}

// Appends without removing repeats, so earlier calls keep priority.
void Collection::append_fallbacks(const FallbackKey& key, std::span<const FamilyId> families) {
  auto& list = fallbacks_[key];
  list.insert(list.end(), families.begin(), families.end());
}

// Looks up the exact key: a key with a locale does not fall back to the script's own list. The
// span views the stored vector, so appending to the same key can invalidate it.
std::span<const FamilyId> Collection::fallbacks(const FallbackKey& key) const {
  auto it = fallbacks_.find(key);
  if (it == fallbacks_.end()) return {};
  return it->second;
}

// The pass advances before the test, so a file last used at pass 0 is dropped by the 128th call.
void Collection::maintain() {
  ++pass_;
  std::erase_if(data_cache_,
                [this](const auto& entry) { return pass_ - entry.second.pass >= kDataIdlePasses; });
}

}  // namespace quarl::text::platform
