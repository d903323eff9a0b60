// Element introspection and layout read-back over a node list the test fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "el/el.h"
#include "el/text_spec.h"
#include "el/tx.h"
#include "flight/text_flight.h"
#include "node_tree.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "quarl_test/settled.h"
#include "render/instance.h"
#include "runtime/commit/relayout.h"
#include "runtime/commit/system_text.h"
#include "runtime/focus/elements.h"
#include "runtime/pipeline/layout_seen.h"
#include "runtime/pipeline/motion_step.h"
#include "runtime/state/key_index.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace {

namespace drive = quarl_test::drive;

namespace rt_ns = quarl::runtime;
namespace types = quarl::runtime::types;
namespace lr = quarl::runtime::layout_read;
namespace scene = quarl_motion::scene;
using rt_ns::WindowState;
using rt_ns::elements::keyed_suffix;
using types::NodeId;
using MaybePoint = std::optional<std::array<float, 2>>;

// Each add reindexes the runtime before it returns, so a test may query the tree after any add. A
// test that edits a node through hand_node gets no such reindex from this fixture.
struct Tree : quarl_tests::NodeTree {
  std::uint32_t add(std::optional<std::uint32_t> parent, std::string path,
                    quarl_motion::value::Rect rect) {
    const auto i = NodeTree::add(parent, std::move(path), rect);
    drive::reindex(rt);
    return i;
  }
  // What an element query picks, whether the layout the reads saw moved (`record`: the values are
  // written even when nothing did) and the box of a key, over this tree's records.
  std::optional<rt_ns::elements::Picked> pick(const rt_ns::elements::PickQuery& q) const {
    // A pick needs the paint and motion records as well as the layout, so tests that pick call
    // draw() first. Otherwise there is no build whose painting order or opacity could decide the
    // answer.
    return rt_ns::elements::pick(drive::layout(rt), drive::paint(rt), drive::motion(rt), q);
  }
  bool moved(std::optional<std::vector<lr::LayoutRead>> reads, const rt_ns::ReadNodes* given,
             bool record) {
    // With no reads given, the check runs again over those registered by the previous call; with
    // reads given, they take the place of the registered ones. A null `given` means the runtime's
    // own nodes and selection are used.
    return lr::layout_moved(drive::of(rt).layout(), drive::scrolling(rt), drive::input(rt),
                            drive::motion(rt), std::move(reads), given, record);
  }
  std::optional<lr::Box> layout_of(std::span<const types::Node> list,
                                   const quarl::runtime::key_index::KeyIndex* index,
                                   std::string_view key) const {
    // The index may be null, in which case the key is found by a plain scan of the list. The tests
    // compare both ways on the same key.
    return lr::layout_of(drive::layout(rt), drive::scrolling(rt), list, index, key);
  }
  // The paint build, after the scene presented its frame.
  void draw() {
    drive::hand_scene(rt).frame();
    drive::hand_scene(rt).present();
    quarl::runtime::build(rt);
  }
};

