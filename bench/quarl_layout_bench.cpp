// Laying out a 10,000-node flex tree (a column of padded rows, each of growing padded columns of
// measured leaves, with gaps) cold and after one leaf change, against a hand-written single-pass
// row layout of the same boxes in the same run. The summary gives the cold pass per node and its
// ratio to the baseline (goal: at most 0.3 us per node) and the incremental pass against the cold
// one (goal: at most 1/50).
//
// Then seeded random trees of 1,000 and 10,000 nodes over the style record's properties (flex and
// flow-root containers, sizes, limits, ratios, spacing, flexing, absolute and relative boxes):
// cold per node against the uniform tree's (goal: at most 3x) and at 10,000 against 1,000 nodes
// (goal: at most 2x); after one leaf change against cold (goal: at most 1/50), and the store's
// re-sync of the whole tree with that one leaf changed against the relayout (goal: at most 1x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "quarl_layout/store.h"
#include "quarl_layout/view.h"
#include "quarl_summary.h"

namespace {

using quarl_layout::engine::AvailableSpace;
using quarl_layout::engine::Opt;
using quarl_layout::store::LayoutStore;
using quarl_layout::store::NodeId;
using quarl_layout::store::SlotId;
using quarl_layout::style::Align;
using quarl_layout::style::CompactStyle;
using quarl_layout::style::Dim;
using quarl_layout::style::Display;
using quarl_layout::style::FlexDirection;
using quarl_layout::style::FlexWrap;
using quarl_layout::style::Overflow;
using quarl_layout::style::Position;
using quarl_layout::style::Size;
using quarl_layout::style::Style;

constexpr int kRows = 588;
constexpr int kColumns = 4;
constexpr int kLeaves = 3;
constexpr int kNodes = 1 + kRows * (1 + kColumns * (1 + kLeaves));
constexpr float kWidth = 1200;

// Text-like content: `words` words of 7 x 14 points that wrap at the width they get.
Size<float> measure_words(int words, Opt known_width, AvailableSpace available) {
  constexpr float kWord = 7, kLine = 14;
  float width;
  if (known_width)
    width = *known_width;
  else if (available.kind == AvailableSpace::Kind::MinContent)
    width = kWord;
  else if (available.kind == AvailableSpace::Kind::MaxContent)
    width = kWord * static_cast<float>(words);
  else
    width = std::clamp(available.value, kWord, kWord * static_cast<float>(words));
  const int per_line = std::max(1, static_cast<int>(width / kWord));
  return {width, kLine * static_cast<float>((words + per_line - 1) / per_line)};
}

int words_of(int node) { return 3 + node % 17; }

struct Words : quarl_layout::view::Measurer {
  Size<float> measure(std::uint32_t node, const Size<Opt>& known,
                      const Size<AvailableSpace>& available) override {
    Size<float> s = measure_words(words_of(static_cast<int>(node)), known.width, available.width);
    if (known.height) s.height = *known.height;
    return s;
  }
};

CompactStyle style(FlexDirection direction, float padding, float gap, float grow) {
  CompactStyle s;
  s.set_flex_direction(direction);
  s.set_padding_all(padding);
  s.set_gap(gap, gap);
  if (grow > 0) s.set_grow(grow);
  return s;
}

// The tree flattened into a store, children before parents, as the element model does it.
struct Tree {
  LayoutStore store;
  Words words;
  SlotId root = 0;
  SlotId changing_leaf = 0;
  std::vector<SlotId> changing_path;  // its ancestors, nearest first

