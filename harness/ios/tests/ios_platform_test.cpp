// The Simulator platform in process: roles, which windows are listed and how they are named, and
// what the deliverable exports.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/process.h"
#include "ios/capture.h"
#include "ios/description.h"
#include "ios/ios_platform.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/window.h"

namespace {

namespace uikit = platform::uikit;
namespace foundation = platform::foundation;
using Oculet::IOSPlatform;
using R = platform::cg::Rect;

// Stands in for private classes that can't be made directly: the rules recognise some elements by
// class name alone, and this one reports whatever name it was given.
class NamedElement : public uikit::AccessibilityElement {
 public:
  explicit NamedElement(std::string name) : name_(std::move(name)) {}
  // The returned view points into name_, so it is valid only while the element lives.
  std::string_view className() const override { return name_; }

 private:
  std::string name_;
};

// No label and an empty label are different inputs: the default leaves the label unset, while ""
// sets an empty one. In the role table "Hi" leads to "text" and "" to "other".
std::shared_ptr<uikit::AccessibilityElement> element(std::uint64_t traits,
                                                     std::optional<std::string> label = {}) {
  auto e = std::make_shared<uikit::AccessibilityElement>();
  e->setAccessibilityTraits(traits);
  e->setAccessibilityLabel(std::move(label));
  return e;
}

struct RoleCase {
  const char* name;
  // A factory, so that the object is built when its row runs and no row can alter another's
  // object.
  std::function<foundation::Id()> make;
  // Handed to role() as an argument instead of being asked of the object. The same image view is
  // an "image" with true and a "group" with false.
  bool isElement;
  const char* role;
};

// Rows that match several rules show the precedence: toggle beats button, link beats button, and
// button together with tab bar gives "tab", although tab bar alone gives only "group".
TEST(IOSRoles, FirstMatchingRowWins) {
  const std::uint64_t toggle = Oculet::IOS::toggleTrait;
  const std::vector<RoleCase> cases = {
      {"switch", [] { return uikit::makeView<uikit::Switch>(); }, true, "switch"},
      {"slider", [] { return uikit::makeView<uikit::Slider>(); }, true, "slider"},
      {"text field", [] { return uikit::makeView<uikit::TextField>(); }, true, "textfield"},
      {"secure field",
       [] {
         // The class is the same as in the row before; the secure flag alone turns "textfield"
         // into "securefield".
         auto f = uikit::makeView<uikit::TextField>();
         f->setSecureTextEntry(true);
         return f;
       },
       true, "securefield"},
      {"editable text view", [] { return uikit::makeView<uikit::TextView>(); }, true, "textarea"},
      {"read-only text view",
       [] {
         // A text view that can't be edited is plain text to the reader, so the class doesn't
         // decide the role by itself.
         auto t = uikit::makeView<uikit::TextView>();
         t->setEditable(false);
         return t;
       },
       true, "text"},
      {"table", [] { return uikit::makeView<uikit::TableView>(); }, false, "list"},
      {"collection", [] { return uikit::makeView<uikit::CollectionView>(); }, false, "list"},
      {"table cell", [] { return uikit::makeView<uikit::TableViewCell>(); }, false, "row"},
      {"collection cell", [] { return uikit::makeView<uikit::CollectionViewCell>(); }, false,
       "cell"},
      {"scroll view", [] { return uikit::makeView<uikit::ScrollView>(); }, false, "scrollview"},
      {"button", [] { return uikit::makeView<uikit::Button>(); }, true, "button"},
      {"label", [] { return uikit::makeView<uikit::Label>(); }, true, "text"},
      {"image element", [] { return uikit::makeView<uikit::ImageView>(); }, true, "image"},
      {"image, no element", [] { return uikit::makeView<uikit::ImageView>(); }, false, "group"},
      {"tab bar button", [] { return std::make_shared<NamedElement>("UITabBarButton"); }, true,
       "tab"},
      {"row element",
       [] { return std::make_shared<NamedElement>("UITableViewCellAccessibilityElement"); }, true,
       "row"},
      {"cell element",
       [] { return std::make_shared<NamedElement>("UICollectionViewCellAccessibilityElement"); },
       true, "cell"},
      {"toggle over button", [] { return element(toggle | uikit::traitButton); }, true, "switch"},
      {"search field", [] { return element(uikit::traitSearchField); }, true, "textfield"},
      {"text entry", [] { return element(Oculet::IOS::textEntryTrait); }, true, "textfield"},
      {"adjustable", [] { return element(uikit::traitAdjustable); }, true, "slider"},
      {"link over button", [] { return element(uikit::traitLink | uikit::traitButton); }, true,
       "link"},
      {"button and tab bar", [] { return element(uikit::traitButton | uikit::traitTabBar); }, true,
       "tab"},
      {"keyboard key", [] { return element(uikit::traitKeyboardKey); }, true, "button"},
      {"image trait", [] { return element(uikit::traitImage); }, true, "image"},
      {"tab bar alone", [] { return element(uikit::traitTabBar); }, true, "group"},
      {"header", [] { return element(uikit::traitHeader); }, true, "text"},
      {"static text", [] { return element(uikit::traitStaticText); }, true, "text"},
      {"labelled element", [] { return element(0, "Hi"); }, true, "text"},
      {"element with empty label", [] { return element(0, ""); }, true, "other"},
      {"plain object", [] { return std::make_shared<foundation::Object>(); }, false, "group"},
  };
  for (const RoleCase& c : cases) {
    // The object returned by make() is a temporary that lives until the end of this call, which is
    // long enough for the reference role() receives.
    EXPECT_EQ(Oculet::IOS::role(*c.make(), c.isElement), c.role) << c.name;
  }
}

// The role is an input here, not a result: describe() fills in a node whose role has already been
// chosen, so it can be tested apart from the role rules.
struct DescribeCase {
  const char* name;
  std::function<foundation::Id()> make;
  const char* role;
  const char* expected;  // the node's wire form without frame and id
};

TEST(IOSDescription, NamesValuesStatesAndTraitOrder) {
  const std::uint64_t toggle = Oculet::IOS::toggleTrait;
  // Builds the factory for a text field with the given label and text. The placeholder is always
  // "Hint", which shows when the name falls back to it: with no label, or with a label that only
  // repeats the text.
  auto field = [](const std::optional<std::string>& label, const std::optional<std::string>& text,
                  bool secure) {
    // Captures copies. The parameters are references to temporaries that are gone by the time the
    // loop below calls the factory.
    return [=]() -> foundation::Id {
      auto f = uikit::makeView<uikit::TextField>(R::make(0, 0, 100, 30));
      f->setAccessibilityLabel(label);
      f->setText(text);
      f->setPlaceholder("Hint");
      f->setSecureTextEntry(secure);
      return f;
    };
  };
  // The expected texts list only what is present: an absent name, value or state is missing from
  // the wire form, not null. An empty field is the exception and keeps "value":"".
  const std::vector<DescribeCase> cases = {
      {"field whose label is its text", field("abc", "abc", false), "textfield",
       R"({"name":"Hint","role":"textfield","value":"abc"})"},
      {"empty field", field(std::nullopt, std::nullopt, false), "textfield",
       R"({"name":"Hint","role":"textfield","value":""})"},
      {"secure field never shows its text", field(std::nullopt, "hunter2", true), "securefield",
       R"({"name":"Hint","role":"securefield","value":""})"},
      {"secure field whose label is its text", field("hunter2", "hunter2", true), "securefield",
       R"({"name":"Hint","role":"securefield","value":""})"},
      {"toggle on in any case",
       [] {
         // The value is compared without regard to case, so "oN" counts as on and gives both the
         // value true and the "checked" state.
         auto e = element(toggle, "Wi-Fi");
         e->setAccessibilityValue("oN");
         return e;
       },
       "switch", R"({"name":"Wi-Fi","role":"switch","states":{"checked":true},"value":true})"},
      {"toggle with another value",
       [] {
         // Any text other than "on" reads as off in this row: "2" gives false, and "checked" is
         // left out instead of being set to false.
         auto e = element(toggle, "Wi-Fi");
         e->setAccessibilityValue("2");
         return e;
       },
       "switch", R"({"name":"Wi-Fi","role":"switch","value":false})"},
      {"adjustable element",
       [] {
         // A bare element offers its value only as text, so "3 of 5" passes through unchanged and
         // isn't turned into a number.
         auto e = element(uikit::traitAdjustable, "Level");
         e->setAccessibilityValue("3 of 5");
         return e;
       },
       "slider", R"({"name":"Level","role":"slider","value":"3 of 5"})"},
      {"selected switch",
       [] {
         // Selection isn't reported for a switch: neither "selected" nor "checked" appears, and
         // the value stays false.
         auto s = uikit::makeView<uikit::Switch>();
         s->setSelected(true);
         return s;
       },
       "switch", R"({"role":"switch","value":false})"},
      {"selected, disabled button",
       [] {
         // "enabled" is written only when it is false; the enabled button in the next row has no
         // states.
         auto b = uikit::makeView<uikit::Button>();
         b->setTitle("Go");
         b->setSelected(true);
         b->setEnabled(false);
         return b;
       },
       "button", R"({"name":"Go","role":"button","states":{"enabled":false,"selected":true}})"},
      {"button whose value is its label",
       [] {
         // A value that merely repeats the name carries nothing new and is dropped.
         auto b = uikit::makeView<uikit::Button>();
         b->setTitle("Go");
         b->setAccessibilityValue("Go");
         return b;
       },
       "button", R"({"name":"Go","role":"button"})"},
  };
  for (const DescribeCase& c : cases) {
    // Kept in a variable because describe() works on a reference to the object over several
    // statements.
    const foundation::Id object = c.make();
    Oculet::Node node(c.role, R::make(0, 0, 10, 10));
    // A new context for each row, so nothing gathered for one object can affect the next.
    Oculet::IOS::Context ctx;
    Oculet::IOS::describe(node, *object, ctx);
    oculet::json::Value wire = node.json();
    oculet::json::Object trimmed;
    // Drops frame and id, which describe() isn't being tested for, and leaves the keys that can be
    // compared as one string.
    for (const auto& [key, value] : *wire.as_object()) {
      if (key != "frame" && key != "id") trimmed.emplace(key, value);
    }
    EXPECT_EQ(oculet::json::dump(trimmed), c.expected) << c.name;
  }
  // The traits are combined as bits, so the order they are written in here is lost. The expected
  // order, with button first and toggle last, is the one a11yFacts imposes.
  auto many = element(toggle | uikit::traitNotEnabled | uikit::traitSelected | uikit::traitHeader |
                      uikit::traitButton);
  EXPECT_EQ(oculet::json::dump(Oculet::IOS::a11yFacts(*many).at("traits")),
            R"(["button","header","selected","notEnabled","toggle"])");
}

// Scenes are connected to the one shared Application, which outlives a single test. Each scene
// made through scene() is therefore remembered and disconnected afterwards; otherwise its windows
// could appear in the next test's listing.
class IOSWindows : public ::testing::Test {
 protected:
  void TearDown() override {
    // May reach scenes the test has already disconnected itself, as the background-scene test
    // does, so disconnecting twice has to be accepted.
    for (const auto& scene : scenes_) uikit::Application::shared().disconnectScene(scene);
  }
  std::shared_ptr<uikit::WindowScene> scene(uikit::SceneActivationState state) {
    auto s = uikit::WindowScene::make();
    // The state is set before the scene is connected, so the application doesn't see it in its
    // initial state.
    s->setActivationState(state);
    uikit::Application::shared().connectScene(s);
    scenes_.push_back(s);
    return s;
  }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& entry : platform_.windows()) {
      out.emplace_back(entry.at("id").string_or(""));
    }
    return out;
  }

  IOSPlatform platform_;
  std::vector<std::shared_ptr<uikit::WindowScene>> scenes_;
};