// The suffix is matched from its last segment backwards, and automatic index segments ("#"
// followed by digits) are stepped over in the path. For "list/#3/row/#12/label" and "row/label",
// label matches, #12 is skipped and row matches. In "list/row2/label" the segment row2 is compared
// whole, so "row" does not match it.
TEST(Elements, KeyedSuffix) {
  struct Case {
    const char* path;
    const char* suffix;
    bool match;
  };
  const Case cases[] = {
      {"list/#3/row/#12/label", "row/label", true},
      {"list/row2/label", "row/label", false},
      {"a/b", "c/a/b", false},
      {"a/b", "a/b", true},
      {"a/#/b", "#/b", true},    // "#" alone is not an automatic index
      {"a/#x/b", "a/b", false},  // nor is "#" with letters
      {"x/a/#1/#2", "a", true},  // trailing index segments skipped
      {"row/label", "label", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keyed_suffix(c.path, c.suffix), c.match) << c.path << " " << c.suffix;
}

// Expected points are centres of the rectangles below: {10, 10, 20, 10} gives (20, 15) and {100,
// 100, 20, 20} gives (110, 110).
TEST(Elements, FindByKeysAndDrawnBoxes) {
  Tree t;
  const auto root = t.add(std::nullopt, "root", {0, 0, 200, 200});
  const auto list = t.add(root, "root/list", {0, 0, 200, 200});
  const auto row = t.add(list, "root/list/#3", {0, 0, 200, 40});
  // The row is left without an own key, as a positional element is. Its "#3" remains only in the
  // path, which is why "list/label" has to skip it to reach the label.
  drive::hand_node(t.rt, row).key.reset();
  t.add(row, "root/list/#3/label", {10, 10, 20, 10});
  const auto other = t.add(root, "root/other", {100, 100, 20, 20});
  // From here the path and the own key disagree, so the table can tell which of the two a lookup
  // used: "other" finds nothing, while "otherkey" and the full path "root/other" both find the
  // node.
  drive::hand_node(t.rt, other).key =
      "otherkey";  // its path ends with "other", its own key differs
  t.draw();
  struct Case {
    const char* key;
    MaybePoint centre;
  };
  const Case cases[] = {
      {"list/label", MaybePoint{{20, 15}}},  // two segments: the keyed suffix, index skipped
      {"#3/label", MaybePoint{{20, 15}}},    // the path ends with "/" and the key
      {"label", MaybePoint{{20, 15}}},       // one segment: the own key
      {"other", std::nullopt},               // one segment never matches by path
      {"otherkey", MaybePoint{{110, 110}}},
      {"root/other", MaybePoint{{110, 110}}},
      {"gone", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quarl::runtime::elements::find(t.rt, c.key), c.centre) << c.key;

  // Not drawn by the last build: none, and the search ends there.
  drive::layer_order(t.rt, {drive::nodes(t.rt)[root].id.value});
  // The new layer order holds the root alone and takes effect with this build. The node "otherkey"
  // still exists in the list but was not drawn, so the lookup below has no box to give.
  t.draw();
  EXPECT_EQ(quarl::runtime::elements::find(t.rt, "otherkey"), std::nullopt);
}

// The answer has three states: dark, not dark, or none when the backdrop cannot be known from the
// fill. White at 0.4 gives none because too much shows through it, and a transparent window gives
// none even over an opaque black root.
TEST(Elements, BackdropDark) {
  struct Case {
    const char* name;
    quarl::color::Color fill;
    bool transparent;
    bool framed;
    std::optional<bool> dark;
  };
  const Case cases[] = {
      {"white", {1, 1, 1, 1}, false, false, false},
      {"white at 0.4", {1, 1, 1, 0.4f}, false, false, std::nullopt},
      {"black", {0, 0, 0, 1}, false, false, true},
      {"transparent window", {0, 0, 0, 1}, true, false, std::nullopt},
      {"behind the window frame", {0, 0, 0, 1}, false, true, true},
  };
  for (const Case& c : cases) {
    // Each case gets its own tree, so neither the fill nor the window setting of one case can leak
    // into the next.
    Tree t;
    const auto first = t.add(std::nullopt, c.framed ? "quarl-frame" : "root", {0, 0, 10, 10});
    // In the framed case the first node is painted white and the black fill goes to the root
    // inside it. The expected answer is dark, so a lookup that stopped at the frame would fail
    // here.
    drive::hand_node(t.rt, first).paint.fill_color =
        c.framed ? quarl::color::Color{1, 1, 1, 1} : c.fill;
    if (c.framed)
      drive::hand_node(t.rt, t.add(first, "quarl-frame/root", {0, 0, 10, 10})).paint.fill_color =
          c.fill;
    drive::window(t.rt, {.transparent = c.transparent});
    EXPECT_EQ(quarl::runtime::elements::backdrop_dark(drive::layout(t.rt), drive::paint(t.rt),
                                                      drive::motion(t.rt)),
              c.dark)
        << c.name;
  }
  // Without nodes there is no backdrop to judge, and the answer must be none rather than a default
  // of dark or light.
  Tree empty;
  EXPECT_EQ(quarl::runtime::elements::backdrop_dark(drive::layout(empty.rt), drive::paint(empty.rt),
                                                    drive::motion(empty.rt)),
            std::nullopt);
  // A tree that holds just the frame counts the same as an empty one: the frame's own fill is not
  // used in place of a missing root.
  Tree only_frame;
  only_frame.add(std::nullopt, "quarl-frame", {0, 0, 1, 1});
  EXPECT_EQ(
      quarl::runtime::elements::backdrop_dark(
          drive::layout(only_frame.rt), drive::paint(only_frame.rt), drive::motion(only_frame.rt)),
      std::nullopt);
}

// A leaf is blank when it has nothing to show: no visible fill, border, text or surface. The root
// has no fill either but is not reported, because it has children.
TEST(Elements, BlankLeaves) {
  Tree t;
  const auto root = t.add(std::nullopt, "root", {0, 0, 100, 100});
  t.add(root, "root/empty", {0, 0, 1, 1});
  // The fill is red with alpha 0, so this node must be reported. A test that looked at the colour
  // channels or at whether a fill is set would miss it.
  drive::hand_node(t.rt, t.add(root, "root/clear", {0, 0, 1, 1})).paint.fill_color = {1, 0, 0, 0};
  drive::hand_node(t.rt, t.add(root, "root/red", {0, 0, 1, 1})).paint.fill_color = {1, 0, 0, 1};
  const auto bordered = t.add(root, "root/bordered", {0, 0, 1, 1});
  drive::hand_node(t.rt, bordered).paint.border_color = {0, 0, 0, 1};
  // The border has both a visible colour and a width. The node has no fill, so the border alone
  // keeps it off the list.
  drive::hand_node(t.rt, bordered).paint.border_width = 1;
  drive::hand_node(t.rt, t.add(root, "root/text", {0, 0, 1, 1}))
      .text.emplace(quarl::el::text_spec::TextSpec("hi"));
  drive::hand_node(t.rt, t.add(root, "root/video", {0, 0, 1, 1}))
      .paint.visual.make_mut()
      .surface.emplace();
  const auto blank = quarl::runtime::elements::blank_leaves(drive::layout(t.rt));
  // The result is a set, so the order of the nodes plays no part in the comparison.
  EXPECT_EQ(blank, (std::unordered_set<std::string, quarl::FxHash, std::equal_to<>>{"root/empty",
                                                                                    "root/clear"}));
}

// Three writes hit two tracks: fill twice and opacity once. The second fill write must not add a
// second entry, so two entries are expected.
TEST(Elements, TouchedTrackChangedTwiceListedOnce) {
  Tree t;
  const auto n = t.add(std::nullopt, "card", {0, 0, 10, 10});
  // This id is expected to come back under the name "fill-color" below; the number and the name
  // have to stay in step.
  const quarl_motion::props::PropId fill{64};
  drive::hand_scene(t.rt).set(drive::nodes(t.rt)[n].id, fill, 5, quarl::color::Color{1, 0, 0, 1});
  drive::hand_scene(t.rt).set(drive::nodes(t.rt)[n].id, fill, 5, quarl::color::Color{0, 1, 0, 1});
  drive::hand_scene(t.rt).set(drive::nodes(t.rt)[n].id, scene::kOpacity, 0, 0.5f);
  // The writes are taken into a scene frame before the touched tracks are read.
  drive::hand_scene(t.rt).frame();
  const auto touched = quarl::runtime::touched_tracks(drive::motion(t.rt), drive::layout(t.rt));
  // The size is asserted, not just expected, because the lines below index the result and would
  // read past its end if it were shorter.
  ASSERT_EQ(touched.size(), 2u);
  EXPECT_EQ(touched[0].property, "fill-color");
  EXPECT_EQ(touched[1].property, "opacity");
}

// The boxes overlap on purpose: a covers 0 to 50 and b covers 25 to 75 on both axes, so the point
// (30, 30) lies in both and the painting order has to decide. The inner node covers 0 to 10 and is
// never hit by the points used.
TEST(Elements, PickTakesThePaintedLast) {
  Tree t;
  const auto root = t.add(std::nullopt, "root", {0, 0, 100, 100});
  const auto a = t.add(root, "root/a", {0, 0, 50, 50});
  const auto b = t.add(root, "root/b", {25, 25, 50, 50});
  const auto inner = t.add(a, "root/a/inner", {0, 0, 10, 10});
  t.draw();
  using Q = rt_ns::elements::PickQuery;
  using P = rt_ns::elements::Picked;
  // Before any layer order is set, b is painted after a, so b wins at (30, 30).
  EXPECT_EQ(t.pick(Q{std::nullopt, {30, 30}, false}), (P{"root/b", "b"}));
  // Neither child reaches (90, 10), so the pick falls back to the root that contains it.
  EXPECT_EQ(t.pick(Q{std::nullopt, {90, 10}, false}), (P{"root", "root"}));
  // The point is outside every node, the root included, and the result is none, not the nearest
  // node.
  EXPECT_EQ(t.pick(Q{std::nullopt, {300, 300}, false}), std::nullopt);
  // Scoped to a: b is outside it.
  EXPECT_EQ(t.pick(Q{"a", {30, 30}, false}), (P{"root/a", "a"}));
  // A scope that names no element gives none. Falling back to the whole tree would wrongly answer
  // "root/b" here.
  EXPECT_EQ(t.pick(Q{"nothing", {30, 30}, false}), std::nullopt);
  // The layer order decides what is painted last.
  drive::layer_order(t.rt, {drive::nodes(t.rt)[root].id.value, drive::nodes(t.rt)[b].id.value,
                            drive::nodes(t.rt)[a].id.value, drive::nodes(t.rt)[inner].id.value});
  // The order just set has a after b. It is the build that puts it into the paint records the pick
  // reads, so the draw has to come before the next pick.
  t.draw();
  EXPECT_EQ(t.pick(Q{std::nullopt, {30, 30}, false}), (P{"root/a", "a"}));
  // Drawn at opacity 0: skipped unless asked for.
  drive::hand_scene(t.rt).set(drive::nodes(t.rt)[a].id, scene::kOpacity, 0, 0.0f);
  // The opacity written to the scene reaches the pick through this frame and build, like the layer
  // order above.
  t.draw();
  EXPECT_EQ(t.pick(Q{std::nullopt, {30, 30}, false}), (P{"root/b", "b"}));
  // The last field of the query asks for nodes at opacity 0 as well. With it set, a is again the
  // last painted at the point, although nothing of it can be seen.
  EXPECT_EQ(t.pick(Q{std::nullopt, {30, 30}, true}), (P{"root/a", "a"}));
}

// The first frame answers the two queued reads, the second answers the read queued from inside an
// answer, and the third has nothing left to do. The answer list and the commit count are checked
// after each frame.
TEST(Elements, PickReadsAnswerOnceMarkDirtyAndTheirOwnWaitForALaterFrame) {
  using Picked = std::optional<rt_ns::elements::Picked>;
  using quarl::el::tx::Tx;
  quarl_test::Driver d;
  // One frame runs first so that there is a drawn tree for the picks to read.
  d.frame();
  std::vector<std::string> answers;
  // A missed pick is recorded as "none", so an answer without an element still shows up in the
  // list and can be told from a read that was not answered.
  const auto record = [&](quarl_test::App&, Picked p, Tx&) {
    answers.push_back(p ? p->path : "none");
  };
  Tx& pending = drive::frame_tx(d.rt);
  pending.pick_at({10, 10}, [&](quarl_test::App& app, Picked p, Tx& tx) {
    // The result is recorded before the new read is queued, so the answers stay in the order in
    // which they were given.
    record(app, std::move(p), tx);
    tx.pick_at({10, 10}, record);  // its own read
  });
  pending.pick_at({-5, -5}, record);                        // nothing there
  // The copy refers to the same slot as the read at (-5, -5). Were it answered twice, the list
  // below would hold a second "none".
  pending.pick_reads.push_back(pending.pick_reads.back());  // the same slot twice: answered once
  // The count is taken before the frame, so the later checks measure only the commits caused by
  // the answers.
  const auto commits = drive::commits(d.rt);
  d.frame();
  EXPECT_EQ(answers, (std::vector<std::string>{"column/k", "none"}));
  EXPECT_EQ(drive::commits(d.rt), commits + 1);  // the answers marked the runtime dirty
  // The one read left is the nested one. Answering it within the same frame would leave zero here,
  // and a read that queues itself again could then keep a frame from ending.
  EXPECT_EQ(drive::frame_tx(d.rt).pick_reads.size(), 1u);
  // The runtime stays stale while the nested read waits, so a further frame is due even without
  // new input.
  EXPECT_TRUE(quarl::runtime::stale(d.rt));
  // This frame answers the nested read at (10, 10), which gives "column/k" a second time and
  // causes one more commit.
  d.frame();
  EXPECT_EQ(answers, (std::vector<std::string>{"column/k", "none", "column/k"}));
  EXPECT_EQ(drive::commits(d.rt), commits + 2);
  // With no reads left, a frame adds neither an answer nor a commit, and the runtime comes to
  // rest.
  d.frame();
  EXPECT_EQ(answers.size(), 3u);
  EXPECT_EQ(drive::commits(d.rt), commits + 2);
  EXPECT_FALSE(quarl::runtime::stale(d.rt));
}

struct TextTree : Tree {
  // This member has to stay above `text`, which is built from it: members are constructed in the
  // order of their declaration, so the other order would hand over an object that does not exist
  // yet.
  quarl::text::TextSystem system{{}, {"Inter", "monospace"}};
  rt_ns::text_layout::SystemText text{system};
  std::uint32_t add_text(std::optional<std::uint32_t> parent, std::string path,
                         quarl_motion::value::Rect rect, quarl::el::text_spec::TextSpec spec) {
    // The node is added first, then given its text, then laid out at the width of its rectangle
    // and the runtime's current scale. A test that wants another scale has to set it before this
    // call. A later change to the rectangle does not lay the text out again.
    const auto i = add(parent, std::move(path), rect);
    drive::hand_node(rt, i).text.emplace(std::move(spec));
    rt_ns::relayout::lay_out_text(text, drive::hand_node(rt, i), rect.w, drive::scale(rt));
    return i;
  }
};

// Besides the nodes themselves, the list carries entries made from other records:
// "flight-source/k" for a text in flight, "#link-0" for a link and "#mark-0" for a highlight, the
// last two appended to the path of their element.
TEST(Elements, ListsNodesAndSyntheticEntries) {
  TextTree t;
  const auto root = t.add(std::nullopt, "root", {0, 0, 400, 400});
  quarl::el::text_spec::TextSpec para("see the docs and more");
  // The range is half open: counting from 0, characters 8 up to but not including 12 of "see the
  // docs and more" are "docs".
  para.links.push_back({"https://example.com", 8, 12});
  para.highlights.push_back({});
  para.highlights.back().start = 17;
  // Characters 17 to 20 are "more", which comes after the link in the same text.
  para.highlights.back().end = 21;
  para.highlights.back().target = "found";
  t.add_text(root, "root/para", {10, 20, 380, 40}, std::move(para));
  quarl::el::text_spec::TextSpec secret("hunter2");
  // The node stays in the list, but its text must not appear there.
  secret.concealed = true;
  t.add_text(root, "root/password", {10, 80, 380, 40}, std::move(secret));
  // The flight belongs to no node of this tree; its key and its rectangle come back as the entry's
  // path suffix and box.
  drive::text_flight(t.rt,
                     quarl::flight::TextFlight("k", "target", quarl_motion::value::Rect{5, 6, 7, 8},
                                               quarl::render::Edges{},
                                               std::vector<quarl::render::Instance>{}, 1.0f, 0.0));
  // Focus and its visible ring are set apart from each other, and the entry has to report both.
  drive::focus_on(t.rt, "root/para");
  drive::focus_look(t.rt, {.ring = true});
  t.draw();
  const auto list = quarl::runtime::elements::all(t.rt);
  // The pointer returned leads into `list`, so it is valid only as long as that list lives
  // unchanged. A missing path is reported with its name, and the null result then stops the test
  // at the assertion after it.
  const auto entry = [&](const std::string& path) -> const rt_ns::elements::ElementInfo* {
    for (const auto& e : list) {
      if (e.path == path) return &e;
    }
    ADD_FAILURE() << "no entry " << path;
    return nullptr;
  };
  const auto* para_entry = entry("root/para");
  ASSERT_NE(para_entry, nullptr);
  EXPECT_EQ(para_entry->text, "see the docs and more");
  EXPECT_EQ(para_entry->rect, (quarl_motion::value::Rect{10, 20, 380, 40}));
  EXPECT_TRUE(para_entry->focused && para_entry->focus_visible);
  const auto* secret_entry = entry("root/password");
  ASSERT_NE(secret_entry, nullptr);
  EXPECT_EQ(secret_entry->text, std::nullopt);
  // Every entry is searched, not just the password's own, so the concealed text cannot slip out
  // through an entry made from another record.
  for (const auto& e : list)
    EXPECT_FALSE(e.text && e.text->find("hunter2") != std::string::npos) << e.path;
  const auto* flight = entry("flight-source/k");
  ASSERT_NE(flight, nullptr);
  EXPECT_EQ(flight->role, "text");
  EXPECT_EQ(flight->rect, (quarl_motion::value::Rect{5, 6, 7, 8}));
  const auto* link = entry("root/para#link-0");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->role, "link");
  EXPECT_EQ(link->text, "docs");
  // The element starts at x = 10 and "see the " stands before the link, so the link's box must
  // begin further right. A box equal to the element's own would fail.
  EXPECT_GT(link->rect.x, 10.0f);
  EXPECT_GT(link->rect.w, 0.0f);
  const auto* mark = entry("root/para#mark-0");
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->role, "markText");
  // "more" comes after "docs" on the same line, so its box lies to the right of the link's.
  EXPECT_GT(mark->rect.x, link->rect.x);
  // A link's text finds the centre of its first box.
  const MaybePoint docs = quarl::runtime::elements::find(t.rt, "docs");
  ASSERT_TRUE(docs.has_value());
  EXPECT_NEAR((*docs)[0], link->rect.x + link->rect.w / 2, 0.01);
  // A highlight's target finds the centre of its first box, by itself or under its element's key;
  // a layout read of it gets the highlight's box.
  for (const char* key : {"found", "para/found"}) {
    const MaybePoint found = quarl::runtime::elements::find(t.rt, key);
    ASSERT_TRUE(found.has_value()) << key;
    EXPECT_NEAR((*found)[0], mark->rect.x + mark->rect.w / 2, 0.01) << key;
    EXPECT_NEAR((*found)[1], mark->rect.y + mark->rect.h / 2, 0.01) << key;
  }
  // The part before the slash must name the element that holds the highlight. "other" does not, so
  // a matching target alone is not enough.
  EXPECT_EQ(quarl::runtime::elements::find(t.rt, "other/found"), std::nullopt);
  // The read goes by scan, without an index, and must agree with the box shown in the element
  // list.
  const auto read = t.layout_of(drive::nodes(t.rt), nullptr, "found");
  ASSERT_TRUE(read.has_value());
  EXPECT_NEAR(read->x, mark->rect.x, 0.01);
  EXPECT_NEAR(read->y, mark->rect.y, 0.01);
  EXPECT_NEAR(read->w, mark->rect.w, 0.01);
  EXPECT_NEAR(read->h, mark->rect.h, 0.01);
}

