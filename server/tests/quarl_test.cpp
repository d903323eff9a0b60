// Headless Quarl sessions without running an app: the conversion of tree files, contrast against
// WCAG's published ratios, the arguments actions refuse, and the pieces of text the runs use.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quarl.h"
#include "temp.h"

namespace {

namespace quarl = oculet_mcp::quarl;
namespace json = oculet::json;
namespace fs = std::filesystem;
using oculet_mcp::tree::Node;

// Builds one element record; the rect is x, y, width, height. The path and rect are stored last,
// so they replace entries of the same name in `extra`. The rect is a whole json::Array, not four
// numbers, so that a test can pass a malformed one, as "#0/7" does below with three entries.
json::Value element(std::string path, json::Array rect, json::Object extra = {}) {
  extra["path"] = std::move(path);
  extra["rect"] = std::move(rect);
  return extra;
}

// Wraps elements in the object that quarl::convert reads. The 390 by 844 viewport is filled in
// only when `extra` brings none, so a test can set its own. `extra` also carries file-level
// entries such as "title" and "accessibility".
json::Value file(json::Array elements, json::Object extra = {}) {
  extra["elements"] = std::move(elements);
  if (!extra.contains("viewport")) extra["viewport"] = json::Array{390, 844};
  return extra;
}

// Converts for a window called "main", which is why the root's id and its target are "main" in the
// tests below. A failure is recorded with EXPECT and an empty Converted is returned, so the caller
// runs on without dereferencing an error. Tests that want a failure call quarl::convert
// themselves.
quarl::Converted convert(const json::Value& f, bool a11y = false) {
  auto converted = quarl::convert(f, "main", a11y);
  EXPECT_TRUE(converted) << (converted ? "" : converted.error());
  return converted ? std::move(*converted) : quarl::Converted{};
}

// "id role name" of each node below the root, indented by depth.
std::string shape(const Node& node, int depth = 0) {
  // The root is left out, and siblings keep their order in the tree. A name is printed only when
  // it is set, so an empty name shows as "" while an absent one leaves nothing after the role.
  // Expected texts below rely on that difference.
  std::string out;
  for (const Node& child : node.children) {
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + child.id + " " + child.role;
    if (child.name) out += " \"" + *child.name + "\"";
    out += "\n" + shape(child, depth + 1);
  }
  return out;
}

TEST(QuarlTree, ElementsMustBeAnArray) {
  // One file lacks "elements" altogether and the other has an object there. Both must give the
  // same error, so a reader can't tell the two apart from the text.
  for (const json::Value& bad : {json::Value(json::Object{{"viewport", json::Array{1, 1}}}),
                                 json::Value(json::Object{{"elements", json::Object{}}})}) {
    auto converted = quarl::convert(bad, "main", false);
    // ASSERT rather than EXPECT, so that error() is never read from a result that holds a value.
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error(), "Quarl's tree has no elements");
  }
  // An empty array is valid, unlike a missing one: the window still comes out, with no children
  // and named by the file's title.
  quarl::Converted empty = convert(file({}, {{"title", "Demo"}}));
  EXPECT_EQ(empty.root.id, "main");
  EXPECT_EQ(empty.root.role, "window");
  EXPECT_EQ(empty.root.name, "Demo");
  EXPECT_TRUE(empty.root.children.empty());
  // An empty title counts as no title, so the name stays unset instead of becoming "".
  EXPECT_FALSE(convert(file({}, {{"title", ""}})).root.name);
}

