// Presence across a commit on the real motion scene: entering, exits, the old list's release,
// text-edit carry-over with secure concealment, the trims, the fitted height and compaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "edit/text_edit.h"
#include "el/el.h"
#include "el/input.h"
#include "el/tx.h"
#include "el/virtual_list.h"
#include "growth/track.h"
#include "live/source.h"
#include "quarl_base/secret.h"
#include "quarl_layout/store.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "runtime/commit/apply.h"
#include "runtime/commit/apply/presence.h"
#include "runtime/commit/measured.h"
#include "runtime/focus/focus.h"
#include "runtime/motion/tracks.h"
#include "runtime/paint/build.h"
#include "runtime/selection/selection.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/scroll.h"
#include "runtime/state/stack.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace {

namespace drive = quarl_test::drive;

using quarl::runtime::WindowState;
using quarl::runtime::types::Node;
namespace node_flag = quarl::runtime::types::node_flag;
namespace presence = quarl::runtime::presence;
using presence::Leave;
using quarl_motion::props::NodeId;
using quarl_motion::spring::Spring;

// Builds a bare record for hand-made lists. `parent` is the parent's position in the list and `id`
// is its identity, so node 3 under node 2 in the old tree is written with parent 1. The rect is 10
// x 10 at the origin unless a test overwrites it.
Node presence_node(std::optional<std::uint32_t> parent, std::uint64_t id, std::string path,
                   std::uint8_t flags = 0) {
  Node n;
  n.parent = parent;
  n.id = NodeId{id};
  n.path = std::move(path);
  n.rect = {0, 0, 10, 10};
  n.motion_flags = flags;
  return n;
}

// Maps each node id to its position in `list`, the lookup that retiring uses to tell which old
// nodes are still there. Positions go stale if the list is reordered afterwards, and a repeated id
// would keep its last position.
std::unordered_map<std::uint64_t, std::uint32_t, quarl::FxHash> index_of(
    const std::vector<Node>& list) {
  std::unordered_map<std::uint64_t, std::uint32_t, quarl::FxHash> m;
  for (std::uint32_t i = 0; i < list.size(); ++i) m[list[i].id.value] = i;
  return m;
}

// "present", "exiting" or "absent".
std::string phase(const WindowState& rt, std::uint64_t id) {
  // A node in the middle of its enter transition also reads as "present" here; tests that must
  // tell the two apart use PresenceWindow::phase_of.
  const auto p = drive::scene(rt).phase(NodeId{id});
  if (!p) return "absent";
  return p->is_exiting() ? "exiting" : "present";
}

// Table test of the pure decision, with no scene behind it: each row sets just the facts that
// differ from a node that is in the scene and missing from the new list.
TEST(Presence, LeaveDecisions) {
  struct Case {
    const char* what;
    presence::LeaveFacts f;
    Leave want;
  };
  // `in_scene` starts true because a node outside the scene gets kNothing; without it the rows
  // about exits would not reach the rule they check.
  const auto facts = [](auto&& set) {
    presence::LeaveFacts f;
    f.in_scene = true;
    set(f);
    return f;
  };
  // The rows also pin precedence. A parent that enters with its own parent normally makes a
  // removed child unmount, but if that parent is itself exiting the child exits along with it.
  // Under snap-all a node already exiting carries on, unless `instant` is set too, which unmounts
  // it.
  const Case cases[] = {
      {"still in the tree", facts([](auto& f) { f.in_new_list = true; }), Leave::kStays},
      {"gone from the scene", facts([](auto& f) { f.in_scene = false; }), Leave::kNothing},
      {"removed with its parent", facts([](auto&) {}), Leave::kExit},
      {"removed with its parent, instant", facts([](auto& f) { f.instant = true; }),
       Leave::kUnmount},
      {"parent stays", facts([](auto& f) { f.parent_survives = true; }), Leave::kExit},
      {"parent stays, instant", facts([](auto& f) { f.parent_survives = f.instant = true; }),
       Leave::kUnmount},
      {"child of an enters-with-parent parent",
       facts([](auto& f) { f.parent_survives = f.parent_enters_with_parent = true; }),
       Leave::kUnmount},
      {"that parent exiting itself", facts([](auto& f) {
         f.parent_survives = f.parent_enters_with_parent = f.parent_exiting = true;
       }),
       Leave::kExit},
      {"drew nothing", facts([](auto& f) { f.drew_nothing = true; }), Leave::kUnmount},
      {"snap-all, already exiting", facts([](auto& f) { f.snap_all = f.exiting = true; }),
       Leave::kKeepExiting},
      {"snap-all, exiting, instant",
       facts([](auto& f) { f.snap_all = f.exiting = f.instant = true; }), Leave::kUnmount},
      {"snap-all, present", facts([](auto& f) { f.snap_all = true; }), Leave::kUnmount},
  };
  for (const Case& c : cases) EXPECT_EQ(presence::decide_leave(c.f), c.want) << c.what;
}