// ---- Layout read-back ----

using Box = lr::Box;

// Help set for cut text shows only while the laid text is wider than the content box (width
// less its paddings, at the text's scale) by more than half a pixel; plain help always shows.
TEST(Elements, HelpForCutTextAtItsThreshold) {
  // Two nodes hold the same text and the same boxes and differ only in their help mode, so any
  // difference in the result comes from the mode.
  TextTree t;
  const auto root = t.add(std::nullopt, "root", {0, 0, 400, 400});
  const auto cut = t.add_text(root, "root/cut", {0, 0, 400, 20},
                              quarl::el::text_spec::TextSpec("a rather long caption"));
  const auto plain = t.add_text(root, "root/plain", {0, 30, 400, 20},
                                quarl::el::text_spec::TextSpec("a rather long caption"));
  drive::hand_node(t.rt, cut).cold.make_mut().help = "a rather long caption";
  drive::hand_node(t.rt, cut).cold.make_mut().help_mode = 1;
  drive::hand_node(t.rt, plain).cold.make_mut().help = "always";
  // The layout's width is in scaled units; dividing by its scale gives points, the unit of the
  // node's rectangle.
  const float width =
      drive::nodes(t.rt)[cut].text_layout->width() / drive::nodes(t.rt)[cut].text_layout->scale();
  ASSERT_GT(width, 20);
  drive::hand_scene(t.rt).frame();
  drive::hand_scene(t.rt).present();
  struct Case {
    float content;  // the content width less the text's, in points
    bool shown;
  };
  // The first two cases lie 0.01 on either side of the threshold: text wider than its box by 0.51
  // shows the help, text wider by 0.49 does not. The small offsets avoid testing equality on
  // rounded floats.
  for (const Case c :
       {Case{-0.5f - 0.01f, true}, Case{-0.5f + 0.01f, false}, Case{10, false}, Case{-40, true}}) {
    for (const auto i : {cut, plain}) {
      drive::hand_node(t.rt, i).padding = {3, 0, 7, 0};
      // The added 10 makes up for the paddings of 3 and 7, which leaves a content width of exactly
      // the text's width plus c.content. The text is not laid out again, so its width stays the
      // same for all cases.
      drive::hand_node(t.rt, i).rect.w = width + c.content + 10;
    }
    const auto list = quarl::runtime::elements::all(t.rt);
    for (const auto& e : list) {
      if (e.path == "root/cut") {
        EXPECT_EQ(e.help.has_value(), c.shown) << c.content;
      }
      if (e.path == "root/plain") {
        EXPECT_EQ(e.help, "always") << c.content;
      }
    }
  }
  // A box narrower than its paddings has no room at all.
  drive::hand_node(t.rt, cut).rect.w = 5;
  for (const auto& e : quarl::runtime::elements::all(t.rt))
    if (e.path == "root/cut") {
      EXPECT_TRUE(e.help.has_value());
    }
}

