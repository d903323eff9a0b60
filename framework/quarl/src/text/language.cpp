/*
 * Orders candidate font families for each CJK script and language by stems found in their names,
 * then registers them as fallbacks. The tables hold stems from most to least preferred, order()
 * turns one into a list of candidate positions, and register_cjk() maps those positions back to
 * family ids.
 */
#include "text/language.h"

#include <algorithm>

namespace quarl::text::language {

// Layout compares this number with the one it last saw and locks CHOSEN only when they differ, so
// a new value without a new epoch goes unnoticed.
std::atomic<std::uint64_t> EPOCH{0};
Chosen CHOSEN;

const Preference& simplified_chinese() {
  static const Preference p{{"PingFang SC", "Microsoft YaHei", "CJK SC", "Noto Sans SC",
                             "Source Han Sans SC", "Hiragino Sans GB"},
                            {}};
  return p;
}
const Preference& japanese() {
  // "Hiragino Sans GB" also contains the first stem; the avoided " GB" keeps it from ranking first
  // for Japanese.
  static const Preference p{
      {"Hiragino Sans", "Hiragino Kaku Gothic", "\u30D2\u30E9\u30AE\u30CE\u89D2\u30B4", "Yu Gothic",
       "Meiryo", "CJK JP", "Noto Sans JP", "Source Han Sans JP"},
      {" GB"}};
  return p;
}
const Preference& korean() {
  static const Preference p{
      {"SD Gothic", "Malgun", "CJK KR", "Noto Sans KR", " KR", "AppleGothic", "Nanum"}, {}};
  return p;
}
const Preference& traditional_taiwan() {
  static const Preference p{
      {"PingFang TC", "Microsoft JhengHei", "CJK TC", "Noto Sans TC", "Source Han Sans TC"}, {}};
  return p;
}
const Preference& traditional_hong_kong() {
  // The Taiwan stems follow the Hong Kong ones, so those faces still come before unranked
  // families.
  static const Preference p{{"PingFang HK", "CJK HK", "Noto Sans HK", "Source Han Sans HC",
                             "PingFang TC", "Microsoft JhengHei", "CJK TC", "Noto Sans TC"},
                            {}};
  return p;
}

std::vector<std::size_t> order(std::span<const std::optional<std::string>> names,
                               const Preference& table) {
  std::vector<std::pair<std::size_t, std::size_t>> ranked;  // (rank, position)
  std::vector<std::size_t> unranked;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::optional<std::size_t> rank;
    if (const auto& name = names[i]) {
      const bool avoided = std::any_of(table.avoid.begin(), table.avoid.end(), [&](auto stem) {
        return name->find(stem) != std::string::npos;
      });
      // An avoided name skips the search and stays unranked, as does a missing name: both move to
      // the back but are not dropped.
      for (std::size_t r = 0; !avoided && r < table.prefer.size(); ++r) {
        if (name->find(table.prefer[r]) != std::string::npos) {
          rank = r;
          break;
        }
      }
    }
    if (rank) {
      ranked.emplace_back(*rank, i);
    } else {
      unranked.push_back(i);
    }
  }
  // Position breaks ties in rank, so equal ranks keep their order without a stable sort. With the
  // simplified table, "Noto Sans SC", "Arial", "PingFang SC" rank 3, none, 0 and give positions 2,
  // 0, 1.
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::size_t> out;
  for (auto [rank, i] : ranked) out.push_back(i);
  out.insert(out.end(), unranked.begin(), unranked.end());
  return out;
}

void register_cjk(platform::Collection& collection, std::span<const platform::FamilyId> candidates,
                  std::span<const std::optional<std::string>> names) {
  struct Row {
    std::string_view script;
    std::optional<std::string_view> language;
    const Preference& table;
  };
  const Row rows[] = {
      {"Hani", std::nullopt, simplified_chinese()},
      {"Hani", "ja", japanese()},
      {"Hani", "ko", korean()},
      {"Hani", "zh-TW", traditional_taiwan()},
      {"Hani", "zh-HK", traditional_hong_kong()},
      {"Hani", "zh-MO", traditional_hong_kong()},
      {"Hira", std::nullopt, japanese()},
      {"Kana", std::nullopt, japanese()},
      {"Hang", std::nullopt, korean()},
      {"Bopo", std::nullopt, traditional_taiwan()},
  };
  for (const Row& row : rows) {
    const auto key = platform::Collection::fallback_key(row.script, row.language);
    std::vector<platform::FamilyId> ordered;
    // Positions found in names index candidates, so the two spans must run parallel, with an empty
    // optional holding the place of an unnamed family.
    for (std::size_t i : order(names, row.table)) ordered.push_back(candidates[i]);
    collection.append_fallbacks(key, ordered);
  }
}

}  // namespace quarl::text::language
