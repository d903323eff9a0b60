#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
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

const std::string kFixtures = OCULET_SOURCE_DIR "/framework/quarl-layout/tests/fixtures/";

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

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
  if (v.ends_with("%")) return Dim::percent(std::stof(v.substr(0, v.size() - 1)) / 100.0f);
  if (v.ends_with("px")) return Dim::points(std::stof(v.substr(0, v.size() - 2)));
  ADD_FAILURE() << "unknown length " << v;
  return Dim::automatic();
}

Align css_align(const std::string& v) {
  if (v == "normal") return Align{0, Align::kNormal};
  if (v == "stretch") return Align{0, Align::kStretch};
  if (v == "start") return Align{0, Align::kStart};
  if (v == "end") return Align{0, Align::kEnd};
  if (v == "flex-start") return Align{0, Align::kFlexStart};
  if (v == "flex-end") return Align{0, Align::kFlexEnd};
  if (v == "center") return Align{0, Align::kCenter};
  if (v == "baseline") return Align{0, Align::kBaseline};
  if (v == "space-between") return Align{Align::kBetween, Align::kSpace};
  if (v == "space-around") return Align{Align::kAround, Align::kSpace};
  if (v == "space-evenly") return Align{Align::kEvenly, Align::kSpace};
  ADD_FAILURE() << "unknown alignment " << v;
  return Align{};
}

Overflow css_overflow(const std::string& v) {
  if (v == "hidden") return Overflow::Hidden;
  if (v == "scroll") return Overflow::Scroll;
  if (v == "clip") return Overflow::Clip;
  return Overflow::Visible;
}

Style css_style(const json::Value& css) {
  Style s;
  if (!css.as_object()) return s;
  for (const auto& [prop, value] : *css.as_object()) {
    const std::string v(value.string_or(""));
    auto all = [&](quarl_layout::style::Edges<Dim>& e) { e.left = e.right = e.top = e.bottom = css_length(v); };
    if (prop == "display") {
      s.display = v == "none" ? Display::None : v == "block" ? Display::Block : v == "flow-root" ? Display::FlowRoot : Display::Flex;
    } else if (prop == "position") {
      s.position = v == "absolute" ? Position::Absolute : v == "relative" ? Position::Relative : Position::Static;
    } else if (prop == "flex-direction") {
      s.flex_direction = v == "column" ? FlexDirection::Column : v == "row-reverse" ? FlexDirection::RowReverse
                         : v == "column-reverse" ? FlexDirection::ColumnReverse : FlexDirection::Row;
    } else if (prop == "flex-wrap") {
      s.flex_wrap = v == "wrap" ? FlexWrap::Wrap : v == "wrap-reverse" ? FlexWrap::WrapReverse : FlexWrap::NoWrap;
    } else if (prop == "align-items") {
      s.align_items = css_align(v);
    } else if (prop == "align-self") {
      s.align_self = css_align(v);
    } else if (prop == "align-content") {
      s.align_content = css_align(v);
    } else if (prop == "justify-content") {
      s.justify_content = css_align(v);
    } else if (prop == "width") { s.size.width = css_length(v);
    } else if (prop == "height") { s.size.height = css_length(v);
    } else if (prop == "min-width") { s.min_size.width = css_length(v);
    } else if (prop == "min-height") { s.min_size.height = css_length(v);
    } else if (prop == "max-width") { s.max_size.width = css_length(v);
    } else if (prop == "max-height") { s.max_size.height = css_length(v);
    } else if (prop == "padding") { all(s.padding);
    } else if (prop == "padding-left") { s.padding.left = css_length(v);
    } else if (prop == "padding-right") { s.padding.right = css_length(v);
    } else if (prop == "padding-top") { s.padding.top = css_length(v);
    } else if (prop == "padding-bottom") { s.padding.bottom = css_length(v);
    } else if (prop == "margin") { all(s.margin);
    } else if (prop == "margin-left") { s.margin.left = css_length(v);
    } else if (prop == "margin-right") { s.margin.right = css_length(v);
    } else if (prop == "margin-top") { s.margin.top = css_length(v);
    } else if (prop == "margin-bottom") { s.margin.bottom = css_length(v);
    } else if (prop == "border-width") { all(s.border);
    } else if (prop == "border-left-width") { s.border.left = css_length(v);
    } else if (prop == "border-right-width") { s.border.right = css_length(v);
    } else if (prop == "border-top-width") { s.border.top = css_length(v);
    } else if (prop == "border-bottom-width") { s.border.bottom = css_length(v);
    } else if (prop == "left") { s.inset.left = css_length(v);
    } else if (prop == "right") { s.inset.right = css_length(v);
    } else if (prop == "top") { s.inset.top = css_length(v);
    } else if (prop == "bottom") { s.inset.bottom = css_length(v);
    } else if (prop == "gap") { s.gap.width = s.gap.height = css_length(v);
    } else if (prop == "row-gap") { s.gap.height = css_length(v);
    } else if (prop == "column-gap") { s.gap.width = css_length(v);
    } else if (prop == "flex-grow") { s.flex_grow = std::stof(v);
    } else if (prop == "flex-shrink") { s.flex_shrink = std::stof(v);
    } else if (prop == "flex-basis") { s.flex_basis = css_length(v);
    } else if (prop == "overflow") { s.overflow_x = s.overflow_y = css_overflow(v);
    } else if (prop == "aspect-ratio") { s.aspect_ratio = std::stof(v);
    } else {
      ADD_FAILURE() << "unknown property " << prop;
    }
  }
  return s;
}

