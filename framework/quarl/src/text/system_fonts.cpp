/*
 * Finds font files on disk and loads the wanted ones into a collection. walk_font_dirs turns the
 * folders of a font table into (key, path) pairs, files() keeps that list for the life of the
 * process, and match_files ranks its entries by stem. The loaders take those paths, or the ones
 * fontconfig gives for an installed family, and mostly go through load_files, whose per-path cache
 * records which families a file brought in. Folders have to be replaced before the first call of
 * files(), and stem order matters because several loaders keep just the first few paths.
 */
#include "text/system_fonts.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unicode/ucasemap.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unordered_set>

#include "common/text.h"
#include "text/language.h"
#include "text/platform/css.h"
#include "text/platform/fontconfig.h"

namespace quarl::text::system_fonts {

namespace {

// Stem lists join the rows by position, so a table passes five lists in the order Hebrew, Arabic,
// Devanagari, Bengali, Thai. The last number of a row is its bit in an 8-bit mask of scripts: each
// must be a distinct power of two, and a further row could take 32, 64 or 128.
std::vector<ScriptFallback> scripts(std::vector<std::vector<std::string>> stems) {
  std::vector<ScriptFallback> rows = {
      {"Hebr", {{0x0590, 0x05FF}, {0xFB1D, 0xFB4F}}, {}, 1},
      {"Arab",
       {{0x0600, 0x06FF}, {0x0750, 0x077F}, {0x0870, 0x08FF}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}},
       {},
       2},
      {"Deva", {{0x0900, 0x097F}, {0xA8E0, 0xA8FF}}, {}, 4},
      {"Beng", {{0x0980, 0x09FF}}, {}, 8},
      {"Thai", {{0x0E00, 0x0E7F}}, {}, 16},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].stems = std::move(stems[i]);
  return rows;
}

// The order is a preference: files are ranked by the first stem they hold and
// register_cjk_fallbacks loads 16 paths at most, so late stems count when earlier ones match few
// files. Entries must be spelled like keys, lower-cased and without spaces or full stops, or they
// match nothing.
std::vector<std::string> cjk_stems() {
  // Hiragino's Japanese names, precomposed and with each voiced kana decomposed.
  return {"notosanscjk",
          "notosanssc",
          "notosansjp",
          "notosanstc",
          "notosanshk",
          "notosanskr",
          "sourcehansans",
          "notoserifcjk",
          "sourcehanserif",
          "pingfang",
          "hiragino",
          "\u30D2\u30E9\u30AE\u30CE\u89D2\u30B4\u30B7\u30C3\u30AFw3",
          "\u30D2\u30E9\u30AD\u3099\u30CE\u89D2\u30B3\u3099\u30B7\u30C3\u30AFw3",
          "\u30D2\u30E9\u30AE\u30CE\u89D2\u30B4\u30B7\u30C3\u30AFw6",
          "\u30D2\u30E9\u30AD\u3099\u30CE\u89D2\u30B3\u3099\u30B7\u30C3\u30AFw6",
          "applesdgothicneo",
          "msyh",
          "yugoth",
          "meiryo",
          "malgun",
          "msjh",
          "wqy",
          "wenquanyi",
          "droidsansfallback",
          "sarasa",
          "lxgw",
          "ukai",
          "uming",
          "simsun",
          "applegothic"};
}

std::string home_path(std::string_view rest) {
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + std::string(rest);
}

// A mutable copy of the Linux table: replace_roots changes this one, while linux_table() keeps its
// own folders.
FontTable& active_table() {
  static FontTable table = linux_table();
  return table;
}

std::once_flag index_once;
// Set inside the call_once of files(). From then on replace_roots leaves the table alone, since
// new roots could no longer reach the index.
bool index_built = false;

std::string lower(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", 0, &status);
  // Lower-casing can lengthen UTF-8: U+0130 takes two bytes and becomes "i" plus a combining dot,
  // three bytes.
  std::string out(text.size() * 3 + 4, '\0');
  int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                   static_cast<int32_t>(text.size()), &status);
  ucasemap_close(map);
  // ICU calls do nothing once status holds an error, so this one check covers a failed open, a
  // failed conversion and a full buffer.
  if (U_FAILURE(status)) return oculet::text::ascii_lower(text);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool is_folder(const std::string& path) {
  // stat follows symbolic links, so a link to a folder counts as a folder. Any failure, such as a
  // dangling link, counts as no folder.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder that can't be opened gives an empty list, just as an empty folder does.
std::vector<std::string> list_folder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

std::string join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

// Stems may include the extension to narrow a match: "sfnsttf" finds SFNS.ttf but not
// SFNSMono.ttf, whose key is "sfnsmonottf".
const FontTable& mac_table() {
  static const FontTable table = {
      {"/System/Library/Fonts", "/Library/Fonts"},
      "/System/Library/AssetsV2",
      "com_apple_MobileAsset_Font",
      {"sfnsttf", "sfnsitalic", "applesymbols", "sfnssymbols", "menlo", "applecoloremoji"},
      {"System Font", ".SF NS", "Apple Symbols", ".SF NS Symbols", "Menlo", "Apple Color Emoji"},
      {"sfnsmono", "menlo"},
      {".SF NS Mono", "Menlo"},
      scripts({{"sfhebrewttf", "arialhb"},
               {"sfarabicttf", "geezapro"},
               {"kohinoorttc", "itfdevanagari"},
               {"kohinoorbangla", "banglamn"},
               {"thonburi"}}),
      "stixtwomath",
      "STIX Two Math",
      cjk_stems(),
  };
  return table;
}

// Six fixed stems serve five names, because the oblique DejaVu file belongs to the family DejaVu
// Sans. Stems and names are therefore not paired by position.
const FontTable& linux_table() {
  static const FontTable table = {
      {"/usr/share/fonts", "/usr/local/share/fonts", home_path("/.local/share/fonts"),
       home_path("/.fonts")},
      "",
      "",
      {"dejavusansttf", "dejavusans-oblique", "notosanssymbols-regular", "notosanssymbols2",
       "dejavusansmonottf", "notocoloremoji"},
      // The packaged face calls itself "Noto Sans Symbols2" (no space).
      {"DejaVu Sans", "Noto Sans Symbols", "Noto Sans Symbols2", "DejaVu Sans Mono",
       "Noto Color Emoji"},
      {"dejavusansmono", "notosansmono"},
      {"DejaVu Sans Mono", "Noto Sans Mono"},
      scripts({{"notosanshebrew"},
               {"notosansarabic"},
               {"notosansdevanagari"},
               {"notosansbengali"},
               {"notosansthai"}}),
      "notosansmath",
      "Noto Sans Math",
      cjk_stems(),
  };
  return table;
}

const FontTable& table() { return active_table(); }

void replace_roots(std::vector<std::string> roots) {
  if (index_built) return;
  active_table().roots = std::move(roots);
}

// Hyphens stay, so "Noto Sans-Bold.ttf" becomes "notosans-boldttf". walk_font_dirs builds its keys
// by the same steps, and the two must stay alike for keys to be comparable.
std::string file_key(std::string_view file_name) {
  std::string key = lower(oculet::text::lossy(file_name));
  std::erase_if(key, [](char c) { return c == ' ' || c == '.'; });
  return key;
}

FileIndex walk_font_dirs(const FontTable& t) {
  std::vector<std::string> stack(t.roots.begin(), t.roots.end());
  if (!t.asset_folder.empty()) {
    for (const std::string& name : list_folder(t.asset_folder)) {
      if (oculet::text::lossy(name).starts_with(t.asset_prefix)) {
        stack.push_back(join(t.asset_folder, name));
      }
    }
  }
  std::unordered_set<std::string> visited, taken;
  FileIndex index;
  while (!stack.empty()) {
    std::string folder = std::move(stack.back());
    stack.pop_back();
    // Folders are told apart by path text alone, so a link back to a parent keeps producing new,
    // longer paths. This cap ends such a walk: once 4097 folders are recorded, the rest of the
    // stack is emptied unread.
    if (visited.size() > 4096) continue;
    if (!visited.insert(folder).second) continue;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) continue;
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      // The path keeps the raw bytes of the name so that the file can be opened; the lossy text
      // below serves just for the key.
      std::string path = join(folder, name);
      if (is_folder(path)) {
        stack.push_back(std::move(path));
        continue;
      }
      std::string lowered = lower(oculet::text::lossy(name));
      // Without this test the subtraction below would wrap for a name shorter than an extension.
      if (lowered.size() < 4) continue;
      const std::string_view ext = std::string_view(lowered).substr(lowered.size() - 4);
      if (ext != ".ttf" && ext != ".otf" && ext != ".ttc" && ext != ".otc") continue;
      // The full stops can go only now, after the extension has been compared.
      std::erase_if(lowered, [](char c) { return c == ' ' || c == '.'; });
      // Roots "/a" and "/a/" count as two folders but join to the same "/a/x.ttf", which is kept
      // once.
      if (taken.insert(path).second) index.emplace_back(std::move(lowered), std::move(path));
    }
    ::closedir(dir);
  }
  return index;
}

