/*
 * Converts between the folded groups in memory and the stored list, which names the exceptions to
 * the starting state.
 */
#include "playground/folds.h"

#include <algorithm>

namespace quarl::playground::folds {

std::vector<std::string> load_folds(const std::vector<std::string_view>& all,
                                    const std::vector<std::string>& stored, bool start_folded) {
  std::vector<std::string> out;
  // With groups A and B starting folded and B stored, A is folded and B open. Stored names missing
  // from `all` drop out.
  for (const std::string_view group : all)
    if ((std::ranges::find(stored, group) != stored.end()) != start_folded) out.emplace_back(group);
  return out;
}

std::vector<std::string> stored(const std::vector<std::string_view>& all,
                                const std::vector<std::string>& folded, bool start_folded) {
  if (!start_folded) return folded;
  std::vector<std::string> out;
  for (const std::string_view group : all)
    if (std::ranges::find(folded, group) == folded.end()) out.emplace_back(group);
  return out;
}

}  // namespace quarl::playground::folds
