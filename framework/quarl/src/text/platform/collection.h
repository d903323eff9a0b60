// The font collection: families registered explicitly from data and files, CSS-style queries,
// fallback lists per (script, locale), and a cache of loaded file data.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/platform/font.h"

namespace quarl::text::platform {

using FamilyId = std::uint64_t;
using Style = FaceInfo::Style;

// One item of a CSS family list: a named family, or a generic keyword (serif, monospace...).
struct FamilyName {
  std::string name;
  bool generic = false;
  friend bool operator==(const FamilyName&, const FamilyName&) = default;
};

// Where a font's bytes come from: a file path, or data held in memory.
struct Source {
  std::string path;  // empty for data in memory
  FontData data;     // set for data in memory
};

struct Font {
  Source source;
  std::uint32_t index = 0;
  FaceInfo info;
};

struct Family {
  FamilyId id = 0;
  std::string name;
  std::vector<Font> fonts;
};

// A fallback list's key: an ISO 15924 script code and an optional canonical locale.
struct FallbackKey {
  std::string script;
  std::optional<std::string> locale;
  friend auto operator<=>(const FallbackKey&, const FallbackKey&) = default;
};

// Passes a loaded file's data may go unused before the cache lets it go.
inline constexpr std::uint64_t kDataIdlePasses = 128;

class Collection {
 public:
  // Registers every readable face of the data; returns the families those faces joined, in
  // face order, without repeats.
  std::vector<FamilyId> register_data(const FontData& data);
  // Loads a font file from disk (unreadable files add nothing).
  std::vector<FamilyId> load_file(const std::string& path);

  std::vector<FamilyId> family_ids() const;
  std::optional<FamilyId> family_id(std::string_view name) const;
  std::optional<std::string_view> family_name(FamilyId id) const;
  const Family* family(FamilyId id) const;
  const Family* family(std::string_view name) const;

  // The first available font of the families, in order, for a width, style and weight (CSS
  // font matching within each family). Generic keywords expand through the system's aliases;
  // unknown names are skipped.
  std::optional<FontRef> query(std::span<const FamilyName> families, float stretch, Style style,
                               float weight);
  // The font of a family that best matches; nothing when the family holds none.
  std::optional<FontRef> match(FamilyId id, float stretch, Style style, float weight);

  // The canonical key for a script and an optional language tag (unparsable tags count as none).
  static FallbackKey fallback_key(std::string_view script,
                                  std::optional<std::string_view> language);
  void append_fallbacks(const FallbackKey& key, std::span<const FamilyId> families);
  std::span<const FamilyId> fallbacks(const FallbackKey& key) const;

  // The bytes of a font, loading its file again if the cache let it go.
  std::optional<FontRef> font_ref(const Font& font);
  // One pass of the data cache: file data unused for kDataIdlePasses passes is dropped.
  void maintain();
  std::size_t cached_files() const { return data_cache_.size(); }

 private:
  std::vector<FamilyId> add_faces(const FontData& data, const Source& source);
  std::optional<FontData> file_data(const std::string& path);

  std::vector<Family> families_;                       // id = position + 1
  std::unordered_map<std::string, FamilyId> by_name_;  // ASCII-lower-cased names
  std::map<FallbackKey, std::vector<FamilyId>> fallbacks_;
  struct Cached {
    FontData data;
    std::uint64_t pass;
  };
  std::unordered_map<std::string, Cached> data_cache_;
  std::uint64_t pass_ = 0;
};

}  // namespace quarl::text::platform
