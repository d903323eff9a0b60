// Duplicate sibling keys in a built element tree: found, renamed so every key is unique again, and
// told to the developer once per key text per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "el/el.h"

namespace quarl::el::key_diagnostics {

struct Duplicate {
  std::string key;
  std::string message;
};

// Whether the keyed children of both lists have pairwise different keys.
bool unique(std::span<const el::El> shared, std::span<const el::El> own,
            std::vector<std::uint64_t>& scratch);
bool clean_with(const el::El& element, std::vector<std::uint64_t>& scratch);
// Borrows the thread's scratch.
bool clean(const el::El& element);

// Renames the later siblings that repeat a key and returns one record per repeat; nothing when
// the tree is clean. The root's path is its own key, else "#0".
std::vector<Duplicate> repair(el::El& root);
std::vector<Duplicate> repair_at(el::El& element, std::string_view path);

// Renames repeated keys in place to the first free "{key}#dup{m}"; returns (position, key before).
std::vector<std::pair<std::size_t, std::string>> rename_duplicates(std::vector<std::string>& keys);

// The record for a repeated row key of a virtual list.
Duplicate virtual_row(std::string_view key, std::string_view list_path);

// Writes "quarl: {message}; the later one is renamed {key#dupN:?}" for each key not yet warned on
// this thread.
void warn_once(std::span<const Duplicate> duplicates);

// The commit's delivery: with a collector, its contents become the messages and nothing is
// printed; without one, `warn_once`.
void deliver(std::span<const Duplicate> duplicates,
             std::optional<std::vector<std::string>>& collector);

}  // namespace quarl::el::key_diagnostics