  Tree() {
    const CompactStyle list = style(FlexDirection::Column, 8, 4, 0);
    const CompactStyle row = style(FlexDirection::Row, 6, 8, 0);
    const CompactStyle column = style(FlexDirection::Column, 4, 2, 1);
    const CompactStyle leaf;
    store.begin_flatten();
    std::uint32_t index = 0;
    auto sync = [&](std::uint32_t node, const CompactStyle& s, bool measured, std::size_t start) {
      const auto synced = store.sync_node(
          NodeId{node + 1}, node, s, measured,
          static_cast<std::uint64_t>(words_of(static_cast<int>(node))), false, start, false);
      store.push_child(synced.slot);
      return synced.slot;
    };
    const std::uint32_t list_index = index++;
    const std::size_t list_start = store.child_stack_len();
    SlotId row_slot = 0, column_slot = 0;
    for (int r = 0; r < kRows; ++r) {
      const std::uint32_t row_index = index++;
      const std::size_t row_start = store.child_stack_len();
      for (int c = 0; c < kColumns; ++c) {
        const std::uint32_t column_index = index++;
        const std::size_t column_start = store.child_stack_len();
        for (int l = 0; l < kLeaves; ++l) {
          const std::uint32_t leaf_index = index++;
          changing_leaf = sync(leaf_index, leaf, true, store.child_stack_len());
        }
        column_slot = sync(column_index, column, false, column_start);
      }
      row_slot = sync(row_index, row, false, row_start);
    }
    root =
        store
            .sync_node(NodeId{list_index + 1}, list_index, list, false, 0, false, list_start, false)
            .slot;
    store.finish_flatten();
    changing_path = {column_slot, row_slot, root};
  }

  // Lays the tree out; returns how many requests missed the caches (each one a node computed).
  std::uint64_t lay_out() {
    quarl_layout::view::LayoutStoreView view(store, &words);
    quarl_layout::view::compute_layout(
        view, root, {AvailableSpace::definite(kWidth), AvailableSpace::max_content()});
    return view.misses();
  }
};

void per_node(benchmark::State& state) { quarl_bench::per_unit(state, "per_node", kNodes); }

// Cold passes over a tree, each after its caches are emptied (not part of the pass).
template <class T>
void cold_passes(benchmark::State& state, T& tree) {
  std::uint64_t computed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tree.store.mark_all_dirty();
    state.ResumeTiming();
    computed = tree.lay_out();
  }
  benchmark::DoNotOptimize(tree.store.slot(tree.root).computed[7]);
  // Nodes computed per node of the tree: the intrinsic requests a pass makes beyond one each.
  state.counters["computed_per_node"] =
      static_cast<double>(computed) / static_cast<double>(tree.store.key_count());
}

void BM_LayoutCold(benchmark::State& state) {
  Tree tree;
  cold_passes(state, tree);
  per_node(state);
}
BENCHMARK(BM_LayoutCold)->Unit(benchmark::kMicrosecond);

// One leaf gets a new width (its column's width does not depend on it), then the tree is laid out.
void BM_LayoutAfterOneLeafChange(benchmark::State& state) {
  Tree tree;
  tree.lay_out();
  CompactStyle narrow, wide;
  narrow.set_width(Dim::points(10));
  wide.set_width(Dim::points(12));
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    tree.store.set_style_and_mark_ancestors(tree.changing_leaf, flip ? narrow : wide,
                                            tree.changing_path);
    tree.lay_out();
  }
  benchmark::DoNotOptimize(tree.store.slot(tree.root).computed[7]);
  per_node(state);
}
BENCHMARK(BM_LayoutAfterOneLeafChange)->Unit(benchmark::kMicrosecond);

// The baseline: the same boxes in a flat array, laid out in one pass by code that knows the
// tree's shape (rows split their width evenly between columns, columns stack their leaves).
struct Box {
  float x, y, w, h;
};

void BM_BaselineSinglePass(benchmark::State& state) {
  std::vector<Box> boxes(kNodes);
  for (auto _ : state) {
    std::size_t i = 0;
    Box& list = boxes[i++];
    list = {0, 0, kWidth, 0};
    float y = 8;
    for (int r = 0; r < kRows; ++r) {
      Box& row = boxes[i++];
      const float inner = kWidth - 16 - 12;
      const float column_width = (inner - 8 * (kColumns - 1)) / kColumns;
      float x = 6, tallest = 0;
      for (int c = 0; c < kColumns; ++c) {
        const std::size_t column_index = i++;
        float cy = 4;
        for (int l = 0; l < kLeaves; ++l) {
          const std::size_t leaf_index = i++;
          const Size<float> s =
              measure_words(words_of(static_cast<int>(leaf_index)), column_width - 8,
                            AvailableSpace::definite(column_width - 8));
          boxes[leaf_index] = {4, cy, s.width, s.height};
          cy += s.height + 2;
        }
        const float h = cy - 2 + 4;
        boxes[column_index] = {x, 6, column_width, h};
        tallest = std::max(tallest, h);
        x += column_width + 8;
      }
      row = {8, y, kWidth - 16, tallest + 12};
      y += row.h + 4;
    }
    list.h = y - 4 + 8;
    benchmark::DoNotOptimize(boxes.data());
    benchmark::ClobberMemory();
  }
  per_node(state);
}
BENCHMARK(BM_BaselineSinglePass)->Unit(benchmark::kMicrosecond);

