// One element's accessibility: the words a descendants' name is made of as a table at the budget's
// edges, and the roles elements of a real frame get from their words and traits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "a11y/bridge.h"
#include "a11y/roles.h"
#include "edit/text_edit.h"
#include "el/el.h"
#include "quarl_test/drive.h"
#include "quarl_test/headless.h"
#include "runtime/a11y/build.h"
#include "runtime/a11y/node.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/state/route.h"

namespace a11y_node_test {

namespace a11y_node = quarl::runtime::a11y_node;

// Checks push_words alone through a table, then the roles and bridge nodes worked out for a whole
// element tree. The two tree tests follow one path: a view lambda builds the elements, Headless
// holds the runtime, one call to frame fills the node arena, and only then are nodes looked up by
// key or parent and compared. a11y_role decides whether an element has a node and of which kind,
// and build_a11y_node takes that role as input. Tree shape, keys and handlers are therefore the
// test data, and the expectations depend on them.
TEST(A11yNode, PushWordsKeepsTheBudget) {
  struct Case {
    const char* what;
    std::string buffer;
    std::string words;
    std::string expected;
  };
  // Lengths around the 400-byte budget. From 390, the space and nine letters make exactly 400, so
  // "jkl" is lost. From 398, the space makes 399 and the two-byte é would end at 401, so it is
  // dropped whole. From 400, the space still goes in and gives 401, so the budget bounds the words
  // and not the separator.
  const std::string x390(390, 'x'), x398(398, 'x'), x399(399, 'x'), x400(400, 'x');
  const std::vector<Case> cases = {
      {"trimmed into an empty buffer", "", "  hi\t", "hi"},
      {"one space between", "a", "b", "a b"},
      {"blank words add nothing", "a", " \n ", "a"},
      {"Unicode white space trimmed", "", "\u00a0word\u3000", "word"},
      {"cut at the budget", x390, "abcdefghijkl", x390 + " abcdefghi"},
      {"cut back to a character start", x398, "\u00e9t\u00e9", x398 + " "},
      {"399 bytes gain only the space", x399, "more", x399 + " "},
      {"a full buffer reaches 401", x400, "more", x400 + " "},
  };
  for (const auto& c : cases) {
    std::string buffer = c.buffer;
    // push_words appends in place, so each case works on its own copy of the starting buffer.
    a11y_node::push_words(buffer, c.words);
    EXPECT_EQ(buffer, c.expected) << c.what;
  }
}

// Roles of a frame's elements, through their words and the traits the arena gives them.
TEST(A11yNode, RolesOfAFramesElements) {
  // The view lambda captures these edits by reference and runs when a frame is built, so they are
  // declared before the harness and outlive it.
  quarl::edit::TextEdit plain("hi");
  quarl::edit::TextEdit secret("hunter2");
  secret.set_secure(true);
  quarl::edit::TextEdit search("q");
  quarl_test::Headless h(
      [&](const quarl::runtime::ViewContext&) {
        using quarl::el::El;
        // Takes the element by value and hands it back, so that a role can be set inside a chain
        // of child calls.
        auto with_role = [](El e, std::string_view word) {
          e.set_role(word);
          return e;
        };
        // Child order is the order of the expected list below. Most pairs differ in one trait: a
        // focusable element with the word "none" stays a group at 40x20 but gets no node at 0x0,
        // and "Checkbox" with a capital misses the exact match and ends as a group.
        return El()
            .key("root")
            .child(El().key("press").size(40, 20).on_press([](quarl_test::Headless::State&) {}))
            .child(El().size(40, 20))  // a plain group: no node
            .child(El().key("keyed").size(40, 20))
            .child(El().label("Named").size(40, 20))
            .child(El().label("  ").size(40, 20))  // a blank label names nothing
            .child(El().focusable(true).size(40, 20))
            .child(with_role(El().focusable(true).size(40, 20), "none"))
            .child(with_role(El().focusable(true).size(0, 0), "none"))
            .child(quarl::el::text("hello").key("text"))
            .child(quarl::el::text_input(plain, quarl::tok::Font{}).key("plain"))
            .child(quarl::el::text_input(secret, quarl::tok::Font{}).key("secret"))
            .child(with_role(quarl::el::text_input(search, quarl::tok::Font{}).key("search"),
                             "searchbox"))
            .child(with_role(El().key("check").size(20, 20), "checkbox"))
            .child(with_role(El().key("Cased").size(20, 20), "Checkbox"));
      },
      400, 600, 2);
  quarl::runtime::frame(h.rt, 1.0 / 60);
  std::vector<std::string> roles;
  const auto& root = quarl_test::drive::nodes(h.rt)[*quarl_test::drive::node(h.rt, "root")];
  for (std::uint32_t i = 0; i < quarl_test::drive::nodes(h.rt).size(); ++i) {
    // Keeps direct children of the root only, so nodes nested deeper cannot shift the list.
    // Several children have no key, which is why they are found by parent and not by name.
    if (quarl_test::drive::nodes(h.rt)[i].parent !=
        std::optional<std::uint32_t>(*quarl_test::drive::node(h.rt, "root")))
      continue;
    const auto role = quarl::runtime::a11y_role(h.rt, i);
    // An element without a role still adds an entry, keeping each result lined up with its child.
    roles.emplace_back(role ? quarl::a11y::roles::name(*role) : "(none)");
  }
  (void)root;
  EXPECT_EQ(roles,
            (std::vector<std::string>{"button", "(none)", "group", "group", "(none)", "group",
                                      "group", "(none)", "label", "multiline-text-input",
                                      "password-input", "search-input", "check-box", "group"}));
}

// The node builder over a frame's elements: names from text and descendants, help that repeats the
// name dropped, one-based numbers stored zero-based, actions by handler, and what a secure field
// keeps back.
TEST(A11yNode, NodesOfAFramesElements) {
  using quarl::a11y::bridge::Action;
  using quarl::a11y::bridge::Node;
  quarl::edit::TextEdit plain("typed");
  quarl::edit::TextEdit secret("hunter2");
  secret.set_secure(true);
  quarl_test::Headless h(
      [&](const quarl::runtime::ViewContext&) {
        using quarl::el::El;
        using State = quarl_test::Headless::State;
        auto with_role = [](El e, std::string_view word) {
          e.set_role(word);
          return e;
        };
        // The middle child has both a label and a text child. The expected name "Chapter one end"
        // shows that the label stands in for the words beneath it.
        El heading = with_role(El().key("heading"), "heading")
                         .child(quarl::el::text("Chapter"))
                         .child(El().label("one").child(quarl::el::text("hidden words")))
                         .child(quarl::el::text("end"));
        heading.a11y_mut().level = 1;
        El slider = with_role(El().key("slider").size(100, 10), "slider");
        // The first number, 3, is read back as the numeric value and the last, 1, as the step.
        slider.a11y_mut().more_mut().range = quarl::el::a11y::Range{3, 0, 10, 1};
        slider.a11y_mut().more_mut().position = std::pair<std::size_t, std::size_t>{1, 4};
        // The handler does nothing because its presence is what matters: it makes the slider offer
        // Increment, Decrement and SetValue. decltype names the member's own callable type.
        slider.a11y_mut().on_step = decltype(slider.a11y_mut().on_step)::make(
            [](quarl::states::States&, std::int32_t, quarl::el::tx::Tx&) {});
        El check = with_role(El().key("check").size(20, 20), "checkbox").on_press([](State&) {});
        check.a11y_mut().toggled = quarl::el::a11y::Toggled::On;
        return El()
            .key("root")
            .child(std::move(heading))
            .child(quarl::el::text("Static").key("static"))
            .child(El().key("go").label("Go").help("Go now").size(20, 20).on_press([](State&) {}))
            .child(El().key("help").label("Go").help("Leaves\x1fnow").size(20, 20))
            .child(std::move(slider))
            .child(std::move(check))
            .child(El().disabled(true).child(El().key("off").size(20, 20).on_press([](State&) {})))
            .child(quarl::el::text_input(plain, quarl::tok::Font{}).key("plain"))
            .child(quarl::el::text_input(secret, quarl::tok::Font{}).key("secret"));
      },
      400, 600, 2);
  quarl::runtime::frame(h.rt, 1.0 / 60);
  // Dereferences both lookups unchecked, so a key passed here must exist in the frame and its
  // element must have a role.
  auto node = [&](std::string_view key) {
    const std::uint32_t i = *quarl_test::drive::node(h.rt, key);
    return quarl::runtime::build_a11y_node(h.rt, i, *quarl::runtime::a11y_role(h.rt, i), {0, 0},
                                           false);
  };
  const Node heading = node("heading");
  EXPECT_EQ(heading.label, "Chapter one end");
  // Level 1 was set on the element, and the node stores it as 0.
  EXPECT_EQ(heading.level, 0u);
  const Node text = node("static");
  EXPECT_EQ(text.value, "Static");
  EXPECT_EQ(text.label, std::nullopt);
  const Node go = node("go");
  EXPECT_EQ(go.label, "Go");
  EXPECT_EQ(go.description, std::nullopt) << "help starting with the label";
  EXPECT_TRUE(go.supports(Action::Click));
  EXPECT_TRUE(go.bounds.has_value());
  // The 0x1f byte comes out as a space. This help does not begin with the label "Go", so it is
  // kept, unlike "Go now" above.
  EXPECT_EQ(node("help").description, "Leaves now");
  const Node slider = node("slider");
  EXPECT_EQ(slider.numeric_value, 3.0);
  EXPECT_EQ(slider.numeric_value_step, 1.0);
  // Position 1 of 4 is stored as 0.
  EXPECT_EQ(slider.position_in_set, 0u);
  EXPECT_TRUE(slider.supports(Action::Increment) && slider.supports(Action::Decrement) &&
              slider.supports(Action::SetValue));
  // Click comes from a press handler, which the slider lacks.
  EXPECT_FALSE(slider.supports(Action::Click));
  EXPECT_EQ(node("check").toggled, quarl::a11y::bridge::Toggled::True);
  const Node off = node("off");
  EXPECT_TRUE(off.disabled);
  // The element has its own press handler and is not disabled itself; the state comes from its
  // parent and empties the whole action set.
  EXPECT_EQ(off.actions, 0u) << "nothing offered under a disabled ancestor";
  const Node field = node("plain");
  EXPECT_EQ(field.value, "typed");
  EXPECT_TRUE(field.read_only) << "no edit handler";
  const Node secure = node("secret");
  // Neither the value nor the label may carry the text of a secure field, so both stay unset.
  EXPECT_EQ(secure.value, std::nullopt);
  EXPECT_EQ(secure.label, std::nullopt);
}

}  // namespace a11y_node_test