// Fonts installed after the first call are not seen by this process. The reference stays valid,
// and match_files relies on the list not changing while it holds pointers into it.
const FileIndex& files() {
  static FileIndex index;
  std::call_once(index_once, [] {
    index_built = true;
    index = walk_font_dirs(active_table());
  });
  return index;
}

std::vector<std::string> match_files(const FileIndex& index, std::span<const std::string> stems) {
  std::vector<std::pair<std::size_t, const std::string*>> kept;
  for (const auto& [key, path] : index) {
    for (std::size_t i = 0; i < stems.size(); ++i) {
      if (key.find(stems[i]) != std::string::npos) {
        kept.emplace_back(i, &path);
        // Stopping at the first hit lists a path once, under its best rank: with stems
        // "notosansmono" and "noto", the key "notosansmono-regularttf" gets rank 0 and is not
        // added again with rank 1.
        break;
      }
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    // Compares folder by folder, so "/a/x" comes before "/a-b/x", although "-" sorts before "/" as
    // a character. Sorting also makes the result, and any cut to the first few, independent of the
    // order readdir gives.
    return std::filesystem::path(*a.second) < std::filesystem::path(*b.second);
  });
  std::vector<std::string> out;
  for (const auto& [stem, path] : kept) out.push_back(*path);
  return out;
}