// --- Seeded random trees ---

class RandomStyles {
 public:
  explicit RandomStyles(unsigned seed) : rng_(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }
  float px(int most) { return static_cast<float>(pick(most + 1)); }

  Dim size(int most) {
    switch (pick(10)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
        return Dim::points(px(most));
      case 5:
      case 6:
      case 7:
        return Dim::percent(static_cast<float>(1 + pick(8)) / 8.0f);
      case 8:
        return Dim::max_content();
      default:
        return Dim::min_content();
    }
  }
  Dim margin() {
    switch (pick(4)) {
      case 0:
        return Dim::automatic();
      case 1:
        return Dim::points(-px(15));
      default:
        return Dim::points(px(20));
    }
  }
  Align align(bool spread) {
    static constexpr std::uint8_t kKeywords[] = {Align::kNormal, Align::kStretch, Align::kStart,
                                                 Align::kEnd,    Align::kCenter,  Align::kFlexStart,
                                                 Align::kFlexEnd};
    if (spread && chance(30)) {
      static constexpr std::uint8_t kSpread[] = {Align::kBetween, Align::kAround, Align::kEvenly};
      return Align{kSpread[pick(3)], Align::kSpace};
    }
    return Align{0, kKeywords[pick(7)]};
  }

  // `parent_flex`: the parent is a flex container (else flow-root, or none for the root).
  Style style(bool container, bool parent_flex, bool has_parent) {
    Style s;
    if (container) {
      if (chance(20)) {
        s.display = Display::FlowRoot;
      } else {
        if (chance(60)) s.flex_direction = static_cast<FlexDirection>(pick(4));
        if (chance(45)) s.flex_wrap = chance(50) ? FlexWrap::Wrap : FlexWrap::WrapReverse;
        if (chance(50)) s.align_items = align(false);
        if (chance(40)) s.justify_content = align(true);
        if (chance(25)) s.align_content = align(true);
        if (chance(30)) s.gap.width = s.gap.height = Dim::points(px(12));
      }
    }
    if (chance(40)) s.size.width = size(250);
    if (chance(35)) s.size.height = size(250);
    if (chance(12)) s.min_size.width = size(150);
    if (chance(12)) s.min_size.height = size(150);
    if (chance(12)) s.max_size.width = size(150);
    if (chance(12)) s.max_size.height = size(150);
    if (chance(12)) s.aspect_ratio = 0.25f * static_cast<float>(1 << pick(5));
    if (chance(20)) {
      const Dim p = Dim::points(px(10));
      s.padding = {p, p, p, p};
    }
    if (chance(15)) {
      const Dim b = Dim::points(px(6));
      s.border = {b, b, b, b};
    }
    if (chance(20)) s.margin.left = margin();
    if (chance(20)) s.margin.right = margin();
    if (chance(20)) s.margin.top = margin();
    if (chance(20)) s.margin.bottom = margin();
    if (parent_flex) {
      if (chance(35)) s.flex_grow = static_cast<float>(pick(5));
      if (chance(30)) s.flex_shrink = static_cast<float>(pick(3));
      if (chance(30)) s.flex_basis = chance(50) ? Dim::points(px(150)) : size(150);
      if (chance(30)) s.align_self = align(false);
    }
    if (chance(10)) s.overflow_x = s.overflow_y = chance(50) ? Overflow::Hidden : Overflow::Clip;
    if (has_parent && chance(5)) {
      s.position = Position::Absolute;
      if (chance(35)) s.inset.left = Dim::points(px(60));
      if (chance(35)) s.inset.top = Dim::points(px(60));
      if (chance(35)) s.inset.right = Dim::points(px(60));
    } else if (chance(8)) {
      s.position = Position::Relative;
      s.inset.left = Dim::points(px(20));
    }
    return s;
  }