// Checks when a node entering the scene plays its enter transition. Facts left at their defaults
// give true, so each row shows what one fact, or one pair, changes.
TEST(Presence, EnterEffectRules) {
  struct Case {
    const char* what;
    presence::EnterFacts f;
    bool want;
  };
  const auto facts = [](auto&& set) {
    presence::EnterFacts f;
    set(f);
    return f;
  };
  // The pairs show what overrides a refusal: an identity transition normally has nothing to play,
  // yet it still counts when the node is exiting or motion is reduced, and an unseen node still
  // plays its effect when a live source drives it.
  const Case cases[] = {
      {"plain", facts([](auto&) {}), true},
      {"snap-all", facts([](auto& f) { f.snap_all = true; }), false},
      {"parent snaps", facts([](auto& f) { f.parent_snap = true; }), false},
      {"enters with parent", facts([](auto& f) { f.enters_with_parent = true; }), false},
      {"identity", facts([](auto& f) { f.identity = true; }), false},
      {"identity while exiting", facts([](auto& f) { f.identity = f.exiting = true; }), true},
      {"identity, reduced motion", facts([](auto& f) { f.identity = f.reduced_motion = true; }),
       true},
      {"unseen", facts([](auto& f) { f.unseen = true; }), false},
      {"unseen with a live source", facts([](auto& f) { f.unseen = f.live_source = true; }), true},
  };
  for (const Case& c : cases) EXPECT_EQ(presence::enters_with_effect(c.f), c.want) << c.what;
  // A default transition is the identity; changing the enter opacity to 0 alone is enough to end
  // that. The rows in PresenceWindow rely on this to have a visible effect.
  quarl_motion::transition::Transition t;
  EXPECT_TRUE(presence::is_identity(t));
  t.enter.opacity = 0;
  EXPECT_FALSE(presence::is_identity(t));
}

// An old tree in the scene: 1 root, 2 a child of the root, 3 a child of 2, 4 another child of the
// root.
struct Old {
  WindowState rt;
  explicit Old(std::uint8_t two_flags = 0) {
    // Ids run from 1 in list order, so node `id` sits at position `id - 1`. The tests depend on
    // this when they index the list directly, for example position 3 for node 4.
    drive::hand_nodes(rt,
                      {presence_node(std::nullopt, 1, "r"), presence_node(0, 2, "r/a", two_flags),
                       presence_node(1, 3, "r/a/b"), presence_node(0, 4, "r/c")});
    drive::reindex(rt);
    // Enters parents before their children, since the list is in tree order. Afterwards all four
    // nodes read as "present", the starting point for the tests that retire them.
    for (std::uint32_t i = 0; i < drive::nodes(rt).size(); ++i)
      quarl::runtime::enter_node(drive::of(rt).motion(), drive::of(rt).paint(), drive::nodes(rt), i,
                                 true, false, false, false);
  }
  // `fresh` is taken by mutable reference because retiring also writes into it: editing state from
  // an old input moves into the new record with the same id. The index is built from the list as
  // it stands at the call, so finish filling `fresh` first.
  void retire(std::vector<Node>& fresh, bool snap_all = false, bool instant = false) {
    quarl::runtime::retire_old_nodes(rt, fresh, index_of(fresh), snap_all, instant);
  }
};

