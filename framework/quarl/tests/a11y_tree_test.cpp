// The window's accessibility tree from real frames, read through its JSON: roles, names, values
// and states of a small form, what hides a subtree, a role-less element's children moving up, the
// modal scope, a secure field's text nowhere in the dump, text runs on request, and the ids of runs
// and links past 32767.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "a11y/bridge.h"
#include "a11y/dump.h"
#include "common/json.h"
#include "edit/text_edit.h"
#include "el/el.h"
#include "el/text_spec.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/a11y/walk.h"
#include "runtime/focus/elements.h"
#include "runtime/state/a11y_tree.h"
#include "runtime/state/help.h"
#include "runtime/state/inherit.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/paint_records.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/turn.h"
#include "runtime/state/window.h"

namespace drive = quarl_test::drive;

namespace a11y_tree_test {

namespace json = oculet::json;
namespace dump = quarl::a11y::dump;
namespace a11y_tree = quarl::runtime::a11y_tree;
using quarl::el::El;
using State = quarl_test::Headless::State;

// Takes the element by value and hands it back, so a role can be given in the middle of a builder
// chain, as the "none" and "row" elements below do.
El with_role(El e, std::string_view word) {
  e.set_role(word);
  return e;
}

// "role name" per exposed node, depth first, indented by depth.
void outline(const json::Value& node, int depth, std::string& out) {
  // Two spaces per level of depth. A node without a role prints "?", so a missing role shows up as
  // a readable difference in the compared text.
  out += std::string(static_cast<std::size_t>(depth) * 2, ' ');
  out += node["role"].string_or("?");
  // Names are quoted and values follow an equals sign, which keeps the two apart: the plain field
  // prints =typed and the checkbox prints "Remember".
  if (const auto* name = node["name"].as_string()) out += " \"" + *name + "\"";
  if (const auto* value = node["value"].as_string()) out += " =" + *value;
  if (const auto* states = node["states"].as_array()) {
    for (const auto& s : *states) out += " " + std::string(s.string_or(""));
  }
  // Each action is followed by a comma, the last one too, so a single click action reads [click,].
  // A node without an actions array prints no brackets at all.
  if (const auto* actions = node["actions"].as_array()) {
    out += " [";
    for (const auto& a : *actions) out += std::string(a.string_or("")) + ",";
    out += "]";
  }
  out += "\n";
  // The node's own line is already in out when its children are visited, so the text is in
  // preorder. Output is only appended; a caller that reuses the string must clear it first.
  if (const auto* children = node["children"].as_array()) {
    for (const auto& c : *children) outline(c, depth + 1, out);
  }
}

// The view's models live here, outside the runtime. The test's view lambda captures the form by
// reference, so a Form has to be declared before the Headless that uses it.
struct Form {
  quarl::edit::TextEdit plain{"typed"};
  quarl::edit::TextEdit secret{"hunter2"};
  bool modal = false;
  Form() { secret.set_secure(true); }

