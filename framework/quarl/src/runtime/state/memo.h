// Memoised subtrees shared between a view and the memo cache, the per-pass memo scopes and the
// cache's maintenance between frames.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "color/color.h"
#include "el/el.h"
#include "el/memoised.h"
#include "quarl_base/fx.h"
#include "quarl_base/rc.h"
#include "runtime/state/caret.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/memo_reuse.h"
#include "runtime/state/types.h"

namespace quarl::runtime::memo {

using Shared = el::memoised::Shared;
using Built = el::memoised::Built;

// What a memo's build read besides its dependency value.
enum class Read : std::uint8_t { Caret, LayoutRect, Scale };

using KeyPath = Rc<const std::string>;

struct Entry {
  std::vector<Read> reads;
  std::vector<KeyPath> nested;
  std::optional<std::string> aux_text;
  KeyPath aux_key;
  Rc<Built> built;
  std::uint64_t aux_word = 0;
  std::uint64_t last_used = 0;
  std::uint64_t row_tag = 0;
};

struct KeyPathHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return FxHash{}(text); }
  std::size_t operator()(const KeyPath& key) const { return FxHash{}(std::string_view(*key)); }
};
struct KeyPathEq {
  using is_transparent = void;
  static std::string_view view(std::string_view s) { return s; }
  static std::string_view view(const KeyPath& k) { return *k; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return view(a) == view(b);
  }
};

class MemoCache {
 public:
  using Node = runtime::types::Node;
  using PendingFlat = runtime::memo_reuse::PendingFlat;
  using MovedSpan = runtime::memo_reuse::MovedSpan;
  using FlattenedMemo = runtime::memo_reuse::FlattenedMemo;
  using CleanSpan = runtime::memo_reuse::CleanSpan;
  using PathPairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

  std::vector<PendingFlat> pending_memos;
  std::vector<MovedSpan> moved_spans;
  std::vector<CleanSpan> clean_spans;
  PathPairs moved_paths;
  std::vector<std::pair<KeyPath, std::uint64_t>> row_worklist;
  std::unordered_map<KeyPath, Entry, KeyPathHash, KeyPathEq> entries;
  std::unordered_map<std::uint64_t, FlattenedMemo, FxHash> flattened;
  std::unordered_set<std::size_t, FxHash> pass_indices;
  std::uint64_t boundary = 0;
  std::uint64_t generation = 0;

  // Drops entries no pass since `since` used, and the flattened memos of dropped builds.
  void keep_since(std::uint64_t since);
  // Drops entries with a path segment that starts with `prefix` ("" drops all).
  void evict_prefix(std::string_view prefix);
  // Drops every entry and flattened memo; the generation stays.
  void clear();
  // Carries the previous frame's flattened memos through the reused spans and stores this pass's.
  void commit_flattened(const std::vector<Node>& nodes, std::uint64_t live,
                        std::vector<PendingFlat>* pending, std::vector<MovedSpan>&& moved,
                        PathPairs&& paths);
  // Follows the node list after nodes were removed: remap[i] is the new index of node i, if kept.
  void on_prune(const std::vector<std::optional<std::size_t>>& remap);

 private:
  void drop_orphan_flattened();
};

using Replayed = std::vector<runtime::layout_read::LayoutRead>;

using Caret = runtime::Caret;

struct Seen {
  Caret caret;
  runtime::layout_read::LayoutRects rects;
};

struct Scope {
  MemoCache cache;
  std::vector<KeyPath> keys;
  std::vector<std::vector<KeyPath>> nested;
  std::vector<std::vector<Read>> reads;
  Replayed replayed;
  bool replay_flag = false;
  Seen seen;
  std::uint64_t env_hash = 0;
  std::uint64_t row_tag = 0;
  float scale = 1;
};

// The frame environment a pass is built for.
struct Environment {
  bool dark = false;
  // Two accents, each (light, dark).
  std::array<std::pair<color::Color, color::Color>, 2> accents{};
  std::uint8_t window_state = 0;
  bool blends_srgb = false;
  // The title bar's float as bits, then the chrome insets' three words.
  std::array<std::uint32_t, 4> chrome{};
  float scale = 1;
};

// The hash of everything outside the state that a view's output depends on.
std::uint64_t env_hash(const Environment& env);

struct Finished {
  MemoCache cache;
  Replayed replayed;
  bool replay_flag = false;
  // What the pass could read, handed back: a caller that keeps it need not copy it in.
  Seen seen;
};

