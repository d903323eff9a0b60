// 1,000 lookups by key over a 10,000-node tree through the key index against the linear scan, in
// the same run; the index is built once for a node list that lasts, and its build is measured on
// its own. The summary gives the time per lookup and the ratio (goal: at most 1/20 of the scan).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "quarl_summary.h"
#include "runtime/state/key_index.h"
#include "runtime/state/types.h"

namespace {

namespace ki = quarl::runtime::key_index;
using quarl::runtime::types::Node;

constexpr int kLookups = 1000;

// 100 groups of 99 rows under one root; the rows of every group repeat the same own keys.
struct KeyTree {
  std::vector<Node> nodes;
  std::vector<std::string> targets;
  KeyTree() {
    nodes.reserve(10000);
    auto add = [this](std::optional<std::uint32_t> parent, std::string key) {
      Node& n = nodes.emplace_back();
      n.parent = parent;
      n.path = parent ? nodes[*parent].path + "/" + key : key;
      n.key = std::move(key);
      return static_cast<std::uint32_t>(nodes.size() - 1);
    };
    add(std::nullopt, "root");
    for (int g = 0; g < 100; ++g) {
      const std::uint32_t group = add(0, "g" + std::to_string(g));
      for (int r = 0; r < 99; ++r) add(group, "r" + std::to_string(r));
    }
    // Reads spread over the tree: a group's row by "group/row".
    for (int k = 0; k < kLookups; ++k) {
      targets.push_back("g" + std::to_string((k * 37) % 100) + "/r" +
                        std::to_string((k * 53) % 99));
    }
  }
};

const KeyTree& key_tree() {
  static const KeyTree tree;
  return tree;
}

void BM_IndexLookups(benchmark::State& state) {
  const KeyTree& tree = key_tree();
  const ki::KeyIndex index = ki::KeyIndex::of(tree.nodes);
  for (auto _ : state) {
    for (const std::string& target : tree.targets)
      benchmark::DoNotOptimize(ki::KeyIndex::first(&index, tree.nodes, target));
  }
  quarl_bench::per_unit(state, "per_lookup", kLookups);
}

// The build over the 10,000 nodes, reported per lookup of the 1,000 it serves.
void BM_IndexBuild(benchmark::State& state) {
  const KeyTree& tree = key_tree();
  for (auto _ : state) benchmark::DoNotOptimize(ki::KeyIndex::of(tree.nodes));
  quarl_bench::per_unit(state, "per_lookup", kLookups);
}

void BM_ScanLookups(benchmark::State& state) {
  const KeyTree& tree = key_tree();
  for (auto _ : state) {
    for (const std::string& target : tree.targets)
      benchmark::DoNotOptimize(ki::scan_first(tree.nodes, target));
  }
  quarl_bench::per_unit(state, "per_lookup", kLookups);
}

BENCHMARK(BM_IndexLookups)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanLookups)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return quarl_bench::run(argc, argv, kLookups, [](const quarl_bench::Times& ns) {
    const auto at = [&](const std::string& name) { return ns.contains(name) ? ns.at(name) : 0.0; };
    const double index = at("BM_IndexLookups"), scan = at("BM_ScanLookups"),
                 build = at("BM_IndexBuild");
    if (index > 0 && scan > 0) {
      std::printf(
          "1000 lookups over 10000 nodes: index %.1f ns, scan %.1f ns a lookup, ratio %.4f "
          "(goal <= 0.05); the build %.1f ns a lookup more, ratio with it %.4f\n",
          index, scan, index / scan, build, (index + build) / scan);
    }
  });
}
