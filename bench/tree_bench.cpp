// Reading, writing and outlining a 5,000-node window tree, against baselines measured in the same
// run: a plain copy of the tree and writing the same JSON through nlohmann::json. The summary at
// the end gives each case per node and as a ratio to the baselines.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "nlohmann_bridge.h"
#include "tree.h"

namespace tree = oculet_mcp::tree;
namespace json = oculet::json;

namespace {

constexpr int node_count = 5000;

// A tree shaped like a real window: rows of cells and buttons in folded groups, names of various
// lengths, fractional frames, some values, states and accessibility facts.
json::Value make_wire(int& left, int depth) {
  // Counts the nodes made so far, so it is this node's number in depth-first order, 0 for the
  // root. Every field below derives from it, which makes each run build the same tree.
  int n = node_count - left;
  json::Object o;
  static constexpr const char* roles[] = {"button", "text", "row", "cell", "group", "image"};
  const char* role = roles[n % 6];
  // Numbers 4, 9, 14 and so on get ids such as _g4 and, below, no name; the rest look like e5.
  o["id"] = fmt::format("{}{}", n % 5 == 4 ? "_g" : "e", n);
  o["role"] = role;
  if (n % 5 != 4) o["name"] = fmt::format("Item {} \"quoted\" é with some words", n);
  if (n % 7 == 0) o["value"] = fmt::format("value {}", n);
  // Replaces the text value where both rules match, as at 0 and 77.
  if (n % 11 == 0) o["value"] = 0.5;
  o["frame"] = json::Object{
      {"x", 10.25 + n % 50}, {"y", n * 24.125}, {"w", 320}, {"h", n % 3 == 0 ? 24 : 23.5}};
  if (n % 3 == 0) o["states"] = json::Object{{"enabled", n % 2 == 0}, {"selected", true}};
  if (n % 13 == 0) o["covered"] = true;
  if (n % 4 == 0) {
    o["a11y"] = json::Object{{"element", true},
                             {"label", fmt::format("Label {}", n)},
                             {"traits", json::Array{"button", "header"}},
                             {"font", json::Object{{"size", 13.25}, {"dynamicType", true}}}};
  }
  // Taken off before the children are made, so the first child gets the next number. All calls
  // share this counter, and the loop below stops once it reaches zero.
  --left;
  if (depth > 0 && left > 0) {
    json::Array children;
    for (int i = 0; i < 8 && left > 0; ++i) children.push_back(make_wire(left, depth - 1));
    o["children"] = std::move(children);
  }
  return o;
}

const json::Value& wire() {
  static const json::Value root = [] {
    int left = node_count;
    // Gives the root and eight leaves, 9 nodes. The loop below then adds subtrees five levels
    // deep: the first takes 1 + 8 + 64 + 512 + 4096 = 4681 of the 4991 left, the second the last
    // 310, so the root ends with ten children.
    json::Value r = make_wire(left, 1);
    auto& kids = *r["children"].as_array();
    while (left > 0) kids.push_back(make_wire(left, 4));
    return r;
  }();
  return root;
}

const std::string& wire_text() {
  static const std::string text = json::dump(wire());
  return text;
}

// Built on the first call, which main makes before a benchmark runs, so building it falls outside
// the timed loops.
const tree::Node& model() {
  static const tree::Node root = *tree::Node::from_value(wire());
  return root;
}

std::size_t count(const tree::Node& n) {
  std::size_t c = 1;
  for (const auto& k : n.children) c += count(k);
  return c;
}

// Called after the timed loop, when the iteration count is final. kIsRate divides nodes times
// iterations by the elapsed time and kInvert turns that into seconds per node: 5000 nodes, 200
// iterations and 1 s give 1e-6, which Summary stores as 1000 ns.
void per_node(benchmark::State& state) {
  state.counters["per_node"] = benchmark::Counter(
      static_cast<double>(count(model())) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The wire value is already built, so this times the conversion alone, along with freeing each
// result at the end of the loop body.
void BM_Read(benchmark::State& state) {
  for (auto _ : state) {
    auto node = tree::Node::from_value(wire());
    benchmark::DoNotOptimize(node);
  }
  per_node(state);
}
BENCHMARK(BM_Read)->Unit(benchmark::kMicrosecond);

void BM_ParseAndRead(benchmark::State& state) {
  for (auto _ : state) {
    auto node = tree::Node::from_value(*json::parse(wire_text()));
    benchmark::DoNotOptimize(node);
  }
  per_node(state);
}
BENCHMARK(BM_ParseAndRead)->Unit(benchmark::kMicrosecond);

// The JSON form written straight from the tree.
void BM_WriteJson(benchmark::State& state) {
  const auto& root = model();
  std::string out;
  for (auto _ : state) {
    // Clearing normally keeps the string's storage, so later passes time the writing and not the
    // growth of the buffer.
    out.clear();
    root.write_json(out);
    benchmark::DoNotOptimize(out.data());
  }
  per_node(state);
}
BENCHMARK(BM_WriteJson)->Unit(benchmark::kMicrosecond);

// The same text through the tree's JSON value.
void BM_WriteJsonViaValue(benchmark::State& state) {
  const auto& root = model();
  std::string out;
  for (auto _ : state) {
    out.clear();
    json::dump_to(out, root.to_value());
    benchmark::DoNotOptimize(out.data());
  }
  per_node(state);
}
BENCHMARK(BM_WriteJsonViaValue)->Unit(benchmark::kMicrosecond);

void BM_ToValueOnly(benchmark::State& state) {
  const auto& root = model();
  for (auto _ : state) {
    auto v = root.to_value();
    benchmark::DoNotOptimize(v);
  }
  per_node(state);
}
BENCHMARK(BM_ToValueOnly)->Unit(benchmark::kMicrosecond);

void BM_Outline(benchmark::State& state) {
  const auto& root = model();
  for (auto _ : state) {
    auto text = tree::outline(root);
    benchmark::DoNotOptimize(text.data());
  }
  per_node(state);
}
BENCHMARK(BM_Outline)->Unit(benchmark::kMicrosecond);

// Baseline: a plain deep copy of the tree.
void BM_BaselineCopy(benchmark::State& state) {
  const auto& root = model();
  for (auto _ : state) {
    tree::Node copy = root;
    benchmark::DoNotOptimize(copy);
  }
  per_node(state);
}
BENCHMARK(BM_BaselineCopy)->Unit(benchmark::kMicrosecond);

using oculet_bench::to_nlohmann;

nlohmann::json frame_nlohmann(double v) {
  double r = std::round(v * 10) / 10;
  if (std::fabs(r) < 1e15 && r == std::trunc(r)) return static_cast<std::int64_t>(r);
  return r;
}

// nlohmann::json sorts object keys, so the order of these assignments does not affect the text.
// Absent optionals and empty lists are left out, not written as null or empty.
nlohmann::json node_nlohmann(const tree::Node& n) {
  nlohmann::json o = nlohmann::json::object();
  if (n.a11y) o["a11y"] = to_nlohmann(*n.a11y);
  if (!n.children.empty()) {
    auto& kids = o["children"] = nlohmann::json::array();
    for (const auto& c : n.children) kids.push_back(node_nlohmann(c));
  }
  if (n.covered) o["covered"] = true;
  o["frame"] = {{"h", frame_nlohmann(n.frame.h)},
                {"w", frame_nlohmann(n.frame.w)},
                {"x", frame_nlohmann(n.frame.x)},
                {"y", frame_nlohmann(n.frame.y)}};
  o["id"] = n.id;
  if (n.name) o["name"] = *n.name;
  o["role"] = n.role;
  if (!n.states.empty()) o["states"] = to_nlohmann(n.states);
  if (n.value) o["value"] = to_nlohmann(*n.value);
  return o;
}

// Baseline: the same JSON text written through nlohmann::json.
void BM_BaselineNlohmann(benchmark::State& state) {
  const auto& root = model();
  std::string out;
  for (auto _ : state) {
    // Builds the whole nlohmann tree anew in each pass, so the baseline covers both construction
    // and dumping.
    out = node_nlohmann(root).dump();
    benchmark::DoNotOptimize(out.data());
  }
  per_node(state);
}
BENCHMARK(BM_BaselineNlohmann)->Unit(benchmark::kMicrosecond);

// Keeps each case's time per node for the summary: the median when repeated, else the one run.
class Summary : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns_per_node;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // Without repetitions the one iteration run counts; with them, those runs are passed over
      // and the median aggregate is taken.
      bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.error_occurred || !(single || median)) continue;
      auto it = run.counters.find("per_node");
      if (it != run.counters.end()) ns_per_node[run.run_name.str()] = it->second.value * 1e9;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Checked before any timing, on the shared model: a difference between the writers ends the
  // program with 1 and no figures.
  std::string direct;
  model().write_json(direct);
  std::string via_value = json::dump(model().to_value());
  if (direct != via_value) {
    fmt::print(stderr, "write_json and to_value disagree\n");
    return 1;
  }
  // The baseline must do the same work: write the same text.
  if (node_nlohmann(model()).dump() != direct) {
    fmt::print(stderr, "the nlohmann baseline writes another text\n");
    return 1;
  }
  fmt::print("tree of {} nodes, {} bytes of JSON\n", count(model()), direct.size());
  Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  benchmark::Shutdown();

  auto& t = summary.ns_per_node;
  auto ratio = [&](const char* a, const char* b) {
    // A case may be missing, for instance under --benchmark_filter. Testing first also keeps t[]
    // from inserting a zero entry and dividing by it.
    if (!t.contains(a) || !t.contains(b)) return;
    fmt::print("  {:<16} / {:<20} = {:.2f}\n", a, b, t[a] / t[b]);
  };
  fmt::print("\nper node:\n");
  for (const auto& [name, ns] : t) fmt::print("  {:<20} {:8.1f} ns\n", name, ns);
  fmt::print("ratios:\n");
  for (const char* name :
       {"BM_Read", "BM_ParseAndRead", "BM_WriteJson", "BM_WriteJsonViaValue", "BM_Outline"}) {
    ratio(name, "BM_BaselineCopy");
    ratio(name, "BM_BaselineNlohmann");
  }
  if (t.contains("BM_WriteJson")) {
    fmt::print("writing JSON: {:.3f} us per node (goal at most 0.3)\n", t["BM_WriteJson"] / 1e3);
  }
  return 0;
}
