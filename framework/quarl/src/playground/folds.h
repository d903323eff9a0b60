// Which sidebar groups are folded, and how that list is stored between runs.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quarl::playground::folds {

// Either may be absent; then folds last as long as the playground.
struct Folds {
  std::function<std::vector<std::string>()> load;  // run once
  std::function<void(std::vector<std::string>)> save;
};

// The folded groups a stored list gives: the groups in `all` whose being in `stored` differs
// from `start_folded` (a list of open groups when groups start folded).
std::vector<std::string> load_folds(const std::vector<std::string_view>& all,
                                    const std::vector<std::string>& stored, bool start_folded);
// The list stored for `folded`: the open groups of `all` when groups start folded, else the
// folded ones.
std::vector<std::string> stored(const std::vector<std::string_view>& all,
                                const std::vector<std::string>& folded, bool start_folded);

}  // namespace quarl::playground::folds