 private:
  std::mt19937 rng_;
};

// A tree of `count` nodes: containers of 1 to 6 children, filled breadth first, with measured
// leaves; flattened into a store as the element model does it (children before parents).
struct RandomTree {
  struct Node {
    CompactStyle style;
    std::vector<int> children;
    int parent = -1;
  };
  std::vector<Node> nodes;
  LayoutStore store;
  Words words;
  SlotId root = 0;
  std::vector<SlotId> slots;

  RandomTree(int count, unsigned seed) {
    RandomStyles r(seed);
    nodes.resize(static_cast<std::size_t>(count));
    // Shape first: each node in turn takes children until the count is reached.
    int next = 1;
    for (int i = 0; i < count && next < count; ++i) {
      if (i > 0 && r.chance(35)) continue;  // a leaf
      const int children = std::min(1 + r.pick(6), count - next);
      for (int c = 0; c < children; ++c) {
        nodes[static_cast<std::size_t>(i)].children.push_back(next);
        nodes[static_cast<std::size_t>(next)].parent = i;
        ++next;
      }
    }
    std::vector<bool> flex(nodes.size(), false);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      Node& n = nodes[i];
      const bool parent_flex = n.parent >= 0 && flex[static_cast<std::size_t>(n.parent)];
      Style s = r.style(!n.children.empty(), parent_flex, n.parent >= 0);
      flex[i] = s.display == Display::Flex;
      n.style = CompactStyle::from_style(s);
    }
    // Absolute children are placed in their parent.
    for (Node& n : nodes) {
      const bool holds_absolute = std::any_of(n.children.begin(), n.children.end(), [&](int c) {
        return nodes[static_cast<std::size_t>(c)].style.is_absolute();
      });
      if (holds_absolute && !n.style.is_absolute() && n.style.position() != Position::Relative) {
        Style s = n.style.to_style();
        s.position = Position::Relative;
        n.style = CompactStyle::from_style(s);
      }
    }
    slots.resize(nodes.size());
    flatten();
  }

  // The whole tree synced into the store (a frame's re-sync when nothing changed but styles).
  void flatten() {
    store.begin_flatten();
    std::function<SlotId(int)> sync = [&](int i) {
      const Node& n = nodes[static_cast<std::size_t>(i)];
      const std::size_t start = store.child_stack_len();
      for (int c : n.children) store.push_child(sync(c));
      const auto node = static_cast<std::uint32_t>(i);
      const SlotId s = store
                           .sync_node(NodeId{node + 1}, node, n.style, n.children.empty(),
                                      static_cast<std::uint64_t>(words_of(i)), false, start, false,
                                      slots[static_cast<std::size_t>(i)])
                           .slot;
      slots[static_cast<std::size_t>(i)] = s;
      return s;
    };
    root = sync(0);
    store.finish_flatten();
  }

  // Lays the tree out; returns how many requests missed the caches (each one a node computed).
  std::uint64_t lay_out() {
    quarl_layout::view::LayoutStoreView view(store, &words);
    quarl_layout::view::compute_layout(
        view, root, {AvailableSpace::definite(kWidth), AvailableSpace::max_content()});
    return view.misses();
  }

  int last_leaf() const {
    for (int i = static_cast<int>(nodes.size()) - 1; i >= 0; --i) {
      if (nodes[static_cast<std::size_t>(i)].children.empty()) return i;
    }
    return 0;
  }

  // The leaf's style at two widths, to alternate between.
  std::array<CompactStyle, 2> leaf_widths(int leaf) const {
    Style narrow = nodes[static_cast<std::size_t>(leaf)].style.to_style();
    Style wide = narrow;
    narrow.size.width = Dim::points(10);
    wide.size.width = Dim::points(12);
    return {CompactStyle::from_style(narrow), CompactStyle::from_style(wide)};
  }
};