// --- Measured leaves ---

// A fixed box, or `count` boxes of `w` x `h` that wrap onto lines as inline-blocks do.
struct Leaf {
  bool wraps = false;
  int count = 0;
  float w = 0, h = 0;

  Size<float> measure(Size<Opt> known, Size<AvailableSpace> available) const {
    if (!wraps) return {known.width.value_or(w), known.height.value_or(h)};
    const float widest = w * static_cast<float>(count);
    float width;
    if (known.width) {
      width = *known.width;
    } else if (available.width.kind == AvailableSpace::Kind::MinContent) {
      width = w;
    } else if (available.width.kind == AvailableSpace::Kind::MaxContent) {
      width = widest;
    } else {
      width = std::min(widest, std::max(w, available.width.value));
    }
    const int per_line = std::max(1, static_cast<int>(std::floor(width / w)));
    const int lines = (count + per_line - 1) / per_line;
    return {width, known.height.value_or(h * static_cast<float>(lines))};
  }
  std::uint64_t key() const {
    return (wraps ? 1ull << 63 : 0) ^ static_cast<std::uint64_t>(count) << 40 ^
           static_cast<std::uint64_t>(w * 64) << 20 ^ static_cast<std::uint64_t>(h * 64);
  }
};

struct Leaves : Measurer {
  std::vector<Leaf> by_node;  // indexed by node index
  std::uint64_t calls = 0;
  Size<float> measure(std::uint32_t node, Size<Opt> known, Size<AvailableSpace> available) override {
    ++calls;
    return by_node.at(node).measure(known, available);
  }
};

// A tree as flattening would hand it to the store: pre-order nodes with ids, styles and leaves.
struct Tree {
  struct Node {
    std::uint64_t id;
    CompactStyle style;
    std::optional<Leaf> leaf;
    std::vector<int> children;
    int parent = -1;
  };
  std::vector<Node> nodes;
};

void read_node(const json::Value& v, Tree& tree, int parent) {
  const int index = static_cast<int>(tree.nodes.size());
  tree.nodes.push_back({static_cast<std::uint64_t>(index + 1), CompactStyle::from_style(css_style(v["style"])), std::nullopt, {}, parent});
  if (parent >= 0) tree.nodes[parent].children.push_back(index);
  if (const json::Array* fixed = v["fixed"].as_array()) {
    tree.nodes[index].leaf = Leaf{false, 1, static_cast<float>(*(*fixed)[0].as_number()), static_cast<float>(*(*fixed)[1].as_number())};
  } else if (const json::Array* wrap = v["wrap"].as_array()) {
    tree.nodes[index].leaf = Leaf{true, static_cast<int>(*(*wrap)[0].as_int()), static_cast<float>(*(*wrap)[1].as_number()),
                                  static_cast<float>(*(*wrap)[2].as_number())};
  }
  if (const json::Array* children = v["children"].as_array()) {
    for (const json::Value& child : *children) read_node(child, tree, index);
  }
}