// Runs the leave rules through a real scene: some of the four old nodes are kept, the rest are
// retired, and the phases of all four are compared.
TEST(Presence, OldNodesLeave) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> kept;  // ids of the new list, each with its old parent
    // Set on node 2 in the new list only; the old tree is built without it. The case that expects
    // node 3 to be absent therefore shows that the parent's new record decides, not its old one.
    std::uint8_t parent_flags = 0;
    bool instant = false;
    bool snap_all = false;
    // Makes the last build look as if node 3, at position 2, painted nothing, so that it unmounts
    // although its parent stays and nothing is instant.
    bool drew_nothing_3 = false;
    std::vector<std::string> want;  // phases of 1 to 4
  };
  const Case cases[] = {
      {"child exits with its parent",
       {1, 4},
       0,
       false,
       false,
       false,
       {"present", "exiting", "exiting", "present"}},
      {"instant unmounts both",
       {1, 4},
       0,
       true,
       false,
       false,
       {"present", "absent", "absent", "present"}},
      {"child of an enters-with-parent parent",
       {1, 2, 4},
       node_flag::kEntersWithParent,
       false,
       false,
       false,
       {"present", "present", "absent", "present"}},
      {"child exits under a plain parent",
       {1, 2, 4},
       0,
       false,
       false,
       false,
       {"present", "present", "exiting", "present"}},
      {"drew nothing",
       {1, 2, 4},
       0,
       false,
       false,
       true,
       {"present", "present", "absent", "present"}},
      {"snap-all unmounts",
       {1, 2, 4},
       0,
       false,
       true,
       false,
       {"present", "present", "absent", "present"}},
  };
  // Each case gets its own `Old`, because retiring changes the scene and a node that has left
  // would spoil the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Old old;
    if (c.drew_nothing_3) {
      // The three calls work together: the unseen rule is switched on, the painted flags put a 0
      // at position 2, and four blank paint records match the four nodes in the list.
      drive::retire_unseen(old.rt, true);
      drive::painted(old.rt, {1, 1, 0, 1});
      drive::drawn(old.rt, std::vector<quarl::runtime::PaintRecord>(4));
    }
    std::vector<Node> fresh;
    for (std::uint64_t id : c.kept) {
      const Node& o = drive::nodes(old.rt)[id - 1];
      // The parent position is copied from the old list. That holds here because each kept child
      // hangs off the root, which stays at position 0; a kept grandchild would need its parent
      // position recomputed when nodes before it are dropped.
      fresh.push_back(presence_node(o.parent, id, o.path, id == 2 ? c.parent_flags : 0));
    }
    old.retire(fresh, c.snap_all, c.instant);
    std::vector<std::string> got;
    for (std::uint64_t id = 1; id <= 4; ++id) got.push_back(phase(old.rt, id));
    EXPECT_EQ(got, c.want);
  }
}

// An exit that began before a snap-all commit is left to run, while a node that was present when
// the commit came is unmounted at once. Nodes 4 and 2 show the two outcomes in the same call.
TEST(Presence, UnderSnapAllAnExitingNodeKeepsExiting) {
  Old old;
  // Removing from the scene starts an exit and does not drop the node, which the assertion
  // confirms before the commit is tried.
  drive::hand_scene(old.rt).remove(NodeId{4});
  ASSERT_EQ(phase(old.rt, 4), "exiting");
  std::vector<Node> fresh{presence_node(std::nullopt, 1, "r")};
  old.retire(fresh, true, false);
  EXPECT_EQ(phase(old.rt, 4), "exiting");
  EXPECT_EQ(phase(old.rt, 2), "absent");
}

// With all the old ids kept there is no exit to start, but retiring must still visit inputs, or
// typed text and the caret would be lost on an ordinary commit.
TEST(Presence, NoNodeGoneStartsNoExitAndStillCarriesEditing) {
  Old old;
  drive::hand_node(old.rt, 3).input.emplace(quarl::el::InputSpec{});
  drive::hand_node(old.rt, 3).input->edit = quarl::edit::TextEdit("hunter2");
  drive::hand_node(old.rt, 3).input->edit.secure = true;
  // The caret starts in the middle, after three of the seven characters, so the check below can
  // tell a caret moved to the end from one that kept its place.
  drive::hand_node(old.rt, 3).input->edit.caret = 3;
  std::vector<Node> fresh;
  for (const Node& o : drive::nodes(old.rt))
    fresh.push_back(presence_node(o.parent, o.id.value, o.path));
  // The new record starts with an empty edit model and the plain text in its text specification;
  // both have to end up concealed after the carry.
  fresh[3].input.emplace(quarl::el::InputSpec{});
  fresh[3].text.emplace(quarl::el::text_spec::TextSpec("hunter2"));
  old.retire(fresh);
  for (std::uint64_t id = 1; id <= 4; ++id) EXPECT_EQ(phase(old.rt, id), "present") << id;
  // The carried secret is concealed: its copy holds only bullets, the caret after them.
  const std::string_view bullets =
      "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
      "\xE2\x80\xA2\xE2\x80\xA2";
  // Seven characters become seven bullets of three UTF-8 bytes each, so the end is byte 21. Carets
  // count bytes, not characters.
  EXPECT_EQ(fresh[3].input->edit.caret, 21u);
  EXPECT_EQ(fresh[3].input->edit.text.view(), bullets);
  EXPECT_EQ((*fresh[3].text)->content.view(), bullets);
}