constexpr unsigned kSeed = 1;

void BM_RandomCold(benchmark::State& state) {
  RandomTree tree(static_cast<int>(state.range(0)), kSeed);
  cold_passes(state, tree);
  quarl_bench::per_unit(state, "per_node", static_cast<double>(state.range(0)));
}
BENCHMARK(BM_RandomCold)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One leaf's width changes (its style is set and its ancestors' caches dropped); then the tree is
// laid out again.
void BM_RandomAfterOneLeafChange(benchmark::State& state) {
  RandomTree tree(10000, kSeed);
  tree.lay_out();
  const int leaf = tree.last_leaf();
  std::vector<SlotId> ancestors;
  for (int p = tree.nodes[static_cast<std::size_t>(leaf)].parent; p >= 0;
       p = tree.nodes[static_cast<std::size_t>(p)].parent)
    ancestors.push_back(tree.slots[static_cast<std::size_t>(p)]);
  const auto styles = tree.leaf_widths(leaf);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    tree.store.set_style_and_mark_ancestors(tree.slots[static_cast<std::size_t>(leaf)],
                                            styles[flip], ancestors);
    tree.lay_out();
  }
  benchmark::DoNotOptimize(tree.store.slot(tree.root).computed[7]);
  quarl_bench::per_unit(state, "per_node", 10000);
}
BENCHMARK(BM_RandomAfterOneLeafChange)->Unit(benchmark::kMicrosecond);

// The store's re-sync of the whole tree in which one leaf's width changed, as a frame does it
// before that leaf's relayout.
void BM_RandomResyncOneLeafChanged(benchmark::State& state) {
  RandomTree tree(10000, kSeed);
  tree.lay_out();
  const int leaf = tree.last_leaf();
  const auto styles = tree.leaf_widths(leaf);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    tree.nodes[static_cast<std::size_t>(leaf)].style = styles[flip];
    tree.flatten();
  }
  benchmark::DoNotOptimize(tree.store.slot(tree.root).computed[7]);
  quarl_bench::per_unit(state, "per_node", 10000);
}
BENCHMARK(BM_RandomResyncOneLeafChanged)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return quarl_bench::run(argc, argv, kNodes, [](const quarl_bench::Times& ns) {
    const auto at = [&](const char* name) { return ns.contains(name) ? ns.at(name) : 0.0; };
    const double cold = at("BM_LayoutCold");
    const double warm = at("BM_LayoutAfterOneLeafChange");
    const double base = at("BM_BaselineSinglePass");
    if (cold > 0 && warm > 0 && base > 0) {
      std::printf("per node: cold %.1f ns (goal <= 300), baseline %.1f ns, ratio %.1f\n", cold,
                  base, cold / base);
      std::printf("after one leaf change: %.2f ns per node, %.4f of the cold pass (goal <= 0.02)\n",
                  warm, warm / cold);
    }
    // Times are per node of the uniform tree: scaled to each random tree's own nodes.
    const double scale = static_cast<double>(kNodes);
    const double cold_1k = at("BM_RandomCold/1000") * scale / 1000;
    const double cold_10k = at("BM_RandomCold/10000") * scale / 10000;
    const double leaf = at("BM_RandomAfterOneLeafChange") * scale / 10000;
    const double resync = at("BM_RandomResyncOneLeafChanged") * scale / 10000;
    if (cold > 0 && cold_1k > 0 && cold_10k > 0) {
      std::printf(
          "random trees per node: 1,000 nodes %.1f ns, 10,000 nodes %.1f ns; %.2f of the "
          "uniform tree's (goal <= 3), 10,000 against 1,000 %.2f (goal <= 2)\n",
          cold_1k, cold_10k, cold_10k / cold, cold_10k / cold_1k);
    }
    if (cold_10k > 0 && leaf > 0 && resync > 0) {
      std::printf(
          "random tree after one leaf change: %.0f us, %.4f of cold (goal <= 0.02); the "
          "store's re-sync %.0f us, %.2f of that relayout (goal <= 1)\n",
          leaf * 10000 / 1000, leaf / cold_10k, resync * 10000 / 1000, resync / leaf);
    }
  });
}
