// Target keys to node indices: the first node a key path names, and the nodes whose text
// highlights aim at it, over one node list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarl_base/fx.h"
#include "runtime/state/types_fwd.h"

namespace quarl::runtime::key_index {

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// The path itself, then the text after each "/" from left to right: a/b/c, b/c, c.
std::vector<std::string_view> tails(std::string_view path);

// The first node in node order named by `target`: its key path is the target, or its own key
// is the target or one of its tails and the target selects it. By a linear scan.
std::optional<std::uint32_t> scan_first(std::span<const types::Node> nodes,
                                        std::string_view target);

class KeyIndex {
 public:
  // The node list an index describes: the apply generation, the node count and the array.
  struct Identity {
    std::uint64_t generation = 0;
    std::size_t count = 0;
    const types::Node* data = nullptr;
    friend bool operator==(const Identity&, const Identity&) = default;
  };

  // A temporary index over a list other than the runtime's own, used directly by its builder.
  static KeyIndex of(std::span<const types::Node> nodes);
  // The answer through `index` when it describes `nodes`, else by scan.
  static std::optional<std::uint32_t> first(const KeyIndex* index,
                                            std::span<const types::Node> nodes,
                                            std::string_view target);

  void build(std::span<const types::Node> nodes);
  // Builds for the list when it is not built for it yet and more than 8 lookups are expected,
  // or the same list was asked for before.
  void prepare(std::span<const types::Node> nodes, std::uint64_t generation,
               std::size_t expected_lookups);
  // Whether the index may answer for this list (built by `prepare` for it, or made by `of`).
  bool describes(std::span<const types::Node> nodes, std::uint64_t generation) const;
  bool describes(std::span<const types::Node> nodes) const;

  // The lowest node named through any tail of `target`.
  std::optional<std::uint32_t> first(std::span<const types::Node> nodes,
                                     std::string_view target) const;
  // Nodes with a highlight whose target hashes like one of `target`'s tails: ascending, once
  // each. Hashes only: the caller checks the highlights.
  std::vector<std::uint32_t> marked(std::string_view target) const;
  bool has_highlights() const { return !highlights_.empty(); }

 private:
  struct Mark {
    std::uint32_t node = kNone, next = kNone;
  };
  std::optional<Identity> built_for_;
  std::optional<Identity> last_request_;
  // Of `of` and `build`: the array and count the maps were filled from.
  const types::Node* filled_data_ = nullptr;
  std::size_t filled_count_ = 0;
  bool temporary_ = false;
  std::unordered_map<std::uint64_t, std::uint32_t, FxHash> keys_;
  std::unordered_map<std::uint64_t, std::uint32_t, FxHash> paths_;  // lowest node per path
  std::vector<std::uint32_t> next_;
  // Keyed nodes by (the last keyed part of the path above the own key, the own key): a target
  // of several parts names only nodes of the chain of its last head part and tail.
  std::unordered_map<std::uint64_t, std::uint32_t, FxHash> pairs_;
  std::vector<std::uint32_t> pair_next_;
  std::unordered_map<std::uint64_t, std::uint32_t, FxHash> highlights_;
  std::vector<Mark> marks_;
};

}  // namespace quarl::runtime::key_index