TEST(QuarlTree, TheRootIsTheWindowAndActsAtItsCentre) {
  // Element "#0" stands for the window itself. It must not appear again as a child, or each node
  // would sit one level too deep.
  quarl::Converted c = convert(file({element("#0", {0, 0, 390, 844})}));
  EXPECT_EQ(c.root.frame, (oculet_mcp::tree::Frame{0, 0, 390, 844}));
  EXPECT_TRUE(c.root.children.empty());
  // The window has no key, so its target is a point: 390 / 2 = 195 and 844 / 2 = 422. The
  // coordinates are doubles, hence the ".0" in the dumped text.
  EXPECT_EQ(json::dump(c.targets), R"({"main":{"x":195.0,"y":422.0}})");
  // Missing or non-numeric viewport parts are 0.
  quarl::Converted bare =
      convert(json::Object{{"elements", json::Array{}}, {"viewport", json::Array{"wide", 100}}});
  // The two parts are read separately: "wide" makes the width 0 while the height keeps its 100.
  EXPECT_EQ(bare.root.frame, (oculet_mcp::tree::Frame{0, 0, 0, 100}));
}

TEST(QuarlTree, WhichElementsBecomeNodes) {
  // Each group of elements below tests one reason to drop or keep a node. The text of an element
  // serves as its name in the result, so a node that slips through is easy to recognise.
  json::Array elements = {
      element("#0", {0, 0, 390, 844}),
      // Opacity 0 hides the element and every path below it, but not a sibling sharing a prefix.
      element("#0/1", {0, 0, 50, 50}, {{"opacity", 0}}),
      element("#0/1/0", {0, 0, 50, 50}, {{"text", "under hidden"}}),
      element("#0/10", {0, 60, 50, 50}, {{"text", "sibling"}}),
      element("#0/2", {0, 120, 50, 50}, {{"opacity", 0.02}, {"text", "faint"}}),
      element("#0/3", {0, 180, 50, 50}, {{"exiting", true}}),
      element("#0/3/0", {0, 180, 50, 50}, {{"text", "leaving"}}),
      // No size: its children attach to its nearest ancestor with a node.
      element("#0/4", {0, 240, 0, 20}), element("#0/4/0", {0, 240, 60, 20}, {{"text", "in zero"}}),
      // A child below a scroll view's visible part is clipped away, with its descendants.
      element("#0/5", {100, 0, 100, 100}, {{"role", "scroll-view"}}),
      element("#0/5/0", {100, 200, 100, 40}, {{"text", "below"}}),
      element("#0/5/0/0", {100, 20, 100, 40}, {{"text", "under clipped"}}),
      element("#0/5/1", {100, 10, 100, 40}, {{"text", "inside"}}),
      // The same child inside an ordinary group is kept.
      element("#0/6", {200, 0, 100, 100}),
      element("#0/6/0", {200, 200, 100, 40}, {{"text", "kept"}}),
      // A bad rect gives a zero frame: no node, but the child still finds its ancestor.
      element("#0/7", json::Array{1, 2, 3}),
      element("#0/7/0", {0, 300, 10, 10}, {{"text", "bad rect parent"}}),
      json::Object{{"rect", json::Array{0, 0, 10, 10}}},  // no path: ignored
  };
  quarl::Converted c = convert(file(elements));
  // The ids that are absent matter as much as those listed. "#0/5/0" starts at y 200, past the
  // scroll view's bottom at 100, so it goes; "#0/5/0/0" at y 20 would fit by its own rect but goes
  // with its parent. "#0/6/0" is just as far outside "#0/6", yet stays because that is no scroll
  // view. "#0/4/0" and "#0/7/0" land directly under the window, their parents having no node.
  EXPECT_EQ(shape(c.root),
            "#0/10 group \"sibling\"\n"
            "#0/2 group \"faint\"\n"
            "#0/4/0 group \"in zero\"\n"
            "#0/5 scrollview\n"
            "  #0/5/1 group \"inside\"\n"
            "#0/6 group\n"
            "  #0/6/0 group \"kept\"\n"
            "#0/7/0 group \"bad rect parent\"\n");
}

