// The keyed subtrees an interaction's commit rebuilt: named where the rebuilt nodes spread, not
// where one keyed descendant holds nearly all of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/state/interaction_spans.h"
#include "runtime/state/types.h"

namespace interaction_spans_test {

namespace spans = quarl::runtime::interaction_spans;
using spans::Rebuilt;
using spans::Reused;

// A node list built in pre-order; a path ending in "#n" is a node without a key of its own.
struct SpanTree {
  std::vector<quarl::runtime::types::Node> nodes;
  std::uint32_t add(std::optional<std::uint32_t> parent, std::string path) {
    quarl::runtime::types::Node n;
    n.parent = parent;
    const std::string last = path.substr(path.rfind('/') + 1);
    if (last.front() != '#') n.key = last;
    n.path = std::move(path);
    nodes.push_back(std::move(n));
    return static_cast<std::uint32_t>(nodes.size() - 1);
  }
  // `rows` keyed rows under "root/list", each with `cells` unkeyed children.
  static SpanTree list(int rows, int cells) {
    SpanTree t;
    const auto root = t.add(std::nullopt, "root");
    const auto list = t.add(root, "root/list");
    for (int r = 0; r < rows; ++r) {
      const std::string row = "root/list/r" + std::to_string(r);
      const auto at = t.add(list, row);
      for (int c = 0; c < cells; ++c) t.add(at, row + "/#" + std::to_string(c));
    }
    return t;
  }
};

TEST(InteractionSpans, RebuiltSubtrees) {
  struct Case {
    const char* name;
    SpanTree tree;
    std::vector<Reused> reused;
    std::vector<Rebuilt> want;
  };
  // root(0) list(1) r0(2) cells 3-5, r1(6) cells 7-9, r2(10) cells 11-13.
  const SpanTree three = SpanTree::list(3, 3);
  SpanTree halves;
  {
    const auto p = halves.add(std::nullopt, "p");
    const auto a = halves.add(p, "p/a");
    halves.add(a, "p/a/#0");
    const auto b = halves.add(p, "p/b");
    halves.add(b, "p/b/#0");
  }
  const std::vector<Case> cases = {
      // Nothing reused: the list holds 13 of the root's 14, so the root is passed over; no row
      // holds 90 % of the list. Three rows tie: the first two in node order.
      {"nothing reused", three, {}, {{"root/list", 13}, {"root/list/r0", 4}, {"root/list/r1", 4}}},
      // Only inside row 1: the row is named, the list and the root (equal counts) are not.
      {"one row", three, {{0, 6}, {10, 4}}, {{"root/list/r1", 4}}},
      // A range past the list is skipped and one running over its end is cut there.
      {"ranges past the end", three, {{0, 6}, {10, 100}, {40, 2}}, {{"root/list/r1", 4}}},
      // Two halves: both children and their parent.
      {"two halves", halves, {}, {{"p", 5}, {"p/a", 2}, {"p/b", 2}}},
      // Only the unkeyed cells of two rows: the rows and the list.
      {"cells of two rows",
       three,
       {{0, 3}, {6, 5}},
       {{"root/list", 6}, {"root/list/r0", 3}, {"root/list/r2", 3}}},
      {"everything reused", three, {{0, 14}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spans::rebuilt_subtrees(c.tree.nodes, c.reused), c.want);
  }
}

// More than three qualify: the three largest, ties in node order.
TEST(InteractionSpans, AtMostTheThreeLargest) {
  SpanTree t;
  const auto root = t.add(std::nullopt, "#0");  // unkeyed: never named
  for (int r = 0; r < 5; ++r) {
    const std::string row = "#0/r" + std::to_string(r);
    const auto at = t.add(root, row);
    for (int c = 0; c < (r == 3 ? 4 : 2); ++c) t.add(at, row + "/#" + std::to_string(c));
  }
  EXPECT_EQ(spans::rebuilt_subtrees(t.nodes, {}),
            (std::vector<Rebuilt>{{"#0/r3", 5}, {"#0/r0", 3}, {"#0/r1", 3}}));
  const std::vector<Reused> reused = {{0, 3}, {7, 100}};
  EXPECT_EQ(spans::reused_count(reused), 103u);
}

}  // namespace interaction_spans_test
