// The sidebar's order of stories, their groups, the filter and the rows shown.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quarl::playground {

// (group, leaf): the text before and after the last "/"; a name without one is in `fallback`.
std::pair<std::string_view, std::string_view> split(std::string_view name,
                                                    std::string_view fallback);

}  // namespace quarl::playground

namespace quarl::playground::tree {

struct Row {
  struct Group {
    std::string_view path;
    std::size_t first = 0;  // entry of the group's first story in sidebar order
    std::size_t depth = 0;
    friend bool operator==(const Group&, const Group&) = default;
  };
  struct Entry {
    std::size_t index = 0;
    std::size_t depth = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  std::variant<Group, Entry> row;

  static std::string header_key(std::size_t first, std::size_t depth);
  friend bool operator==(const Row&, const Row&) = default;
};

// Every entry's full name, scenes first; what the tree reads of the model.
struct Stories {
  std::vector<std::string_view> names;
  std::size_t scenes = 0;

  // The story's group path; a name without "/" sits in "Scenes" or "Pages".
  std::string_view group(std::size_t entry) const;
};

// A/B/C gives A, A/B, A/B/C.
std::vector<std::string_view> groups_of(std::string_view group);
// The text before the last "/" of a group path.
std::optional<std::string_view> parent(std::string_view path);
// Every group and sub-group once, in order of first appearance along `order`.
std::vector<std::string_view> all_groups(const Stories& stories,
                                         const std::vector<std::size_t>& order);
// Appends `entries` in sidebar order: one group's stories together, the top-level groups in
// `group_order` first.
void gather(const Stories& stories, const std::vector<std::size_t>& entries, std::size_t depth,
            const std::vector<std::string>& group_order, std::vector<std::size_t>& out);

// The filter as the sidebar uses it: white space trimmed.
std::string_view trimmed(std::string_view filter);
// Every word of the trimmed filter occurs in the name, both lower-cased.
bool matches(std::string_view name, std::string_view filter);
// Whether `path` is the group or one of its ancestors.
bool within(std::string_view group, std::string_view path);

// What the sidebar shows now.
std::vector<Row> rows(const Stories& stories, const std::vector<std::size_t>& order,
                      const std::vector<std::string>& folded, std::string_view filter);
// The entries of `order` at or below `path` that match the filter.
std::size_t count(const Stories& stories, const std::vector<std::size_t>& order,
                  std::string_view path, std::string_view filter);

}  // namespace quarl::playground::tree
