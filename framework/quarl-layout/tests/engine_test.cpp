/*
 * Lays out trees through LayoutStoreView and checks the numbers it writes against rectangles
 * recorded from Chromium, against a store built afresh, and against values worked out by hand. A
 * tree is held in pre-order, synced into a LayoutStore by a flatten that also fills the Leaves
 * measurer, laid out by compute_layout, and then read back from the slots' computed floats. The
 * flatten has to come before the layout: it provides both the root slot and the leaf boxes that
 * the measure callback looks up by node index. Node ids tie a tree to its slots across flattens,
 * which lets the cache tests keep one store through many changes and count what misses.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "quarl_layout/store.h"
#include "quarl_layout/view.h"

namespace {

namespace json = oculet::json;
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
using quarl_layout::view::LayoutStoreView;
using quarl_layout::view::Measurer;

// Ends in a slash because file names are appended to it directly. OCULET_SOURCE_DIR has to be a
// string literal, since it is joined to the next one by adjacency.
const std::string kFixtures = OCULET_SOURCE_DIR "/framework/quarl-layout/tests/fixtures/";

// A file that cannot be opened gives an empty string rather than an error, so the caller learns of
// it through the parser.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ADD_FAILURE does not stop the test, so a parse error is recorded and a default Value lets the
// caller go on.
json::Value read_json(const std::string& path) {
  auto parsed = json::parse(read_file(path));
  if (!parsed) ADD_FAILURE() << path << ": " << parsed.error().to_string();
  return parsed ? *parsed : json::Value();
}

// --- The fixtures' CSS, read into the engine's style ---

Dim css_length(const std::string& v) {
  if (v == "auto") return Dim::automatic();
  if (v == "max-content") return Dim::max_content();
  if (v == "min-content") return Dim::min_content();
  // Dim::percent takes a fraction: "25%" loses its last character, reads as 25 and becomes 0.25.
  if (v.ends_with("%")) return Dim::percent(std::stof(v.substr(0, v.size() - 1)) / 100.0f);
  if (v.ends_with("px")) return Dim::points(std::stof(v.substr(0, v.size() - 2)));
  // A bare number ends up here too, "0" included: the fixtures have to write "0px".
  ADD_FAILURE() << "unknown length " << v;
  return Dim::automatic();
}

// "safe center" drops its first five characters, parses "center" by recursion and then has its
// modifier set to kSafe.
Align css_align(const std::string& v) {
  if (v.starts_with("safe ")) {
    Align a = css_align(v.substr(5));
    a.modifier = Align::kSafe;
    return a;
  }
  if (v == "auto") return Align{0, Align::kAuto};
  if (v == "normal") return Align{0, Align::kNormal};
  if (v == "stretch") return Align{0, Align::kStretch};
  if (v == "start") return Align{0, Align::kStart};
  if (v == "end") return Align{0, Align::kEnd};
  if (v == "flex-start") return Align{0, Align::kFlexStart};
  if (v == "flex-end") return Align{0, Align::kFlexEnd};
  if (v == "center") return Align{0, Align::kCenter};
  if (v == "baseline") return Align{0, Align::kBaseline};
  // The three distributions share kSpace as the second field and differ in the first, where the
  // plain alignments above hold 0.
  if (v == "space-between") return Align{Align::kBetween, Align::kSpace};
  if (v == "space-around") return Align{Align::kAround, Align::kSpace};
  if (v == "space-evenly") return Align{Align::kEvenly, Align::kSpace};
  ADD_FAILURE() << "unknown alignment " << v;
  return Align{};
}

// Unlike lengths and alignments, an unlisted word is not reported: whatever is not one of the
// three becomes Visible.
Overflow css_overflow(const std::string& v) {
  if (v == "hidden") return Overflow::Hidden;
  if (v == "scroll") return Overflow::Scroll;
  if (v == "clip") return Overflow::Clip;
  return Overflow::Visible;
}

// Properties that the JSON leaves out keep the defaults of Style, so a node without a style object
// gets the default style.
Style css_style(const json::Value& css) {
  Style s;
  if (!css.as_object()) return s;
  // Properties are applied in the order the object yields them and the last write wins: "padding"
  // coming after "padding-left" would overwrite the left edge.
  for (const auto& [prop, value] : *css.as_object()) {
    // Values are handled as text, numbers included: a grow factor is written "2" and goes through
    // std::stof below, which throws on text that does not begin with a number.
    const std::string v(value.string_or(""));
    // Parsing happens when the lambda is called, not here, so that values such as "column" do not
    // reach css_length and fail the test.
    auto all = [&](quarl_layout::style::Edges<Dim>& e) {
      e.left = e.right = e.top = e.bottom = css_length(v);
    };
    if (prop == "display") {
      // Flex is the fallback for any word not listed, without a failure; position, direction and
      // wrap below fall back in the same way to Static, Row and NoWrap.
      s.display = v == "none"        ? Display::None
                  : v == "block"     ? Display::Block
                  : v == "flow-root" ? Display::FlowRoot
                                     : Display::Flex;
    } else if (prop == "position") {
      s.position = v == "absolute"   ? Position::Absolute
                   : v == "relative" ? Position::Relative
                                     : Position::Static;
    } else if (prop == "flex-direction") {
      s.flex_direction = v == "column"           ? FlexDirection::Column
                         : v == "row-reverse"    ? FlexDirection::RowReverse
                         : v == "column-reverse" ? FlexDirection::ColumnReverse
                                                 : FlexDirection::Row;
    } else if (prop == "flex-wrap") {
      s.flex_wrap = v == "wrap"           ? FlexWrap::Wrap
                    : v == "wrap-reverse" ? FlexWrap::WrapReverse
                                          : FlexWrap::NoWrap;
    } else if (prop == "align-items") {
      s.align_items = css_align(v);
    } else if (prop == "align-self") {
      s.align_self = css_align(v);
    } else if (prop == "align-content") {
      s.align_content = css_align(v);
    } else if (prop == "justify-content") {
      s.justify_content = css_align(v);
    } else if (prop == "width") {
      s.size.width = css_length(v);
    } else if (prop == "height") {
      s.size.height = css_length(v);
    } else if (prop == "min-width") {
      s.min_size.width = css_length(v);
    } else if (prop == "min-height") {
      s.min_size.height = css_length(v);
    } else if (prop == "max-width") {
      s.max_size.width = css_length(v);
    } else if (prop == "max-height") {
      s.max_size.height = css_length(v);
    } else if (prop == "padding") {
      all(s.padding);
    } else if (prop == "padding-left") {
      s.padding.left = css_length(v);
    } else if (prop == "padding-right") {
      s.padding.right = css_length(v);
    } else if (prop == "padding-top") {
      s.padding.top = css_length(v);
    } else if (prop == "padding-bottom") {
      s.padding.bottom = css_length(v);
    } else if (prop == "margin") {
      all(s.margin);
    } else if (prop == "margin-left") {
      s.margin.left = css_length(v);
    } else if (prop == "margin-right") {
      s.margin.right = css_length(v);
    } else if (prop == "margin-top") {
      s.margin.top = css_length(v);
    } else if (prop == "margin-bottom") {
      s.margin.bottom = css_length(v);
    } else if (prop == "border-width") {
      all(s.border);
    } else if (prop == "border-left-width") {
      s.border.left = css_length(v);
    } else if (prop == "border-right-width") {
      s.border.right = css_length(v);
    } else if (prop == "border-top-width") {
      s.border.top = css_length(v);
    } else if (prop == "border-bottom-width") {
      s.border.bottom = css_length(v);
    } else if (prop == "left") {
      s.inset.left = css_length(v);
    } else if (prop == "right") {
      s.inset.right = css_length(v);
    } else if (prop == "top") {
      s.inset.top = css_length(v);
    } else if (prop == "bottom") {
      s.inset.bottom = css_length(v);
    } else if (prop == "gap") {
      // The gap's width is the space between columns and its height the space between rows, as the
      // two longhands below show.
      s.gap.width = s.gap.height = css_length(v);
    } else if (prop == "row-gap") {
      s.gap.height = css_length(v);
    } else if (prop == "column-gap") {
      s.gap.width = css_length(v);
    } else if (prop == "flex-grow") {
      s.flex_grow = std::stof(v);
    } else if (prop == "flex-shrink") {
      s.flex_shrink = std::stof(v);
    } else if (prop == "flex-basis") {
      s.flex_basis = css_length(v);
    } else if (prop == "overflow") {
      s.overflow_x = s.overflow_y = css_overflow(v);
    } else if (prop == "aspect-ratio") {
      // The ratio is a single number such as "1.5"; std::stof stops at the first character that is
      // not part of a number, so a quotient has to be worked out beforehand.
      s.aspect_ratio = std::stof(v);
    } else {
      // Failing here keeps a fixture from seeming to cover a property that was in fact dropped.
      ADD_FAILURE() << "unknown property " << prop;
    }
  }
  return s;
}

// --- Measured leaves ---

// A fixed box, or `count` boxes of `w` x `h` that wrap onto lines as inline-blocks do.
struct Leaf {
  // With wraps unset the box is w x h and measure ignores count, which then matters just to key().
  bool wraps = false;
  int count = 0;
  float w = 0, h = 0;

  // A known width or height wins over the leaf's own. Six 20 x 10 boxes with room for 50 are 50
  // wide, fit two to a line, take three lines and are 30 high.
  Size<float> measure(Size<Opt> known, Size<AvailableSpace> available) const {
    if (!wraps) return {known.width.value_or(w), known.height.value_or(h)};
    const float widest = w * static_cast<float>(count);
    float width;
    if (known.width) {
      width = *known.width;
    } else if (available.width.kind == AvailableSpace::Kind::MinContent) {
      // The narrowest the content can get is one box to a line.
      width = w;
    } else if (available.width.kind == AvailableSpace::Kind::MaxContent) {
      width = widest;
    } else {
      // The room is clamped between one box and all the boxes on one line: six boxes of 20 give 20
      // for a room of 5 and 120 for a room of 500. With a room that is not a number, std::max
      // returns its first argument, w.
      width = std::min(widest, std::max(w, available.width.value));
    }
    // Bounded before the conversion: bad numbers make the ratio huge or not a number.
    const float fit = width / w;
    // The negated comparison is deliberate in its effect: a fit that is not a number, as 0 / 0
    // gives, compares false and takes the count branch, so it does not reach the cast, which is
    // undefined for values an int cannot hold. The outer max keeps the divisor below at 1 or more,
    // even for a count of 0.
    const int per_line = std::max(1, !(fit < static_cast<float>(count)) ? count
                                     : fit < 1                          ? 1
                                                                        : static_cast<int>(fit));
    // Integer division rounded up: six boxes at four to a line give (6 + 4 - 1) / 4 = 2 lines.
    const int lines = (count + per_line - 1) / per_line;
    return {width, known.height.value_or(h * static_cast<float>(lines))};
  }
  // The content key handed to sync_node, which is how the store can tell that a leaf's content
  // changed while its style did not. Shifts bind tighter than ^, so the parts sit side by side: h
  // from bit 0, w from bit 20, count from bit 40, wraps in bit 63. Sizes are kept in 1/64 px, and
  // below 16384 px they stay within their 20 bits.
  std::uint64_t key() const {
    return (wraps ? 1ull << 63 : 0) ^ static_cast<std::uint64_t>(count) << 40 ^
           static_cast<std::uint64_t>(w * 64) << 20 ^ static_cast<std::uint64_t>(h * 64);
  }
};

// The index that measure receives is the one flatten gave sync_node for the slot. That is why
// by_node has to be refilled whenever the tree is flattened: a stale list would answer with
// another node's box.
struct Leaves : Measurer {
  std::vector<Leaf> by_node;  // indexed by node index
  // Counts the measurements that reached the callback; a test that sees it unchanged after a
  // request knows the cache answered.
  std::uint64_t calls = 0;
  Size<float> measure(std::uint32_t node, const Size<Opt>& known,
                      const Size<AvailableSpace>& available) override {
    ++calls;
    // at() throws on an index outside the list instead of reading past it.
    return by_node.at(node).measure(known, available);
  }
};

// A tree as flattening would hand it to the store: pre-order nodes with ids, styles and leaves.
struct Tree {
  // children and parent are indices into nodes, while id is the identity the store knows the node
  // by. A parent has to stand before its children in the list, because rects adds up positions in
  // one forward pass.
  struct Node {
    std::uint64_t id;
    CompactStyle style;
    std::optional<Leaf> leaf;
    std::vector<int> children;
    // The root keeps -1, which the loops that walk towards the root use as their end.
    int parent = -1;
  };
  std::vector<Node> nodes;
};

void read_node(const json::Value& v, Tree& tree, int parent) {
  // The node is addressed by index from here on: the recursive calls push into the same vector and
  // may reallocate it, which would leave a reference dangling.
  const int index = static_cast<int>(tree.nodes.size());
  tree.nodes.push_back({static_cast<std::uint64_t>(index + 1),
                        CompactStyle::from_style(css_style(v["style"])),
                        std::nullopt,
                        {},
                        parent});
  if (parent >= 0) tree.nodes[parent].children.push_back(index);
  // "fixed" is [width, height] and "wrap" is [count, width, height]; a node that has both is read
  // as fixed.
  if (const json::Array* fixed = v["fixed"].as_array()) {
    tree.nodes[index].leaf = Leaf{false, 1, static_cast<float>(*(*fixed)[0].as_number()),
                                  static_cast<float>(*(*fixed)[1].as_number())};
  } else if (const json::Array* wrap = v["wrap"].as_array()) {
    tree.nodes[index].leaf = Leaf{true, static_cast<int>(*(*wrap)[0].as_int()),
                                  static_cast<float>(*(*wrap)[1].as_number()),
                                  static_cast<float>(*(*wrap)[2].as_number())};
  }
  if (const json::Array* children = v["children"].as_array()) {
    // Recursing after the node itself was pushed is what puts the list in pre-order.
    for (const json::Value& child : *children) read_node(child, tree, index);
  }
}

// Syncs the tree into the store (one flatten) and returns the root's slot.
SlotId flatten(LayoutStore& store, const Tree& tree, Leaves& leaves) {
  store.begin_flatten();
  // Every entry is reset first, so a node that had a leaf at the last flatten and lost it does not
  // keep the old box.
  leaves.by_node.assign(tree.nodes.size(), Leaf{});
  // Children are synced before their parent, because sync_node takes the parent's child list from
  // the store's child stack. The function refers to itself by reference in order to recurse.
  std::function<LayoutStore::Synced(int)> node = [&](int i) {
    const Tree::Node& n = tree.nodes[i];
    // Read before any child is pushed: it marks where this node's children begin, above the
    // entries that its ancestors' earlier children left on the stack.
    const std::size_t start = store.child_stack_len();
    bool force = false;
    for (int c : n.children) {
      const auto synced = node(c);
      store.push_child(synced.slot);
      // An invalidated child forces its parent, and so on up to the root. Without this a parent's
      // cached result would answer for a child that has changed.
      force |= synced.invalidated;
    }
    if (n.leaf) leaves.by_node[i] = *n.leaf;
    // The index i becomes the slot's owner, which the view passes to the measurer; it has to match
    // the position in by_node.
    return store.sync_node(NodeId{n.id}, static_cast<std::uint32_t>(i), n.style, n.leaf.has_value(),
                           n.leaf ? n.leaf->key() : 0, false, start, force);
  };
  // Starts at node 0, so the tree needs at least one node.
  const SlotId root = node(0).slot;
  store.finish_flatten();
  return root;
}

// Border-box rectangles in pre-order, relative to the root's containing block.
std::vector<std::array<float, 4>> rects(const LayoutStore& store, const Tree& tree) {
  // Nodes are looked up by id, so the tree must have been flattened into this store and laid out
  // before.
  std::vector<std::array<float, 4>> out(tree.nodes.size());
  std::vector<bool> hidden(tree.nodes.size());
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const SlotId s = *store.slot_of(NodeId{tree.nodes[i].id});
    const float* c = store.slot(s).computed;
    // Entries 4 to 7 of computed are x, y, width and height, in the order set_layout writes them;
    // 0 to 3 are padding plus border.
    float x = c[4], y = c[5];
    const int parent = tree.nodes[i].parent;
    // A hidden box has no rectangle, as the browser reports it; a zero-size box's children do.
    hidden[i] = !tree.nodes[i].style.is_displayed() || (parent >= 0 && hidden[parent]);
    // The flag is inherited from the parent, which pre-order has already settled, so a whole
    // subtree below a hidden node comes out as zeros.
    if (hidden[i]) {
      out[i] = {};
      continue;
    }
    // The parent's entry already includes its own ancestors' offsets, so one addition is enough: a
    // child at 5 inside a parent that came out at 12 is at 17.
    if (tree.nodes[i].parent >= 0) {
      x += out[tree.nodes[i].parent][0];
      y += out[tree.nodes[i].parent][1];
    }
    out[i] = {x, y, c[6], c[7]};
  }
  return out;
}

// A number is a definite room in px; any text but "min-content" means max-content.
AvailableSpace space_of(const json::Value& v) {
  if (v.is_number()) return AvailableSpace::definite(static_cast<float>(*v.as_number()));
  return v.string_or("") == "min-content" ? AvailableSpace::min_content()
                                          : AvailableSpace::max_content();
}

// A tree whose rectangle count differs from Chromium's is in none of these totals, so trees can be
// lower than the number of cases.
struct Agreement {
  int trees = 0, trees_agreeing = 0, rects = 0, rects_agreeing = 0;
};

// Lays out each case and compares every rectangle with Chromium's at 1/64 px; a tree that differs
// fails with up to `shown` of its differing nodes.
Agreement check_against(const json::Value& cases, const json::Value& expected, bool fail = true,
                        int shown = 100) {
  Agreement a;
  // Without this an unreadable fixture would pass, having nothing to disagree about.
  if (!cases.as_array()) {
    ADD_FAILURE() << "no cases";
    return a;
  }
  for (const json::Value& c : *cases.as_array()) {
    const std::string name(c["name"].string_or(""));
    SCOPED_TRACE(name);
    Tree tree;
    read_node(c["root"], tree, -1);
    LayoutStore store;
    Leaves leaves;
    // Fills leaves and the store, both of which the view below refers to while it lays out.
    const SlotId root = flatten(store, tree, leaves);
    LayoutStoreView view(store, &leaves);
    quarl_layout::view::compute_layout(view, root,
                                       {space_of(c["space"].at(0)), space_of(c["space"].at(1))});
    const auto got = rects(store, tree);
    const json::Value& want = expected[name];
    // Rectangles are paired by pre-order position, so unequal counts cannot be compared. This is a
    // failure even when `fail` is off.
    if (want.size() != got.size()) {
      ADD_FAILURE() << "Chromium has " << want.size() << " rectangles, the tree " << got.size();
      continue;
    }
    ++a.trees;
    std::string differences;
    int differing = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      bool near = true;
      std::string want_text;
      for (int k = 0; k < 4; ++k) {
        const double w = *want.at(i).at(k).as_number();
        // The tolerance is 0.015625 + 0.0001 px, the small term leaving room for rounding in the
        // floats: a difference of 0.0156 passes and one of 0.02 does not. A result that is not a
        // number compares false and counts as differing.
        near &= std::abs(got[i][k] - w) <= 1.0 / 64 + 1e-4;
        want_text += " " + json::float_text(w);
      }
      ++a.rects;
      if (near) {
        ++a.rects_agreeing;
        continue;
      }
      // The increment happens whether or not the node is printed: with `shown` at 4 and ten
      // differing nodes, four are listed and differing is still 10.
      if (differing++ < shown) {
        differences += "\n  node " + std::to_string(i) + ": got " + json::float_text(got[i][0]) +
                       " " + json::float_text(got[i][1]) + " " + json::float_text(got[i][2]) + " " +
                       json::float_text(got[i][3]) + ", Chromium" + want_text;
      }
    }
    if (differing == 0) ++a.trees_agreeing;
    // One expectation per tree, so that a single wrong parent does not produce a failure for each
    // node below it.
    if (fail) {
      EXPECT_EQ(differing, 0) << name << differences;
    } else if (differing > 0) {
      std::printf("%s%s\n", name.c_str(), differences.c_str());
    }
  }
  std::printf("agreement: %d of %d trees, %d of %d rectangles\n", a.trees_agreeing, a.trees,
              a.rects_agreeing, a.rects);
  return a;
}

// Every rectangle within 1/64 px of Chromium's, from the committed rectangles.
TEST(LayoutFixtures, MatchChromium) {
  check_against(read_json(kFixtures + "layout_cases.json"),
                read_json(kFixtures + "chromium_rects.json"));
}

// Seeded random trees, and the rectangles Chromium gave them: seed 1 of random_trees.py as it was
// before it covered the whole style record (alignment of block containers, percentages of any
// value), and seeds 11 to 15 over the whole record.
TEST(LayoutFixtures, RandomTreesMatchChromium) {
  const Agreement first = check_against(read_json(kFixtures + "random_cases.json"),
                                        read_json(kFixtures + "random_rects.json"), true, 4);
  const Agreement full = check_against(read_json(kFixtures + "random_full_cases.json"),
                                       read_json(kFixtures + "random_full_rects.json"), true, 4);
  // A floor on the number of compared trees: a fixture cut down to a few cases would otherwise
  // agree just as well.
  EXPECT_GE(first.trees + full.trees, 1000);
}

// Seeds 11 to 15 of random_trees.py, over the whole style record: every tree agrees.
TEST(LayoutFixtures, FullRecordTreesMatchChromium) {
  const Agreement a = check_against(read_json(kFixtures + "random_full_cases.json"),
                                    read_json(kFixtures + "random_full_rects.json"), true, 4);
  // The exact count also covers trees skipped for a wrong number of rectangles, since those are
  // not counted.
  EXPECT_EQ(a.trees, 1500);
}

// Another set of random trees and their rectangles, named by QUARL_LAYOUT_AGREEMENT ("CASES
// RECTS"): counts how many agree without failing.
TEST(LayoutFixtures, AgreementOnOtherTrees) {
  const char* files = std::getenv("QUARL_LAYOUT_AGREEMENT");
  if (!files) GTEST_SKIP() << "QUARL_LAYOUT_AGREEMENT not set";
  std::istringstream words(files);
  std::string cases, rects;
  // Split at white space, so neither path may contain any.
  words >> cases >> rects;
  // Differing trees are printed; an unreadable file or a tree with another number of rectangles
  // still fails the test.
  check_against(read_json(cases), read_json(rects), false);
}

// With Chromium at hand, the committed rectangles must still be what it computes.
TEST(LayoutFixtures, CommittedRectanglesAreCurrent) {
  // The test starts a browser and depends on its version, so it is left to machines where one is
  // installed.
  if (std::getenv("CI")) GTEST_SKIP() << "CI compares with the committed rectangles only";
  if (std::system("command -v chromium >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no chromium on PATH";
  // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char dir[] = "/tmp/quarl-layout-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string out = std::string(dir) + "/rects.json";
  const std::string command = "python3 '" + kFixtures + "chromium_rects.py' '" + kFixtures +
                              "layout_cases.json' '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const json::Value fresh = read_json(out);
  // The file goes first because rmdir removes only empty directories, and both go before the
  // comparisons so that nothing is left behind when those fail.
  std::remove(out.c_str());
  rmdir(dir);
  // The JSON has to match exactly here, while the engine's own results in the next line are held
  // to the 1/64 px tolerance.
  EXPECT_EQ(fresh, read_json(kFixtures + "chromium_rects.json"));
  check_against(read_json(kFixtures + "layout_cases.json"), fresh);
}

// --- Cache transparency: a retained store lays out as a fresh one does ---

struct RandomTrees {
  // All choices come from this one generator, so a seed fixes the whole run. Adding, removing or
  // reordering a draw changes the trees that every seed gives from that point on.
  std::mt19937 rng;
  // Counts up for both grown and renamed nodes, so an id that was dropped from the tree does not
  // come back for another node.
  std::uint64_t next_id = 1;

  explicit RandomTrees(unsigned seed) : rng(seed) {}

  // Uniform over 0 to n - 1; n has to be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool chance(int percent) { return pick(100) < percent; }
  // Whole px from 0 to `most`, both included, so zero lengths turn up as well.
  float length(int most) { return static_cast<float>(pick(most + 1)); }

  // One in six each for points, a percentage from 20% to 100% in steps of 20, and max-content; the
  // remaining half is automatic.
  Dim size_value() {
    switch (pick(6)) {
      case 0:
        return Dim::points(length(120));
      case 1:
        return Dim::percent(static_cast<float>(pick(5) + 1) * 0.2f);
      case 2:
        return Dim::max_content();
      default:
        return Dim::automatic();
    }
  }

  Style style(bool leaf) {
    Style s;
    if (chance(30))
      s.display = leaf ? Display::Flex : (chance(50) ? Display::Block : Display::FlowRoot);
    // Comes after the draw above, so that it overrides whichever display was picked there.
    if (chance(5)) s.display = Display::None;
    if (chance(8)) s.position = Position::Absolute;
    // Counts on the four directions being numbered 0 to 3.
    s.flex_direction = static_cast<FlexDirection>(pick(4));
    if (chance(30)) s.flex_wrap = chance(70) ? FlexWrap::Wrap : FlexWrap::WrapReverse;
    // Braces evaluate left to right, so the width is drawn first with any compiler; function
    // arguments would not give that order.
    s.size = {size_value(), size_value()};
    if (chance(20)) s.min_size.width = Dim::points(length(60));
    if (chance(20)) s.max_size.height = Dim::points(length(150));
    if (chance(40))
      s.padding = {Dim::points(length(8)), Dim::points(length(8)), Dim::points(length(8)),
                   Dim::points(length(8))};
    if (chance(15)) s.padding.left = Dim::percent(0.1f);
    if (chance(20)) s.margin.top = Dim::points(length(6));
    if (chance(10)) s.margin.left = Dim::automatic();
    if (chance(15)) s.border.bottom = Dim::points(length(3));
    if (chance(30))
      s.gap = {Dim::points(length(10)), chance(30) ? Dim::percent(0.05f) : Dim::points(4)};
    if (chance(40)) {
      s.flex_grow = static_cast<float>(pick(3));
      s.flex_basis = chance(50) ? Dim::points(0) : Dim::automatic();
    }
    if (chance(30)) s.flex_shrink = static_cast<float>(pick(3));
    if (chance(20)) s.overflow_x = Overflow::Hidden;
    if (chance(10)) s.aspect_ratio = 1.5f;
    static constexpr std::uint8_t kAligns[] = {Align::kNormal, Align::kStart, Align::kCenter,
                                               Align::kFlexEnd, Align::kStretch};
    s.align_items = Align{0, kAligns[pick(5)]};
    if (chance(30)) s.align_self = Align{0, kAligns[pick(5)]};
    if (chance(30))
      s.justify_content =
          chance(50) ? Align{0, Align::kCenter} : Align{Align::kEvenly, Align::kSpace};
    if (chance(30)) s.align_content = Align{Align::kBetween, Align::kSpace};
    if (chance(10)) s.inset.left = Dim::points(length(20));
    return s;
  }

  std::optional<Leaf> leaf() {
    // Three in ten childless nodes have no content to measure and are empty boxes.
    if (chance(30)) return std::nullopt;
    if (chance(50)) return Leaf{false, 1, length(80), length(40)};
    // One to eight boxes, 5 to 35 wide and 5 to 20 high: the added 5 keeps the width from being 0,
    // by which measure divides.
    return Leaf{true, pick(8) + 1, length(30) + 5, length(15) + 5};
  }

  // A random subtree under `parent`, at most `budget` nodes.
  void grow(Tree& tree, int parent, int depth, int& budget) {
    const int index = static_cast<int>(tree.nodes.size());
    // The style stays empty until the children are grown, because it depends on whether there are
    // any.
    tree.nodes.push_back({next_id++, {}, std::nullopt, {}, parent});
    if (parent >= 0) tree.nodes[parent].children.push_back(index);
    // The budget is shared by reference with the whole recursion, so it bounds the total number of
    // nodes and not the children of one of them.
    --budget;
    // Up to four children each, and none from depth 6 on: a tree started at depth 0 has at most
    // seven levels.
    const int children = depth > 5 || budget <= 0 ? 0 : pick(5);
    for (int c = 0; c < children && budget > 0; ++c) grow(tree, index, depth + 1, budget);
    const bool is_leaf = tree.nodes[index].children.empty();
    // Indexed anew instead of through a reference, since growing the children may have moved the
    // vector.
    tree.nodes[index].style = CompactStyle::from_style(style(is_leaf));
    if (is_leaf) tree.nodes[index].leaf = leaf();
  }
};

// A tree rebuilt in pre-order (children lists, parents and indices follow the nesting).
struct Shape {
  // Children are held by value, so a subtree can be swapped, erased or appended in one step
  // without renumbering indices as Tree would need.
  std::uint64_t id;
  CompactStyle style;
  std::optional<Leaf> leaf;
  std::vector<Shape> children;
  bool rekey = false;  // this pass reuses the subtree's slots under new ids
};

Shape shape_of(const Tree& tree, int i) {
  Shape s{tree.nodes[i].id, tree.nodes[i].style, tree.nodes[i].leaf, {}, false};
  for (int c : tree.nodes[i].children) s.children.push_back(shape_of(tree, c));
  return s;
}

// Gives pre-order, the same order in which flatten_shape numbers nodes. The pointers hold only
// while no children list in the shape is changed.
void collect(const Shape& s, std::vector<const Shape*>& out) {
  out.push_back(&s);
  for (const Shape& c : s.children) collect(c, out);
}

// Flattens `root` into `store` as the element model does, with rekeyed runs reused whole.
// `old_ids` maps a rekeyed subtree's new ids to its previous ones.
SlotId flatten_shape(LayoutStore& store, const Shape& root, Leaves& leaves,
                     const std::map<std::uint64_t, std::uint64_t>& old_ids) {
  store.begin_flatten();
  // Filled again by push_back, one entry for each step of `next`, so that an entry's position is
  // the node's index.
  leaves.by_node.clear();
  std::uint32_t next = 0;
  std::function<LayoutStore::Synced(const Shape&)> node =
      [&](const Shape& n) -> LayoutStore::Synced {
    // A marked subtree does not go through sync_node: its slots are taken over under the new ids.
    // The mark on its top node is enough, since collect takes in everything below.
    if (n.rekey) {
      std::vector<const Shape*> run;
      collect(n, run);
      std::vector<LayoutStore::Rekey> items;
      const std::uint32_t base = next;
      for (const Shape* s : run) {
        // at() throws if a renamed node has no previous id on record, so old_ids has to cover the
        // whole subtree.
        const NodeId old{old_ids.at(s->id)};
        // The slot is looked up under the old id, before the batch below gives it the new one.
        items.push_back({old, *store.slot_of(old), NodeId{s->id}, next++});
        leaves.by_node.push_back(s->leaf.value_or(Leaf{}));
      }
      (void)base;
      store.rekey_and_reuse_batch(items);
      // Reports no invalidation, so a renamed child does not by itself force its parent to lay out
      // again.
      return {*store.slot_of(NodeId{n.id}), false};
    }
    // The index is taken before the children are visited and the sync comes after them: numbering
    // is pre-order while syncing goes bottom-up.
    const std::uint32_t index = next++;
    leaves.by_node.push_back(n.leaf.value_or(Leaf{}));
    const std::size_t start = store.child_stack_len();
    bool force = false;
    for (const Shape& c : n.children) {
      const auto synced = node(c);
      store.push_child(synced.slot);
      force |= synced.invalidated;
    }
    return store.sync_node(NodeId{n.id}, index, n.style, n.leaf.has_value(),
                           n.leaf ? n.leaf->key() : 0, false, start, force);
  };
  const SlotId slot = node(root).slot;
  store.finish_flatten();
  return slot;
}

// Reads by id and not by slot number, because the same node may sit in different slots in the two
// stores being compared.
std::vector<std::array<float, 8>> computed(const LayoutStore& store, const Shape& root) {
  std::vector<const Shape*> all;
  collect(root, all);
  std::vector<std::array<float, 8>> out;
  for (const Shape* s : all) {
    std::array<float, 8> c;
    std::memcpy(c.data(), store.slot(*store.slot_of(NodeId{s->id})).computed, sizeof c);
    out.push_back(c);
  }
  return out;
}

TEST(LayoutCache, RetainedStoreLaysOutAsAFreshOne) {
  // Each seed makes 40 passes over one retained store, with one change between passes, so stale
  // cache entries have many chances to show.
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    RandomTrees random(seed);
    Tree first;
    int budget = 60;
    random.grow(first, -1, 0, budget);
    Shape root = shape_of(first, 0);
    LayoutStore store;
    Leaves leaves;
    std::map<std::uint64_t, std::uint64_t> old_ids;
    const Size<AvailableSpace> space{AvailableSpace::definite(400), AvailableSpace::definite(300)};
    for (int step = 0; step < 40; ++step) {
      SCOPED_TRACE(step);
      SlotId slot = flatten_shape(store, root, leaves, old_ids);
      {
        // This view ends before the fresh one is made and hands on its scratch lists, so the fresh
        // pass also runs on lists that were used before.
        LayoutStoreView view(store, &leaves);
        quarl_layout::view::compute_layout(view, slot, space);
      }
      LayoutStore fresh;
      Leaves fresh_leaves;
      std::map<std::uint64_t, std::uint64_t> none;
      Shape plain = root;
      // A fresh store holds no earlier ids, so a marked subtree could not be looked up there: the
      // copy goes through sync_node like any other tree.
      std::function<void(Shape&)> unmark = [&](Shape& s) {
        s.rekey = false;
        for (Shape& c : s.children) unmark(c);
      };
      unmark(plain);
      const SlotId fresh_slot = flatten_shape(fresh, plain, fresh_leaves, none);
      LayoutStoreView fresh_view(fresh, &fresh_leaves);
      quarl_layout::view::compute_layout(fresh_view, fresh_slot, space);
      const auto want = computed(fresh, plain);
      const auto got = computed(store, plain);
      ASSERT_EQ(want.size(), got.size());
      for (std::size_t i = 0; i < want.size(); ++i) {
        // Compares bits and not values: 0 and -0 would differ, and so would a last-digit rounding
        // difference. A cached result has to be exactly what computing it again gives.
        ASSERT_EQ(std::memcmp(want[i].data(), got[i].data(), sizeof want[i]), 0)
            << "node " << i << ": " << got[i][4] << " " << got[i][5] << " " << got[i][6] << " "
            << got[i][7] << " want " << want[i][4] << " " << want[i][5] << " " << want[i][6] << " "
            << want[i][7];
      }
      // Compaction may renumber the slots, so `slot` is not used after it; the next pass gets its
      // root slot from the flatten.
      if (random.chance(20)) store.compact_with_root(slot, [](std::uint32_t, SlotId) {});

      // The next change.
      root = plain;
      // Renames apply to one pass. The root was just replaced by the unmarked copy, so a renamed
      // subtree is synced normally from the next pass on.
      old_ids.clear();
      std::vector<Shape*> all;
      std::function<void(Shape&)> gather = [&](Shape& s) {
        all.push_back(&s);
        for (Shape& c : s.children) gather(c);
      };
      gather(root);
      // Taken from pointers into root, which stay valid because a single change is made before
      // they are gathered again.
      Shape& target = *all[random.pick(static_cast<int>(all.size()))];
      switch (random.pick(6)) {
        case 0:
          target.style = CompactStyle::from_style(random.style(target.children.empty()));
          break;
        case 1:
          // The new content may be none at all, in which case the slot stops being a measured
          // leaf.
          if (target.leaf)
            target.leaf = random.leaf();
          else
            target.style.set_pad_left(random.length(9));
          break;
        case 2:
          // The children keep their ids and change their order, so the parent has to notice a new
          // child list with the same members.
          if (target.children.size() > 1)
            std::swap(target.children.front(), target.children.back());
          break;
        case 3:
          if (!target.children.empty()) {
            target.children.erase(target.children.begin() +
                                  random.pick(static_cast<int>(target.children.size())));
          }
          break;
        case 4: {
          Tree more;
          int grow_budget = random.pick(30) + 1;
          // Starting at depth 2 leaves room for four more levels, with 1 to 30 nodes in all.
          random.grow(more, -1, 2, grow_budget);
          target.children.push_back(shape_of(more, 0));
          // The target has a child now, and only childless nodes carry content to measure.
          target.leaf.reset();
          break;
        }
        case 5: {
          // The subtree is reused under new ids (a memoised run under a new path).
          std::function<void(Shape&)> rekey = [&](Shape& s) {
            const std::uint64_t renamed = random.next_id++;
            // Recorded before the id is overwritten, for flatten_shape to find the old slot.
            old_ids[renamed] = s.id;
            s.id = renamed;
            for (Shape& c : s.children) rekey(c);
          };
          rekey(target);
          target.rekey = true;
          break;
        }
      }
    }
  }
}

// After a leaf changes without changing its siblings' sizes, only its path to the root misses.
TEST(LayoutCache, OnlyTheChangedPathMisses) {
  // Rows of padded columns; each column holds fixed leaves.
  Tree tree;
  auto add = [&](int parent, CompactStyle style, std::optional<Leaf> leaf) {
    const int index = static_cast<int>(tree.nodes.size());
    tree.nodes.push_back({static_cast<std::uint64_t>(index + 1), style, leaf, {}, parent});
    if (parent >= 0) tree.nodes[parent].children.push_back(index);
    return index;
  };
  CompactStyle column;
  column.set_flex_direction(FlexDirection::Column);
  column.set_padding_all(4);
  column.set_gap(2, 2);
  CompactStyle row;
  row.set_gap(8, 8);
  CompactStyle sized;
  // Both dimensions are set by the style, so other content cannot change the leaf's size or move
  // its siblings.
  sized.set_width(Dim::points(40));
  sized.set_height(Dim::points(20));
  const int root = add(-1, column, std::nullopt);
  int changed = -1;
  for (int r = 0; r < 4; ++r) {
    const int line = add(root, row, std::nullopt);
    for (int c = 0; c < 4; ++c) {
      const int col = add(line, column, std::nullopt);
      // Ends up as the last leaf of the last column. The tree has 1 + 4 + 16 + 48 = 69 nodes.
      for (int k = 0; k < 3; ++k) changed = add(col, sized, Leaf{true, 3, 10, 10});
    }
  }
  LayoutStore store;
  Leaves leaves;
  const Size<AvailableSpace> space{AvailableSpace::definite(800), AvailableSpace::definite(600)};
  {
    LayoutStoreView view(store, &leaves);
    quarl_layout::view::compute_layout(view, flatten(store, tree, leaves), space);
    // Greater than the number of nodes, as some are asked more than once with different requests
    // in a first pass.
    EXPECT_GT(view.misses(), tree.nodes.size());
  }
  {
    LayoutStoreView view(store, &leaves);
    quarl_layout::view::compute_layout(view, flatten(store, tree, leaves), space);
    EXPECT_EQ(view.misses(), 0u);  // nothing changed
  }
  tree.nodes[changed].leaf = Leaf{true, 4, 10, 10};  // new content; its size is fixed by its style
  std::vector<SlotId> missed;
  LayoutStoreView view(store, &leaves);
  view.log_misses(&missed);
  quarl_layout::view::compute_layout(view, flatten(store, tree, leaves), space);
  std::set<SlotId> path;
  // Walks from the leaf over its column and row to the root: four slots.
  for (int i = changed; i >= 0; i = tree.nodes[i].parent)
    path.insert(*store.slot_of(NodeId{tree.nodes[i].id}));
  // Compared as sets, because a slot on the path may miss several times in one pass.
  EXPECT_EQ(std::set<SlotId>(missed.begin(), missed.end()), path);
  EXPECT_EQ(view.misses(), missed.size());
}

// A leaf measures through the callback only while its slot is a measured leaf.
TEST(LayoutView, OnlyMeasuredLeavesMeasure) {
  Tree tree;
  Style column;
  column.flex_direction = FlexDirection::Column;
  // Keeps the leaf at its content width; stretched, it would take the container's 300.
  column.align_items = Align{0, Align::kStart};
  tree.nodes.push_back({1, CompactStyle::from_style(column), std::nullopt, {1}, -1});
  tree.nodes.push_back({2, CompactStyle{}, Leaf{false, 1, 50, 40}, {}, 0});
  LayoutStore store;
  Leaves leaves;
  const Size<AvailableSpace> space{AvailableSpace::definite(300), AvailableSpace::definite(300)};
  auto leaf_size = [&] {
    const SlotId root = flatten(store, tree, leaves);
    LayoutStoreView view(store, &leaves);
    quarl_layout::view::compute_layout(view, root, space);
    const float* c = store.slot(*store.slot_of(NodeId{2})).computed;
    return std::array<float, 2>{c[6], c[7]};
  };
  EXPECT_EQ(leaf_size(), (std::array<float, 2>{50, 40}));
  tree.nodes[1].leaf.reset();  // the slot loses its measured flag: nothing to measure
  EXPECT_EQ(leaf_size(), (std::array<float, 2>{0, 0}));
  LayoutStoreView without_callback(store, nullptr);
  EXPECT_EQ(without_callback.measure(*store.slot_of(NodeId{2}), {}, space).width, 0.0f);
}

// Requests that differ only where a leaf's size cannot: the room for its height (its content is
// measured by width), and the sizing mode when it has no size, limit or ratio of its own. They
// share one measurement; requests that differ where it can measure again.
TEST(LayoutView, LeafRequestsShareWhatCannotChangeTheirSize) {
  using Mode = quarl_layout::engine::SizingMode;
  Style limited;
  limited.min_size.width = Dim::points(80);
  // The first request is the same for all cases: sizing mode at its default and max-content for
  // the height. The second one changes what the case names.
  struct Case {
    const char* name;
    Style style;
    AvailableSpace second_height;
    Mode second_mode;
    bool shared;
  };
  const Case cases[] = {
      {"another room for the height", Style{}, AvailableSpace::definite(10), Mode::InherentSize,
       true},
      {"min-content height", Style{}, AvailableSpace::min_content(), Mode::InherentSize, true},
      {"content size, nothing of its own", Style{}, AvailableSpace::max_content(),
       Mode::ContentSize, true},
      {"content size, a minimum of its own", limited, AvailableSpace::max_content(),
       Mode::ContentSize, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    tree.nodes.push_back({1, CompactStyle{}, std::nullopt, {1}, -1});
    tree.nodes.push_back({2, CompactStyle::from_style(c.style), Leaf{true, 6, 20, 10}, {}, 0});
    LayoutStore store;
    Leaves leaves;
    flatten(store, tree, leaves);
    LayoutStoreView view(store, &leaves);
    const SlotId leaf = *store.slot_of(NodeId{2});
    quarl_layout::engine::LayoutInput q;
    q.run_mode = quarl_layout::engine::RunMode::ComputeSize;
    // Room for 50 puts two of the 20 px boxes on a line, so the measured size really depends on
    // the width.
    q.available = {AvailableSpace::definite(50), AvailableSpace::max_content()};
    view.child_size(leaf, q);
    const std::uint64_t calls = leaves.calls;
    q.available.height = c.second_height;
    q.sizing_mode = c.second_mode;
    const Size<float> second = view.child_size(leaf, q);
    // An unchanged count means the second request was answered from the cache, a changed one that
    // it measured again.
    EXPECT_EQ(leaves.calls == calls, c.shared);
    // What was shared is what the leaf gives when asked afresh.
    view.clear_cache(leaf);
    const Size<float> fresh = view.child_size(leaf, q);
    EXPECT_EQ(second.width, fresh.width);
    EXPECT_EQ(second.height, fresh.height);
  }
}

// A flex container's width asked under another room for its height is the one it measured; its
// height, asked for, is laid out afresh.
// What a request may share is read from the style the slot holds now: a leaf that shared its
// measurements across sizing modes and parent heights stops once its style gains a minimum width
// and a percentage height, whether a re-sync or a direct style change brings them.
TEST(LayoutView, SharedRequestsFollowAStyleChange) {
  using Mode = quarl_layout::engine::SizingMode;
  Style limited;
  limited.min_size.width = Dim::points(80);
  limited.size.height = Dim::percent(0.5f);
  for (const bool resync : {true, false}) {
    SCOPED_TRACE(resync ? "re-synced" : "style set directly");
    Tree tree;
    tree.nodes.push_back({1, CompactStyle{}, std::nullopt, {1}, -1});
    // A fixed 20 x 10 box, so a result other than those numbers comes from the style.
    tree.nodes.push_back({2, CompactStyle{}, Leaf{false, 0, 20, 10}, {}, 0});
    LayoutStore store;
    Leaves leaves;
    flatten(store, tree, leaves);
    const SlotId leaf = *store.slot_of(NodeId{2});
    quarl_layout::engine::LayoutInput q;
    q.run_mode = quarl_layout::engine::RunMode::ComputeSize;
    q.available = {AvailableSpace::definite(50), AvailableSpace::max_content()};
    q.parent = {50.0f, 40.0f};
    // Fills the cache under the old style; the requests below must not be answered by this entry.
    LayoutStoreView(store, &leaves).child_size(leaf, q);
    if (resync) {
      tree.nodes[1].style = CompactStyle::from_style(limited);
      flatten(store, tree, leaves);
    } else {
      // This route skips the flatten, so the caller names the ancestors whose caches are affected:
      // here the root.
      store.set_style_and_mark_ancestors(leaf, CompactStyle::from_style(limited),
                                         std::array{*store.slot_of(NodeId{1})});
    }
    LayoutStoreView view(store, &leaves);
    const Size<float> inherent = view.child_size(leaf, q);
    // The minimum of 80 replaces the content's 20, and the height is 50% of the parent's 40.
    EXPECT_EQ(inherent.width, 80.0f);
    EXPECT_EQ(inherent.height, 20.0f);
    q.sizing_mode = Mode::ContentSize;
    // Sizing by content leaves the leaf's own minimum out, so this has to miss the entry that
    // holds 80.
    EXPECT_EQ(view.child_size(leaf, q).width, 20.0f);
    q.sizing_mode = Mode::InherentSize;
    q.parent.height = 100.0f;
    // Half of the new parent height of 100; an entry shared across parent heights would still say
    // 20.
    EXPECT_EQ(view.child_size(leaf, q).height, 50.0f);
  }
}

TEST(LayoutView, ContainerWidthsShareTheRoomForTheHeight) {
  Style wrapping;
  wrapping.flex_wrap = FlexWrap::Wrap;
  Tree tree;
  tree.nodes.push_back({1, CompactStyle::from_style(wrapping), std::nullopt, {1, 2}, -1});
  tree.nodes.push_back({2, CompactStyle{}, Leaf{true, 6, 20, 10}, {}, 0});
  tree.nodes.push_back({3, CompactStyle{}, Leaf{false, 1, 30, 15}, {}, 0});
  LayoutStore store;
  Leaves leaves;
  const SlotId root = flatten(store, tree, leaves);
  LayoutStoreView view(store, &leaves);
  quarl_layout::engine::LayoutInput q;
  q.run_mode = quarl_layout::engine::RunMode::ComputeSize;
  q.available = {AvailableSpace::min_content(), AvailableSpace::max_content()};
  // The wider of the two items at their narrowest: one 20 px box against the fixed 30.
  EXPECT_EQ(view.child_width(root, q), 30.0f);
  const std::uint64_t misses = view.misses();
  q.available.height = AvailableSpace::definite(5);
  EXPECT_EQ(view.child_width(root, q), 30.0f);
  // The second request differs in the height's room alone, and child_width drops that from the key
  // before it looks again.
  EXPECT_EQ(view.misses(), misses);
  // At a width of 30 one 20 px box fits on a line, so six lines make 60, and the fixed box adds
  // 15.
  EXPECT_EQ(view.child_size(root, q).height, 75.0f);  // one word a line at 30, then the box
  EXPECT_GT(view.misses(), misses);
}

// --- Input the engine must survive ---

struct Bad {
  const char* name;
  float value;
};
// The last value is finite but close to the float limit of about 3.4e38, so adding it to itself
// overflows.
constexpr Bad kBadValues[] = {{"nan", std::numeric_limits<float>::quiet_NaN()},
                              {"infinity", std::numeric_limits<float>::infinity()},
                              {"minus_infinity", -std::numeric_limits<float>::infinity()},
                              {"negative", -50.0f},
                              {"huge", 3e38f}};

// Every numeric property of every node set to a bad value in turn: layout ends, and every number
// it writes is finite or the value it was given.
TEST(LayoutRobustness, BadNumbersNeverCrashOrLoop) {
  using Setter = std::function<void(Style&, float)>;
  // Setters that cover several fields give some of them as points and some as a percentage, so the
  // value passes through both ways of resolving a length.
  const std::vector<std::pair<const char*, Setter>> setters = {
      {"width", [](Style& s, float v) { s.size.width = Dim::points(v); }},
      {"height_percent", [](Style& s, float v) { s.size.height = Dim::percent(v); }},
      {"min",
       [](Style& s, float v) {
         s.min_size = {Dim::points(v), Dim::points(v)};
       }},
      {"max",
       [](Style& s, float v) {
         s.max_size = {Dim::points(v), Dim::percent(v)};
       }},
      {"padding",
       [](Style& s, float v) {
         s.padding = {Dim::points(v), Dim::percent(v), Dim::points(v), Dim::points(v)};
       }},
      {"margin",
       [](Style& s, float v) {
         s.margin = {Dim::points(v), Dim::points(v), Dim::percent(v), Dim::points(v)};
       }},
      {"border", [](Style& s, float v) { s.border.left = Dim::points(v); }},
      {"gap",
       [](Style& s, float v) {
         s.gap = {Dim::points(v), Dim::percent(v)};
       }},
      {"grow", [](Style& s, float v) { s.flex_grow = v; }},
      {"shrink",
       [](Style& s, float v) {
         s.flex_shrink = v;
         // The factor matters when items overflow: 500 px in a row 300 wide has to shrink.
         s.size.width = Dim::points(500);
       }},
      {"basis", [](Style& s, float v) { s.flex_basis = Dim::points(v); }},
      {"aspect", [](Style& s, float v) { s.aspect_ratio = v; }},
      {"inset",
       [](Style& s, float v) {
         // Insets are tried on an absolutely positioned node, so that they go through the
         // out-of-flow layout.
         s.position = Position::Absolute;
         s.inset = {Dim::points(v), Dim::points(v), Dim::percent(v), Dim::points(v)};
       }},
  };
  for (const Bad& bad : kBadValues) {
    for (const auto& [what, set] : setters) {
      // The tree below has five nodes, so each of them takes its turn as target; add compares its
      // running index with this number.
      for (int target = 0; target < 5; ++target) {
        SCOPED_TRACE(std::string(bad.name) + " " + what + " on node " + std::to_string(target));
        // A wrapping row of two columns, each with a measured leaf; one node gets the bad value.
        Tree tree;
        auto add = [&](int parent, Style style, std::optional<Leaf> leaf) {
          const int index = static_cast<int>(tree.nodes.size());
          if (index == target) set(style, bad.value);
          tree.nodes.push_back({static_cast<std::uint64_t>(index + 1),
                                CompactStyle::from_style(style),
                                leaf,
                                {},
                                parent});
          if (parent >= 0) tree.nodes[parent].children.push_back(index);
          return index;
        };
        Style wrapping;
        wrapping.flex_wrap = FlexWrap::Wrap;
        Style column;
        column.flex_direction = FlexDirection::Column;
        const int root = add(-1, wrapping, std::nullopt);
        const int a = add(root, column, std::nullopt);
        add(a, Style{}, Leaf{true, 5, 20, 10});
        const int b = add(root, Style{}, std::nullopt);
        add(b, Style{}, Leaf{false, 1, 30, 30});
        // The third room is the bad value itself, so the space given to the root is tested along
        // with the styles.
        for (const AvailableSpace width :
             {AvailableSpace::definite(300), AvailableSpace::max_content(),
              AvailableSpace::definite(bad.value)}) {
          // A new store for each room, so that no result is left over from the one before.
          LayoutStore store;
          Leaves leaves;
          const SlotId slot = flatten(store, tree, leaves);
          LayoutStoreView view(store, &leaves);
          quarl_layout::view::compute_layout(view, slot, {width, AvailableSpace::definite(200)});
          for (const auto& node : tree.nodes) {
            const float* c = store.slot(*store.slot_of(NodeId{node.id})).computed;
            // An infinite length can be what the node was given, so the check is for values that
            // are not numbers.
            for (int k = 0; k < 8; ++k) EXPECT_FALSE(std::isnan(c[k])) << k;
          }
        }
      }
    }
  }
}

// Lengths near the float limit add up to finite positions and sizes.
TEST(LayoutRobustness, HugeLengthsStayFinite) {
  Tree tree;
  Style column;
  column.flex_direction = FlexDirection::Column;
  tree.nodes.push_back({1, CompactStyle::from_style(column), std::nullopt, {}, -1});
  for (int i = 0; i < 4; ++i) {
    Style tall;
    // Height and margin together make 4e38, beyond the float limit of about 3.4e38 for a single
    // child, before four of them are stacked.
    tall.size.height = Dim::points(1e38f);
    tall.margin.top = Dim::points(3e38f);
    tree.nodes.push_back(
        {static_cast<std::uint64_t>(i + 2), CompactStyle::from_style(tall), std::nullopt, {}, 0});
    tree.nodes[0].children.push_back(i + 1);
  }
  LayoutStore store;
  Leaves leaves;
  const SlotId root = flatten(store, tree, leaves);
  LayoutStoreView view(store, &leaves);
  quarl_layout::view::compute_layout(
      view, root, {AvailableSpace::definite(600), AvailableSpace::max_content()});
  for (const auto& node : tree.nodes) {
    const float* c = store.slot(*store.slot_of(NodeId{node.id})).computed;
    // Covers position and size; the first four entries are padding and border, which these styles
    // do not set.
    for (int k = 4; k < 8; ++k) EXPECT_TRUE(std::isfinite(c[k])) << node.id << " " << k;
  }
}

// A chain 5,000 deep lays out within a main thread's stack (8 MiB; the sanitizers' frames are
// several times larger), and the second pass finds everything in its cache.
#ifdef OCULET_SANITIZED
constexpr std::size_t kMainThreadStack = std::size_t{64} << 20;
#else
constexpr std::size_t kMainThreadStack = std::size_t{8} << 20;
#endif

// Runs `body` on a thread with `bytes` of stack.
void with_stack(std::size_t bytes, void (*body)()) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  // pthread_create passes one void*, so the function pointer travels as that argument and is cast
  // back in the thread. A plain function pointer also means that `body` cannot capture anything.
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* f) -> void* {
                  reinterpret_cast<void (*)()>(f)();
                  return nullptr;
                },
                reinterpret_cast<void*>(body)),
            0);
  pthread_attr_destroy(&attr);
  // Waits for the thread, so that the body's expectations are recorded before the test returns.
  pthread_join(thread, nullptr);
}

TEST(LayoutRobustness, DeepChain) {
  with_stack(kMainThreadStack, [] {
    Tree tree;
    for (int i = 0; i < 5000; ++i) {
      Style s;
      s.flex_direction = i % 2 ? FlexDirection::Column : FlexDirection::Row;
      s.padding.left = Dim::points(1);
      // The parent is i - 1, which gives the root its -1.
      tree.nodes.push_back({static_cast<std::uint64_t>(i + 1),
                            CompactStyle::from_style(s),
                            std::nullopt,
                            {},
                            i - 1});
      if (i > 0) tree.nodes[i - 1].children.push_back(i);
    }
    tree.nodes.back().leaf = Leaf{false, 1, 10, 10};
    LayoutStore store;
    Leaves leaves;
    // Flattening recurses once per level as well, so it has to fit in the same stack.
    const SlotId slot = flatten(store, tree, leaves);
    LayoutStoreView view(store, &leaves);
    // The 8000 px of room exceed the chain's 5000 px of padding plus the 10 px leaf, so nothing is
    // squeezed.
    quarl_layout::view::compute_layout(
        view, slot, {AvailableSpace::definite(8000), AvailableSpace::max_content()});
    const float* leaf = store.slot(*store.slot_of(NodeId{5000})).computed;
    EXPECT_EQ(leaf[6], 11.0f);  // rows size their items by content: 10 and its padding
    EXPECT_EQ(leaf[7], 10.0f);
    // If each level asked its child twice without finding anything in the cache, the work would
    // double per level; the bound of 50,000 rules that out.
    EXPECT_LT(view.misses(), 5000u * 10);  // a few requests per node, not a blow-up
    // The first view is still alive here, so this one starts without spare scratch lists; what it
    // finds is in the slots' caches, which belong to the store.
    LayoutStoreView again(store, &leaves);
    quarl_layout::view::compute_layout(
        again, flatten(store, tree, leaves),
        {AvailableSpace::definite(8000), AvailableSpace::max_content()});
    EXPECT_EQ(again.misses(), 0u);
  });
}

}  // namespace