// Syncs the tree into the store (one flatten) and returns the root's slot.
SlotId flatten(LayoutStore& store, const Tree& tree, Leaves& leaves) {
  store.begin_flatten();
  leaves.by_node.assign(tree.nodes.size(), Leaf{});
  std::function<LayoutStore::Synced(int)> node = [&](int i) {
    const Tree::Node& n = tree.nodes[i];
    const std::size_t start = store.child_stack_len();
    bool force = false;
    for (int c : n.children) {
      const auto synced = node(c);
      store.push_child(synced.slot);
      force |= synced.invalidated;
    }
    if (n.leaf) leaves.by_node[i] = *n.leaf;
    return store.sync_node(NodeId{n.id}, static_cast<std::uint32_t>(i), n.style, n.leaf.has_value(),
                           n.leaf ? n.leaf->key() : 0, false, start, force);
  };
  const SlotId root = node(0).slot;
  store.finish_flatten();
  return root;
}

// Border-box rectangles in pre-order, relative to the root's containing block.
std::vector<std::array<float, 4>> rects(const LayoutStore& store, const Tree& tree) {
  std::vector<std::array<float, 4>> out(tree.nodes.size());
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const SlotId s = *store.slot_of(NodeId{tree.nodes[i].id});
    const float* c = store.slot(s).computed;
    float x = c[4], y = c[5];
    const int parent = tree.nodes[i].parent;
    // A hidden box has no rectangle, as the browser reports it.
    if (!tree.nodes[i].style.is_displayed() || (parent >= 0 && out[parent] == std::array<float, 4>{})) {
      out[i] = {};
      continue;
    }
    if (tree.nodes[i].parent >= 0) {
      x += out[tree.nodes[i].parent][0];
      y += out[tree.nodes[i].parent][1];
    }
    out[i] = {x, y, c[6], c[7]};
  }
  return out;
}

AvailableSpace space_of(const json::Value& v) {
  if (v.is_number()) return AvailableSpace::definite(static_cast<float>(*v.as_number()));
  return v.string_or("") == "min-content" ? AvailableSpace::min_content() : AvailableSpace::max_content();
}

void check_against(const json::Value& cases, const json::Value& expected) {
  ASSERT_TRUE(cases.as_array());
  for (const json::Value& c : *cases.as_array()) {
    const std::string name(c["name"].string_or(""));
    SCOPED_TRACE(name);
    Tree tree;
    read_node(c["root"], tree, -1);
    LayoutStore store;
    Leaves leaves;
    const SlotId root = flatten(store, tree, leaves);
    LayoutStoreView view(store, &leaves);
    quarl_layout::view::compute_layout(view, root, {space_of(c["space"].at(0)), space_of(c["space"].at(1))});
    const auto got = rects(store, tree);
    const json::Value& want = expected[name];
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      bool near = true;
      std::string want_text;
      for (int k = 0; k < 4; ++k) {
        const double w = *want.at(i).at(k).as_number();
        near &= std::abs(got[i][k] - w) <= 1.0 / 64 + 1e-4;
        want_text += " " + json::float_text(w);
      }
      EXPECT_TRUE(near) << "node " << i << ": got " << got[i][0] << " " << got[i][1] << " " << got[i][2]
                        << " " << got[i][3] << ", Chromium" << want_text;
    }
  }
}

// Every rectangle within 1/64 px of Chromium's, from the committed rectangles.
TEST(LayoutFixtures, MatchChromium) {
  check_against(read_json(kFixtures + "layout_cases.json"), read_json(kFixtures + "chromium_rects.json"));
}

// With Chromium at hand, the committed rectangles must still be what it computes.
TEST(LayoutFixtures, CommittedRectanglesAreCurrent) {
  if (std::system("command -v chromium >/dev/null 2>&1") != 0) GTEST_SKIP() << "no chromium on PATH";
  char dir[] = "/tmp/quarl-layout-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string out = std::string(dir) + "/rects.json";
  const std::string command = "python3 '" + kFixtures + "chromium_rects.py' '" + kFixtures +
                              "layout_cases.json' '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const json::Value fresh = read_json(out);
  std::remove(out.c_str());
  rmdir(dir);
  EXPECT_EQ(fresh, read_json(kFixtures + "chromium_rects.json"));
  check_against(read_json(kFixtures + "layout_cases.json"), fresh);
}

}  // namespace