TEST_F(IOSWindows, IdsCountInBase36AndStayWithTheirWindows) {
  auto s = scene(uikit::SceneActivationState::foregroundActive);
  std::vector<std::shared_ptr<uikit::Window>> windows;
  // The vector keeps the windows alive over both listings.
  for (int i = 0; i < 36; ++i) windows.push_back(uikit::Window::make(R::make(0, 0, 390, 844), s));
  const std::vector<std::string> listed = ids();
  ASSERT_EQ(listed.size(), 36u);
  EXPECT_EQ(listed[0], "w1");
  EXPECT_EQ(listed[8], "w9");
  // The window at index i has the number i + 1. Index 9 is number 10, the first letter; index 34
  // is 35, "z"; index 35 is 36, which takes a second digit: 1 * 36 + 0.
  EXPECT_EQ(listed[9], "wa");
  EXPECT_EQ(listed[34], "wz");
  EXPECT_EQ(listed[35], "w10");
  // Listing again must hand out no new ids, since clients hold on to the ones they were given.
  EXPECT_EQ(ids(), listed);
}

TEST_F(IOSWindows, WhatIsListedAndInWhichOrder) {
  auto s = scene(uikit::SceneActivationState::foregroundActive);
  auto window = [&](R frame, uikit::WindowLevel level) {
    auto w = uikit::Window::make(frame, s);
    w->setWindowLevel(level);
    return w;
  };
  auto normal = window(R::make(0, 0, 390, 844), uikit::windowLevelNormal);
  auto faint = window(R::make(0, 0, 390, 844), uikit::windowLevelAlert);
  // An alpha of 0.01 is still too faint to be listed, even at alert level.
  faint->setAlpha(0.01);
  // One point wide is left out and 1.5 is listed, so a side has to be larger than 1.
  auto thin = window(R::make(0, 0, 1, 844), uikit::windowLevelAlert);
  auto justWider = window(R::make(0, 0, 1.5, 844), uikit::windowLevelStatusBar);
  auto hidden = window(R::make(0, 0, 390, 844), uikit::windowLevelAlert);
  hidden->setHidden(true);
  auto alsoNormal = window(R::make(0, 0, 390, 844), uikit::windowLevelNormal);
  normal->makeKeyWindow();

  const auto list = platform_.allWindows();
  // Three of the six windows remain. The status bar level comes before normal, and the two at the
  // same level keep the order in which they were made.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], justWider);
  EXPECT_EQ(list[1], normal);
  EXPECT_EQ(list[2], alsoNormal);
  // Without an id the key window wins over one of a higher level.
  EXPECT_EQ(*platform_.resolveWindow(std::nullopt), normal);
  // A window that isn't listed can still have an id, so knowing the id isn't enough: the lookup
  // goes through the listed windows and fails with their ids in listed order.
  const std::string faintId = IOSPlatform::windowId(faint);
  auto missing = platform_.resolveWindow(faintId);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "no visible window \"" + faintId + "\"; windows: " + IOSPlatform::windowId(justWider) +
                ", " + IOSPlatform::windowId(normal) + ", " + IOSPlatform::windowId(alsoNormal));
  EXPECT_EQ(missing.error().kind, "not_found");
}

