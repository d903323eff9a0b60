/*
 * Turns slash-separated story names into the sidebar's tree without building tree nodes. gather
 * puts entry numbers in an order where a group's stories lie together; rows then walks that order
 * and compares each story's group path with the one before to decide which headers to emit. gather
 * knows nothing of the filter or the folds, which rows applies afterwards. Paths are views into
 * the names in Stories or into string literals, so those names must outlive the groups and rows
 * returned.
 */
#include "playground/tree.h"

#include <algorithm>

#include "shortcuts/keys.h"

namespace quarl::playground {

std::pair<std::string_view, std::string_view> split(std::string_view name,
                                                    std::string_view fallback) {
  // The last slash decides, so A/B/c gives A/B and c. Both parts borrow from the arguments.
  const std::size_t at = name.rfind('/');
  if (at == std::string_view::npos) return {fallback, name};
  return {name.substr(0, at), name.substr(at + 1)};
}

}  // namespace quarl::playground

namespace quarl::playground::tree {
namespace {

bool space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) ++i;
    const std::size_t from = i;
    while (i < text.size() && !space(text[i])) ++i;
    // Trailing white space leaves nothing between from and i, and must not add an empty word.
    if (i > from) out.push_back(text.substr(from, i - from));
  }
  return out;
}

bool folded_in(const std::vector<std::string>& folded, std::string_view path) {
  return std::ranges::find(folded, path) != folded.end();
}

}  // namespace

std::string Row::header_key(std::size_t first, std::size_t depth) {
  std::string key = "playground-group-" + std::to_string(first);
  // A group and its first sub-group can start with the same story, so the depth tells their keys
  // apart: first 3 gives playground-group-3 at depth 0 and playground-group-3-1 at depth 1.
  if (depth != 0) key += "-" + std::to_string(depth);
  return key;
}

std::string_view Stories::group(std::size_t entry) const {
  return split(names[entry], entry < scenes ? "Scenes" : "Pages").first;
}

std::vector<std::string_view> groups_of(std::string_view group) {
  std::vector<std::string_view> out;
  for (std::size_t at = group.find('/'); at != std::string_view::npos; at = group.find('/', at + 1))
    out.push_back(group.substr(0, at));
  // The full path is added even without a slash, so the result is never empty.
  out.push_back(group);
  return out;
}

std::optional<std::string_view> parent(std::string_view path) {
  const std::size_t at = path.rfind('/');
  if (at == std::string_view::npos) return std::nullopt;
  return path.substr(0, at);
}

std::vector<std::string_view> all_groups(const Stories& stories,
                                         const std::vector<std::size_t>& order) {
  std::vector<std::string_view> out;
  for (const std::size_t entry : order)
    for (const std::string_view path : groups_of(stories.group(entry)))
      if (std::ranges::find(out, path) == out.end()) out.push_back(path);
  return out;
}

// Splits the entries into buckets by their path part at this depth, then recurses into each
// bucket. Callers start at depth 0; deeper calls rely on all their entries sharing the levels
// above. A/x, B/y, A/z come out as A/x, A/z, B/y.
void gather(const Stories& stories, const std::vector<std::size_t>& entries, std::size_t depth,
            const std::vector<std::string>& group_order, std::vector<std::size_t>& out) {
  struct Bucket {
    std::optional<std::string_view> part;
    std::vector<std::size_t> entries;
  };
  std::vector<Bucket> buckets;
  for (const std::size_t entry : entries) {
    const std::vector<std::string_view> levels = groups_of(stories.group(entry));
    // A story directly in the group gets a bucket of its own, so it keeps its place among the
    // sub-groups instead of moving before or after them.
    if (depth >= levels.size()) {
      buckets.push_back({std::nullopt, {entry}});
      continue;
    }
    const std::string_view whole = levels[depth];
    const std::string_view part = depth == 0 ? whole : whole.substr(levels[depth - 1].size() + 1);
    auto found = std::ranges::find_if(buckets, [&](const Bucket& b) { return b.part == part; });
    if (found == buckets.end()) {
      buckets.push_back({part, {}});
      // The push may have moved the buckets, so the iterator is taken again.
      found = buckets.end() - 1;
    }
    found->entries.push_back(entry);
  }
  if (depth == 0 && !group_order.empty()) {
    const auto rank = [&](const Bucket& b) {
      if (!b.part) return group_order.size();
      const auto at = std::ranges::find(group_order, *b.part);
      return static_cast<std::size_t>(at - group_order.begin());
    };
    // Unlisted groups all rank as group_order.size() and the sort is stable, so they follow the
    // listed ones in order of first appearance: A, B, C with only B listed gives B, A, C.
    std::ranges::stable_sort(buckets, {}, rank);
  }
  for (const Bucket& bucket : buckets) {
    if (bucket.part) {
      gather(stories, bucket.entries, depth + 1, group_order, out);
    } else {
      out.insert(out.end(), bucket.entries.begin(), bucket.entries.end());
    }
  }
}