// Every wipe's zeroed bytes, checked while they are still there.
std::vector<std::size_t>* g_wipes = nullptr;
// The observer receives no context argument, so it reports through `g_wipes`. ASSERT_EQ returns
// from this function on the first non-zero byte, and such a wipe is then not recorded.
void record_wipe(const void* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(static_cast<const char*>(data)[i], 0);
  if (g_wipes) g_wipes->push_back(size);
}

// Covers one secure input carried from an old record to a new one, then two text specifications
// concealed on their own. The wipe observer proves that the plain text was zeroed and not merely
// replaced.
TEST(Presence, SecureTextIsConcealedAndWipedInTheNewRecord) {
  std::vector<std::size_t> wipes;
  g_wipes = &wipes;
  quarl::set_wipe_observer(record_wipe);
  const std::string secret = "correct horse battery staple";  // past any inline buffer
  Node old = presence_node(std::nullopt, 1, "pw");
  old.input.emplace(quarl::el::InputSpec{});
  old.input->edit = quarl::edit::TextEdit(secret);
  old.input->edit.secure = true;
  old.input->edit.revealed = false;
  // An unfinished composition also holds plain text, so it must not travel to the new record.
  old.input->edit.preedit.emplace();
  old.input->edit.preedit->text = quarl::SecretString("compose");
  Node fresh = presence_node(std::nullopt, 1, "pw");
  fresh.input.emplace(quarl::el::InputSpec{});
  quarl::el::text_spec::TextSpec spec(secret);
  spec.concealed = true;
  fresh.text.emplace(std::move(spec));
  // Building the records can wipe temporaries of its own. Clearing here leaves only the wipes made
  // by the carry.
  wipes.clear();
  presence::carry_text_edit(old, fresh);
  // The observer and the pointer are reset before `wipes` goes out of scope; the process goes on
  // to wipe other secrets, and recording those would write through a dangling pointer.
  quarl::set_wipe_observer(nullptr);
  g_wipes = nullptr;

  EXPECT_FALSE(fresh.input->edit.preedit);
  EXPECT_FALSE(fresh.input->edit.revealed);
  const std::string_view shown = (*fresh.text)->content.view();
  EXPECT_EQ(shown.find(secret), std::string_view::npos);
  // The first three bytes form one whole bullet, so the shown text starts with a mask and not with
  // a character of the secret.
  EXPECT_EQ(shown.substr(0, 3), "\xE2\x80\xA2");
  EXPECT_TRUE(old.input->edit.text.view().empty());  // the moved-from model holds nothing
  // A wipe of at least 28 bytes, the length of the secret, has to be among those recorded. Smaller
  // ones, such as for the seven-byte composition, do not count.
  bool spec_wiped = false;
  for (std::size_t w : wipes) spec_wiped |= w >= secret.size();
  EXPECT_TRUE(spec_wiped);

  // A text specification alone that is secure and hidden shows twelve bullets.
  Node plain = presence_node(std::nullopt, 2, "p");
  quarl::el::text_spec::TextSpec hidden("abc");
  hidden.concealed = true;
  plain.text.emplace(std::move(hidden));
  presence::conceal_secure(plain);
  // Twelve bullets at three bytes each give 36, although "abc" has three characters: the mask
  // hides the length too when no edit model is there to supply one.
  EXPECT_EQ((*plain.text)->content.view().size(), 36u);
  // Shown in clear: left as it is.
  Node open = presence_node(std::nullopt, 3, "o");
  quarl::el::text_spec::TextSpec revealed("abc");
  // Both flags are set on purpose: being revealed wins over being concealed.
  revealed.concealed = revealed.revealed = true;
  open.text.emplace(std::move(revealed));
  presence::conceal_secure(open);
  EXPECT_EQ((*open.text)->content.view(), "abc");
}

// A row that is scrolled away and back while its exit still runs must return to present. The last
// argument of enter_node is what differs from the other calls in these tests, and the result
// reports whether anything was done.
TEST(Presence, AReturningVirtualRowIsTakenBack) {
  Old old;
  drive::hand_scene(old.rt).remove(NodeId{4});
  ASSERT_EQ(phase(old.rt, 4), "exiting");
  EXPECT_TRUE(quarl::runtime::enter_node(drive::of(old.rt).motion(), drive::of(old.rt).paint(),
                                         drive::nodes(old.rt), 3, false, false, false, true));
  EXPECT_EQ(phase(old.rt, 4), "present");
  EXPECT_FALSE(quarl::runtime::enter_node(drive::of(old.rt).motion(), drive::of(old.rt).paint(),
                                          drive::nodes(old.rt), 3, false, false, false,
                                          true));  // present: nothing to do
}