TEST_F(IOSWindows, ABackgroundSceneCountsOnlyWhenNoSceneIsInTheForeground) {
  auto background = scene(uikit::SceneActivationState::background);
  auto w = uikit::Window::make(R::make(0, 0, 390, 844), background);
  const auto entries = platform_.windows();
  ASSERT_EQ(entries.size(), 1u);
  // With no scene in the foreground the background window is listed, but marked so. It was never
  // made key, hence the second false.
  EXPECT_EQ(entries[0].at("foreground"), oculet::json::Value(false));
  EXPECT_EQ(entries[0].at("key"), oculet::json::Value(false));

  auto front = scene(uikit::SceneActivationState::foregroundInactive);
  auto f = uikit::Window::make(R::make(0, 0, 390, 844), front);
  const auto now = platform_.windows();
  // foregroundInactive already counts as foreground, and its arrival removes the background window
  // from the list.
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].at("id"), oculet::json::Value(IOSPlatform::windowId(f)));
  EXPECT_EQ(now[0].at("foreground"), oculet::json::Value(true));

  // The window objects still exist here; without a connected scene they are no longer visible to
  // the platform. The message then has no list of ids to offer.
  uikit::Application::shared().disconnectScene(front);
  uikit::Application::shared().disconnectScene(background);
  auto none = platform_.resolveWindow(std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "the app has no visible windows");
}

