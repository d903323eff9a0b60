// Laying out a 10,000-node flex tree (a column of padded rows, each of growing padded columns of
// measured leaves, with gaps) cold and after one leaf change, against a hand-written single-pass
// row layout of the same boxes in the same run. The summary gives the cold pass per node and its
// ratio to the baseline (goal: at most 0.3 us per node) and the incremental pass against the cold
// one (goal: at most 1/50).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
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
using quarl_layout::style::CompactStyle;
using quarl_layout::style::Dim;
using quarl_layout::style::FlexDirection;
using quarl_layout::style::Size;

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

  void lay_out() {
    quarl_layout::view::LayoutStoreView view(store, &words);
    quarl_layout::view::compute_layout(
        view, root, {AvailableSpace::definite(kWidth), AvailableSpace::max_content()});
  }
};

void per_node(benchmark::State& state) { quarl_bench::per_unit(state, "per_node", kNodes); }

void BM_LayoutCold(benchmark::State& state) {
  Tree tree;
  for (auto _ : state) {
    // Emptying the caches is not part of the pass.
    state.PauseTiming();
    tree.store.mark_all_dirty();
    state.ResumeTiming();
    tree.lay_out();
  }
  benchmark::DoNotOptimize(tree.store.slot(tree.root).computed[7]);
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
  });
}