// Rows dropped from a virtual list vanish at once, since an exit would animate rows that merely
// scrolled away. Their growth tracks have to go with them.
TEST(Presence, DroppedRowsLeaveWithTheirDescendantsWithoutExit) {
  Old old;
  for (const std::uint64_t id : {2, 3, 4}) drive::growth_track(old.rt, id);
  // The two keys are resolved differently. "r/a" is the path of node 2, whose child 3 must follow
  // it; "r/gone" matches no path in the list and reaches node 4 only through the key index entry
  // added next.
  drive::virtual_keys(old.rt, {"r/a", "r/gone"});
  drive::index_key(old.rt, quarl::runtime::types::KeyPath("r/gone"), NodeId{4});
  quarl::runtime::unmount_dropped_rows(drive::of(old.rt).scrolling(), drive::of(old.rt).motion(),
                                       drive::of(old.rt).layout());
  // The root stands above both dropped rows and stays: removal runs down the tree, not up.
  EXPECT_EQ(phase(old.rt, 1), "present");
  EXPECT_EQ(phase(old.rt, 2), "absent");
  EXPECT_EQ(phase(old.rt, 3), "absent");
  EXPECT_EQ(phase(old.rt, 4), "absent");
  EXPECT_TRUE(drive::motion(old.rt).growths.empty());
}

// The old list's buffer is handed back empty so the next commit can fill it without allocating.
// Nodes that were moved out of it are skipped, and `ranges` is scratch space that ends up holding
// the skipped stretches.
TEST(Presence, ClearOldNodesKeepsStorage) {
  std::vector<Node> old(10);
  const auto capacity = old.capacity();
  // The second and third numbers are the old start and the length. The spans come unsorted; the
  // empty one and the one whose last flag is false contribute nothing, which leaves {1, 3} and {6,
  // 2} in ascending order.
  std::vector<quarl::runtime::memo_reuse::MovedSpan> spans{
      {0, 6, 2, true, true}, {0, 1, 3, true, true}, {0, 0, 0, true, true}, {0, 9, 1, true, false}};
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  old = presence::clear_old_nodes(std::move(old), spans, ranges);
  EXPECT_TRUE(old.empty());
  EXPECT_EQ(old.capacity(), capacity);
  EXPECT_EQ(ranges, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {6, 2}}));
}

TEST(PresenceDeathTest, AMovedSpanOutsideTheOldListIsFatal) {
  std::vector<Node> old(2);
  // Start 1 plus length 2 ends at 3, past a list of two nodes. Such a span must stop the process,
  // as it would otherwise describe nodes beyond the end of the buffer.
  std::vector<quarl::runtime::memo_reuse::MovedSpan> spans{{0, 1, 2, true, true}};
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  EXPECT_DEATH(presence::clear_old_nodes(std::move(old), spans, ranges), "outside an old list");
}

// A window height fitted to its content is rounded up to a whole device pixel, so content is not
// cut off, and is at least one point.
TEST(Presence, FittedHeight) {
  struct Case {
    float height;
    float scale;
    float want;
  };
  // At scale 2, 100.2 points are 200.4 pixels, rounded up to 201, which is 100.5 points. A tiny
  // excess such as 100.0005 is forgiven and gives 100, not 101. At scale 3, 0.1 points would round
  // to a third of a point, so the minimum of 1 applies.
  const Case cases[] = {{100.2f, 1, 101},
                        {100.0005f, 1, 100},
                        {0.2f, 1, 1},
                        {0, 2, 1},
                        {100.2f, 2, 100.5f},
                        {100.25f, 2, 100.5f},
                        {100.1f, 3, 100.0f + 1.0f / 3.0f},
                        {0.1f, 3, 1}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(presence::fitted_height(c.height, c.scale), c.want)
        << c.height << " at " << c.scale;
  }
  // Any one of the three flags means the resize is not animated. Otherwise the spring from the
  // transaction wins, and the window's own spring is the fallback.
  const Spring own(0.4f, 0), tx(0.2f, 0.1f);
  EXPECT_FALSE(presence::resize_motion(true, false, false, tx, own));
  EXPECT_FALSE(presence::resize_motion(false, true, false, tx, own));
  EXPECT_FALSE(presence::resize_motion(false, false, true, tx, own));
  EXPECT_EQ(presence::resize_motion(false, false, false, tx, own), tx);
  EXPECT_EQ(presence::resize_motion(false, false, false, std::nullopt, own), own);
}