std::vector<std::string> system_font_files(std::span<const std::string> stems) {
  return match_files(files(), stems);
}

// Finds what a file added by comparing the family ids before and after loading it. The binary
// search needs family_ids() in ascending order. An empty outcome is cached too, so a file that
// added nothing is not loaded again through this cache; the result holds each id once, in path
// order.
std::vector<FamilyId> load_files(Collection& collection, FileFamilies& cache,
                                 std::span<const std::string> paths) {
  std::vector<FamilyId> result;
  for (const std::string& path : paths) {
    auto it = cache.find(path);
    if (it == cache.end()) {
      const auto before = collection.family_ids();
      collection.load_file(path);
      std::vector<FamilyId> added;
      for (FamilyId id : collection.family_ids()) {
        if (!std::binary_search(before.begin(), before.end(), id)) added.push_back(id);
      }
      std::sort(added.begin(), added.end());
      it = cache.emplace(path, std::move(added)).first;
    }
    for (FamilyId id : it->second) {
      if (std::find(result.begin(), result.end(), id) == result.end()) result.push_back(id);
    }
  }
  return result;
}

// Bypasses the FileFamilies cache, so a later load_files of the same path sees its families as
// already present and reports none. The names are checked after the files are loaded, and keep the
// order they were given in.
std::vector<std::string> load_families(Collection& collection, std::span<const std::string> stems,
                                       std::span<const std::string> names) {
  for (const std::string& path : system_font_files(stems)) collection.load_file(path);
  std::vector<std::string> known;
  for (const std::string& name : names) {
    if (collection.family_id(name)) known.push_back(name);
  }
  return known;
}

std::vector<FamilyName> named_list(std::string_view family) {
  // Without a comma the text is taken as one literal name and skips the CSS parser, so even
  // "monospace" comes out here as a named, not generic, family.
  if (family.find(',') == std::string_view::npos) return {FamilyName{std::string(family), false}};
  std::vector<FamilyName> out;
  for (auto& item : platform::css::parse_family_list(family)) {
    if (item) out.push_back(std::move(*item));
  }
  return out;
}

namespace {

bool is_system_mono(const FamilyName& item) { return item.generic && item.name == "ui-monospace"; }

}  // namespace

