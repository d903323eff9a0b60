// The accessibility JSON: the node object's keys, words and rounding as a table of small trees,
// the root choice, text runs, and a node reachable twice or through a cycle written once. Python's
// json module reads a dump back.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "a11y/dump.h"
#include "common/json.h"

namespace a11y_dump_test {

using namespace quarl::a11y::bridge;
namespace dump = quarl::a11y::dump;
namespace json = oculet::json;

Node with_role(Role role, std::vector<NodeId> children = {}) {
  Node n;
  n.role = role;
  n.children = std::move(children);
  return n;
}

// A window (id 1) holding `child` as id 2.
TreeUpdate under_window(Node child, NodeId focus = 1) {
  TreeUpdate u;
  // The window names id 2 as its child before that node is added; children are linked by id, so
  // the order of entries does not matter here.
  u.nodes.emplace_back(1, with_role(Role::Window, {2}));
  u.nodes.emplace_back(2, std::move(child));
  u.tree = TreeInfo{1, "Quarl", "0.0.1"};
  u.focus = focus;
  return u;
}

// The dump of the first child alone, without text runs. It needs a root that has at least one
// child.
std::string child_text(const TreeUpdate& u) {
  const json::Value v = dump::json(u, false);
  return json::dump(v["children"].at(0));
}

struct NodeCase {
  const char* what;
  Node node;
  std::string expected;
};

// Each case is written as the child of a window that holds the focus, so no "focused" state slips
// into the expected text. The expected strings are compared whole, which also pins the order of
// the keys and the absence of unset ones.
TEST(A11yDump, NodeObjects) {
  std::vector<NodeCase> cases;
  auto add = [&](const char* what, Node n, std::string expected) {
    cases.push_back({what, std::move(n), std::move(expected)});
  };
  {
    Node n = with_role(Role::Button);
    // The node holds two corners, while the dump writes origin and size: the width is 4.5 - 2.25 =
    // 2.25 and the height 0 - (-2.25) = 2.25, both written as 2.3.
    n.bounds = Rect{2.25, -2.25, 4.5, 0.0};
    add("halves away from zero", std::move(n), R"({"bounds":[2.3,-2.3,2.3,2.3],"role":"button"})");
  }
  {
    Node n = with_role(Role::Slider);
    // Range values keep their full precision, unlike bounds: 0.125 is not cut to one decimal. The
    // missing minimum, maximum and step hold their places as null.
    n.numeric_value = 0.125;
    add("range without limits", std::move(n),
        R"({"range":[0.125,null,null,null],"role":"slider"})");
  }
  {
    Node n = with_role(Role::Slider);
    n.numeric_value = 3;
    n.min_numeric_value = 0;
    n.max_numeric_value = 10;
    n.numeric_value_step = 0.5;
    // Added in another order than expected below: the dump has its own fixed order of actions.
    n.add_action(Action::SetValue);
    n.add_action(Action::Increment);
    n.add_action(Action::Decrement);
    add("range and action order", std::move(n),
        R"({"actions":["increment","decrement","set-value"],"range":[3.0,0.0,10.0,0.5],"role":"slider"})");
  }
  {
    Node n = with_role(Role::ScrollView);
    // The unset horizontal offset and vertical limit are written as 0.0 beside it.
    n.scroll_y = 12.5;
    add("scroll alone", std::move(n), R"({"role":"scroll-view","scroll":[0.0,12.5,0.0]})");
  }
  {
    Node n = with_role(Role::ScrollView);
    // A horizontal offset and limit do not bring out the "scroll" key; only a vertical value does.
    n.scroll_x = 3.04;
    n.scroll_x_max = 9;
    add("no vertical scroll, no key", std::move(n), R"({"role":"scroll-view"})");
  }
  {
    Node n = with_role(Role::CheckBox);
    // An explicit false is still a state, "unchecked", while a live setting of Off leaves no word.
    n.toggled = Toggled::False;
    n.live = Live::Off;
    add("unchecked, live off", std::move(n), R"({"role":"check-box","states":["unchecked"]})");
  }
  {
    Node n = with_role(Role::Row);
    n.disabled = n.read_only = n.modal = n.clips_children = true;
    // The kind of error is not kept: Spelling comes out as plain "invalid".
    n.invalid = Invalid::Spelling;
    n.toggled = Toggled::Mixed;
    // Expanded set to false reads "collapsed"; a node that leaves it unset, as in the other cases,
    // gets no word for it.
    n.expanded = false;
    n.selected = true;
    n.live = Live::Assertive;
    add("state order", std::move(n),
        R"({"role":"row","states":["disabled","read-only","invalid","modal","mixed","collapsed","selected","live-assertive","clips"]})");
  }
  {
    Node n = with_role(Role::Label);
    n.value = "Hello";
    add("a label's text is its name", std::move(n), R"({"name":"Hello","role":"label"})");
  }
  {
    Node n = with_role(Role::Heading);
    // Level and position count from 0 in the node and from 1 in the dump, so 0 becomes 1 and 1
    // becomes 2. The set's size is a count and stays 4.
    n.level = 0;
    n.position_in_set = 1;
    n.size_of_set = 4;
    n.label = "";
    n.description = "d";
    n.author_id = "k";
    n.placeholder = "p";
    n.keyboard_shortcut = "⌘K";
    n.url = "https://x.test/";
    // Outside a label the value keeps its own key and does not replace the name.
    n.value = "v";
    n.sort_direction = SortDirection::Descending;
    add("one-based numbers, strings even when empty", std::move(n),
        R"({"description":"d","key":"k","level":1,"name":"","placeholder":"p","position":2,"role":"heading","setSize":4,"shortcut":"⌘K","sort":"descending","url":"https://x.test/","value":"v"})");
  }
  {
    Node n = with_role(Role::Cell);
    n.sort_direction = SortDirection::Other;
    // With none of the actions listed, the whole "actions" key is left out; no empty array is
    // written.
    n.add_action(Action::Blur);
    n.add_action(Action::ScrollRight);
    n.add_action(Action::ShowTooltip);
    add("unlisted sort and actions", std::move(n), R"({"role":"cell"})");
  }
  {
    Node n = with_role(Role::Link);
    n.add_action(Action::ShowContextMenu);
    n.add_action(Action::Focus);
    n.add_action(Action::Click);
    // The product overflows to infinity. Taking the origin away leaves a NaN width and an infinite
    // height, and each becomes null without affecting the finite origin.
    n.bounds = Rect{0, 0, std::nan(""), 1e300 * 1e300};
    add("non-finite numbers are null", std::move(n),
        R"({"actions":["click","focus","context-menu"],"bounds":[0.0,0.0,null,null],"role":"link"})");
  }
  for (auto& c : cases) {
    // Only the node is moved out of the case, so the expected text and the label stay usable in
    // the same statement.
    EXPECT_EQ(child_text(under_window(std::move(c.node))), c.expected) << c.what;
  }
}

TEST(A11yDump, OffsetsFollowTranslationsBelowTheTop) {
  // The worked example: a non-root ancestor translating by (5, 0).
  TreeUpdate u;
  Node window = with_role(Role::Window, {2});
  window.transform = Affine::translate(1000, 1000);  // ignored on the top node
  window.bounds = Rect{0, 0, 200, 100};
  Node scroller = with_role(Role::ScrollView, {3});
  scroller.transform = Affine{{2, 0, 0, 2, 5, 0}};  // scale ignored, translation kept
  Node button = with_role(Role::Button);
  // With the scroller's 5 added, x is 15.04, written 15.0; the width 110.06 - 10.04 = 100.02
  // becomes 100.0. Had the scale of 2 or the window's 1000 counted, the result would differ.
  button.bounds = Rect{10.04, 20, 110.06, 44};
  u.nodes = {{1, window}, {2, scroller}, {3, button}};
  const json::Value v = dump::json(u, false);
  EXPECT_EQ(json::dump(v["bounds"]), "[0.0,0.0,200.0,100.0]");
  // A node without bounds gets no key, yet its translation still reaches its children.
  EXPECT_FALSE(v["children"].at(0).contains("bounds"));
  EXPECT_EQ(json::dump(v["children"].at(0)["children"].at(0)["bounds"]), "[15.0,20.0,100.0,24.0]");
}

TEST(A11yDump, RootChoiceFocusAndMissingIds) {
  EXPECT_TRUE(dump::json(TreeUpdate{}, false).is_null());
  TreeUpdate u = under_window(with_role(Role::Button), 1);
  // The tree information names a root that no node has, which gives null and no fallback to the
  // first node.
  u.tree->root = 9;
  EXPECT_TRUE(dump::json(u, false).is_null());
  // Without tree information the first node is the root; the focus id on the top node is not
  // written, on any other node it is.
  TreeUpdate v;
  // Id 99 has no node and is skipped. Node 8 points back to 7, which is already written, so the
  // cycle ends there and 8 has no "children" key.
  v.nodes.emplace_back(7, with_role(Role::Group, {8, 99}));
  v.nodes.emplace_back(8, with_role(Role::Group, {7}));
  v.focus = 7;
  EXPECT_EQ(json::dump(dump::json(v, false)), R"({"children":[{"role":"group"}],"role":"group"})");
  v.focus = 8;
  EXPECT_EQ(json::dump(dump::json(v, false)),
            R"({"children":[{"role":"group","states":["focused"]}],"role":"group"})");
  // A later entry of an id wins.
  v.nodes.emplace_back(8, with_role(Role::Link));
  EXPECT_EQ(json::dump(dump::json(v, false)),
            R"({"children":[{"role":"link","states":["focused"]}],"role":"group"})");
}

TEST(A11yDump, ANodeReachableTwiceIsWrittenOnce) {
  TreeUpdate u;
  u.nodes.emplace_back(1, with_role(Role::Window, {2, 3}));
  u.nodes.emplace_back(2, with_role(Role::List, {4}));
  // The walk is depth first, so node 4 is written under 2, its first parent. By the time 3 is
  // reached both 4 and the root are taken, and 3 is left without children.
  u.nodes.emplace_back(3, with_role(Role::List, {4, 1}));
  u.nodes.emplace_back(4, with_role(Role::ListItem, {2}));
  EXPECT_EQ(
      json::dump(dump::json(u, false)),
      R"({"children":[{"children":[{"role":"list-item"}],"role":"list"},{"role":"list"}],"role":"window"})");
}

TEST(A11yDump, NamesFromDescendants) {
  // Builds the same subtree under a node of the given role and returns the name the dump gives it;
  // "(no name)" marks a missing key.
  auto named = [](Role role) {
    TreeUpdate u;
    u.nodes.emplace_back(1, with_role(Role::Window, {2}));
    // Id 404 has no node and must not disturb the name.
    u.nodes.emplace_back(2, with_role(role, {3, 4, 5, 6, 404}));
    Node label = with_role(Role::Label);
    label.value = "Save";
    u.nodes.emplace_back(3, label);
    Node image = with_role(Role::Image);
    image.label = "disk";
    u.nodes.emplace_back(4, image);
    // A generic container is entered; any other child is skipped with its subtree.
    u.nodes.emplace_back(5, with_role(Role::GenericContainer, {7}));
    // A group is not entered, so "never" must stay out of the name.
    u.nodes.emplace_back(6, with_role(Role::Group, {8}));
    Node inner = with_role(Role::Label);
    inner.value = "now";
    u.nodes.emplace_back(7, inner);
    Node hidden = with_role(Role::Label);
    hidden.value = "never";
    u.nodes.emplace_back(8, hidden);
    const json::Value v = dump::json(u, false)["children"].at(0);
    return std::string(v["name"].string_or("(no name)"));
  };
  // The label's value, the image's label and the text inside the generic container are joined by
  // single spaces, in child order.
  EXPECT_EQ(named(Role::Button), "Save disk now");
  EXPECT_EQ(named(Role::Link), "Save disk now");
  EXPECT_EQ(named(Role::CheckBox), "Save disk now");
  // Taking a name from descendants depends on the exact role: a default button does not get one,
  // though a button does.
  EXPECT_EQ(named(Role::DefaultButton), "(no name)");
  EXPECT_EQ(named(Role::Group), "(no name)");
}

TEST(A11yDump, TextRunsAndSelection) {
  TreeUpdate u;
  // The field's id leaves its low 16 bits free, and the runs put their own small numbers there.
  // The selection is written with those numbers, so `field | 2` at character 3 reads 2, 3.
  const NodeId field = NodeId{5} << 16;
  u.nodes.emplace_back(1, with_role(Role::Window, {field}));
  Node input = with_role(Role::TextInput, {field | 2, field | 4});
  input.text_selection = TextSelection{{field | 2, 3}, {field | 4, 0}};
  u.nodes.emplace_back(field, input);
  Node run = with_role(Role::TextRun, {field | 9});
  // "chars" counts the entries and does not add up the lengths: three characters, though the
  // lengths sum to 4.
  run.character_lengths = {1, 1, 2};
  u.nodes.emplace_back(field | 2, run);
  u.nodes.emplace_back(field | 4, with_role(Role::TextRun));
  u.nodes.emplace_back(field | 9, with_role(Role::Button));  // skipped with its run
  EXPECT_EQ(json::dump(dump::json(u, false)),
            R"({"children":[{"role":"text-input","selection":[2,3,4,0]}],"role":"window"})");
  // With the flag on, the runs and the button inside the first one appear; the run without lengths
  // has 0 characters. The selection is the same either way.
  EXPECT_EQ(
      json::dump(dump::json(u, true)),
      R"({"children":[{"children":[{"chars":3,"children":[{"role":"button"}],"role":"text-run"},{"chars":0,"role":"text-run"}],"role":"text-input","selection":[2,3,4,0]}],"role":"window"})");
}

// Python's json module finds every object's keys in ascending order and each double written in the
// shortest form that reads back to itself.
TEST(A11yDump, PythonReadsADumpBack) {
  TreeUpdate u;
  u.nodes.emplace_back(1, with_role(Role::Window, {2, 3}));
  Node a = with_role(Role::Slider);
  // The sum is not exactly 0.3, so a dump that shortened it too far would not read back equal.
  a.numeric_value = 0.1 + 0.2;
  // This limit and the next are very small and very large, to exercise numbers that may be written
  // with an exponent.
  a.min_numeric_value = -1e-7;
  a.max_numeric_value = 1e21;
  // The height is 7 - 0.15 = 6.85, which the script expects as 6.9, beside a width of 2.3.
  a.bounds = Rect{1.05, 0.15, 3.35, 7};
  a.label = "\"quoted\" ünïcode \n";
  a.author_id = "slider";
  a.level = 3;
  u.nodes.emplace_back(2, a);
  Node b = with_role(Role::ScrollView);
  b.scroll_y = 1234.56;
  // Rounding to one decimal carries through every digit and gives 100000.0.
  b.scroll_y_max = 99999.95;
  b.description = "";
  u.nodes.emplace_back(3, b);
  const std::string text = json::dump(dump::json(u, false));
  // The process id keeps test processes that run at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("a11y_dump_" + std::to_string(::getpid()) + ".json");
  // The temporary stream closes at the end of the statement, so the text is on disk before Python
  // opens it.
  std::ofstream(path, std::ios::binary) << text;
  // The script collects each number parsed as a float and compares keys as encoded bytes. The dump
  // holds exactly ten such numbers: three in the range, four in the bounds and three in the
  // scroll. One written without a point or exponent would be read as an integer and fail the
  // count.
  const std::string script =
      "import json,sys\n"
      "floats=[]\n"
      "def pf(s):\n"
      "  f=float(s); floats.append((s,f)); return f\n"
      "def pairs(p):\n"
      "  ks=[k.encode() for k,_ in p]\n"
      "  assert ks==sorted(ks) and len(set(ks))==len(ks), ks\n"
      "  return dict(p)\n"
      "d=json.load(open(sys.argv[1],'rb'),parse_float=pf,object_pairs_hook=pairs)\n"
      "assert len(floats)>=10\n"
      "for s,f in floats: assert float(repr(f))==f and float(s)==f and ('.' in s or 'e' in s), s\n"
      "c=d['children']\n"
      "assert c[0]['range'][0]==0.1+0.2 and c[0]['name']=='\"quoted\" ünïcode \\n', c[0]\n"
      "assert c[0]['bounds']==[1.1,0.2,2.3,6.9], c[0]['bounds']\n"
      "assert c[1]['scroll']==[0.0,1234.6,100000.0] and c[1]['description']==''\n";
  const auto script_path = path.string() + ".py";
  std::ofstream(script_path) << script;
  // A failed assert makes Python exit with a non-zero status. EXPECT lets the test go on, so both
  // files are removed on failure too.
  EXPECT_EQ(std::system(("/usr/bin/python3 " + script_path + " " + path.string()).c_str()), 0)
      << text;
  std::filesystem::remove(path);
  std::filesystem::remove(script_path);
}

}  // namespace a11y_dump_test