// Per-node state outlives commits, so it has to be trimmed once its node is gone. The first part
// runs on an empty list, the second on two nodes, the third on the path index.
TEST(Presence, Trims) {
  WindowState rt;
  drive::virtual_list(rt, "r/list");
  drive::virtual_list(rt, "r/old");
  drive::travelling(rt, {{NodeId{1}, {}}, {NodeId{9}, {}}});
  quarl::runtime::prune_exited(
      drive::of(rt).scrolling(), drive::of(rt).layout(),
      drive::of(rt).paint());  // an empty list drops every list state and every traveller
  EXPECT_TRUE(drive::scrolling(rt).virtual_lists.empty());
  EXPECT_TRUE(drive::paint(rt).travelling.empty());

  // Now one of each pair has a node: the list state "r/list" matches a path in the tree and
  // traveller 1 matches an id. "r/old" and 9 match nothing and are dropped.
  drive::hand_nodes(rt, {presence_node(std::nullopt, 1, "r"), presence_node(0, 2, "r/list")});
  drive::reindex(rt);
  drive::virtual_list(rt, "r/list");
  drive::virtual_list(rt, "r/old");
  drive::travelling(rt, {{NodeId{1}, {}}, {NodeId{9}, {}}});
  quarl::runtime::prune_exited(drive::of(rt).scrolling(), drive::of(rt).layout(),
                               drive::of(rt).paint());
  EXPECT_EQ(drive::scrolling(rt).virtual_lists.size(), 1u);
  EXPECT_TRUE(drive::scrolling(rt).virtual_lists.contains("r/list"));
  ASSERT_EQ(drive::paint(rt).travelling.size(), 1u);
  EXPECT_EQ(drive::paint(rt).travelling[0].first, NodeId{1});

  // Ids 1 and 2 are still in the tree from the step above. Ids 3 to 6 are not, but each is given
  // one kind of lasting state below: scroll, stack, growth and revealed words. Id 7 has neither,
  // so only "k7" is dropped.
  for (std::uint64_t id = 1; id <= 7; ++id)
    drive::index_key(rt, quarl::runtime::types::KeyPath("k" + std::to_string(id)), NodeId{id});
  drive::scrolled(rt, 3, {});
  drive::stack_state(rt, 4);
  drive::growth_track(rt, 5);
  drive::reveal_words(rt, 6, {});
  quarl::runtime::prune_path_ids(drive::of(rt).scrolling(), drive::of(rt).motion(),
                                 drive::of(rt).layout());
  std::vector<std::string> kept;
  for (const auto& [path, id] : drive::layout(rt).index_of_key) kept.push_back(path);
  // Sorted so that the comparison does not depend on the iteration order of the index.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"k1", "k2", "k3", "k4", "k5", "k6"}));
}

// Compaction moves layout slots, so each node's stored `layout_slot` has to be rewritten in step
// with the store; a stale one would point at another node's layout.
TEST(Presence, CompactionRemapsEveryNodesSlot) {
  auto store = quarl_layout::store::LayoutStore::with_capacity(65);
  std::vector<Node> list;
  list.push_back(presence_node(std::nullopt, 1000, "r"));
  for (std::uint64_t k = 1; k < 16; ++k)
    list.push_back(presence_node(0, k, "r/" + std::to_string(k)));
  store.begin_flatten();
  // Rows are synced and pushed on the child stack before the root, because a parent is synced
  // after its children. The root passes stack position 0, where the pushed rows begin, while each
  // row passes the current length and so takes none.
  for (std::uint32_t i = 1; i < list.size(); ++i) {
    const auto synced =
        store.sync_node(list[i].id, i, {}, false, 0, false, store.child_stack_len(), false);
    list[i].layout_slot = synced.slot;
    store.push_child(synced.slot);
  }
  list[0].layout_slot = store.sync_node(list[0].id, 0, {}, false, 0, false, 0, false).slot;
  store.finish_flatten();
  // Sixteen nodes leave most of the 65 slots free. Checking the capacity first shows that the drop
  // to 32 comes from the compaction.
  ASSERT_EQ(store.capacity(), 65u);
  presence::compact_layout(store, list);
  EXPECT_EQ(store.capacity(), 32u);
  for (std::uint32_t i = 0; i < list.size(); ++i) {
    // Checked both ways: the id leads to the slot the node stores, and that slot leads back to the
    // node's position in the list.
    EXPECT_EQ(store.slot_of(list[i].id), list[i].layout_slot) << i;
    EXPECT_EQ(store.owner(list[i].layout_slot), i);
  }
}