TEST(QuarlTree, IdsAndTargets) {
  // Both rows hold a "title", so that key alone can't be an id. "#0/list/row-1/3" is listed after
  // row-2 and its contents to show that nesting follows the path and not the position in the file.
  json::Array elements = {
      element("#0", {0, 0, 390, 844}),
      element("#0/sidebar", {0, 0, 100, 844}, {{"key", "sidebar"}}),
      element("#0/list", {100, 0, 290, 844}, {{"key", "list"}}),
      element("#0/list/row-1", {100, 0, 290, 40}, {{"key", "row-1"}}),
      element("#0/list/row-1/title", {110, 0, 100, 40}, {{"key", "title"}}),
      element("#0/list/row-2", {100, 40, 290, 40}, {{"key", "row-2"}}),
      element("#0/list/row-2/title", {110, 40, 100, 40}, {{"key", "title"}}),
      element("#0/list/row-1/3", {210, 0, 25.25, 40.5}),
      // Two keyed elements with one path: no suffix is unique, so the id is the path.
      element("#0/twin", {0, 100, 10, 10}, {{"key", "twin"}}),
      element("#0/twin", {0, 110, 10, 10}, {{"key", "twin"}}),
  };
  quarl::Converted c = convert(file(elements));
  // A keyed element gets the shortest end of its path that no other element shares: "sidebar" is
  // enough by itself, while "title" grows to "row-1/title" and "row-2/title". An element without a
  // key has its full path as id.
  EXPECT_EQ(shape(c.root),
            "sidebar group\n"
            "list group\n"
            "  row-1 group\n"
            "    row-1/title group\n"
            "    #0/list/row-1/3 group\n"
            "  row-2 group\n"
            "    row-2/title group\n"
            "#0/twin group\n"
            "#0/twin group\n");
  // For a keyed element the target is its id used as a key, not a point, so acting on it doesn't
  // depend on where it is drawn.
  EXPECT_EQ(json::dump(c.targets["row-1/title"]), R"({"key":"row-1/title"})");
  EXPECT_EQ(json::dump(c.targets["sidebar"]), R"({"key":"sidebar"})");
  // An unkeyed element is acted on at its centre, rounded to 0.1 with halves away from zero:
  // 222.625 and 20.25.
  EXPECT_EQ(json::dump(c.targets["#0/list/row-1/3"]), R"({"x":222.6,"y":20.3})");
  // The later of two elements with one id holds the entry.
  EXPECT_EQ(json::dump(c.targets["#0/twin"]), R"({"key":"#0/twin"})");
}

TEST(QuarlTree, RolesNamesValuesAndStates) {
  // Hands its argument back unchanged; the parameter type is what turns each braced list into a
  // json::Array.
  auto bounds = [](json::Array b) { return b; };
  // Accessibility records have no path, so they are joined to elements by equal bounds: the record
  // at y 0 belongs to "#0/0", the one at y 20 to "#0/1". The elements at y 40 and y 80 have no
  // record and must manage with their own entries.
  json::Value a11y = json::Object{
      {"role", "window"},
      {"children",
       json::Array{
           json::Object{{"bounds", bounds({0, 0, 100, 20})},
                        {"role", "label"},
                        {"actions", json::Array{"click"}},
                        {"name", "Go"}},
           json::Object{{"bounds", bounds({0, 20, 100, 20})}, {"role", "label"}, {"name", "Info"}},
           json::Object{
               {"bounds", bounds({0, 60, 100, 20})}, {"role", "textbox"}, {"name", "Email"}},
           json::Object{{"bounds", bounds({0, 100, 100, 20})},
                        {"role", "checkbox"},
                        {"states", json::Array{"disabled", "checked", "focused"}}},
           // Two records with the same bounds, one keyed a.
           json::Object{{"bounds", bounds({0, 120, 100, 20})}, {"role", "button"}, {"key", "a"}},
           json::Object{{"bounds", bounds({0, 120, 100, 20})}, {"role", "link"}},
       }}};
  // Rows are 20 points apart so that bounds identify one element each. The exception is y 120,
  // where "a" and "#0/6" coincide: the record keyed "a" must go to the element with that key,
  // leaving the link for the other.
  json::Array elements = {
      element("#0", {0, 0, 390, 844}),
      element("#0/0", {0, 0, 100, 20}),
      element("#0/1", {0, 20, 100, 20}),
      element("#0/2", {0, 40, 100, 20},
              {{"role", "text-input"}, {"label", "Name"}, {"text", "Ada"}, {"focused", true}}),
      element("#0/3", {0, 60, 100, 20}, {{"role", "text-field"}}),
      element("#0/4", {0, 80, 100, 20}, {{"role", "textfield"}, {"inert", true}}),
      element("#0/5", {0, 100, 100, 20}),
      element("#0/a", {0, 120, 100, 20}, {{"key", "a"}}),
      element("#0/6", {0, 120, 100, 20}),
      element("#0/7", {0, 140, 100, 20}, {{"role", "heading"}, {"text", ""}}),
      element("#0/8", {0, 160, 100, 20}, {{"role", "multiline-text-input"}, {"label", ""}}),
  };
  quarl::Converted c = convert(file(elements, {{"accessibility", a11y}}));
  // A label that offers "click" becomes a button, while the same role without actions is text.
  // "#0/3" takes its name from its accessibility record. An empty text still names "#0/7", but the
  // empty label of "#0/8" gives no name at all.
  EXPECT_EQ(shape(c.root),
            "#0/0 button \"Go\"\n"
            "#0/1 text \"Info\"\n"
            "#0/2 textfield \"Name\"\n"
            "#0/3 textfield \"Email\"\n"
            "#0/4 other\n"
            "#0/5 checkbox\n"
            "a button\n"
            "#0/6 link\n"
            "#0/7 text \"\"\n"
            "#0/8 textarea\n");
  // The indexes follow the order of the expected text above, so kids[2] is "#0/2" and kids[9] is
  // "#0/8". Adding an element in the middle shifts them.
  const auto& kids = c.root.children;
  // In an input the label is the name and the text is the value; elsewhere the text serves as the
  // name, as with "#0/7".
  EXPECT_EQ(kids[2].value, json::Value("Ada"));
  EXPECT_EQ(json::dump(kids[2].states), R"({"focused":true})");
  // A field without text has an empty value, not an absent one.
  EXPECT_EQ(kids[3].value, json::Value(""));
  // Here `covered` comes from the element's "inert" entry.
  EXPECT_TRUE(kids[4].covered);
  // "disabled" is turned round into enabled: false. The record's "focused" doesn't appear, whereas
  // the element's own "focused" entry did for kids[2].
  EXPECT_EQ(json::dump(kids[5].states), R"({"checked":true,"enabled":false})");
  EXPECT_EQ(kids[9].value, json::Value(""));
  // convert() was called without the a11y flag, so the facts are left off even though the file has
  // a matching record for this element.
  EXPECT_FALSE(kids[0].a11y);
}

// The framework's accessibility words for its input and button kinds name the reader's own.
TEST(QuarlTree, FrameworkRoleWords) {
  // The elements below have no role of their own, so each expected role can come only from the
  // record with the same bounds.
  json::Value a11y = json::Object{
      {"role", "window"},
      {"children",
       json::Array{
           json::Object{{"bounds", json::Array{0, 0, 100, 20}}, {"role", "password-input"}},
           json::Object{{"bounds", json::Array{0, 20, 100, 20}}, {"role", "search-input"}},
           json::Object{{"bounds", json::Array{0, 40, 100, 20}}, {"role", "default-button"}},
           json::Object{{"bounds", json::Array{0, 60, 100, 20}}, {"role", "list-box-option"}},
       }}};
  json::Array elements = {
      element("#0", {0, 0, 390, 844}),   element("#0/0", {0, 0, 100, 20}),
      element("#0/1", {0, 20, 100, 20}), element("#0/2", {0, 40, 100, 20}),
      element("#0/3", {0, 60, 100, 20}),
  };
  quarl::Converted c = convert(file(elements, {{"accessibility", a11y}}));
  // A password input must stay distinct from other fields, while a search input is an ordinary
  // textfield. "list-box-option" has no counterpart and falls back to "other". No record has a
  // name, so no quotes follow the roles.
  EXPECT_EQ(shape(c.root),
            "#0/0 securefield\n"
            "#0/1 textfield\n"
            "#0/2 button\n"
            "#0/3 other\n");
}

TEST(QuarlTree, AccessibilityFactsAndContrast) {
  json::Value a11y =
      json::Object{{"children", json::Array{json::Object{{"bounds", json::Array{0, 0, 100, 20}},
                                                         {"role", "label"},
                                                         {"name", "Title"}}}}};
  // The window has no fill, and the results below show black behind text that lies directly on it.
  // Only "#0/2/0" lies on a filled ancestor. In "#ffffff80" the alpha is 128 / 255, so white over
  // black gives 128 in each channel, which is "#808080".
  json::Array elements = {
      element("#0", {0, 0, 390, 844}),
      element("#0/0", {0, 0, 100, 20},
              {{"text", "Title"}, {"color", "#FFFFFF"}, {"focusable", true}}),
      element("#0/1", {0, 20, 100, 20}, {{"color", "#ffffff80"}, {"fill", "#ff0000"}}),
      element("#0/2", {0, 40, 200, 100}, {{"fill", "#ffffff"}}),
      element("#0/2/0", {0, 40, 100, 20}, {{"text", "Grey"}, {"color", "#767676"}}),
      element("#0/3", {0, 140, 100, 20}, {{"color", "#12345"}, {"text", ""}}),
  };
  // The final `true` asks for the accessibility facts that the other tests leave off.
  quarl::Converted c = convert(file(elements, {{"accessibility", a11y}}), true);
  const auto& kids = c.root.children;
  // Four, not five, because "#0/2/0" is nested in "#0/2". The indexing below needs this count,
  // hence ASSERT.
  ASSERT_EQ(kids.size(), 4u);
  // White on black is (1 + 0.05) / (0 + 0.05) = 21, the largest ratio there is. "element" is true
  // because a record matches these bounds; the role and label come from that record, the text from
  // the element.
  EXPECT_EQ(json::dump(*kids[0].a11y),
            R"({"contrast":{"bg":"#000000","fg":"#FFFFFF","ratio":21.0},"element":true,)"
            R"("focusable":true,"label":"Title","role":"label","text":"Title"})");
  // The element's own fill is not its text's background; half-transparent white is blended
  // over the black below first.
  EXPECT_EQ(json::dump(*kids[1].a11y),
            R"({"contrast":{"bg":"#000000","fg":"#808080","ratio":5.32},"element":false})");
  // The background is the parent's white fill, not the window's black. The colour was written in
  // lower case but is reported in upper case.
  EXPECT_EQ(json::dump(*kids[2].children[0].a11y),
            R"({"contrast":{"bg":"#FFFFFF","fg":"#767676","ratio":4.54},"element":false,)"
            R"("text":"Grey"})");
  // With five hex digits as a colour and an empty text, neither a contrast nor a text is reported.
  EXPECT_EQ(json::dump(*kids[3].a11y), R"({"element":false})");
}

TEST(QuarlTree, ColoursAndRects) {
  struct Case {
    std::string_view text;
    // Red, green, blue and alpha as bytes; nullopt means that the text must be refused. Six digits
    // mean full opacity, so alpha is then 255.
    std::optional<std::array<int, 4>> bytes;
  } cases[] = {
      {"#FFFFFF", std::array{255, 255, 255, 255}},
      {"#00ff0080", std::array{0, 255, 0, 128}},
      {"#aBcDeF", std::array{171, 205, 239, 255}},
      {"FFFFFF", std::nullopt},
      {"#FFF", std::nullopt},
      {"#GGGGGG", std::nullopt},
      {"#FFFFFFF", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto color = quarl::parse_color(c.text);
    // Once both sides agree, c.bytes is known to hold a value whenever color does, so the
    // dereferences below can't meet an empty optional.
    ASSERT_EQ(color.has_value(), c.bytes.has_value()) << c.text;
    if (!color) continue;
    // Compared exactly, without a tolerance: each channel must be its byte divided by 255.0 and
    // nothing less precise.
    EXPECT_EQ((std::array{color->r, color->g, color->b, color->a}),
              (std::array{(*c.bytes)[0] / 255.0, (*c.bytes)[1] / 255.0, (*c.bytes)[2] / 255.0,
                          (*c.bytes)[3] / 255.0}))
        << c.text;
  }
  // One good rect and two bad ones. Whole and fractional numbers may be mixed, but three entries,
  // or a number written as a string, spoil the whole rect.
  json::Value o = json::Object{{"ok", json::Array{1, 2.5, -3, 4}},
                               {"three", json::Array{1, 2, 3}},
                               {"text", json::Array{1, 2, "3", 4}}};
  auto rect = quarl::rect_of(o, "ok");
  ASSERT_TRUE(rect);
  // The negative width passes through as it is: rect_of checks the shape of the array, not whether
  // the size makes sense.
  EXPECT_EQ((std::array{rect->x, rect->y, rect->w, rect->h}), (std::array{1.0, 2.5, -3.0, 4.0}));
  EXPECT_FALSE(quarl::rect_of(o, "three"));
  EXPECT_FALSE(quarl::rect_of(o, "text"));
  EXPECT_FALSE(quarl::rect_of(o, "missing"));
  // Doubled and rounded, halves away from zero; NaN is 0 and huge values saturate.
  EXPECT_EQ(quarl::bounds_key({0.25, -0.25, 1e300, std::nan("")}),
            (quarl::BoundsKey{1, -1, INT64_MAX, 0}));
  // Channels outside 0 to 1 are clamped, so 1.2 gives FF and -0.1 gives 00. 0.5 * 255 = 127.5
  // rounds up to 128, which is 80. Alpha isn't printed.
  EXPECT_EQ(quarl::hex({1.2, -0.1, 0.5, 1}), "#FF0080");
}

// A session on a program that is never run: every case fails on its arguments.
class QuarlActArguments : public ::testing::Test {
 protected:
  // The pid in the folder's name keeps test processes that run at the same time apart, since
  // new_private_folder refuses a name that is taken.
  QuarlActArguments()
      : folder_(
            *oculet_mcp::temp::new_private_folder("quarl-act-test-" + std::to_string(::getpid()))),
        session_("/nonexistent/demo", {}, {}, folder_, std::nullopt, std::chrono::seconds(5)) {}

  // Must stay above session_: members are built in the order of their declaration, and session_ is
  // built from this path.
  fs::path folder_;
  quarl::QuarlSession session_;
};

TEST_F(QuarlActArguments, FailBeforeAnythingChanges) {
  // Action names and appearances are case-sensitive, so "Press" and "Dark" fail. A value of the
  // wrong type is treated like a missing one: action 7 is reported as "", x "1" as no x, and
  // appearance true as None. "focus" without a usable node shares the wording of "press". A width
  // of 0.5 fails because each side must be at least 1.
  struct Case {
    json::Value params;
    std::string_view failure;
  } cases[] = {
      {json::Object{{"action", "Press"}, {"node", "a"}},
       "invalid_request: unknown action \"Press\""},
      {json::Object{{"node", "a"}}, "invalid_request: unknown action \"\""},
      {json::Object{{"action", 7}}, "invalid_request: unknown action \"\""},
      {json::Object{{"action", "press"}}, "press needs a node"},
      {json::Object{{"action", "focus"}, {"node", 3}}, "press needs a node"},
      {json::Object{{"action", "fill"}, {"text", "x"}}, "fill needs a node"},
      {json::Object{{"action", "pressAt"}, {"y", 1}}, "pressAt needs x"},
      {json::Object{{"action", "pressAt"}, {"x", "1"}, {"y", 1}}, "pressAt needs x"},
      {json::Object{{"action", "pressAt"}, {"x", 1}}, "pressAt needs y"},
      {json::Object{{"action", "key"}, {"key", json::Array{"a"}}}, "key needs a key"},
      {json::Object{{"action", "resize"}, {"width", 0.5}, {"height", 844}},
       "invalid_request: resize needs width and height in points, each at least 1"},
      {json::Object{{"action", "resize"}, {"width", 390}},
       "invalid_request: resize needs width and height in points, each at least 1"},
      {json::Object{{"action", "resize"}, {"width", "390"}, {"height", 844}},
       "invalid_request: resize needs width and height in points, each at least 1"},
      {json::Object{{"action", "appearance"}, {"appearance", "sepia"}},
       "invalid_request: appearance must be light, dark or system, not Some(\"sepia\")"},
      {json::Object{{"action", "appearance"}, {"appearance", "Dark"}},
       "invalid_request: appearance must be light, dark or system, not Some(\"Dark\")"},
      {json::Object{{"action", "appearance"}},
       "invalid_request: appearance must be light, dark or system, not None"},
      {json::Object{{"action", "appearance"}, {"appearance", true}},
       "invalid_request: appearance must be light, dark or system, not None"},
  };
  // All cases share one session, so a refused action that left something behind would show in the
  // two checks after the loop.
  for (const Case& c : cases) {
    auto acted = session_.act(std::nullopt, c.params);
    ASSERT_FALSE(acted) << json::dump(c.params);
    EXPECT_EQ(acted.error(), c.failure) << json::dump(c.params);
  }
  EXPECT_TRUE(session_.events().empty());
  // 0.5 is where the clock stands before any action; a refusal must not move it.
  EXPECT_EQ(session_.clock(), 0.5);
}

TEST_F(QuarlActArguments, ViewActionsAnswerWithoutRunning) {
  // Fractions of a point are accepted, and a whole number is printed without decimals. The window
  // may be left out, as here, or named "main", as in the next call.
  EXPECT_EQ(session_.act(std::nullopt,
                         json::Object{{"action", "resize"}, {"width", 390}, {"height", 844.5}}),
            "the viewport is 390 \u00d7 844.5 points");
  EXPECT_EQ(session_.act("main", json::Object{{"action", "appearance"}, {"appearance", "light"}}),
            "the app is in light mode");
  EXPECT_EQ(
      session_.act(std::nullopt, json::Object{{"action", "appearance"}, {"appearance", "system"}}),
      "the app draws in Quarl's default appearance, dark");
  // wait() takes milliseconds while the clock counts seconds: 0.5 + 1.5 = 2.0. The sum also shows
  // that the resize and appearance changes above took no time.
  session_.wait(1500);
  EXPECT_EQ(session_.clock(), 2.0);
  // Hooks are unsupported as a whole: the list is empty, and running one fails with an error that
  // repeats the name asked for.
  EXPECT_TRUE(session_.hooks().empty());
  EXPECT_EQ(session_.run_hook("reset").error(),
            "unsupported: Quarl sessions have no hooks (asked for \"reset\"); drive state through "
            "the UI, or launch the app again for a fresh session");
  // The run itself is what fails here: the program does not exist.
  EXPECT_EQ(
      session_.act(std::nullopt, json::Object{{"action", "pressAt"}, {"x", 1}, {"y", 2}}).error(),
      "Quarl rejected the action: can't run /nonexistent/demo: No such file or directory");
  // A run that fails leaves no event behind and the clock where it was, so a rejected action can't
  // become part of the session's later state.
  EXPECT_TRUE(session_.events().empty());
  EXPECT_EQ(session_.clock(), 2.0);
}

TEST(QuarlText, TargetsCropsAndScrollViews) {
  // A key is described as it stands; a point needs both coordinates, and with y missing the text
  // falls back to the window. Doubles that are whole lose their decimals, so 12.0 prints as 12.
  EXPECT_EQ(quarl::describe_target(json::Object{{"key", "list/row-3"}}), "key list/row-3");
  EXPECT_EQ(quarl::describe_target(json::Object{{"x", 12.5}, {"y", 40}}), "(12.5, 40)");
  EXPECT_EQ(quarl::describe_target(json::Object{{"x", 12.0}, {"y", 40.0}}), "(12, 40)");
  EXPECT_EQ(quarl::describe_target(json::Object{{"x", 12.5}}), "the window");
  // Entries of the second object win: x goes from 1 to 2, y is added and t survives.
  EXPECT_EQ(json::dump(quarl::merge_target(json::Object{{"t", 0.5}, {"x", 1}},
                                           json::Object{{"x", 2}, {"y", 3}})),
            R"({"t":0.5,"x":2,"y":3})");

  // Each number is rounded to a whole one, halves away from zero, so 20.5 becomes 21 and, below,
  // -0.5 becomes -1. Width and height are raised to at least 1: 0.2, 0 and 0.49 would otherwise
  // round to an empty crop.
  EXPECT_EQ(quarl::crop_text({10.4, 20.5, 0.2, 30}), "10,21,1,30");
  EXPECT_EQ(quarl::crop_text({-0.5, -2.4, 0, 0.49}), "-1,-2,1,1");

  Node root("main");
  // Every view sits at the origin, since only role and area matter to the search.
  auto view = [](std::string id, double w, double h) {
    Node n(std::move(id));
    n.role = "scrollview";
    n.frame = {0, 0, w, h};
    return n;
  };
  // A tree without scroll views gives a null pointer, which callers must check before using the
  // result.
  EXPECT_EQ(quarl::largest_scroll_view(root), nullptr);
  root.children.push_back(view("first", 10, 20));
  root.children.push_back(view("same area", 20, 10));
  // Its area of 300 beats the 200 of each view above. Being nested, it is found only if the search
  // goes below the root's own children.
  root.children.front().children.push_back(view("larger, nested", 30, 10));
  Node other("list");
  // By far the largest node, at 1000 by 1000, but its role rules it out.
  other.role = "list";
  other.frame = {0, 0, 1000, 1000};
  root.children.push_back(std::move(other));
  EXPECT_EQ(quarl::largest_scroll_view(root)->id, "larger, nested");
  // Compares addresses: find_node returns a pointer to the node inside the tree, not to a copy.
  EXPECT_EQ(quarl::find_node(root, "same area"), &root.children[1]);
  // The whole id must match; the start of one isn't enough.
  EXPECT_EQ(quarl::find_node(root, "same"), nullptr);
}

TEST(QuarlFolders, APrivateFolderIsNeverOneThatExists) {
  std::string name = "quarl-folder-test-" + std::to_string(::getpid());
  auto made = oculet_mcp::temp::new_private_folder(name);
  ASSERT_TRUE(made) << made.error();
  struct stat st {};
  ASSERT_EQ(::stat(made->c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits together with setuid, setgid and
  // sticky, so 0700 means access for the owner and nothing else.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(made->parent_path(), *oculet_mcp::temp::private_dir());
  // Asking for the same name again must fail instead of handing back the folder that is already
  // there.
  auto again = oculet_mcp::temp::new_private_folder(name);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "can't create " + made->string() + ": File exists");
  // This is reached only when the ASSERTs above hold; after an earlier failure the folder stays
  // behind.
  fs::remove(*made);
}

}  // namespace
