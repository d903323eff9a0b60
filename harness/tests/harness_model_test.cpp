/*
 * Exercises the UI model: how a Tree hands out ids and row names over a hand-built hierarchy of
 * nodes, and how nodes are walked, compared and written as JSON. Most tree tests link nodes with
 * the helpers below, then pass the root to the Tree constructor, which fills in ids and missing
 * row names on those same nodes. Ids therefore have to be read after the Tree exists, through kept
 * node pointers, a walk or a lookup. The remaining tests check the id counter, the rounding and
 * the rectangles directly.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <thread>

#include "common/json.h"
#include "core/model.h"

namespace {

using Oculet::CGRect;
using Oculet::Node;
using Oculet::Tree;
namespace json = oculet::json;

// The id stays unset here because the Tree assigns it. The fixed 10 by 10 frame reappears in the
// JSON expected for window w9.
std::shared_ptr<Node> node(std::string role, std::optional<std::string> identifier = {}) {
  auto n = Node::make(std::move(role), CGRect(0, 0, 10, 10));
  n->identifier = std::move(identifier);
  return n;
}

// Linking goes through append so that the child also learns its parent, which counted ids depend
// on. Returning the child lets calls nest downwards, so add(add(row, group), text) makes a
// three-level chain.
std::shared_ptr<Node> add(const std::shared_ptr<Node>& parent, std::shared_ptr<Node> child) {
  parent->append(child);
  return child;
}

std::vector<std::string> idsInWalkOrder(const Tree& tree) {
  std::vector<std::string> ids;
  tree.root->walk([&](Node& n) { ids.push_back(n.id); });
  return ids;
}

// The root drops its own identifier for the window id, which leaves plain "save" free for the
// first such button. Repeats get @2 and @3. The second "a" would become "a@2", but a node already
// carries that literally, so an apostrophe is added to keep it unique.
TEST(HarnessTree, RootTakesTheWindowIdAndIdentifiersCount) {
  auto root = node("window", "save");
  add(root, node("button", "a@2"));
  add(root, node("button", "a"));
  add(root, node("button", "a"));
  add(root, node("button", "save"));
  add(root, node("button", "save"));
  add(root, node("button", "save"));
  Tree tree("w12", root);
  EXPECT_EQ(idsInWalkOrder(tree),
            (std::vector<std::string>{"w12", "a@2", "a", "a@2'", "save", "save@2", "save@3"}));
  // Seven nodes and seven entries: no id overwrote another in the index.
  EXPECT_EQ(tree.index.size(), 7u);
  EXPECT_EQ(*tree.node("a@2'"), root->children[2]);
}

// Rows are numbered among rows, so the header is not counted and the second child is r1. Ids build
// on the parent's, giving w12.r2.c2, and an identifier takes precedence over the position.
TEST(HarnessTree, RowsAndCellsAreCountedAmongTheirOwnRole) {
  auto root = node("table");
  add(root, node("header"));
  auto row1 = add(root, node("row"));
  auto row2 = add(root, node("row"));
  add(row2, node("cell"));
  auto cell2 = add(row2, node("cell"));
  auto tagged = add(root, node("row", "special"));
  Tree tree("w12", root);
  EXPECT_EQ(row1->id, "w12.r1");
  EXPECT_EQ(row2->id, "w12.r2");
  EXPECT_EQ(cell2->id, "w12.r2.c2");
  EXPECT_EQ(tagged->id, "special");

  // Pushing straight into children bypasses append. Without a parent to count within, the row
  // falls back to an id beginning with an underscore.
  auto orphan = node("row");
  auto other = node("group");
  other->children.push_back(orphan);  // no parent link
  Tree second("w3", other);
  EXPECT_TRUE(orphan->id.starts_with("_")) << orphan->id;
}

TEST(HarnessTree, RowsAreNamedByTheFirstTextWithinSixLevels) {
  auto chain = [](int depth, std::string text) {
    auto row = node("row");
    auto at = row;
    // The loop adds depth - 1 groups and the text comes after them. Depth 6 gives five groups with
    // the text on level 6, while depth 7 puts it one level out of reach.
    for (int level = 1; level < depth; ++level) at = add(at, node("group"));
    auto leaf = add(at, node("text"));
    leaf->name = std::move(text);
    return row;
  };
  auto root = node("list");
  auto six = chain(6, "six");
  auto seven = chain(7, "seven");
  add(root, six);
  add(root, seven);
  auto named = add(root, node("cell"));
  named->name = "kept";
  add(named, node("text"))->name = "other";
  // An empty text does not end the search; it goes on into the group and takes "second".
  auto skipEmpty = add(root, node("row"));
  add(skipEmpty, node("text"))->name = "";
  auto deeper = add(add(skipEmpty, node("group")), node("text"));
  deeper->name = "second";
  Tree tree("w1", root);
  EXPECT_EQ(six->name, "six");
  EXPECT_FALSE(seven->name.has_value());
  EXPECT_EQ(named->name, "kept");
  EXPECT_EQ(skipEmpty->name, "second");
}

TEST(HarnessTree, ElementIdsAreStableAndNeverReused) {
  auto ui = std::vector<std::shared_ptr<int>>{std::make_shared<int>(1), std::make_shared<int>(2)};
  auto build = [&] {
    auto root = node("window");
    for (const auto& element : ui) add(root, node("button"))->element = element;
    return Tree("w7", root);
  };
  Tree first = build();
  Tree second = build();
  // Taken from the first tree so that it can be looked up in the third, after its element is gone.
  const std::string oldId = first.root->children[1]->id;
  EXPECT_EQ(idsInWalkOrder(first), idsInWalkOrder(second));
  EXPECT_TRUE(oldId.starts_with("_"));

  // The element is replaced by a new object, even one that may take the old address.
  ui[1].reset();
  ui[1] = std::make_shared<int>(2);
  Tree third = build();
  EXPECT_EQ(third.root->children[0]->id, first.root->children[0]->id);
  EXPECT_NE(third.root->children[1]->id, oldId);
  // A stale id gives an error value instead of another node, which is why a number must not be
  // handed out again.
  auto missing = third.node(oldId);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, "not_found");
  EXPECT_EQ(missing.error().code, -32001);
  EXPECT_EQ(missing.error().message, "no element with id \"" + oldId +
                                         "\" in window w7; the UI may have changed, inspect again");
}

TEST(HarnessTree, NodesWithoutAnElementAreNamedByTheirPlace) {
  // Two captures of the same UI make new node objects; the ids stay.
  auto build = [](const std::shared_ptr<int>& element) {
    auto root = node("window");
    auto group = add(root, node("group"));
    group->element = element;
    add(group, node("text"));
    add(group, node("row"));
    auto second = add(group, node("text"));
    add(second, node("image"));
    add(root, node("text", "named"));
    return Tree("w1", root);
  };
  auto element = std::make_shared<int>(1);
  Tree a = build(element);
  Tree b = build(element);
  EXPECT_EQ(idsInWalkOrder(a), idsInWalkOrder(b));
  // The group's id comes from its element and depends on how many ids were given out before, so it
  // is read back and not spelled out.
  const std::string group = a.root->children[0]->id;
  // Plain nodes are numbered by their place among all siblings, rows only among rows. The group
  // holds text, row, text, which gives ._1, .r1 and ._3.
  EXPECT_EQ(idsInWalkOrder(a),
            (std::vector<std::string>{"w1", group, group + "._1", group + ".r1", group + "._3",
                                      group + "._3._1", "named"}));
  EXPECT_EQ(*b.node(group + "._3"), b.root->children[0]->children[2]);
}

TEST(HarnessTree, IdentifiersCountInBase36AndKeyOnIdentity) {
  Oculet::Identifiers ids;
  std::vector<std::shared_ptr<int>> objects;
  std::vector<std::string> made;
  for (int i = 0; i < 37; ++i) {
    objects.push_back(std::make_shared<int>(0));  // equal values, distinct objects
    made.push_back(ids.id(objects.back()));
  }
  EXPECT_EQ(made[0], "_1");
  EXPECT_EQ(made[8], "_9");
  EXPECT_EQ(made[9], "_a");
  EXPECT_EQ(made[34], "_z");
  // Digits run 0 to 9, then a to z, so the 35th object is z and the 36th carries over to 10.
  EXPECT_EQ(made[35], "_10");
  EXPECT_EQ(ids.id(objects[3]), "_4");
  // Asking again for objects[3] used up no number. After 37 objects the next is 38, which is 1 *
  // 36 + 2, hence "12" behind the prefix given.
  EXPECT_EQ(ids.id(std::make_shared<int>(0), "w"), "w12");

  // Two parts of one object are two elements.
  struct Pair {
    int a = 0;
    int b = 0;
  };
  auto pair = std::make_shared<Pair>();
  // Both pointers share one owner but point at different members, so a key made of the owner alone
  // would merge them.
  std::shared_ptr<int> first(pair, &pair->a), second(pair, &pair->b);
  EXPECT_NE(ids.id(first), ids.id(second));
}

TEST(HarnessTree, SharedIdentifiersAreSafeAcrossThreads) {
  std::vector<std::shared_ptr<int>> objects;
  for (int i = 0; i < 200; ++i) objects.push_back(std::make_shared<int>(i));
  std::vector<std::string> a(objects.size()), b(objects.size());
  std::thread t1([&] {
    for (std::size_t i = 0; i < objects.size(); ++i)
      a[i] = Oculet::Identifiers::shared().id(objects[i]);
  });
  std::thread t2([&] {
    // Running backwards makes the threads meet midway, where either may be the first to ask for an
    // object. Equal results then show that one id was settled for each object, and the set below
    // that none was given twice.
    for (std::size_t i = objects.size(); i-- > 0;)
      b[i] = Oculet::Identifiers::shared().id(objects[i]);
  });
  t1.join();
  t2.join();
  EXPECT_EQ(a, b);
  std::set<std::string> distinct(a.begin(), a.end());
  EXPECT_EQ(distinct.size(), objects.size());
}

TEST(HarnessTree, NodeJsonWritesOnlyWhatIsThere) {
  auto button = Node::make("button", CGRect(10.25, -0.25, 30, 40));
  button->id = "b";
  button->name = "";
  button->states = {};
  button->a11y = json::Object{};
  // An empty name, empty states and an empty a11y object are left out just like unset ones. Halves
  // round away from zero: 10.25 becomes 10.3 and -0.25 becomes -0.3.
  EXPECT_EQ(json::dump(button->json()),
            R"({"frame":{"h":40,"w":30,"x":10.3,"y":-0.3},"id":"b","role":"button"})");

  auto full = Node::make("checkbox", CGRect(12.25, -12.25, -5, 0.04));
  full->id = "c";
  full->name = "Agree";
  full->value = json::Value(true);
  full->states = {{"checked", true}, {"enabled", false}};
  full->covered = true;
  full->a11y = json::Object{{"label", "x"}};
  full->append(Node::make("text", CGRect(0, 0, 1, 1)));
  full->children[0]->id = "t";
  // The negative width is written as 5 while x keeps its given origin, and a height of 0.04 rounds
  // to 0. A state that is false is still written.
  EXPECT_EQ(json::dump(full->json()),
            R"({"a11y":{"label":"x"},"children":[{"frame":{"h":1,"w":1,"x":0,"y":0},"id":"t",)"
            R"("role":"text"}],"covered":true,"frame":{"h":0,"w":5,"x":12.3,"y":-12.3},"id":"c",)"
            R"("name":"Agree","role":"checkbox","states":{"checked":true,"enabled":false},)"
            R"("value":true})");

  auto root = node("window");
  Tree tree("w9", root);
  EXPECT_EQ(
      json::dump(tree.json()),
      R"({"root":{"frame":{"h":10,"w":10,"x":0,"y":0},"id":"w9","role":"window"},"window":"w9"})");
}

TEST(HarnessTree, RoundingToOneDecimal) {
  EXPECT_EQ(Oculet::roundToTenth(12.25), 12.3);
  EXPECT_EQ(Oculet::roundToTenth(-12.25), -12.3);
  EXPECT_EQ(Oculet::roundToTenth(0.04), 0);
  // Negative zero compares equal to 0, so only the sign bit shows that the result is a plain zero.
  EXPECT_FALSE(std::signbit(Oculet::roundToTenth(-0.04)));
}

TEST(HarnessTree, WalkAndDescendants) {
  auto root = node("window");
  auto group = add(root, node("group"));
  auto leaf = add(group, node("button"));
  auto sibling = add(root, node("text"));
  std::vector<Node*> order;
  root->walk([&](Node& n) { order.push_back(&n); });
  // A node comes before its children, and a whole branch before the next sibling, so leaf precedes
  // sibling.
  EXPECT_EQ(order, (std::vector<Node*>{root.get(), group.get(), leaf.get(), sibling.get()}));
  EXPECT_TRUE(leaf->isDescendant(*root));
  EXPECT_TRUE(leaf->isDescendant(*group));
  // The relation is strict: a node is not its own descendant.
  EXPECT_FALSE(leaf->isDescendant(*leaf));
  EXPECT_FALSE(leaf->isDescendant(*sibling));
  EXPECT_FALSE(root->isDescendant(*leaf));
}

TEST(HarnessGeometry, UsableRectangles) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(CGRect(0, 0, 0.51, 0.51).isUsable());
  // Negative sizes count by their magnitude, here 20 by 20. Each side must exceed 0.5, so exactly
  // 0.5 fails below.
  EXPECT_TRUE(CGRect(10, 10, -20, -20).isUsable());
  EXPECT_FALSE(CGRect(0, 0, 0.5, 10).isUsable());
  EXPECT_FALSE(CGRect(0, 0, 10, 0.5).isUsable());
  EXPECT_FALSE(CGRect::null().isUsable());
  EXPECT_FALSE(CGRect::infinite().isUsable());
  EXPECT_FALSE(CGRect(nan, 0, 10, 10).isUsable());
  EXPECT_FALSE(CGRect(0, -inf, 10, 10).isUsable());
  EXPECT_EQ(CGRect(10, 20, 30, 40).center(), (Oculet::CGPoint{25, 40}));
  // Half the signed size is added to the origin: 10 - 15 is -5 and 20 - 20 is 0.
  EXPECT_EQ(CGRect(10, 20, -30, -40).center(), (Oculet::CGPoint{-5, 0}));
}

}  // namespace