// A 400 x 300 window applying hand-made lists: a root (id 1, "r") 2000 points high and rows of 10
// points that fade in.
struct PresenceWindow {
  WindowState rt;
  PresenceWindow() { drive::window(rt, {.viewport = {{400, 300}}}); }
  // Far taller than the 300-point window, so a row at 1000 lies inside its parent and is still out
  // of sight.
  static Node root() {
    Node n = presence_node(std::nullopt, 1, "r");
    n.rect = n.layout_box = {0, 0, 400, 2000};
    return n;
  }
  // The parent is position 0, so a list passed to `apply` must begin with the root.
  static Node row(std::uint64_t id, float y) {
    Node n = presence_node(0, id, "r/" + std::to_string(id));
    n.rect = n.layout_box = {0, y, 400, 10};
    quarl_motion::transition::Transition fade;
    // Keeps the transition from being the identity. An identity transition enters without effect,
    // and the row would then read as "present" even in full view.
    fade.enter.opacity = 0;
    n.cold.make_mut().transition = quarl::Box<quarl_motion::transition::Transition>(fade);
    return n;
  }
  // Runs one whole commit with an empty transaction. It does not build, so tests call `draw`
  // themselves when the next commit should know where things were drawn.
  void apply(std::vector<Node> list) {
    quarl::runtime::commit::Measured m;
    m.nodes = std::move(list);
    m.hold();
    quarl::el::tx::Tx tx;
    quarl::runtime::commit::apply(rt, std::move(m), tx, quarl::runtime::set_focus);
  }
  // The paint build, after the scene presented its frame.
  void draw() {
    drive::hand_scene(rt).frame();
    drive::hand_scene(rt).present();
    quarl::runtime::build(rt);
  }
  // Unlike `phase`, this reports "entering" separately, the difference these tests turn on: a node
  // that skipped its effect is "present" straight after the commit.
  std::string phase_of(std::uint64_t id) const {
    const auto p = drive::scene(rt).phase(NodeId{id});
    if (!p) return "absent";
    if (p->is_exiting()) return "exiting";
    return p->kind == quarl_motion::scene::Phase::Kind::kEntering ? "entering" : "present";
  }
};