// The same through the element builder, laid out by the window: a cut caption carries its help,
// one with room does not.
TEST(Elements, HelpForCutTextFromTheBuilder) {
  // At 30 points the caption is cut, at 390 of the window's 400 it has room. The check below uses
  // 100 merely to tell the two widths apart.
  for (const float width : {30.0f, 390.0f}) {
    quarl_test::Settled s(
        [width] {
          return quarl::el::El().child(quarl::el::text("a rather long caption")
                                           .key("caption")
                                           .w(width)
                                           .truncate()
                                           .help_when_cut("a rather long caption"));
        },
        400, 100, 2);
    std::optional<std::string> help;
    // The caption is looked up by its own key, since its path depends on the elements built around
    // it. If it were not found, help would stay empty and the narrow case would fail.
    for (const auto& e : quarl::runtime::elements::all(s.rt()))
      if (e.key == "caption") help = e.help;
    EXPECT_EQ(help.has_value(), width < 100) << width;
  }
}

TEST(LayoutRead, MovementTests) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::optional<Box> old, now;
    bool moved;
  };
  // A move needs a difference of more than 0.5 in some field, so exactly 0.5 is still the same
  // place. Appearing or disappearing is always a move. A NaN coordinate is none, as a comparison
  // with NaN is false; otherwise such a box would count as moved at each check.
  const Case cases[] = {
      {"both absent", std::nullopt, std::nullopt, false},
      {"appears", std::nullopt, Box{0, 0, 1, 1}, true},
      {"disappears", Box{0, 0, 1, 1}, std::nullopt, true},
      {"exactly 0.5", Box{0, 0, 1, 1}, Box{0.5f, 0, 1, 1}, false},
      {"0.6 in height", Box{0, 0, 1, 1}, Box{0, 0, 1, 1.6f}, true},
      {"-0.75 in y", Box{0, 0, 1, 1}, Box{0, -0.75f, 1, 1}, true},
      {"NaN", Box{0, 0, 1, 1}, Box{nan, 0, 1, 1}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(lr::moved(c.old, c.now), c.moved) << c.name;

  // A custom test decides only between two present rectangles.
  lr::LayoutRead widths{
      "k", {}, lr::SameFn([](const Box& a, const Box& b) { return a.w == b.w; }), 0};
  // The test answers "same", not "moved". The box has travelled by 90 on both axes, yet its width
  // is equal, so the read reports no move.
  EXPECT_FALSE(widths.moved(Box{0, 0, 5, 5}, Box{90, 90, 5, 5}));
  // The custom test replaces the half-point rule: a width change of 0.1 would pass the default as
  // no move but counts here.
  EXPECT_TRUE(widths.moved(Box{0, 0, 5, 5}, Box{0, 0, 5.1f, 5}));
  EXPECT_TRUE(widths.moved(std::nullopt, Box{0, 0, 5, 5}));
  EXPECT_FALSE(widths.moved(std::nullopt, std::nullopt));

  struct Boxes {
    const char* name;
    lr::Boxes old, now;
    bool moved;
  };
  // Lists are compared box by box in order, with the same half-point rule: 2 to 2.4 is no move, 2
  // to 3 is one. A different number of boxes is a move by itself.
  const Boxes lists[] = {
      {"both empty", {}, {}, false},
      {"one appears", {}, {Box{0, 0, 1, 1}}, true},
      {"same within 0.5",
       {Box{0, 0, 1, 1}, Box{0, 2, 1, 1}},
       {Box{0.5f, 0, 1, 1}, Box{0, 2.4f, 1, 1}},
       false},
      {"second moved",
       {Box{0, 0, 1, 1}, Box{0, 2, 1, 1}},
       {Box{0, 0, 1, 1}, Box{0, 3, 1, 1}},
       true},
  };
  for (const Boxes& c : lists)
    EXPECT_EQ(lr::selection_rects::boxes_moved(c.old, c.now), c.moved) << c.name;
}

// Plain named functions are used here because registration tells them apart by their identity; two
// functions are different tests even if they were to give the same answers.
bool same_x(const Box& a, const Box& b) { return a.x == b.x; }
bool same_y(const Box& a, const Box& b) { return a.y == b.y; }

TEST(LayoutRead, RegisteringKeepsOneOfEqualReads) {
  std::vector<lr::LayoutRead> reads;
  // Both wrap the same function but are separate instances. A std::function cannot be compared by
  // content, so it is the shared instance that counts, and `twin` is kept as a read of its own.
  auto shared = std::make_shared<const std::function<bool(const Box&, const Box&)>>(same_x);
  auto twin = std::make_shared<const std::function<bool(const Box&, const Box&)>>(same_x);
  lr::note_read_at(reads, "a", {}, 1);
  lr::note_read_at(reads, "a", {}, 2);       // duplicate plain read: dropped
  lr::note_read_at(reads, "a", &same_x, 3);  // a custom test: apart
  lr::note_read_at(reads, "a", &same_x, 4);  // same function: dropped
  lr::note_read_at(reads, "a", &same_y, 5);  // another function: apart
  lr::note_read_at(reads, "a", shared, 6);
  lr::note_read_at(reads, "a", shared, 7);  // same instance: dropped
  lr::note_read_at(reads, "a", twin, 8);    // another instance: apart
  lr::note_read_at(reads, "b", {}, 9);
  // The last argument of each registration serves as a label here. The labels left show which
  // reads survived and that the first of two equal ones is kept: 2, 4 and 7 are gone.
  std::vector<std::uint64_t> extras;
  for (const auto& r : reads) extras.push_back(r.extra);
  EXPECT_EQ(extras, (std::vector<std::uint64_t>{1, 3, 5, 6, 8, 9}));
  // One hold is the local variable and the other is the read labelled 6. A count of 3 would mean
  // that the dropped read 7 was still kept somewhere.
  EXPECT_EQ(shared.use_count(), 2);  // the dropped duplicate released its hold
}

// Builds plain reads with the default half-point test. It goes through the normal registration, so
// a key given twice yields one read.
std::vector<lr::LayoutRead> reads_of(std::initializer_list<std::string> keys) {
  std::vector<lr::LayoutRead> reads;
  for (const auto& k : keys) lr::note_read_at(reads, k, {}, 0);
  return reads;
}

// A check that finds no move leaves the recorded value alone unless record is set, so small steps
// add up against the old value instead of being lost one by one.
TEST(LayoutRead, HalfPointTestAgainstTheLastRecordedValue) {
  Tree t;
  const auto n = t.add(std::nullopt, "box", {0, 0, 10, 10});
  // The first check of a key has no earlier value to compare with, so a present box counts as a
  // move and x = 0 is recorded.
  EXPECT_TRUE(t.moved(reads_of({"box"}), nullptr, false));
  EXPECT_FALSE(t.moved(std::nullopt, nullptr, false));
  drive::hand_node(t.rt, n).rect.x = 0.5f;
  // The difference from 0 is exactly 0.5 and nothing is recorded, so the next comparison is still
  // made against 0.
  EXPECT_FALSE(t.moved(std::nullopt, nullptr, false));
  drive::hand_node(t.rt, n).rect.x = 0.3f;
  EXPECT_FALSE(t.moved(std::nullopt, nullptr, false));
  // Had 0.3 been recorded above, this step would be only 0.3 and would go unnoticed; measured from
  // 0 it is 0.6.
  drive::hand_node(t.rt, n).rect.x = 0.6f;  // 0.3 twice: 0.6 from the value last recorded
  EXPECT_TRUE(t.moved(std::nullopt, nullptr, false));
  EXPECT_EQ(drive::layout(t.rt).layout_seen.seen.at("box"), (Box{0.6f, 0, 10, 10}));
  // Gone: a move once, then nothing.
  drive::hand_node(t.rt, n).path = "elsewhere";
  // Both names have to change, since a lookup accepts the whole path as well as the own key.
  // Changing just one would leave "box" findable.
  drive::hand_node(t.rt, n).key = "elsewhere";
  EXPECT_TRUE(t.moved(std::nullopt, nullptr, false));
  // The absence itself was recorded by the check before, and absent against absent is no move.
  EXPECT_FALSE(t.moved(std::nullopt, nullptr, false));
  // Checked with record: values written even when nothing moved.
  drive::hand_node(t.rt, n).path = "box";
  drive::hand_node(t.rt, n).key = "box";
  drive::hand_node(t.rt, n).rect.x = 0;
  // The box is present again after a recorded absence, which is a move whatever its position; x =
  // 0 becomes the new baseline.
  EXPECT_TRUE(t.moved(std::nullopt, nullptr, false));
  drive::hand_node(t.rt, n).rect.x = 0.4f;
  EXPECT_FALSE(t.moved(std::nullopt, nullptr, true));
  EXPECT_EQ(drive::layout(t.rt).layout_seen.seen.at("box"), (Box{0.4f, 0, 10, 10}));
}

// A refresh replaces the recorded values without reporting a move. Layout changes that came before
// it therefore do not show up in the next check.
TEST(LayoutRead, RefreshOverwritesSeenValuesFromTheCurrentList) {
  Tree t;
  const auto n = t.add(std::nullopt, "box", {0, 0, 10, 10});
  quarl::runtime::layout_read::refresh_layout_seen(
      drive::of(t.rt).layout(), drive::scrolling(t.rt), drive::input(t.rt),
      drive::motion(t.rt));  // nothing seen: nothing recorded
  EXPECT_TRUE(drive::layout(t.rt).layout_seen.seen.empty());
  // This registers two reads, one of them for a key that no node has; both get an entry in the
  // recorded values.
  EXPECT_TRUE(t.moved(reads_of({"box", "gone"}), nullptr, false));
  drive::hand_node(t.rt, n).rect = {5, 5, 20, 20};
  quarl::runtime::layout_read::refresh_layout_seen(drive::of(t.rt).layout(), drive::scrolling(t.rt),
                                                   drive::input(t.rt), drive::motion(t.rt));
  EXPECT_EQ(drive::layout(t.rt).layout_seen.seen.at("box"), (Box{5, 5, 20, 20}));
  // The entry exists and holds no box. An absent element stays under watch, so its later
  // appearance can count as a move.
  EXPECT_EQ(drive::layout(t.rt).layout_seen.seen.at("gone"), std::nullopt);
  EXPECT_FALSE(t.moved(std::nullopt, nullptr,
                       false));  // the new baseline
}

// A key alone reads the place in the layout; with the window marker in front it reads the place
// after scrolling. The row is laid out at y = 200, so a scroll of 150 puts it at 50 and one of 160
// at 40.
TEST(LayoutRead, WindowMarkerFollowsTheListsScroll) {
  Tree t;
  const auto list = t.add(std::nullopt, "list", {0, 0, 100, 100});
  const auto row = t.add(list, "list/row", {0, 200, 100, 20});
  drive::scrolled(t.rt, drive::nodes(t.rt)[list].id.value, {.offset_y = 150});
  const std::string window = std::string(lr::kWindowMarker) + "list/row";
  EXPECT_EQ(t.layout_of(drive::nodes(t.rt), nullptr, "list/row"), (Box{0, 200, 100, 20}));
  EXPECT_EQ(t.layout_of(drive::nodes(t.rt), nullptr, window), (Box{0, 50, 100, 20}));
  EXPECT_EQ(t.layout_of(drive::nodes(t.rt), nullptr, "list"),
            (Box{0, 0, 100, 100}));  // not by its own scroll
  // The selection key names no element and so has no single box; it is read as a list of boxes
  // elsewhere in the layout check.
  EXPECT_EQ(t.layout_of(drive::nodes(t.rt), nullptr, lr::kSelectionKey), std::nullopt);
  EXPECT_EQ(t.layout_of(drive::nodes(t.rt), nullptr, "missing"), std::nullopt);
  // The list scrolls: only the window read moves.
  EXPECT_TRUE(t.moved(reads_of({"list/row", window}), nullptr, false));
  drive::scrolled(t.rt, drive::nodes(t.rt)[list].id.value, {.offset_y = 160});
  // The reads given here replace the registered pair, so the window read is left out of this check
  // and keeps the value from the scroll of 150.
  EXPECT_FALSE(t.moved(reads_of({"list/row"}), nullptr, false));
  EXPECT_EQ(drive::layout(t.rt).layout_seen.seen.at(window),
            (Box{0, 50, 100, 20}));  // not checked: unchanged
  // The window read is compared with its old value of 50 and finds 40. The scroll that happened
  // while it was not registered is still noticed.
  EXPECT_TRUE(t.moved(reads_of({window}), nullptr, false));
  EXPECT_EQ(drive::layout(t.rt).layout_seen.seen.at(window), (Box{0, 40, 100, 20}));
  // An anchored element takes no scroll offsets.
  drive::hand_node(t.rt, row).cold.make_mut().anchor.emplace();
  // With an anchor set, the row reads y = 200 again although the list is still scrolled by 160.
  EXPECT_EQ(t.layout_of(drive::nodes(t.rt), nullptr, window), (Box{0, 200, 100, 20}));
}

// The tip is a child of the root, not of the list, so the list's scroll can reach it only through
// its anchor, the row. The label has no anchor of its own and moves along with its parent.
TEST(LayoutRead, AnAnchoredElementFollowsItsAnchorAsTheListScrolls) {
  Tree t;
  drive::window(t.rt, {.viewport = {{400, 400}}});
  const auto root = t.add(std::nullopt, "root", {0, 0, 400, 400});
  const auto list = t.add(root, "root/list", {0, 0, 100, 300});
  t.add(list, "root/list/row", {20, 200, 60, 20});
  // Placed by the commit below the row while the list was not scrolled.
  const auto tip = t.add(root, "root/tip", {20, 220, 50, 10});
  // The anchor is named by the row's own key, not by its full path.
  drive::hand_node(t.rt, tip).cold.make_mut().anchor.emplace(quarl::el::anchor::Anchor{"row"});
  const auto label = t.add(tip, "root/tip/label", {25, 222, 40, 6});
  const std::string window = std::string(lr::kWindowMarker);
  struct Case {
    double scroll;
    Box tip, label;
  };
  const Case cases[] = {
      {0, {20, 220, 50, 10}, {25, 222, 40, 6}},
      {150,
       {20, 70, 50, 10},
       {25, 72, 40, 6}},  // the row went up by 150: so did the tip and its label
  };
  for (const Case& c : cases) {
    drive::scrolled(t.rt, drive::nodes(t.rt)[list].id.value, {.offset_y = c.scroll});
    // The expected box is the same with and without the window flag: following the anchor is part
    // of the element's place, not an effect of asking for window coordinates.
    for (const bool in_window : {false, true}) {
      EXPECT_EQ(quarl::runtime::layout_read::placed(drive::layout(t.rt), drive::scrolling(t.rt),
                                                    drive::nodes(t.rt), tip, in_window),
                c.tip)
          << c.scroll;
      EXPECT_EQ(quarl::runtime::layout_read::placed(drive::layout(t.rt), drive::scrolling(t.rt),
                                                    drive::nodes(t.rt), label, in_window),
                c.label)
          << c.scroll;
    }
    EXPECT_EQ(t.layout_of(drive::nodes(t.rt), nullptr, window + "root/tip"), c.tip);
  }
  // An anchor that names no element leaves the laid-out place.
  drive::hand_node(t.rt, tip).cold.make_mut().anchor->key = "absent";
  // The list is still scrolled by 150 here, yet the tip is back at y = 220. Without an element to
  // follow there is no offset to apply.
  EXPECT_EQ(quarl::runtime::layout_read::placed(drive::layout(t.rt), drive::scrolling(t.rt),
                                                drive::nodes(t.rt), tip, true),
            (Box{20, 220, 50, 10}));
}

// Twelve present keys and one absent one make 13 reads, enough for the index. The number of reads
// may change the way a key is found but never the answer.
TEST(LayoutRead, NineReadsOrMoreResolveThroughAnIndexLikeAScan) {
  Tree t;
  const auto root = t.add(std::nullopt, "r", {0, 0, 500, 500});
  std::vector<std::string> keys;
  for (int i = 0; i < 12; ++i) {
    keys.push_back("r/n" + std::to_string(i));
    // Each node gets a place of its own, (i, 2i), so a box shows which node was found.
    t.add(root, keys.back(), {float(i), float(2 * i), 10, 10});
  }
  t.add(root, "r/n3", {99, 99, 1, 1});  // a later node with the same path never wins
  keys.push_back("r/absent");
  // The index is built after the last add and so covers the duplicate node too.
  const auto index = rt_ns::key_index::KeyIndex::of(drive::nodes(t.rt));
  for (const auto& k : keys)
    EXPECT_EQ(t.layout_of(drive::nodes(t.rt), &index, k),
              t.layout_of(drive::nodes(t.rt), nullptr, k))
        << k;

  // Given nodes: nine reads go through an index, three by scan; the recorded values agree.
  std::vector<lr::LayoutRead> many;
  for (const auto& k : keys) lr::note_read_at(many, k, {}, 0);
  const quarl::runtime::ReadNodes given{drive::nodes(t.rt), {}};
  EXPECT_TRUE(t.moved(many, &given, false));
  for (const auto& k : keys)
    EXPECT_EQ(drive::layout(t.rt).layout_seen.seen.at(k),
              t.layout_of(drive::nodes(t.rt), nullptr, k))
        << k;
  // The first "r/n3" gives (3, 6). The duplicate at (99, 99) would show an index that lets later
  // nodes overwrite earlier ones.
  EXPECT_EQ(drive::layout(t.rt).layout_seen.seen.at("r/n3"), (Box{3, 6, 10, 10}));
  EXPECT_EQ(drive::layout(t.rt).layout_seen.reads.size(), keys.size());
  // Three reads fall below the limit and go by scan. They find the values recorded through the
  // index, so nothing moved; a scan that chose the later "r/n3" would report a move.
  EXPECT_FALSE(t.moved(reads_of({"r/n1", "r/n3", "r/absent"}), &given, false));
}

// Seeded trees with repeated own keys and highlight targets: through the index, the first node
// a target names, the nodes marked for it and the highlight it finds equal a brute-force walk,
// for every own key and every tail of every path; a list changed after the index was built is
// still answered right.
TEST(LayoutRead, TheKeyIndexAnswersAsABruteForceWalkOverSeededTrees) {
  namespace ki = rt_ns::key_index;
  const char* const own_keys[] = {"a", "b", "ab", "#"};  // "#": a positional segment
  const char* const marks[] = {"m", "a", "b/m", "a/m", "ab/b/m"};
  // The seed is fixed, so a failing tree comes back on each run.
  std::uint64_t seed = 0x2545f4914f6cdd1d;
  // A xorshift step. The state must not be zero, because shifts and xors of zero stay zero. The
  // result lies in 0 to n - 1, and n must not be 0.
  auto next = [&seed](std::uint64_t n) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed % n;
  };
  // The naming rule (the whole key path, or an own key among the tails that the target
  // selects, here by splitting both into parts) and the hash-free highlight match, walked over
  // every node.
  auto split = [](std::string_view text) {
    // Splits at each slash and keeps empty parts: "a/" gives "a" and "", and "/a" gives "" and
    // "a". Text without a slash gives one part. The views point into the argument, which has to
    // outlive them.
    std::vector<std::string_view> out;
    for (std::size_t from = 0;;) {
      const std::size_t slash = text.find('/', from);
      out.push_back(text.substr(from, slash == std::string_view::npos ? slash : slash - from));
      if (slash == std::string_view::npos) return out;
      from = slash + 1;
    }
  };
  auto selects_by_parts = [&split](std::string_view target, std::string_view path,
                                   std::string_view key) {
    // A target equal to the own key matches at once, even if the key itself contains slashes.
    if (target == key) return true;
    const std::vector<std::string_view> kp = split(target), pp = split(path);
    // From here on the target needs at least two parts, and the last part of both target and path
    // must be the own key. This keeps a one-segment target from matching by path.
    if (kp.size() < 2 || pp.size() < 2 || kp.back() != key || pp.back() != key) return false;
    std::size_t j = pp.size() - 1;
    // Walks the target backwards from its second-last part. For "a/b" and the path "root/a/#5/b",
    // the last parts agree, #5 is skipped and "a" meets "a", so it matches.
    for (std::size_t i = kp.size() - 1; i-- > 0;) {
      while (j > 0 && pp[j - 1].starts_with('#')) --j;
      // When j reaches 0, the target has more parts than the path has left, which is no match. The
      // test must come before --j, as the unsigned index would wrap around.
      if (j == 0 || kp[i] != pp[--j]) return false;
    }
    return true;
  };
  auto brute_first = [&selects_by_parts](std::span<const types::Node> nodes,
                                         std::string_view target) -> std::optional<std::uint32_t> {
    const std::vector<std::string_view> tails = ki::tails(target);
    // Nodes are visited in list order and each is tried by both rules, so an earlier node matched
    // by its own key beats a later one whose whole path equals the target.
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
      const auto& key = nodes[i].key;
      if (nodes[i].path == target) return i;
      // A node without an own key can be found only by its whole path. The tail check mirrors how
      // an own key is looked up and comes before the walk over the parts.
      if (key && std::find(tails.begin(), tails.end(), *key) != tails.end() &&
          selects_by_parts(target, nodes[i].path, *key))
        return i;
    }
    return std::nullopt;
  };
  auto brute_marked = [](std::span<const types::Node> nodes, std::string_view target) {
    const std::vector<std::string_view> tails = ki::tails(target);
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
      if (!nodes[i].text) continue;
      for (const auto& h : (**nodes[i].text).highlights) {
        if (h.target && std::find(tails.begin(), tails.end(), *h.target) != tails.end()) {
          out.push_back(i);
          // One match is enough for a node. Without the break, a node with two fitting highlights
          // would be listed twice.
          break;
        }
      }
    }
    return out;
  };
  // The generator runs on from round to round and is not seeded again, so the twelve trees differ.
  for (int round = 0; round < 12; ++round) {
    TextTree t;
    t.add(std::nullopt, "root", {0, 0, 400, 4000});
    // Counting starts at 1 because the root is node 0. The parent is drawn from 0 to n - 1, hence
    // is already in the list, and next() never gets a 0.
    for (std::uint32_t n = 1; n < 60; ++n) {
      const auto parent = static_cast<std::uint32_t>(next(n));
      std::string segment = own_keys[next(4)];
      // Positional segments carry the node's number, such as "#17", and are unique. The other
      // segments come from three names, so equal own keys and even equal paths can occur.
      if (segment == "#") segment += std::to_string(n);
      const std::string path = drive::nodes(t.rt)[parent].path + "/" + segment;
      // Each node has its own row, 20 points below the one before, so two nodes never share a box
      // and a wrong choice shows in the comparison.
      const quarl_motion::value::Rect rect{0, 20.0f * static_cast<float>(n), 200, 20};
      std::uint32_t i = 0;
      if (next(4) == 0) {
        quarl::el::text_spec::TextSpec spec("one two three");
        // Gives a text zero, one or two highlights, so a node with text but no target and one with
        // the same target twice can both occur.
        for (std::uint64_t k = next(3); k-- > 0;) {
          spec.highlights.push_back({});
          spec.highlights.back().start = 4;
          // Characters 4 to 6 of "one two three" are "two".
          spec.highlights.back().end = 7;
          spec.highlights.back().target = marks[next(5)];
        }
        i = t.add_text(parent, path, rect, std::move(spec));
      } else {
        i = t.add(parent, path, rect);
      }
      // A positional element has no own key, so its segment must be found through paths only.
      if (segment.starts_with('#')) drive::hand_node(t.rt, i).key.reset();
    }
    const ki::KeyIndex index = ki::KeyIndex::of(drive::nodes(t.rt));
    // Odd targets come first: one that no node has, ones with an empty part at either end, bare
    // and prefixed highlight names, and the root.
    std::vector<std::string> targets = {"zz", "a/", "/a", "m", "b/m", "x/m", "root"};
    for (const types::Node& node : drive::nodes(t.rt)) {
      for (const std::string_view tail : ki::tails(node.path)) targets.emplace_back(tail);
    }
    for (const std::string& target : targets) {
      const std::optional<std::uint32_t> expected = brute_first(drive::nodes(t.rt), target);
      // The plain scan and the index are both held against the brute-force walk, so an error that
      // the two share would still be seen.
      EXPECT_EQ(ki::scan_first(drive::nodes(t.rt), target), expected) << target;
      EXPECT_EQ(ki::KeyIndex::first(&index, drive::nodes(t.rt), target), expected) << target;
      EXPECT_EQ(index.marked(target), brute_marked(drive::nodes(t.rt), target)) << target;
      // For highlights the index is compared with the lookup that works without one.
      EXPECT_EQ(lr::highlight_target_with(drive::layout(t.rt), drive::nodes(t.rt), std::nullopt,
                                          target, &index),
                lr::highlight_target_with(drive::layout(t.rt), drive::nodes(t.rt), std::nullopt,
                                          target, nullptr))
          << target;
    }
    // The runtime's own index, built for nine reads, then the list changes under a new
    // generation: every read follows the changed list.
    std::vector<lr::LayoutRead> reads;
    // Starts at 7, just after the hand-written targets, so all reads come from paths in the tree.
    // Repeated targets are dropped on registration, so the loop counts the reads kept, not the
    // steps taken.
    for (std::size_t k = 7; reads.size() < 9; ++k) lr::note_read_at(reads, targets[k], {}, 0);
    // The result does not matter here; the call is made to register the nine reads and have the
    // runtime build its index.
    t.moved(reads, nullptr, true);
    // Makes sure that an index for this very list and generation exists. Otherwise the check after
    // the change would pass without having tested a stale index.
    ASSERT_TRUE(drive::layout(t.rt).key_index.describes(drive::nodes(t.rt),
                                                        drive::layout(t.rt).node_generation));
    for (std::uint32_t i = 0; i < drive::nodes(t.rt).size(); ++i) {
      types::Node& node = drive::hand_node(t.rt, i);
      // Only own keys change; paths and the number of nodes stay the same, so the list looks alike
      // from outside while some of the old index entries are wrong.
      if (node.key && *node.key == "a") node.key = "b";
    }
    // The index is tied to a generation number, and the new one tells that it no longer describes
    // the list.
    drive::new_node_generation(t.rt);
    quarl::runtime::layout_read::refresh_layout_seen(
        drive::of(t.rt).layout(), drive::scrolling(t.rt), drive::input(t.rt), drive::motion(t.rt));
    // The expected value comes from a scan of the changed list, which uses no index at all.
    for (const auto& [key, value] : drive::layout(t.rt).layout_seen.seen)
      EXPECT_EQ(value, t.layout_of(drive::nodes(t.rt), nullptr, key)) << key;
  }
}

