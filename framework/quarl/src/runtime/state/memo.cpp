/*
 * Keeps built view subtrees by key path so that a later pass can show them again instead of
 * rebuilding them. A pass moves its MemoCache into a Scope on a thread-local stack through enter
 * or enter_partial and gets it back from Guard::finish. In between, a memo call goes to lookup,
 * which hits or pushes onto three parallel stacks of the scope, and then to store, which pops them
 * and writes the entry. Entries carry the generation that last used them, and flattened node spans
 * hang on them through the build's flat hash. A second thread-local stack holds typed snapshot
 * values.
 */
#include "runtime/state/memo.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "el/input.h"
#include "platform/scroll_bars.h"
#include "quarl_base/fatal.h"
#include "text/icon.h"

namespace quarl::runtime::memo {

namespace {

// A per-thread list that may be borrowed once at a time; `alive` tells use during teardown apart.
template <class T>
struct Cell {
  T value;
  bool borrowed = false;
  bool alive = true;
  ~Cell() { alive = false; }
};

// Holds the cell for as long as the object lives. A second borrow on the same thread ends in
// quarl::fatal rather than waiting, so code holding one must not call another function here that
// borrows the same stack. Being non-copyable, it leaves scopes() and snapshots() by guaranteed
// elision, so the flag is cleared just once.
template <class T>
class Borrow {
 public:
  explicit Borrow(Cell<T>& cell, const char* what) : cell_(cell) {
    if (!cell.alive) quarl::fatal(std::string(what) + " used while the thread ends");
    if (cell.borrowed) quarl::fatal(std::string(what) + " already borrowed");
    cell.borrowed = true;
  }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  ~Borrow() { cell_.borrowed = false; }
  T& operator*() const { return cell_.value; }
  T* operator->() const { return &cell_.value; }