// Puts mono_names in place of ui-monospace. With "ui-monospace, monospace" and the name "Menlo"
// the result is Menlo, monospace; with no names just monospace is left, so the fallback list is
// appended. An empty result counts as only generic as well. A ui-monospace inside the fallback is
// not replaced.
std::vector<FamilyName> family_list(std::string_view css, std::span<const std::string> mono_names,
                                    std::string_view fallback) {
  std::vector<FamilyName> out;
  bool seen = false;
  for (auto& item : platform::css::parse_family_list(css)) {
    if (!item) continue;
    if (is_system_mono(*item)) {
      seen = true;
      for (const std::string& name : mono_names) out.push_back(FamilyName{name, false});
    } else {
      out.push_back(std::move(*item));
    }
  }
  const bool only_generic =
      std::all_of(out.begin(), out.end(), [](const FamilyName& f) { return f.generic; });
  if (seen && only_generic) {
    for (auto& item : platform::css::parse_family_list(fallback)) {
      if (item) out.push_back(std::move(*item));
    }
  }
  return out;
}

bool names_system_mono(std::string_view css) {
  for (const auto& item : platform::css::parse_family_list(css)) {
    if (item && is_system_mono(*item)) return true;
  }
  return false;
}

std::vector<std::string> load_system_mono(Collection& collection, FileFamilies& cache) {
  const FontTable& t = table();
  auto paths = system_font_files(t.mono_stems);
  if (paths.size() > 12) paths.resize(12);
  // The returned ids are ignored because they leave out families that were there before; the names
  // are looked up in the collection instead.
  load_files(collection, cache, paths);
  std::vector<std::string> known;
  for (const std::string& name : t.mono_names) {
    if (collection.family_id(name)) known.push_back(name);
  }
  return known;
}

bool load_installed(Collection& collection, FileFamilies& cache, std::set<std::string>& tried,
                    std::string_view family) {
  bool loaded = false;
  for (const FamilyName& item : named_list(family)) {
    if (item.generic || collection.family_id(item.name)) continue;
    // Recorded before loading, so a name that finds nothing is not looked up again, whatever its
    // letter case.
    if (!tried.insert(lower(item.name)).second) continue;
    if (!load_files(collection, cache, installed_family_files(item.name)).empty()) loaded = true;
  }
  return loaded;
}

std::vector<std::string> installed_family_files(std::string_view name) {
  return platform::fontconfig::installed_family_files(name);
}

void register_cjk_fallbacks(Collection& collection, FileFamilies& cache,
                            std::span<const FamilyId> app_families,
                            const std::pair<std::string, std::string>& chosen) {
  register_cjk_fallbacks(collection, cache, app_families, chosen,
                         system_font_files(table().cjk_stems));
}

void register_cjk_fallbacks(Collection& collection, FileFamilies& cache,
                            std::span<const FamilyId> app_families,
                            const std::pair<std::string, std::string>& chosen,
                            std::vector<std::string> paths) {
  const auto text = collection.family_id(chosen.first);
  const auto mono = collection.family_id(chosen.second);
  std::vector<FamilyId> candidates;
  auto add = [&](FamilyId id) {
    // The chosen families are left out of their own fallbacks. A chosen name the collection
    // doesn't know excludes nothing.
    if (id == text || id == mono) return;
    if (std::find(candidates.begin(), candidates.end(), id) == candidates.end()) {
      candidates.push_back(id);
    }
  };
  for (FamilyId id : app_families) add(id);
  if (paths.size() > 16) paths.resize(16);
  for (FamilyId id : load_files(collection, cache, paths)) add(id);
  if (candidates.empty()) return;
  std::vector<std::optional<std::string>> names;
  for (FamilyId id : candidates) {
    auto name = collection.family_name(id);
    // A missing name still takes a slot, which keeps names[i] in step with candidates[i].
    names.push_back(name ? std::optional<std::string>(*name) : std::nullopt);
  }
  language::register_cjk(collection, candidates, names);
}

void register_script_fallbacks(Collection& collection, FileFamilies& cache,
                               const ScriptFallback& row) {
  auto paths = system_font_files(row.stems);
  if (paths.size() > 4) paths.resize(4);
  const auto ids = load_files(collection, cache, paths);
  // Also reached when the files were loaded but their families were already in the collection,
  // since load_files reports additions only.
  if (ids.empty()) return;
  collection.append_fallbacks(Collection::fallback_key(row.script, std::nullopt), ids);
}

}  // namespace quarl::text::system_fonts