  El view() {
    El heading = with_role(El().key("heading"), "heading").child(quarl::el::text("Account"));
    heading.a11y_mut().level = 2;
    El check = with_role(El().key("check").size(20, 20), "checkbox")
                   .label("Remember")
                   .on_press([](State&) {});
    check.a11y_mut().toggled = quarl::el::a11y::Toggled::On;
    // The parent is nearly transparent and its child is not. Neither appears in the expected
    // outline, so the opacity hides the whole subtree and not just the faded element.
    El faded = El().key("faded").size(20, 20).child(El().key("under-faded").size(10, 10));
    faded.paint_mut().opacity = 0.01f;
    El linked = quarl::el::text("Read the terms or help").key("linked");
    auto& spec = linked.text_mut()->make_mut();
    // Link ranges are byte offsets with the end excluded. In "Read the terms or help" the bytes 9
    // to 14 are "terms" and 18 to 22 are "help", which become the names of the two link nodes.
    spec.links.push_back({"https://x.test/terms", 9, 14, "link"});
    spec.links.push_back({"help:me", 18, 22, "link"});
    El root =
        El().key("root")
            .child(std::move(heading))
            .child(
                El().key("go").size(40, 20).on_press([](State&) {}).child(quarl::el::text("Save")))
            .child(quarl::el::text_input(plain, quarl::tok::Font{}).key("plain"))
            .child(quarl::el::text_input(secret, quarl::tok::Font{}).key("secret"))
            .child(std::move(check))
            .child(with_role(El().size(40, 20), "none")
                       .child(El().key("moved-up").label("Up").size(10, 10)))
            .child(std::move(faded))
            .child(std::move(linked))
            .child(El().disabled(true).child(El().key("off").size(20, 20).on_press([](State&) {})));
    // Read on each call of view, so flipping the flag takes effect once the view runs again.
    // Setting dismiss_mode, with no dismiss handler, is enough for the node to read "dialog
    // modal".
    if (modal) {
      El dialog = El().key("dialog").size(100, 50).child(quarl::el::text("Sure?"));
      dialog.handlers_mut().make_mut().dismiss_mode = 0;
      root = std::move(root).child(std::move(dialog));
    }
    return root;
  }
};

TEST(A11yTree, AFormAsItsJsonShows) {
  Form form;
  quarl_test::Headless h([&](const quarl::runtime::ViewContext&) { return form.view(); }, 400, 600,
                         2);
  quarl::runtime::frame(h.rt, 1.0 / 60);
  const auto update = quarl::runtime::accessibility_tree(h.rt);
  ASSERT_TRUE(update.tree);
  EXPECT_EQ(update.tree->root, 1u);
  EXPECT_EQ(update.tree->toolkit_name, "Quarl");
  EXPECT_EQ(update.tree->toolkit_version, "0.0.1");
  // The second argument decides whether text runs are written: false leaves them out, which keeps
  // the outline short, and true is used further down to look inside them.
  const json::Value tree = dump::json(update, false);
  std::string shape;
  outline(tree, 0, shape);
  // Elements without a role of their own to show leave no line. "Up" sits directly under the
  // root's group although a "none" element wraps it, and the disabled wrapper is gone while its
  // button still reads disabled. The heading and the "Save" button take their names from the text
  // inside them.
  EXPECT_EQ(shape,
            "window\n"
            "  group\n"
            "    heading \"Account\"\n"
            "      label \"Account\"\n"
            "    button \"Save\" [click,]\n"
            "      label \"Save\"\n"
            "    multiline-text-input =typed read-only [click,]\n"
            "    password-input read-only [click,]\n"
            "    check-box \"Remember\" checked [click,]\n"
            "    group \"Up\"\n"
            "    label \"Read the terms or help\"\n"
            "      link \"terms\"\n"
            "      link \"help\"\n"
            "    button disabled\n");
  // The path is window, root, then the seventh child: heading, Save, plain field, secure field,
  // checkbox and "Up" come before the text with the links. Adding a child to the form ahead of it
  // shifts this index.
  const json::Value& links = tree["children"].at(0)["children"].at(6)["children"];
  EXPECT_EQ(links.at(0)["url"], json::Value("https://x.test/terms"));
  EXPECT_EQ(links.at(0)["key"], json::Value("https://x.test/terms"));
  // The second link's target is "help:me", which is not a web address, and its node carries no url
  // field.
  EXPECT_FALSE(links.at(1).contains("url"));
  EXPECT_EQ(tree["children"].at(0)["children"].at(0)["level"], json::Value(2));
  // The secure field's text appears nowhere, not even in its runs.
  const std::string text = json::dump(dump::json(update, true));
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  // Shows that the dump just searched really contains runs; without this the missing "hunter2"
  // would prove nothing. The run with 5 characters is that of "typed".
  EXPECT_NE(text.find(R"("role":"text-run")"), std::string::npos);
  EXPECT_NE(text.find(R"("chars":5)"), std::string::npos) << "the plain field's run";
  EXPECT_EQ(json::dump(tree).find("text-run"), std::string::npos);

  // A modal scope leaves only itself and its ancestors.
  form.modal = true;
  // The flag is plain data the runtime does not watch, so the window is marked dirty to have the
  // next frame build the view again.
  drive::mark_dirty(h.rt);
  quarl::runtime::frame(h.rt, 1.0 / 60);
  shape.clear();
  outline(dump::json(quarl::runtime::accessibility_tree(h.rt), false), 0, shape);
  // The dialog is a child of the root, so the window and the root's group stay as its ancestors
  // while all the dialog's siblings disappear.
  EXPECT_EQ(shape,
            "window\n"
            "  group\n"
            "    dialog modal\n"
            "      label \"Sure?\"\n");
}

// Help shown only for cut text describes the text only while it is cut; other help always does.
TEST(A11yTree, HelpForCutTextDescribesOnlyWhileCut) {
  // The 21 characters of the caption do not fit in 30 points and do fit in 390. The width < 100
  // tests below only tell these two cases apart.
  for (const float width : {30.0f, 390.0f}) {
    quarl_test::Headless h(
        [width](const quarl::runtime::ViewContext&) {
          return El()
              .key("root")
              .child(quarl::el::text("a rather long caption")
                         .key("caption")
                         .w(width)
                         .truncate()
                         .help_when_cut("the whole caption"))
              .child(quarl::el::text("Save").key("plain").help("Stores the form"));
        },
        400, 100, 2);
    quarl::runtime::frame(h.rt, 1.0 / 60);
    const json::Value tree = dump::json(quarl::runtime::accessibility_tree(h.rt), false);
    const json::Value& children = tree["children"].at(0)["children"];
    // An assertion and not an expectation, since both children are indexed right after it.
    ASSERT_EQ(children.size(), 2u) << json::dump(tree);
    EXPECT_EQ(children.at(0).contains("description"), width < 100) << width;
    if (width < 100) {
      EXPECT_EQ(children.at(0)["description"], json::Value("the whole caption"));
    }
    EXPECT_EQ(children.at(1)["description"], json::Value("Stores the form"));
  }
}

TEST(A11yTree, IdsOfRunsAndLinksSaturate) {
  // The element's number fills the bits from 16 up and leaves the low 16 at zero, so element 5 is
  // 327680. Its runs and links differ from it only in those low bits.
  EXPECT_EQ(a11y_tree::element_id(5), 5u << 16);
  EXPECT_EQ(a11y_tree::run_id(5, 1), (5u << 16) | 1);
  EXPECT_EQ(a11y_tree::run_id(5, 32767), (5u << 16) | 32767);
  // Runs own the low values up to 32767. Run 40000 is held at that limit, because letting it grow
  // would set bit 15 and give it the id of a link.
  EXPECT_EQ(a11y_tree::run_id(5, 40000), (5u << 16) | 32767);
  // Links start at 0x8000, so link 0 of element 5 is 327680 + 32768 = 360448. Link 40000 would
  // carry into the element's bits and is held at 0xFFFF instead.
  EXPECT_EQ(a11y_tree::link_id(5, 0), (5u << 16) | 0x8000);
  EXPECT_EQ(a11y_tree::link_id(5, 40000), (5u << 16) | 0xFFFF);
  EXPECT_EQ(a11y_tree::run_id(5, 40000) >> 16, 5u);
  EXPECT_EQ(a11y_tree::hash_str("a"), a11y_tree::hash_str("a"));
  EXPECT_NE(a11y_tree::hash_str("ab"), a11y_tree::hash_str("ba"));
}

// The window's node names itself by the title, and a shown tip becomes its last child, with the
// rectangle it is shown next to.
TEST(A11yTree, TheWindowTitleAndItsTooltip) {
  quarl_test::Headless h(
      [](const quarl::runtime::ViewContext&) {
        return El().key("root").child(El().key("go").size(40, 20).on_press([](State&) {}));
      },
      300, 200, 2);
  quarl::runtime::frame(h.rt, 1.0 / 60);
  // Builds the tree anew on each call, so a title or tip set in between is seen without running
  // another frame.
  const auto root_of = [&] { return dump::json(quarl::runtime::accessibility_tree(h.rt), false); };
  EXPECT_FALSE(root_of().contains("name"));
  // Kept for comparison: the signature of the first slot has to differ once the title and the tip
  // are set, or the change would go unnoticed by whoever compares signatures.
  const std::uint64_t untitled = quarl::runtime::a11y_walk(h.rt).slots[0].signature;

  quarl_test::drive::title(h.rt, "Inbox");
  quarl_test::drive::help(
      h.rt, {.shown = quarl::runtime::help::Tip{"Sends it now", {10.01f, 20, 110.3f, 44}, false}});
  const json::Value tree = root_of();
  EXPECT_EQ(tree["name"], json::Value("Inbox"));
  const json::Value& children = tree["children"];
  ASSERT_EQ(children.size(), 2u);
  // The tip's rectangle is given by its corners and written as position and size, rounded to one
  // decimal: 10.01 becomes 10.0, 110.3 - 10.01 becomes 100.3 and 44 - 20 becomes 24.0.
  EXPECT_EQ(json::dump(children.at(1)),
            R"({"bounds":[10.0,20.0,100.3,24.0],"name":"Sends it now","role":"tooltip"})");
  EXPECT_NE(quarl::runtime::a11y_walk(h.rt).slots[0].signature, untitled);
  const auto update = quarl::runtime::accessibility_tree(h.rt);
  EXPECT_EQ(update.nodes.front().first, a11y_tree::kWindowId);
  EXPECT_TRUE(std::any_of(update.nodes.begin(), update.nodes.end(),
                          [](const auto& e) { return e.first == a11y_tree::kTooltipId; }));
}

// A field's text selection: during a composition both ends sit at the caret inside it (not at
// the composition's start); a single-line field scrolled sideways moves its runs back with it.
TEST(A11yTree, CompositionCaretAndSidewaysScroll) {
  quarl::edit::TextEdit edit("abcd");
  // A collapsed selection after "ab". The composition "xyz" is shown there, and its own caret
  // offset of 1 puts the visible caret at character 2 + 1 = 3.
  edit.caret = edit.anchor = 2;
  edit.preedit = quarl::edit::Composition{quarl::SecretString("xyz"), std::pair(0u, 1u)};
  quarl_test::Headless h(
      [&](const quarl::runtime::ViewContext&) {
        return El().key("root").child(
            quarl::el::text_input(edit, quarl::tok::Font{}).key("field").single_line().w(200));
      },
      300, 200, 2);
  quarl::runtime::frame(h.rt, 1.0 / 60);
  const auto field = [&] {
    // The whole tree is a temporary. The lambda's deduced return type makes it return a copy of
    // the field's node, which therefore stays usable after the tree is gone.
    return dump::json(quarl::runtime::accessibility_tree(h.rt), true)["children"]
        .at(0)["children"]
        .at(0);
  };
  const json::Value before = field();
  // Each end is a pair of run number and character, so both ends lie at character 3 of run 1. A
  // caret left at the composition's start would read 2.
  EXPECT_EQ(json::dump(before["selection"]), "[1,3,1,3]") << json::dump(before);
  const double x = before["children"].at(0)["bounds"].at(0).as_number().value_or(-1);

  // The offset is written straight into the field's state and no frame follows, so the 12 points
  // of difference come from the tree's own reading of that state.
  drive::field_offset(h.rt, drive::nodes(h.rt)[*drive::node(h.rt, "field")].path, 12.0f);
  const json::Value run = field()["children"].at(0);
  EXPECT_EQ(run["bounds"].at(0).as_number().value_or(-1), x - 12) << json::dump(run);
}

// Items inside a selection group read selected or unselected, those outside only when selected,
// and a radio button without its own toggle is on while selected.
TEST(A11yTree, ItemsOfASelectionGroupAndRadioButtons) {
  quarl_test::Headless h(
      [](const quarl::runtime::ViewContext&) {
        return El()
            .key("root")
            .child(El().key("group")
                       .selection_group()
                       .child(with_role(El().key("inside").size(40, 20), "row"))
                       .child(with_role(El().key("chosen").size(40, 20), "row").selected(true)))
            .child(with_role(El().key("outside").size(40, 20), "row"))
            .child(with_role(El().key("picked").size(40, 20), "tab").selected(true))
            .child(with_role(El().key("radio").size(20, 20), "radio"))
            .child(with_role(El().key("on").size(20, 20), "radio").selected(true));
      },
      300, 200, 2);
  quarl::runtime::frame(h.rt, 1.0 / 60);
  std::string shape;
  outline(dump::json(quarl::runtime::accessibility_tree(h.rt), false), 0, shape);
  // The row outside the group carries no state at all, while the unselected one inside says so.
  // The radio buttons turn selection into checked or unchecked and do not print "selected" as
  // well.
  EXPECT_EQ(shape,
            "window\n"
            "  group\n"
            "    group\n"
            "      row unselected\n"
            "      row selected\n"
            "    row\n"
            "    tab selected\n"
            "    radio-button unchecked\n"
            "    radio-button checked\n");
  // The tooling lists the selected items as such.
  std::vector<std::string> listed;
  // The list of elements goes by item_selected and not by the tree's wording, so the radio button
  // "on" is listed here although its node reads checked.
  for (const auto& e : quarl::runtime::elements::all(h.rt)) {
    if (e.item_selected) listed.push_back(e.path);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"root/group/chosen", "root/picked", "root/on"}));
}