// The walk recognises scroll indicators by this class name; in all else this is an ordinary view.
class ScrollIndicator : public uikit::View {
 public:
  using View::View;
  std::string_view className() const override { return "_UIScrollViewScrollIndicator"; }
};

TEST_F(IOSWindows, TheWalkSkipsIndicatorsNestedWindowsAndWhatLiesTooDeep) {
  auto s = scene(uikit::SceneActivationState::foregroundActive);
  auto w = uikit::Window::make(R::make(0, 0, 390, 844), s);
  auto indicator = uikit::makeView<ScrollIndicator>(R::make(0, 0, 10, 10));
  // With an identifier it would be in the index under a known id if the walk had kept it, which is
  // what makes its absence testable.
  indicator->setAccessibilityIdentifier("indicator");
  w->addSubview(indicator);
  // Made without a scene and added as a subview, so it can be reached only through the outer
  // window. The button inside shows whether the walk went in.
  auto nested = uikit::Window::make(R::make(0, 0, 100, 100), nullptr);
  auto inner = uikit::makeView<uikit::Button>(R::make(0, 0, 50, 20));
  inner->setTitle("Inner");
  nested->addSubview(inner);
  w->addSubview(nested);
  // 100 identified containers, one inside the other: nodes down to depth 95 only.
  uikit::View* parent = w.get();
  std::vector<std::shared_ptr<uikit::View>> chain;
  // The window is at depth 0, so container d1 is at depth 1 and d95 at depth 95, the last that
  // gets a node.
  for (int depth = 1; depth <= 100; ++depth) {
    auto v = uikit::makeView<uikit::View>(R::make(0, 0, 300, 300));
    v->setAccessibilityIdentifier("d" + std::to_string(depth));
    auto label = uikit::makeView<uikit::Label>(R::make(0, 0, 50, 10));
    label->setText("at " + std::to_string(depth));
    // The label goes in before the next container, so a container has two children one level
    // further down: its label and its successor.
    v->addSubview(label);
    parent->addSubview(v);
    chain.push_back(v);
    parent = v.get();
  }
  const Oculet::Tree tree = Oculet::IOS::build(platform_, w);
  EXPECT_FALSE(tree.index.contains("indicator"));
  bool inner_found = false;
  // The button has no identifier, so it has to be searched for by name through the whole tree and
  // not in the index.
  tree.root->walk([&](Oculet::Node& n) { inner_found = inner_found || n.name == "Inner"; });
  EXPECT_FALSE(inner_found);
  EXPECT_TRUE(tree.index.contains("d95"));
  EXPECT_FALSE(tree.index.contains("d96"));
  // The label of d95 is at depth 96 and is left out, so d95 ends childless but stays.
  EXPECT_TRUE(tree.index.at("d95")->children.empty());
  // At depth 94 both children fit: the label "at 94" and d95. The limit cuts by depth and doesn't
  // thin out the levels above it.
  EXPECT_EQ(tree.index.at("d94")->children.size(), 2u);
}

