// System font discovery: a per-platform table of font folders, file stems and family names; the
// process-wide index of font files; loading files, named families, the system monospaced family
// and installed families into a text system's collection.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/platform/collection.h"

namespace quarl::text::system_fonts {

using platform::Collection;
using platform::FamilyId;
using platform::FamilyName;

struct Range {
  char32_t first, last;
};

// A script whose fallback fonts load on first use.
struct ScriptFallback {
  std::string script;  // ISO 15924
  std::vector<Range> ranges;
  std::vector<std::string> stems;
  std::uint8_t bit;
};

// Where a platform keeps its fonts and which of them the text system takes.
struct FontTable {
  std::vector<std::string> roots;  // pushed in order, so walked last first
  // A folder whose entries starting with `asset_prefix` are walked first (empty: none).
  std::string asset_folder, asset_prefix;
  std::vector<std::string> fixed_stems, fixed_names;
  std::vector<std::string> mono_stems, mono_names;
  std::vector<ScriptFallback> scripts;
  std::string symbol_stem, symbol_name;
  std::vector<std::string> cjk_stems;
};

const FontTable& mac_table();
const FontTable& linux_table();
// The table this build uses: Linux, with the roots replaced if `replace_roots` ran first.
const FontTable& table();
// Replaces the folders walked; only before the index is built (later calls change nothing).
void replace_roots(std::vector<std::string> roots);

// (key, path): the key is the lower-cased file name without spaces and full stops.
using FileIndex = std::vector<std::pair<std::string, std::string>>;
FileIndex walk_font_dirs(const FontTable& table);
std::string file_key(std::string_view file_name);
// The process-wide index, built once by the first caller.
const FileIndex& files();

// Paths whose key holds one of the stems: by the earliest stem, then by path.
std::vector<std::string> match_files(const FileIndex& index, std::span<const std::string> stems);
std::vector<std::string> system_font_files(std::span<const std::string> stems);

// path -> the families loading it added (empty when they were all there already).
using FileFamilies = std::unordered_map<std::string, std::vector<FamilyId>>;

std::vector<FamilyId> load_files(Collection& collection, FileFamilies& cache,
                                 std::span<const std::string> paths);
std::vector<std::string> load_families(Collection& collection, std::span<const std::string> stems,
                                       std::span<const std::string> names);

std::vector<FamilyName> named_list(std::string_view family);
std::vector<FamilyName> family_list(std::string_view css, std::span<const std::string> mono_names,
                                    std::string_view fallback);
bool names_system_mono(std::string_view css);
std::vector<std::string> load_system_mono(Collection& collection, FileFamilies& cache);
bool load_installed(Collection& collection, FileFamilies& cache, std::set<std::string>& tried,
                    std::string_view family);
std::vector<std::string> installed_family_files(std::string_view name);

// The CJK fallbacks of a new text system: its app families and the system's CJK files, minus the
// chosen families, registered for Han (per language), kana, Hangul and Bopomofo.
void register_cjk_fallbacks(Collection& collection, FileFamilies& cache,
                            std::span<const FamilyId> app_families,
                            const std::pair<std::string, std::string>& chosen);
// The same over given CJK files (the first 16 are loaded).
void register_cjk_fallbacks(Collection& collection, FileFamilies& cache,
                            std::span<const FamilyId> app_families,
                            const std::pair<std::string, std::string>& chosen,
                            std::vector<std::string> cjk_files);
// A script's fallback files (the first 4), appended to the script's own fallback list.
void register_script_fallbacks(Collection& collection, FileFamilies& cache,
                               const ScriptFallback& row);

}  // namespace quarl::text::system_fonts