 private:
  Cell<T>& cell_;
};

// Per thread, not per window: the scopes of the pass running now, which views reach without the
// runtime; a pass opens and closes them within one commit.
Cell<std::vector<Scope>>& scopes_cell() {
  thread_local Cell<std::vector<Scope>> cell;
  return cell;
}

Borrow<std::vector<Scope>> scopes() {
  return Borrow<std::vector<Scope>>(scopes_cell(), "memo scopes");
}

using SnapshotKey = std::pair<std::type_index, std::string>;
struct SnapshotKeyHash {
  std::size_t operator()(const SnapshotKey& key) const {
    return std::hash<std::type_index>{}(key.first) ^ (std::hash<std::string>{}(key.second) * 31);
  }
};
using SnapshotMap = std::unordered_map<SnapshotKey, std::shared_ptr<void>, SnapshotKeyHash>;

// Per thread like the scopes: entered and left within one commit.
Cell<std::vector<SnapshotMap>>& snapshot_cell() {
  thread_local Cell<std::vector<SnapshotMap>> cell;
  return cell;
}

Borrow<std::vector<SnapshotMap>> snapshots() {
  return Borrow<std::vector<SnapshotMap>>(snapshot_cell(), "memo snapshots");
}

// Hashes the bit pattern, so 0.0 and -0.0 give different input although they compare equal.
void write_f32(Fx& fx, float value) { fx.write_int(std::bit_cast<std::uint32_t>(value)); }

void write_color(Fx& fx, const color::Color& c) {
  fx.write_int(std::size_t{4});
  for (float v : {c.r, c.g, c.b, c.a}) write_f32(fx, v);
}

// Tests the prefix at the start of the path and after each '/'. With "list/row-3/icon", "row"
// matches at the second segment and "ow" does not match. A prefix that contains '/' may run across
// segments, as "row-3/ic" does.
bool segment_starts_with(std::string_view path, std::string_view prefix) {
  if (path.starts_with(prefix)) return true;
  for (std::size_t at = path.find('/'); at != std::string_view::npos; at = path.find('/', at + 1)) {
    if (path.substr(at + 1).starts_with(prefix)) return true;
  }
  return false;
}

void push(MemoCache cache, const Environment& env, Seen seen);

}  // namespace

// The result is folded into each memo's word in lookup, so a change in any value written here
// makes the existing entries miss. Whatever a build reads from the environment must therefore be
// written here or be part of its dependency value.
std::uint64_t env_hash(const Environment& env) {
  Fx fx;
  fx.write_int(std::uint8_t{env.dark});
  write_f32(fx, env.scale);
  fx.write_int(env.window_state);
  fx.write_int(std::size_t{2});
  // Only the half of each accent that the current mode shows is hashed; changing a dark accent in
  // light mode leaves the memos valid.
  for (const auto& [light, dark] : env.accents) write_color(fx, env.dark ? dark : light);
  if (auto bars = platform::scroll_bars::view_scope()) {
    // The leading 1 or 0 keeps a present scroll bar setting apart from an absent one.
    fx.write_int(std::uint8_t{1});
    fx.write_int(bars->first.show_mode);
    fx.write_int(bars->first.overlay_style);
    fx.write_int(bars->first.paging);
  } else {
    fx.write_int(std::uint8_t{0});
  }
  fx.write_int(std::uint8_t{env.blends_srgb});
  fx.write_int(env.chrome.size());
  for (std::uint32_t word : env.chrome) fx.write_int(word);
  const auto [swap_a, swap_b] = text::icon::swap_state();
  fx.write_int(swap_a);
  fx.write_int(swap_b);
  return fx.finish();
}

// ---- scopes ----

Guard::~Guard() {
  if (!armed_) return;
  std::optional<Scope> dropped;  // dropped after the borrow ends: its elements may hold closures
  {
    auto open = scopes();
    if (!open->empty()) {
      dropped.emplace(std::move(open->back()));
      open->pop_back();
    }
  }
}

Finished Guard::finish() && {
  // Disarmed first, so that the destructor does not pop a second scope, which would belong to an
  // enclosing pass.
  armed_ = false;
  std::optional<Scope> scope;
  {
    auto open = scopes();
    if (open->empty()) quarl::fatal("memo scope");
    scope.emplace(std::move(open->back()));
    open->pop_back();
  }
  return Finished{std::move(scope->cache), std::move(scope->replayed), scope->replay_flag,
                  std::move(scope->seen)};
}

namespace {

// Raises the generation before the pass starts, so entries used in it get a stamp greater than
// those of earlier passes. The environment is hashed before the stack is borrowed.
void push(MemoCache cache, const Environment& env, Seen seen) {
  cache.generation += 1;
  if (!cache.pass_indices.empty()) cache.pass_indices.clear();
  Scope scope;
  scope.env_hash = env_hash(env);
  scope.cache = std::move(cache);
  scope.seen = std::move(seen);
  scope.scale = env.scale;
  scopes()->push_back(std::move(scope));
}

}  // namespace

Guard enter(MemoCache cache, const Environment& env, Seen seen) {
  push(std::move(cache), env, std::move(seen));
  Guard guard;
  guard.armed_ = true;
  return guard;
}

Guard enter_partial(MemoCache cache, const Environment& env, Seen seen,
                    const std::unordered_set<std::uint64_t, FxHash>& keep_tags) {
  // Must equal the generation that push sets later through enter. With generation 7, kept entries
  // are stamped 8 here and push then raises the cache to 8, so they count as used by the new pass.
  const std::uint64_t next = cache.generation + 1;
  cache.row_worklist.clear();
  for (auto& [key, entry] : cache.entries) {
    // Tag 0 marks an entry outside virtual rows, which stays. An entry of a row not in keep_tags
    // keeps its old stamp, unless a kept entry reaches it through its nested list.
    if (entry.row_tag != 0 && !keep_tags.contains(entry.row_tag)) continue;
    entry.last_used = next;
    for (const KeyPath& nested : entry.nested)
      cache.row_worklist.emplace_back(nested, entry.row_tag);
  }
  if (!cache.row_worklist.empty()) keep_nested_rows(cache, cache.row_worklist, next);
  return enter(std::move(cache), env, std::move(seen));
}

void keep_nested_rows(MemoCache& cache, std::vector<std::pair<KeyPath, std::uint64_t>>& worklist,
                      std::uint64_t generation) {
  while (!worklist.empty()) {
    // The item is moved out before the pop because the loop below may grow the same vector. The
    // work list is empty on return, which lets lookup and enter_partial reuse the cache's own
    // vector.
    auto [key, tag] = std::move(worklist.back());
    worklist.pop_back();
    auto found = cache.entries.find(key);
    // The stamp doubles as the visited mark: an entry reached twice is expanded once, and it keeps
    // the row tag it already has. A key whose entry is gone is skipped.
    if (found == cache.entries.end() || found->second.last_used == generation) continue;
    found->second.last_used = generation;
    found->second.row_tag = tag;
    for (const KeyPath& nested : found->second.nested) worklist.emplace_back(nested, tag);
  }
}

void with_scope(const std::function<void(Scope*)>& f) {
  // The borrow lasts through the call, so `f` must not open a scope, build a memo or ask for
  // open_scopes(). The pointer is good only until `f` returns.
  auto open = scopes();
  f(open->empty() ? nullptr : &open->back());
}

std::size_t open_scopes() { return scopes()->size(); }

std::uint64_t virtual_row_tag(std::string_view list_key, std::string_view row_key) {
  Fx fx;
  fx.write_str(list_key);
  fx.write_str(row_key);
  const std::uint64_t tag = fx.finish();
  // 0 is reserved for entries outside rows; a row hashing to 0 would otherwise be kept by each
  // partial pass.
  return tag == 0 ? 1 : tag;
}

namespace in_virtual_row_detail {

Reset set_tag(std::uint64_t tag) {
  auto open = scopes();
  if (open->empty()) return Reset{};
  // Hands the old tag to the caller, so rows can nest: setting 7 inside row 5 puts 5 back
  // afterwards. Elision builds the Reset in the caller, so its destructor does not run here.
  return Reset{true, std::exchange(open->back().row_tag, tag)};
}

Reset::~Reset() {
  if (!set) return;
  auto open = scopes();
  if (!open->empty()) open->back().row_tag = previous;
}

}  // namespace in_virtual_row_detail

// ---- cache maintenance ----

void MemoCache::drop_orphan_flattened() {
  // A flattened memo is of use only while an entry holds the build with its flat hash. Replacing
  // or dropping an entry leaves the old hash without an owner, and this sweep removes it.
  if (flattened.empty()) return;
  std::unordered_set<std::uint64_t, FxHash> kept;
  kept.reserve(entries.size());
  for (const auto& [key, entry] : entries) {
    if (entry.built) kept.insert(entry.built->flat_hash);
  }
  std::erase_if(flattened, [&](const auto& item) { return !kept.contains(item.first); });
}

void MemoCache::keep_since(std::uint64_t since) {
  // No stamp exceeds the current generation, so a `since` beyond it would empty the cache; the
  // call does nothing instead. Otherwise, with `since` 5, an entry last used in 4 goes and one
  // used in 5 stays.
  if (generation < since) return;
  const std::size_t removed =
      std::erase_if(entries, [&](const auto& item) { return item.second.last_used < since; });
  if (removed > 0) drop_orphan_flattened();
}

void MemoCache::evict_prefix(std::string_view prefix) {
  const std::size_t removed = std::erase_if(
      entries, [&](const auto& item) { return segment_starts_with(*item.first, prefix); });
  if (removed > 0) drop_orphan_flattened();
}

void MemoCache::clear() {
  entries.clear();
  flattened.clear();
  boundary = 0;
}

void MemoCache::commit_flattened(const std::vector<Node>& nodes, std::uint64_t live,
                                 std::vector<PendingFlat>* pending, std::vector<MovedSpan>&& moved,
                                 PathPairs&& paths) {
  const auto node_id = [&](std::size_t index) {
    if (index >= nodes.size()) quarl::fatal("flattened memo outside the node list");
    return nodes[index].id;
  };
  boundary = live;
  // Clearing before the move keeps the vector's allocation in the cache for later use. The same is
  // done below with the pending and moved lists.
  paths.clear();
  moved_paths = std::move(paths);
  if (pending == nullptr) {
    moved.clear();
    moved_spans = std::move(moved);
    return;
  }
  for (auto it = flattened.begin(); it != flattened.end();) {
    FlattenedMemo& memo = it->second;
    // A memo survives only if its whole range lies in one reused span. With a span from old 10 to
    // new 14 of length 5, a memo at 11 of length 3 moves to 15; one at 13 of length 3 ends at 16,
    // past 15, and is erased.
    auto span = std::find_if(moved.begin(), moved.end(), [&](const MovedSpan& s) {
      return s.old_start <= memo.start && memo.start + memo.len <= s.old_start + s.len;
    });
    if (span == moved.end()) {
      it = flattened.erase(it);
      continue;
    }
    memo.start = memo.start + span->new_start - span->old_start;
    // Under a changed path the nodes have new ids, so the end ids are read again at the shifted
    // position; otherwise the stored ones are kept.
    if (!span->same_path && memo.len > 0) {
      memo.first_id = node_id(memo.start);
      memo.last_id = node_id(memo.start + memo.len - 1);
    }
    ++it;
  }
  for (PendingFlat& item : *pending) {
    // An empty span has no last node to take an id from, and one reaching past the live count is
    // not stored: with a boundary of 10, start 8 and length 3 is skipped.
    if (item.len == 0 || item.start + item.len > boundary) continue;
    flattened.insert_or_assign(
        item.hash,
        FlattenedMemo{item.start, item.len, node_id(item.start), node_id(item.start + item.len - 1),
                      std::move(item.hover_within), item.inherited});
  }
  pending->clear();
  pending_memos = std::move(*pending);
  moved.clear();
  moved_spans = std::move(moved);
}

void MemoCache::on_prune(const std::vector<std::optional<std::size_t>>& remap) {
  // The new boundary is the number of surviving nodes below the old one.
  const std::size_t before = std::min<std::size_t>(boundary, remap.size());
  boundary = static_cast<std::uint64_t>(
      std::count_if(remap.begin(), remap.begin() + static_cast<std::ptrdiff_t>(before),
                    [](const auto& to) { return to.has_value(); }));
  for (auto it = flattened.begin(); it != flattened.end();) {
    FlattenedMemo& memo = it->second;
    const std::size_t first = memo.start;
    const std::size_t last = first + memo.len - 1;
    // Both ends must survive at their old distance, which shows that nothing between them was
    // removed. Start 4 and length 3 with remap[4] = 2 needs remap[6] = 4; a 3 there drops the
    // memo. The length test comes first because `last` wraps for an empty span at 0.
    const bool kept = memo.len > 0 && last >= first && last < remap.size() && remap[first] &&
                      remap[last] && *remap[last] == *remap[first] + memo.len - 1;
    if (!kept) {
      it = flattened.erase(it);
      continue;
    }
    memo.start = *remap[first];
    ++it;
  }
}

// ---- the view's memo ----

bool has_focused_input(const el::El& element) {
  if (const el::InputSpec* input = element.input()) {
    if (input->edit.focused) return true;
  }
  if (element.memo() && element.memo()->has_focused_input) return true;
  for (const el::El& child : element.get_children()) {
    if (has_focused_input(child)) return true;
  }
  return false;
}

el::El show(const Rc<Built>& built) {
  el::El shown = built->el.clone();
  shown.set_built(built);
  if (built->shared && built->shared->has_virtual != 0) shown.set_has_virtual();
  return shown;
}

namespace memo_detail {

namespace {

std::uint64_t next_flat_hash() {
  // Shared by all threads, hence atomic; relaxed order is enough because only uniqueness matters.
  // The first value is 1.
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

// On a hit, the entry and the memos nested in it are stamped with this generation, and its key is
// noted in the enclosing memo's list. On a miss, a key, a nested list and a read list are pushed,
// which store or Unwind must pop. The borrow ends on return, so `build` can run further memos.
Lookup lookup(std::string_view path, std::uint64_t dependency) {
  Lookup out;
  auto open = scopes();
  if (open->empty()) return out;
  Scope& scope = open->back();
  out.in_scope = true;
  Fx fx;
  fx.write_int(dependency);
  fx.write_int(scope.env_hash);
  out.word = fx.finish();
  const auto found = scope.cache.entries.find(path);
  if (found != scope.cache.entries.end() && found->second.aux_word == out.word &&
      found->second.built && found->second.built->reusable) {
    Entry& entry = found->second;
    entry.last_used = scope.cache.generation;
    entry.row_tag = scope.row_tag;
    if (!scope.nested.empty()) scope.nested.back().push_back(found->first);
    // The memos inside stay in use with it.
    for (const KeyPath& inner : entry.nested)
      scope.cache.row_worklist.emplace_back(inner, scope.row_tag);
    Rc<Built> built = entry.built;
    if (!scope.cache.row_worklist.empty()) {
      keep_nested_rows(scope.cache, scope.cache.row_worklist, scope.cache.generation);
    }
    out.reused.emplace(show(built));
    return out;
  }
  scope.keys.push_back(make_rc<const std::string>(std::string(path)));
  scope.nested.emplace_back();
  scope.reads.emplace_back();
  return out;
}

Unwind::~Unwind() {
  if (!armed) return;
  auto open = scopes();
  if (open->empty()) return;
  Scope& scope = open->back();
  if (!scope.keys.empty()) scope.keys.pop_back();
  if (!scope.nested.empty()) scope.nested.pop_back();
  if (!scope.reads.empty()) scope.reads.pop_back();
}

// Moves the root's children into a shared part, so that later copies of the root need not copy
// them, then records the build under the key that lookup pushed. Without an open scope the root is
// returned but not cached.
el::El store(std::string_view path, std::uint64_t word, el::El root) {
  auto shared = make_rc<Shared>();
  shared->children = std::move(root.children_mut());
  root.children_mut().clear();
  for (const el::El& child : shared->children) {
    shared->has_focused_input = shared->has_focused_input || has_focused_input(child);
    shared->has_virtual = shared->has_virtual | static_cast<std::uint8_t>(child.has_virtual());
  }
  root.set_memo(shared);
  auto built = make_rc<Built>();
  built->shared = shared;
  built->flat_hash = next_flat_hash();
  // Live bindings are never copied: such a root is shown as built and rebuilt every pass.
  built->reusable = root.live().empty() && root.input() == nullptr;
  // Cloned before set_built, so the stored element does not refer back to its own build; show sets
  // the build on each copy it hands out.
  built->el = root.clone();
  root.set_built(built);
  if (shared->has_virtual != 0) root.set_has_virtual();

  std::optional<Entry> replaced;  // dropped after the borrow: it may hold closures
  auto open = scopes();
  if (open->empty()) return root;
  Scope& scope = open->back();
  Entry entry;
  entry.built = built;
  entry.aux_word = word;
  entry.last_used = scope.cache.generation;
  entry.row_tag = scope.row_tag;
  KeyPath key =
      scope.keys.empty() ? make_rc<const std::string>(std::string(path)) : scope.keys.back();
  if (!scope.keys.empty()) scope.keys.pop_back();
  if (!scope.nested.empty()) {
    entry.nested = std::move(scope.nested.back());
    scope.nested.pop_back();
  }
  if (!scope.reads.empty()) {
    entry.reads = std::move(scope.reads.back());
    scope.reads.pop_back();
  }
  // The memo's own list has been popped by now, so back() is the enclosing memo's list. Moving
  // this above the pop would list the memo as nested in itself.
  if (!scope.nested.empty()) scope.nested.back().push_back(key);
  auto found = scope.cache.entries.find(path);
  if (found != scope.cache.entries.end()) {
    replaced.emplace(std::move(found->second));
    found->second = std::move(entry);
  } else {
    scope.cache.entries.emplace(std::move(key), std::move(entry));
  }
  return root;
}

}  // namespace memo_detail

// ---- snapshots ----

namespace snapshot {

Guard::~Guard() {
  if (!armed_) return;
  // Declared before the borrow and so destroyed after it: destructors of the stored values run
  // when the stack is free again.
  std::optional<SnapshotMap> dropped;
  auto stack = snapshots();
  if (!stack->empty()) {
    dropped.emplace(std::move(stack->back()));
    stack->pop_back();
  }
}

Guard enter() {
  snapshots()->emplace_back();
  Guard guard;
  guard.armed_ = true;
  return guard;
}

std::size_t depth() { return snapshots()->size(); }

bool put(std::type_index type, std::string name, std::shared_ptr<void> value) {
  auto stack = snapshots();
  if (stack->empty()) return false;
  stack->back().insert_or_assign(SnapshotKey{type, std::move(name)}, std::move(value));
  return true;
}

std::shared_ptr<void> get(std::type_index type, std::string_view name) {
  auto stack = snapshots();
  // Only the top map is searched, so values put before an inner enter() are hidden until its guard
  // is dropped.
  if (stack->empty()) return nullptr;
  auto found = stack->back().find(SnapshotKey{type, std::string(name)});
  return found == stack->back().end() ? nullptr : found->second;
}

}  // namespace snapshot

}  // namespace quarl::runtime::memo