TEST(IOSExports, TheEntryPointsTouchClassAndCarPlayRegistrationAndNothingOfAppKit) {
  // Lists the dynamic symbols the library defines; the posix format puts the name first and its
  // kind after one space.
  auto defined = oculet::process::Command("nm")
                     .args({"-D", "--defined-only", "--format=posix", OCULET_INJECT_LIBRARY})
                     .output();
  ASSERT_TRUE(defined && defined->status.success());
  std::vector<std::string> names;
  std::istringstream lines(defined->out);
  for (std::string line; std::getline(lines, line);) {
    const std::string name = line.substr(0, line.find(' '));
    // In "OculetStart T 1a2b 40" the name has 11 characters and the kind is the one at index 12. A
    // line with nothing after the name gets '?', which the next test discards.
    const char kind = line.size() > name.size() + 1 ? line[name.size() + 1] : '?';
    // Code, initialised data, zeroed data and weak objects count as exports. Weak functions (W),
    // which inline and template code leaves behind, are passed over.
    if (kind == 'T' || kind == 'D' || kind == 'B' || kind == 'V') names.push_back(name);
  }
  // The entry points, the touch sequence class (its methods, type information and table) and
  // the CarPlay registration in both its forms.
  std::vector<std::string> plain;
  int touchClass = 0;
  int registration = 0;
  for (const std::string& name : names) {
    // In mangled names 19 is the length of the class name that follows; _ZTI marks its type
    // information and _ZTV its virtual table. The first pattern takes its methods whatever their
    // parameters are.
    if (name.starts_with("_ZN19OculetTouchSequence") || name == "_ZTI19OculetTouchSequence" ||
        name == "_ZTV19OculetTouchSequence") {
      ++touchClass;
    } else if (name.starts_with("_ZN6Oculet15registerCarPlay") ||
               name == "_ZN6Oculet17unregisterCarPlayEv") {
      // The C++ forms only. Their C counterparts, OculetRegisterCarPlay and
      // OculetUnregisterCarPlay, go to the plain list.
      ++registration;
    } else {
      // Whatever isn't recognised ends up here, so an export added by accident fails the exact
      // comparison below. That comparison includes order, which is nm's sorting by name.
      plain.push_back(name);
    }
  }
  // Then the calls it wraps so that the app's standard streams outlive an exec.
  EXPECT_EQ(plain, (std::vector<std::string>{
                       "OculetEnableAccessibilityAutomation", "OculetKeyboardType",
                       "OculetRegisterCarPlay", "OculetStart", "OculetUnregisterCarPlay", "_Exit",
                       "_exit", "execl", "execle", "execlp", "execv", "execve", "execveat",
                       "execvp", "execvpe", "fexecve"}));
  EXPECT_EQ(touchClass, 7) << defined->out;
  EXPECT_EQ(registration, 2) << defined->out;
  // The names the library expects from elsewhere, demangled by -C so that a namespace can be
  // searched for as written.
  auto undefined = oculet::process::Command("nm")
                       .args({"-D", "--undefined-only", "-C", OCULET_INJECT_LIBRARY})
                       .output();
  ASSERT_TRUE(undefined && undefined->status.success());
  EXPECT_EQ(undefined->out.find("platform::appkit"), std::string::npos);
  // Shows that namespaces do appear in this output, so finding none of AppKit's above means
  // something.
  EXPECT_NE(undefined->out.find("platform::uikit"), std::string::npos);
}

}  // namespace