// Marks an open scope; dropping it armed discards the scope and the cache in it.
class [[nodiscard]] Guard {
 public:
  Guard() = default;
  Guard(Guard&& other) noexcept : armed_(std::exchange(other.armed_, false)) {}
  Guard& operator=(Guard&&) = delete;
  ~Guard();
  // Closes the innermost scope and hands its cache back.
  Finished finish() &&;

 private:
  friend Guard enter(MemoCache, const Environment&, Seen);
  bool armed_ = false;
};

// Opens the root scope of a view pass.
Guard enter(MemoCache cache, const Environment& env, Seen seen);
// The same for a pass that rebuilds only some virtual rows; entries of rows in `keep_tags`, and
// outside rows, stay in use.
Guard enter_partial(MemoCache cache, const Environment& env, Seen seen,
                    const std::unordered_set<std::uint64_t, FxHash>& keep_tags);

// Stamps the entries reachable through `nested` from the work list with `generation`.
void keep_nested_rows(MemoCache& cache, std::vector<std::pair<KeyPath, std::uint64_t>>& worklist,
                      std::uint64_t generation);

// Calls `f` with the innermost scope, if one is open; the scope stack is borrowed meanwhile.
void with_scope(const std::function<void(Scope*)>& f);
// Number of open scopes on this thread.
std::size_t open_scopes();

// The tag of a virtual list's row; never 0.
std::uint64_t virtual_row_tag(std::string_view list_key, std::string_view row_key);

namespace in_virtual_row_detail {
// Puts the replaced tag back when the row's closure returns or unwinds.
struct Reset {
  bool set = false;
  std::uint64_t previous = 0;
  ~Reset();
};
Reset set_tag(std::uint64_t tag);
}  // namespace in_virtual_row_detail

// Builds a row's element with the innermost scope's row tag set to `tag`.
template <class F>
el::El in_virtual_row(std::uint64_t tag, F&& build) {
  in_virtual_row_detail::Reset reset = in_virtual_row_detail::set_tag(tag);
  return std::forward<F>(build)();
}

// Whether the element's text input is focused, else its memo part's flag, else any own child's
// (shared children are not visited: the flag stands for them).
bool has_focused_input(const el::El& element);

// The element that shows a build: a copy of its root with the build as its memo.
el::El show(const Rc<Built>& built);

namespace memo_detail {
struct Lookup {
  std::optional<el::El> reused;
  bool in_scope = false;
  std::uint64_t word = 0;  // the dependency value folded with the frame environment
};
Lookup lookup(std::string_view path, std::uint64_t dependency);
el::El store(std::string_view path, std::uint64_t word, el::El root);
// Drops what the build of `path` put on the scope's stacks when the build unwinds.
struct Unwind {
  bool armed = true;
  ~Unwind();
};
}  // namespace memo_detail

// The view's memo: the subtree that `build` makes for the element at key path `path`, built once
// and kept while `dependency` and the frame environment stay the same. Outside a pass it just
// builds. Every build carries a flat hash no earlier build carried.
template <class F>
el::El memo(std::string_view path, std::uint64_t dependency, F&& build) {
  memo_detail::Lookup found = memo_detail::lookup(path, dependency);
  if (found.reused) return std::move(*found.reused);
  if (!found.in_scope) return std::forward<F>(build)();
  memo_detail::Unwind unwind;
  el::El root = std::forward<F>(build)();
  unwind.armed = false;
  return memo_detail::store(path, found.word, std::move(root));
}

namespace snapshot {

// Pops the map pushed by `enter` when dropped.
class [[nodiscard]] Guard {
 public:
  Guard() = default;
  Guard(Guard&& other) noexcept : armed_(std::exchange(other.armed_, false)) {}
  Guard& operator=(Guard&&) = delete;
  ~Guard();

 private:
  friend Guard enter();
  bool armed_ = false;
};

// Pushes an empty map of values that live for one commit.
Guard enter();
// Number of pushed maps on this thread.
std::size_t depth();
// Stores a value under (its type, name) in the top map; false without a map.
bool put(std::type_index type, std::string name, std::shared_ptr<void> value);
// The value stored under (type, name) in the top map, or null.
std::shared_ptr<void> get(std::type_index type, std::string_view name);

}  // namespace snapshot

}  // namespace quarl::runtime::memo

namespace quarl {
// Views build memoised subtrees as `memo::memo`.
namespace memo = runtime::memo;
}  // namespace quarl
