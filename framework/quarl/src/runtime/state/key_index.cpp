/*
 * Answers which node a target key path names without walking the whole node list. Building fills
 * hash maps from paths, own keys and pairs of enclosing part and own key to the lowest matching
 * node, with further matches chained through arrays indexed by node. A lookup follows the chains
 * for each tail of the target, and confirms every candidate against the real text, because the
 * maps hold hashes only. The index keeps no copy of the nodes, so it answers only for the list it
 * was filled from; for another list the static lookup falls back to a scan giving the same kind of
 * answer.
 */
#include "runtime/state/key_index.h"

#include <algorithm>
#include <string>
#include <utility>

#include "el/text_spec.h"
#include "flight/select.h"
#include "quarl_base/fnv.h"
#include "runtime/state/types.h"
#include "text/span.h"

namespace quarl::runtime::key_index {
namespace {

std::uint64_t key_hash(std::string_view text) { return quarl::fnv1a64(text); }

// The last part of `head` that is not positional, as the naming rule reads it; none when every
// part is.
std::optional<std::string_view> last_keyed_part(std::string_view head) {
  // Walks from the right past parts starting with `#`: "list/row/#3" gives "row", "#0/#1" gives
  // none.
  while (!head.empty()) {
    const std::size_t slash = head.rfind('/');
    const std::string_view part = slash == std::string_view::npos ? head : head.substr(slash + 1);
    if (!part.starts_with('#')) return part;
    if (slash == std::string_view::npos) break;
    head = head.substr(0, slash);
  }
  return std::nullopt;
}

// The head's hash is multiplied before the two are combined, so swapping head and key gives a
// different hash in general.
std::uint64_t pair_hash(std::string_view head_part, std::string_view key) {
  return key_hash(head_part) * 0x100000001b3ull ^ key_hash(key);
}

// The naming rule, for a node whose own key is one of the target's tails.
bool names(const types::Node& node, std::string_view tail, std::string_view target) {
  return node.key && *node.key == tail && flight::selects(target, node.path, *node.key);
}

}  // namespace

// The views point into `path`'s characters and must not outlive them.
std::vector<std::string_view> tails(std::string_view path) {
  std::vector<std::string_view> out{path};
  for (std::size_t at = path.find('/'); at != std::string_view::npos; at = path.find('/', at + 1)) {
    out.push_back(path.substr(at + 1));
  }
  return out;
}

std::optional<std::uint32_t> scan_first(std::span<const types::Node> nodes,
                                        std::string_view target) {
  const std::vector<std::string_view> all = tails(target);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const types::Node& node = nodes[i];
    if (node.path == target) return static_cast<std::uint32_t>(i);
    if (!node.key) continue;
    // The comparison with the tails comes first, so the naming rule runs only for nodes whose own
    // key could match.
    if (std::find(all.begin(), all.end(), std::string_view(*node.key)) != all.end() &&
        flight::selects(target, node.path, *node.key))
      return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

KeyIndex KeyIndex::of(std::span<const types::Node> nodes) {
  KeyIndex index;
  index.build(nodes);
  // Set after `build`, which clears it; without it the index would describe no list, as
  // `built_for_` stays empty here.
  index.temporary_ = true;
  return index;
}

std::optional<std::uint32_t> KeyIndex::first(const KeyIndex* index,
                                             std::span<const types::Node> nodes,
                                             std::string_view target) {
  if (index && index->describes(nodes)) return index->first(nodes, target);
  return scan_first(nodes, target);
}

void KeyIndex::build(std::span<const types::Node> nodes) {
  built_for_.reset();
  temporary_ = false;
  keys_.clear();
  paths_.clear();
  highlights_.clear();
  marks_.clear();
  pairs_.clear();
  next_.assign(nodes.size(), kNone);
  pair_next_.assign(nodes.size(), kNone);
  // From the last node up, so that each map holds the lowest node and the chains ascend.
  for (std::size_t k = nodes.size(); k-- > 0;) {
    const types::Node& node = nodes[k];
    const auto i = static_cast<std::uint32_t>(k);
    paths_.insert_or_assign(key_hash(node.path), i);
    if (node.key) {
      const auto [it, fresh] = keys_.try_emplace(key_hash(*node.key), i);
      // The newcomer becomes the head and links to the old one: with nodes 2 and 5 sharing a key,
      // 5 is stored first, then 2 takes its place and `next_[2]` is 5.
      if (!fresh) next_[i] = std::exchange(it->second, i);
      const std::string_view path = node.path;
      const std::string_view key = *node.key;
      // Paired only when the path ends in "/" and the whole own key, so that cutting both off
      // leaves the enclosing path: "a/#1/b" with key "b" is filed under ("a", "b").
      if (path.size() > key.size() && path.ends_with(key) &&
          path[path.size() - key.size() - 1] == '/') {
        if (const auto part = last_keyed_part(path.substr(0, path.size() - key.size() - 1))) {
          const auto [p, first_of_pair] = pairs_.try_emplace(pair_hash(*part, key), i);
          if (!first_of_pair) pair_next_[i] = std::exchange(p->second, i);
        }
      }
    }
    if (!node.text) continue;
    for (const text::span::TextHighlight& h : (**node.text).highlights) {
      if (!h.target) continue;
      std::uint32_t& head = highlights_.try_emplace(key_hash(*h.target), kNone).first->second;
      // Nodes are handled one at a time, so a repeated target within one node finds its own mark
      // at the head and adds no second one.
      if (head != kNone && marks_[head].node == i) continue;
      marks_.push_back(Mark{i, head});
      head = static_cast<std::uint32_t>(marks_.size() - 1);
    }
  }
  filled_data_ = nodes.data();
  filled_count_ = nodes.size();
}

void KeyIndex::prepare(std::span<const types::Node> nodes, std::uint64_t generation,
                       std::size_t expected_lookups) {
  const Identity wanted{generation, nodes.size(), nodes.data()};
  // With 3 lookups expected, the first request is only remembered and a second for the same list
  // builds; with 9 the first builds at once. An index already built for the list is kept.
  if (built_for_ != wanted && (expected_lookups > 8 || last_request_ == wanted)) {
    build(nodes);
    built_for_ = wanted;
  }
  last_request_ = wanted;
}

bool KeyIndex::describes(std::span<const types::Node> nodes, std::uint64_t generation) const {
  return built_for_ == Identity{generation, nodes.size(), nodes.data()};
}

bool KeyIndex::describes(std::span<const types::Node> nodes) const {
  // After a bare `build` neither condition holds, so the index answers for nothing until `prepare`
  // or `of` vouches for it.
  if (!temporary_ && !built_for_) return false;
  return filled_data_ == nodes.data() && filled_count_ == nodes.size();
}

std::optional<std::uint32_t> KeyIndex::first(std::span<const types::Node> nodes,
                                             std::string_view target) const {
  std::optional<std::uint32_t> best;
  // A node whose whole key path is the target; a hash match is confirmed by the text.
  if (const auto path = paths_.find(key_hash(target)); path != paths_.end()) {
    if (nodes[path->second].path == target) {
      best = path->second;
    } else {
      // The stored node shares only the hash, and it may have displaced a higher node with the
      // real path, so the list is searched by text.
      const auto same = std::find_if(nodes.begin(), nodes.end(),
                                     [&](const types::Node& n) { return n.path == target; });
      if (same != nodes.end()) best = static_cast<std::uint32_t>(same - nodes.begin());
    }
  }
  for (const std::string_view tail : tails(target)) {
    if (tail.size() == target.size()) {
      const auto head = keys_.find(key_hash(tail));
      if (head == keys_.end()) continue;
      // Chains ascend, so the walk can stop at the first match, or once it reaches `best`, since
      // nothing later could be lower.
      for (std::uint32_t i = head->second; i != kNone && (!best || i < *best); i = next_[i]) {
        if (names(nodes[i], tail, target)) {
          best = i;
          break;
        }
      }
      continue;
    }
    // A head before the tail: only nodes whose path above the key ends in its last part (a
    // positional part of a target names nothing).
    const std::string_view before = target.substr(0, target.size() - tail.size() - 1);
    // For target "a/b/c" and tail "c", `before` is "a/b" and `part` is "b", so the chain looked up
    // is that of ("b", "c").
    const std::size_t slash = before.rfind('/');
    const std::string_view part =
        slash == std::string_view::npos ? before : before.substr(slash + 1);
    if (part.starts_with('#')) continue;
    const auto head = pairs_.find(pair_hash(part, tail));
    if (head == pairs_.end()) continue;
    for (std::uint32_t i = head->second; i != kNone && (!best || i < *best); i = pair_next_[i]) {
      if (names(nodes[i], tail, target)) {
        best = i;
        break;
      }
    }
  }
  return best;
}

std::vector<std::uint32_t> KeyIndex::marked(std::string_view target) const {
  std::vector<std::uint32_t> out;
  if (highlights_.empty()) return out;
  for (const std::string_view tail : tails(target)) {
    const auto head = highlights_.find(key_hash(tail));
    if (head == highlights_.end()) continue;
    for (std::uint32_t m = head->second; m != kNone; m = marks_[m].next)
      out.push_back(marks_[m].node);
  }
  // Both branches give ascending order, which `std::unique` needs: it removes only neighbouring
  // duplicates, and a node can be reached through several tails.
  if (out.size() <= 20) {
    for (std::size_t i = 1; i < out.size(); ++i) {
      for (std::size_t j = i; j > 0 && out[j - 1] > out[j]; --j) std::swap(out[j - 1], out[j]);
    }
  } else {
    std::sort(out.begin(), out.end());
  }
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace quarl::runtime::key_index
