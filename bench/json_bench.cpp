// Writing a large document: our writer against nlohmann::json on the same document.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "common/json.h"
#include "nlohmann_bridge.h"

namespace json = oculet::json;

namespace {

// A tree-shaped document like the ones the hub sends: nested nodes with frames, names and states.
json::Value make_node(int depth, int& budget) {
  json::Value node;
  // budget is shared by reference through the whole recursion and drops by one per node, so ids
  // are unique and count down from 20000.
  node["id"] = std::to_string(budget);
  node["role"] = "button";
  // The quotes and the accented letter give the writers something to escape and some non-ASCII
  // text to handle.
  node["name"] = "Item \"" + std::to_string(budget) + "\" é";
  node["frame"] = json::Object{{"x", 10.5}, {"y", budget * 2}, {"w", 120}, {"h", 24.25}};
  node["states"] = json::Object{{"enabled", true}, {"selected", false}};
  --budget;
  // A node gets a "children" key only if at least one child is made.
  if (depth > 0) {
    for (int i = 0; i < 4 && budget > 0; ++i)
      node["children"].push_back(make_node(depth - 1, budget));
  }
  return node;
}

using oculet_bench::to_nlohmann;

const json::Value& document() {
  static const json::Value doc = [] {
    // A full tree of depth 6 has 1 + 4 + ... + 4096 = 5461 nodes, so the root holds three full
    // trees and a fourth cut off after 3617.
    int budget = 20000;
    json::Value root;
    while (budget > 0) root.push_back(make_node(6, budget));
    return root;
  }();
  return doc;
}

void BM_WriteOurs(benchmark::State& state) {
  const auto& doc = document();
  std::string out;
  for (auto _ : state) {
    // Clearing keeps the capacity, so later iterations write into memory already allocated.
    out.clear();
    json::dump_to(out, doc);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_WriteOurs)->Unit(benchmark::kMillisecond);

void BM_WriteNlohmann(benchmark::State& state) {
  // Converted before the loop, so only dump() is timed.
  const auto doc = to_nlohmann(document());
  std::string out;
  for (auto _ : state) {
    out = doc.dump();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_WriteNlohmann)->Unit(benchmark::kMillisecond);

void BM_ReadOurs(benchmark::State& state) {
  const std::string text = json::dump(document());
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadOurs)->Unit(benchmark::kMillisecond);

void BM_ReadNlohmann(benchmark::State& state) {
  // The text comes from our writer here too, so both parsers read identical bytes.
  const std::string text = json::dump(document());
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadNlohmann)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