// A new row skips its fade only if it is out of sight both where the last build would have shown
// it and where it is laid out now. Being visible in either place is enough to play it.
TEST(UnseenPresence, NodesOutOfSightBeforeAndAfterEnterWithoutTheirEffect) {
  struct Case {
    const char* what;
    float y;                    // the new row's laid-out top
    double scrolled = 0;        // the root's scroll offset
    float root_drawn_at = 0;    // where the last build drew the root
    bool live = false;          // the row has a live value source
    bool drawn_before = false;  // the row was in the last build, drawn at `y`
    const char* want;
  };
  // With a 300-point window the margin ends at 332: a row at 325 still counts as seen, one at 333
  // does not. Scrolling by 950 brings the row at 1000 to 50, and so does a parent last drawn at
  // -950, though in that case only the earlier position is in view.
  const Case cases[] = {
      {"below the window before and after", 1000, 0, 0, false, false, "present"},
      {"inside the window after", 100, 0, 0, false, false, "entering"},
      {"within the 32-point margin", 325, 0, 0, false, false, "entering"},
      {"just past the margin", 333, 0, 0, false, false, "present"},
      {"out of sight with a live source", 1000, 0, 0, true, false, "entering"},
      {"scrolled into view", 1000, 950, 0, false, false, "entering"},
      {"its parent was drawn where the row now shows", 1000, 0, -950, false, false, "entering"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PresenceWindow w;
    std::vector<Node> first{PresenceWindow::root(), PresenceWindow::row(2, 0)};
    first[0].cold.make_mut().scroll = quarl::runtime::types::ScrollViewport::Free;
    w.apply(first);
    // The first commit has to be built, since nothing counts as unseen until a build has recorded
    // where nodes were drawn. The override of the root's position must follow it, or the build
    // would replace it.
    w.draw();
    drive::drawn_top(w.rt, 0, c.root_drawn_at);
    // Scroll state is keyed by node id, 1 for the root, whereas `drawn_top` above takes the root's
    // list position, 0.
    if (c.scrolled != 0) drive::scrolled(w.rt, 1, {.offset_y = c.scrolled});
    std::vector<Node> next{PresenceWindow::root(), PresenceWindow::row(2, 0),
                           PresenceWindow::row(3, c.y)};
    next[0].cold.make_mut().scroll = quarl::runtime::types::ScrollViewport::Free;
    // Declared outside the branch so that the value outlives the commit that uses its source.
    quarl::live::Live<float> value;
    if (c.live) {
      auto bound = quarl::make_rc<std::vector<quarl::live::Bound>>();
      bound->emplace_back(value.source(), quarl::live::Target::kOpacity);
      next[2].cold.make_mut().live = bound;
    }
    w.apply(next);
    EXPECT_EQ(w.phase_of(3), c.want);
    const bool held =
        std::find(drive::paint(w.rt).unseen_held.begin(), drive::paint(w.rt).unseen_held.end(),
                  NodeId{3}) != drive::paint(w.rt).unseen_held.end();
    // Skipping the effect and being held go together: a row that entered unseen is kept in
    // `unseen_held` for the next build, and one that plays its fade is not.
    EXPECT_EQ(held, std::string(c.want) == "present");
  }
}

TEST(UnseenPresence, AnExistingNodeIsJudgedWhereItWasDrawn) {
  // Row 3 first enters out of sight; entering again, it is judged where the last build drew it.
  PresenceWindow w;
  w.apply({PresenceWindow::root(), PresenceWindow::row(2, 0)});
  w.draw();
  w.apply({PresenceWindow::root(), PresenceWindow::row(2, 0), PresenceWindow::row(3, 1000)});
  EXPECT_EQ(w.phase_of(3), "present");
  w.draw();
  // Drawn in view last frame (its old place), laid out out of sight now: it was seen.
  drive::drawn_top(w.rt, 2, 100);
  // Takes the row out of the scene but leaves it in the node list, so the next commit has to enter
  // it again while its last drawn place is still known.
  drive::hand_scene(w.rt).unmount(NodeId{3});
  w.apply({PresenceWindow::root(), PresenceWindow::row(2, 0), PresenceWindow::row(3, 1200)});
  // The new top of 1200 is out of sight, but the row was last drawn at 100, inside the window, and
  // that alone earns the effect.
  EXPECT_EQ(w.phase_of(3), "entering");
}

TEST(UnseenPresence, NothingIsUnseenBeforeABuild) {
  PresenceWindow w;
  w.apply({PresenceWindow::root(), PresenceWindow::row(2, 0)});
  // No build yet: where things were drawn is unknown.
  w.apply({PresenceWindow::root(), PresenceWindow::row(2, 0), PresenceWindow::row(3, 1000)});
  // The same position, 1000, gives "present" once a build has run. Without one the commit plays
  // the effect rather than assume the row was out of view.
  EXPECT_EQ(w.phase_of(3), "entering");
  EXPECT_TRUE(drive::paint(w.rt).unseen_held.empty());
}

// The held list must not keep ids whose nodes have left the tree between two commits with no build
// in between.
TEST(UnseenPresence, AHeldNodeThatLeavesBeforeTheBuildIsForgotten) {
  PresenceWindow w;
  w.apply({PresenceWindow::root(), PresenceWindow::row(2, 0)});
  w.draw();
  w.apply({PresenceWindow::root(), PresenceWindow::row(2, 0), PresenceWindow::row(3, 1000),
           PresenceWindow::row(4, 1010)});
  ASSERT_EQ(drive::paint(w.rt).unseen_held, (std::vector<NodeId>{NodeId{3}, NodeId{4}}));
  w.apply({PresenceWindow::root(), PresenceWindow::row(2, 0), PresenceWindow::row(4, 1000)});
  // Row 4 stays held through the second commit and is listed once, not added again.
  EXPECT_EQ(drive::paint(w.rt).unseen_held, std::vector<NodeId>{NodeId{4}});
}

TEST(UnseenPresence, TheBuildPresentsHeldNodesAtOnceAndForgetsThem) {
  PresenceWindow w;
  w.apply({PresenceWindow::root(), PresenceWindow::row(2, 0)});
  w.draw();
  w.apply({PresenceWindow::root(), PresenceWindow::row(2, 0), PresenceWindow::row(3, 1000)});
  ASSERT_EQ(drive::paint(w.rt).unseen_held, std::vector<NodeId>{NodeId{3}});
  // A held node the scene still shows entering is presented without its transition; one gone
  // from the tree is skipped.
  drive::hand_scene(w.rt).unmount(NodeId{3});
  // Forces the state the build must settle: row 3, at list position 2, is entered again with its
  // effect while its id is still in the held list.
  ASSERT_TRUE(quarl::runtime::enter_node(drive::of(w.rt).motion(), drive::of(w.rt).paint(),
                                         drive::nodes(w.rt), 2, false, false, false, false));
  ASSERT_EQ(w.phase_of(3), "entering");
  // No node has id 77, so the build has to pass over an entry it cannot find and still empty the
  // list.
  drive::unseen_held(w.rt, NodeId{77});
  w.draw();
  EXPECT_EQ(w.phase_of(3), "present");
  EXPECT_TRUE(drive::paint(w.rt).unseen_held.empty());
}

}  // namespace