std::string_view trimmed(std::string_view filter) {
  while (!filter.empty() && space(filter.front())) filter.remove_prefix(1);
  while (!filter.empty() && space(filter.back())) filter.remove_suffix(1);
  return filter;
}

bool matches(std::string_view name, std::string_view filter) {
  filter = trimmed(filter);
  if (filter.empty()) return true;
  const std::string lower_name = shortcuts::keys::unicode_lower(name);
  const std::string lower_filter = shortcuts::keys::unicode_lower(filter);
  // The words may occur in any order and inside longer words: "but sm" matches "Small Button".
  // They are views into lower_filter, which therefore has to be a named local.
  return std::ranges::all_of(words(lower_filter), [&](std::string_view word) {
    return lower_name.find(word) != std::string::npos;
  });
}

bool within(std::string_view group, std::string_view path) {
  // The slash check keeps a mere text prefix out: A/B is within A, AB is not.
  return group == path ||
         (group.size() > path.size() && group.starts_with(path) && group[path.size()] == '/');
}

std::vector<Row> rows(const Stories& stories, const std::vector<std::size_t>& order,
                      const std::vector<std::string>& folded, std::string_view filter) {
  filter = trimmed(filter);
  const bool folding = filter.empty();
  std::vector<Row> out;
  // The group path of the last matching story, one full path per level. Levels shared with the
  // next story keep their header, and only the new ones get one.
  std::vector<std::string_view> open;
  for (const std::size_t entry : order) {
    if (!matches(stories.names[entry], filter)) continue;
    const std::vector<std::string_view> levels = groups_of(stories.group(entry));
    std::size_t kept = 0;
    while (kept < open.size() && kept < levels.size() && open[kept] == levels[kept]) ++kept;
    open.resize(kept);
    for (std::size_t d = kept; d < levels.size(); ++d) {
      // Only the ancestors are in open at this point, so a folded group still shows its own header
      // while everything below it is hidden. A non-empty filter ignores folds, so that matches
      // inside folded groups appear.
      const bool hidden = folding && std::ranges::any_of(open, [&](std::string_view p) {
                            return folded_in(folded, p);
                          });
      if (!hidden) {
        const std::string_view path = levels[d];
        // Searches the whole order, not just the matches, so a header's first story stays the same
        // while the filter changes. The current entry is itself within path, so the search always
        // finds one.
        const auto first = std::ranges::find_if(
            order, [&](std::size_t e) { return within(stories.group(e), path); });
        out.push_back({Row::Group{path, *first, d}});
      }
      open.push_back(levels[d]);
    }
    const bool hidden = folding && std::ranges::any_of(open, [&](std::string_view p) {
                          return folded_in(folded, p);
                        });
    if (!hidden) out.push_back({Row::Entry{entry, levels.size()}});
  }
  return out;
}

std::size_t count(const Stories& stories, const std::vector<std::size_t>& order,
                  std::string_view path, std::string_view filter) {
  // Folds play no part, so a folded group still counts its stories.
  return static_cast<std::size_t>(std::ranges::count_if(order, [&](std::size_t e) {
    return within(stories.group(e), path) && matches(stories.names[e], filter);
  }));
}

}  // namespace quarl::playground::tree
