/*
 * Answers three questions about installed fonts from one fontconfig configuration per thread:
 * which files hold a family, which names a keyword expands to, and which file comes closest to a
 * name. Each query puts the name into a pattern, hands that to fontconfig and copies the strings
 * out before the pattern or set owning them is destroyed. The listing takes the name as given,
 * while the other two apply the configuration's substitutions first and so can yield names nobody
 * asked for. Without a configuration the results are empty.
 */
#include "text/platform/fontconfig.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "common/text.h"
#include "text/platform/collection.h"

namespace quarl::text::platform::fontconfig {

namespace {

// The installed-family collection: one configuration per thread, made on first use.
FcConfig* config() {
  struct Holder {
    FcConfig* config = FcInitLoadConfigAndFonts();
    ~Holder() {
      if (config) FcConfigDestroy(config);
    }
  };
  // A failed load is kept as null too, so the thread does not try again.
  thread_local Holder holder;
  return holder.config;
}

// Other keywords pass through unchanged, and the view returned may then point into the argument.
std::string_view fc_keyword(std::string_view keyword) {
  if (keyword == "ui-monospace") return "monospace";
  if (keyword == "ui-serif") return "serif";
  if (keyword == "ui-sans-serif" || keyword == "ui-rounded") return "sans-serif";
  return keyword;
}

}  // namespace

std::vector<std::string> installed_family_files(std::string_view name) {
  std::vector<std::string> files;
  FcConfig* cfg = config();
  if (!cfg || name.empty()) return files;
  const std::string wanted(name);
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(),
                                                                  FcPatternDestroy);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(wanted.c_str()));
  // Listed fonts carry only the properties named here, so anything else read in the loop below
  // must be added.
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
      FcObjectSetBuild(FC_FAMILY, FC_FILE, nullptr), FcObjectSetDestroy);
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> set(
      FcFontList(cfg, pattern.get(), objects.get()), FcFontSetDestroy);
  if (!set) return files;
  const std::string lower = oculet::text::ascii_lower(name);
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    // fontconfig compares loosely (it ignores blanks); the family must match exactly.
    bool exact = false;
    FcChar8* family = nullptr;
    // A font can have several family names, for instance one per language; a match on any of them
    // counts.
    for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &family) == FcResultMatch; ++k) {
      if (oculet::text::ascii_lower(reinterpret_cast<const char*>(family)) == lower) exact = true;
    }
    FcChar8* file = nullptr;
    if (!exact || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    std::string path(reinterpret_cast<const char*>(file));
    // Compared as text, without touching the disk: "/fonts/./a.ttf" repeats "/fonts/a.ttf", but a
    // symbolic link to it does not. The first spelling is kept.
    const std::filesystem::path normal = std::filesystem::path(path).lexically_normal();
    const bool seen = std::any_of(files.begin(), files.end(), [&](const std::string& p) {
      return std::filesystem::path(p).lexically_normal() == normal;
    });
    if (!seen) files.push_back(std::move(path));
  }
  return files;
}

// The reference holds until the calling thread ends, as map entries stay in place and none are
// erased.
const std::vector<std::string>& generic_names(std::string_view keyword) {
  // Per thread like the configuration it reads.
  thread_local std::map<std::string, std::vector<std::string>, std::less<>> cache;
  if (auto it = cache.find(keyword); it != cache.end()) return it->second;
  std::vector<std::string> names;
  if (FcConfig* cfg = config()) {
    const std::string generic(fc_keyword(keyword));
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic.c_str()));
    FcConfigSubstitute(cfg, pattern, FcMatchPattern);
    FcChar8* family = nullptr;
    for (int k = 0; FcPatternGetString(pattern, FC_FAMILY, k, &family) == FcResultMatch; ++k) {
      std::string name(reinterpret_cast<const char*>(family));
      // A linear search keeps the alias order, which a sorted set would lose.
      if (name != generic && std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(std::move(name));
      }
    }
    FcPatternDestroy(pattern);
  }
  return cache.emplace(std::string(keyword), std::move(names)).first->second;
}

std::optional<Match> best_match(std::string_view name) {
  FcConfig* cfg = config();
  if (!cfg) return std::nullopt;
  const std::string wanted(name);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(wanted.c_str()));
  FcConfigSubstitute(cfg, pattern, FcMatchPattern);
  // FcFontMatch expects both substitutions to have run on the pattern.
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(cfg, pattern, &result);
  FcPatternDestroy(pattern);
  if (!found) return std::nullopt;
  std::optional<Match> match;
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
    // A font without an index leaves it at 0, the first face.
    FcPatternGetInteger(found, FC_INDEX, 0, &index);
    match = Match{reinterpret_cast<const char*>(file), index};
  }
  FcPatternDestroy(found);
  return match;
}

}  // namespace quarl::text::platform::fontconfig