// A link is named by its label, else by its own text; its bounds unite its boxes.
TEST(A11yTree, LinksAreNamedByTheirLabelElseTheirText) {
  quarl_test::Headless h(
      [](const quarl::runtime::ViewContext&) {
        El t = quarl::el::text("read the guide or the faq").key("t");
        auto& spec = t.text_mut()->make_mut();
        // In "read the guide or the faq" the bytes 9 to 14 are "guide" and 22 to 25 are "faq".
        // Only the first link gets a label, so the second has to fall back on its text.
        quarl::text::span::Link guide("https://example.org/guide", 9, 14);
        guide.label = "User guide";
        spec.links = {guide, {"faq", 22, 25}};
        return El().key("root").child(std::move(t));
      },
      300, 200, 2);
  quarl::runtime::frame(h.rt, 1.0 / 60);
  std::string shape;
  outline(dump::json(quarl::runtime::accessibility_tree(h.rt), false), 0, shape);
  EXPECT_NE(shape.find("    link \"User guide\"\n"), std::string::npos) << shape;
  EXPECT_NE(shape.find("    link \"faq\"\n"), std::string::npos) << shape;
}

// A scroller moved down by 100 points: its content's shift is the offset times the scroller's
// drawn scale, turned by the turned layer it is drawn in. The scroller's transform moves its
// children back by that shift, so the children land where they are drawn.
TEST(A11yTree, AScrollersShiftFollowsItsDrawnScaleAndTurn) {
  struct Case {
    const char* name;
    float scale;
    std::optional<std::array<float, 6>> turn;
    std::array<double, 2> shift;
  };
  // The content moves by the offset (0, 100). At scale 2 that is (0, 200); the turn computes x as
  // 0 * 0 - 1 * 100 = -100 and y as 1 * 0 + 0 * 100 = 0.
  const Case cases[] = {
      {"plain", 1, std::nullopt, {0, 100}},
      {"drawn at twice the size", 2, std::nullopt, {0, 200}},
      {"turned a quarter clockwise", 1, std::array<float, 6>{0, -1, 1, 0, 0, 0}, {-100, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quarl_test::Headless h(
        [](const quarl::runtime::ViewContext&) {
          El scroller = El().key("scroller").size(100, 100);
          scroller.extras_mut().scroll = 0;
          return El().key("root").child(
              std::move(scroller).child(El().key("inside").size(50, 400).on_press([](State&) {})));
        },
        300, 300, 2);
    quarl::runtime::frame(h.rt, 1.0 / 60);
    const std::uint32_t s = *drive::node(h.rt, "scroller");
    const std::uint64_t id = drive::nodes(h.rt)[s].id.value;
    // Scroll offset, scale and turn are set by hand after the only frame, so the paint records
    // still hold the places drawn without them. The 300 is what 400 points of content leave beyond
    // a scroller 100 points high.
    quarl_test::drive::scrolled(h.rt, id, {.offset_y = 100, .max_y = 300});
    drive::paint(h.rt).records.at(id).scale = c.scale;
    if (c.turn) {
      quarl::runtime::turn::Turn t;
      t.matrix = *c.turn;
      quarl_test::drive::turns(h.rt, {t});
      quarl_test::drive::in_turn(h.rt, s, 1);
    }
    const auto update = quarl::runtime::accessibility_tree(h.rt);
    // Looks a node up by the id made from its element and returns a reference into update, which
    // must stay unchanged while the result is in use.
    const auto node = [&](std::string_view key) -> const quarl::a11y::bridge::Node& {
      const std::uint64_t want =
          a11y_tree::element_id(drive::nodes(h.rt)[*drive::node(h.rt, key)].id.value);
      return std::find_if(update.nodes.begin(), update.nodes.end(),
                          [&](const auto& e) { return e.first == want; })
          ->second;
    };
    ASSERT_TRUE(node("scroller").transform);
    // The transform's last two numbers are its translation. In the plain case it is -100 downwards
    // while the child's bounds are 100 lower than drawn, so the two cancel out.
    EXPECT_EQ(node("scroller").transform->m[4], -c.shift[0]);
    EXPECT_EQ(node("scroller").transform->m[5], -c.shift[1]);
    const auto* drawn =
        drive::paint(h.rt).paint_record(drive::nodes(h.rt)[*drive::node(h.rt, "inside")].id);
    // Both sides are optional: the paint record may be missing and so may the node's bounds. They
    // are checked before either is read.
    ASSERT_TRUE(drawn && node("inside").bounds);
    EXPECT_EQ(node("inside").bounds->x0, drawn->drawn.x + c.shift[0]);
    EXPECT_EQ(node("inside").bounds->y0, drawn->drawn.y + c.shift[1]);
  }
}

}  // namespace a11y_tree_test