TEST(LayoutRead, SelectionReadAndElidedText) {
  TextTree t;
  // The scale must be set before add_text, which lays the text out at the current scale.
  drive::window(t.rt, {.scale = 2});
  const auto root = t.add(std::nullopt, "root", {0, 0, 400, 400});
  quarl::el::text_spec::TextSpec spec("A sentence far too long for its box");
  spec.elide = true;
  const auto n = t.add_text(root, "root/t", {10, 20, 70, 20}, std::move(spec));
  // The text has to be really cut at 70 points; the checks below use the place of the cut.
  ASSERT_TRUE(drive::nodes(t.rt)[n].elision.has_value());
  const auto cut = *drive::nodes(t.rt)[n].elision;
  // The layout's width is in scaled units, so it is halved at scale 2 before the element's x of 10
  // is added.
  const float right = 10 + static_cast<float>(drive::nodes(t.rt)[n].text_layout->width()) / 2;
  lr::Boxes before, across;
  quarl::runtime::layout_read::text_boxes(drive::layout(t.rt), drive::scrolling(t.rt),
                                          drive::nodes(t.rt), n, 0, cut.start, before);
  // The text has 35 characters, so this range runs from its start to its end, over the part that
  // is cut away.
  quarl::runtime::layout_read::text_boxes(drive::layout(t.rt), drive::scrolling(t.rt),
                                          drive::nodes(t.rt), n, 0, 35, across);
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(across.empty());
  // Reads the last box, so the list must not be empty; the two assertions above see to that.
  const auto right_of = [](const lr::Boxes& b) { return b.back().x + b.back().w; };
  EXPECT_LT(right_of(before), right - 1);     // the ellipsis is not in the part before the cut
  EXPECT_NEAR(right_of(across), right, 0.5);  // a range across the cut covers it
  lr::Boxes none;
  quarl::runtime::layout_read::text_boxes(drive::layout(t.rt), drive::scrolling(t.rt),
                                          drive::nodes(t.rt), n, 40, 50, none);  // beyond the text
  // A range whose start equals its end covers no character and gives no box, even inside the text.
  quarl::runtime::layout_read::text_boxes(drive::layout(t.rt), drive::scrolling(t.rt),
                                          drive::nodes(t.rt), n, 5, 5, none);
  quarl::runtime::layout_read::text_boxes(drive::layout(t.rt), drive::scrolling(t.rt),
                                          drive::nodes(t.rt), root, 0, 5, none);  // no text
  EXPECT_TRUE(none.empty());

  // The selection read: nothing selected records an empty list; selecting then counts as a move.
  std::vector<lr::LayoutRead> reads;
  lr::note_read_at(reads, lr::kSelectionKey, {}, 0);
  quarl::runtime::ReadNodes given{drive::nodes(t.rt), {}};
  EXPECT_TRUE(t.moved(reads, &given,
                      false));  // first seen
  // The recorded selection is an optional list: an empty list means it was checked and nothing was
  // selected, which differs from never having been checked.
  EXPECT_TRUE(drive::layout(t.rt).layout_seen.selection->empty());
  EXPECT_FALSE(t.moved(reads, &given, false));
  // Selects the first four characters of the text. They stand on one line, so the record below
  // holds one box.
  given.selection.emplace_back("root/t", 0, 4);
  EXPECT_TRUE(t.moved(reads, &given, false));
  EXPECT_EQ(drive::layout(t.rt).layout_seen.selection->size(), 1u);
}

}  // namespace
