/*
 * Exercises AXElement against scripted objects that answer either the newer accessibility methods
 * or the older attribute interface. A test scripts an object, wraps it and compares what the
 * wrapper reads or which messages it sends. Reads try the newer method first and turn to the named
 * attribute only when that method is absent; actions follow the same order, but ask the older
 * object whether it supports the action before sending it. Answers of the wrong type read as
 * absent or empty, not as errors.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mac/element_access.h"
#include "platform/foundation/objects.h"

namespace {

namespace foundation = platform::foundation;
namespace cg = platform::cg;
using foundation::Argument;
using foundation::Arguments;
using foundation::Id;
using foundation::ScriptedObject;
using Oculet::AXElement;

Id str(std::string s) { return foundation::StringObject::make(std::move(s)); }

// An object of the older interface: attributes by name, and a log of what was sent to it.
struct Legacy {
  std::shared_ptr<ScriptedObject> object = ScriptedObject::make("LegacyElement");
  std::map<std::string, Id> attributes;
  std::vector<std::string> sent;

  // The method holds `this`, so a Legacy must stay where it was built: in a copy, the shared
  // object would still read the first one's attributes. They are looked up at call time, so a test
  // may change them after wrapping the object.
  Legacy() {
    object->addMethod("accessibilityAttributeValue:", [this](foundation::Object&, Arguments a) {
      auto name = foundation::stringOf(foundation::objectOf(a[0]));
      auto it = attributes.find(name.value_or(""));
      // An unknown name, or an argument that is no string, answers with a null Id.
      return it == attributes.end() ? Argument{Id()} : Argument{it->second};
    });
  }
  // Scripts a selector that only records its call. Arguments follow the selector in call order,
  // and numbers are cut to int, so a boolean true is logged as 1.
  void log(const std::string& selector) {
    object->addMethod(selector, [this, selector](foundation::Object&, Arguments a) {
      std::string line = selector;
      for (const Argument& arg : a) {
        if (auto s = foundation::stringOf(foundation::objectOf(arg))) line += " " + *s;
        if (auto n = foundation::numberOf(foundation::objectOf(arg)))
          line += " " + std::to_string(int(*n));
      }
      sent.push_back(line);
      return Argument{};
    });
  }
};

TEST(AXElement, ModernMethodsComeFirstAndTheirAnswerIsFinal) {
  Legacy legacy;
  legacy.attributes["AXDescription"] = str("from the attribute");
  legacy.attributes["AXTitle"] = str("old title");
  // The method exists and answers null, which counts as the answer, so AXDescription is not
  // consulted. The title has no newer method here and therefore comes from AXTitle.
  legacy.object->addConstant("accessibilityLabel", Id());
  AXElement element(legacy.object);
  EXPECT_EQ(element.label(), std::nullopt);
  EXPECT_EQ(element.title(), "old title");
}

// An empty string, plain or attributed, reads as nullopt, and so does a number. Blanks are not
// trimmed, so three spaces stay a label.
TEST(AXElement, StringRule) {
  auto o = ScriptedObject::make("Element");
  o->addConstant("accessibilityRole", str(""));
  o->addConstant("accessibilityTitle", Id(foundation::AttributedStringObject::make("")));
  o->addConstant("accessibilityLabel", str("   "));
  o->addConstant("accessibilitySubrole", Id(foundation::NumberObject::make(3)));
  o->addConstant("accessibilityPlaceholderValue",
                 Id(foundation::AttributedStringObject::make("Search")));
  AXElement element(o);
  EXPECT_EQ(element.role(), std::nullopt);
  EXPECT_EQ(element.title(), std::nullopt);
  EXPECT_EQ(element.label(), "   ");
  EXPECT_EQ(element.subrole(), std::nullopt);
  EXPECT_EQ(element.placeholder(), "Search");
}

// Unlike the string getters, value() hands the object over as it is: an empty string stays an
// empty string and a number stays a number.
TEST(AXElement, ValueIsUnconverted) {
  auto empty = ScriptedObject::make("Element");
  empty->addConstant("accessibilityValue", str(""));
  EXPECT_EQ(foundation::stringOf(AXElement(empty).value()), "");
  Legacy legacy;
  legacy.attributes["AXValue"] = foundation::NumberObject::make(0.5);
  EXPECT_EQ(foundation::numberOf(AXElement(legacy.object).value()), 0.5);
}

TEST(AXElement, Frames) {
  auto modern = ScriptedObject::make("Element");
  modern->addConstant("accessibilityFrame", cg::Rect{{1, 2}, {3, 4}});
  EXPECT_EQ(AXElement(modern).frame(), (cg::Rect{{1, 2}, {3, 4}}));

  Legacy legacy;
  legacy.attributes["AXPosition"] = foundation::GeometryValue::make(cg::Point{5, 6});
  // A position without a size is not half a frame: both parts are needed, or the result is the
  // zero rectangle.
  EXPECT_EQ(AXElement(legacy.object).frame(), cg::Rect{});
  legacy.attributes["AXSize"] = foundation::GeometryValue::make(cg::Size{7, 8});
  EXPECT_EQ(AXElement(legacy.object).frame(), (cg::Rect{{5, 6}, {7, 8}}));
  // One part of the wrong type voids the whole frame, though the size is still good.
  legacy.attributes["AXPosition"] = str("not a point");
  EXPECT_EQ(AXElement(legacy.object).frame(), cg::Rect{});

  EXPECT_EQ(AXElement(ScriptedObject::make("Nothing")).frame(), cg::Rect{});
}

TEST(AXElement, FlagRule) {
  auto modern = ScriptedObject::make("Element");
  modern->addConstant("isAccessibilityEnabled", false);
  // Answering a selector is not enough to give a value, so this flag must read as unknown and not
  // as false.
  modern->claimSelector("isAccessibilityFocused");
  AXElement element(modern);
  EXPECT_EQ(element.enabled(), false);
  EXPECT_EQ(element.focused(), std::nullopt) << "answers the selector but has no method";
  EXPECT_EQ(element.selected(), std::nullopt);

  Legacy legacy;
  // In the older interface a number serves as a flag: 2 reads as true. A string does not, so "yes"
  // leaves enabled unknown.
  legacy.attributes["AXSelected"] = foundation::NumberObject::makeInteger(2);
  legacy.attributes["AXExpanded"] = foundation::NumberObject::makeBool(false);
  legacy.attributes["AXEnabled"] = str("yes");
  AXElement old(legacy.object);
  EXPECT_EQ(old.selected(), true);
  EXPECT_EQ(old.expanded(), false);
  EXPECT_EQ(old.enabled(), std::nullopt);
}

TEST(AXElement, CellFallbacksThroughTheControlView) {
  auto control = ScriptedObject::make("NSButton");
  control->addConstant("accessibilityLabel", str("Save changes"));
  control->addConstant("accessibilityIdentifier", str("save"));
  // A cell holds its control view weakly.
  auto controlView = [weak = std::weak_ptr<ScriptedObject>(control)](
                         foundation::Object&, Arguments) { return Argument{Id(weak.lock())}; };
  auto cell = ScriptedObject::make("NSButtonCell");
  cell->addMethod("controlView", controlView);
  // Names the same control, but the control's own cell will be the other one. That tells the label
  // rule, which needs the link in both directions, from the identifier rule, which needs only
  // controlView.
  auto otherCell = ScriptedObject::make("NSButtonCell");
  otherCell->addMethod("controlView", controlView);

  // The control now owns the cell, which is why the link back has to be weak: two strong links
  // would keep both alive for good.
  control->addConstant("cell", Id(cell));
  EXPECT_EQ(AXElement(cell).label(), "Save changes");
  EXPECT_EQ(AXElement(otherCell).label(), std::nullopt) << "not its control's cell";
  EXPECT_EQ(AXElement(otherCell).identifier(), "save") << "whatever the control's own cell is";
  EXPECT_EQ(AXElement(cell).identifier(), "save");
}

TEST(AXElement, ChildrenAndParent) {
  auto o = ScriptedObject::make("Element");
  o->addConstant("accessibilityChildren", str("not an array"));
  EXPECT_TRUE(AXElement(o).children().empty());
  auto child = ScriptedObject::make("Child");
  Legacy legacy;
  // Entries are not filtered by kind, so the string counts as a child and the size below is 2.
  legacy.attributes["AXChildren"] = foundation::ArrayObject::make({child, str("text")});
  legacy.attributes["AXParent"] = o;
  AXElement element(legacy.object);
  ASSERT_EQ(element.children().size(), 2u);
  EXPECT_EQ(element.children()[0], child);
  EXPECT_EQ(element.parent(), o);
}

TEST(AXElement, Press) {
  auto modern = ScriptedObject::make("Element");
  // A newer press method that returns false ends the matter; the older action is for objects
  // without it.
  modern->addConstant("accessibilityPerformPress", false);
  EXPECT_FALSE(AXElement(modern).press()) << "the method's own answer";

  Legacy without;
  without.log("accessibilityPerformAction:");
  // The list lacks AXPress, so press() must fail before sending anything; the empty log proves
  // that no action went out.
  without.object->addConstant("accessibilityActionNames",
                              Id(foundation::ArrayObject::make({str("AXShowMenu")})));
  EXPECT_FALSE(AXElement(without.object).press());
  EXPECT_TRUE(without.sent.empty());

  Legacy with;
  with.log("accessibilityPerformAction:");
  with.object->addConstant("accessibilityActionNames",
                           Id(foundation::ArrayObject::make({str("AXShowMenu"), str("AXPress")})));
  EXPECT_TRUE(AXElement(with.object).press());
  EXPECT_EQ(with.sent, std::vector<std::string>{"accessibilityPerformAction: AXPress"});

  EXPECT_FALSE(AXElement(ScriptedObject::make("Nothing")).press());
}

TEST(AXElement, SelectAndFocus) {
  auto modern = ScriptedObject::make("Element");
  bool selected = false;
  modern->addMethod("setAccessibilitySelected:", [&](foundation::Object&, Arguments a) {
    selected = std::get<bool>(a[0]);
    return Argument{};
  });
  EXPECT_TRUE(AXElement(modern).setSelected(true));
  EXPECT_TRUE(selected);
  // The selector is now answered but has no body, so setFocused must report failure instead of
  // taking the claim for success.
  modern->claimSelector("setAccessibilityFocused:");
  EXPECT_FALSE(AXElement(modern).setFocused(true)) << "no implementation";

  Legacy legacy;
  legacy.log("accessibilitySetValue:forAttribute:");
  legacy.object->addMethod(
      "accessibilityIsAttributeSettable:", [](foundation::Object&, Arguments a) {
        // Only AXSelected is settable. Focusing therefore fails with nothing sent, while selecting
        // sends one message with the value before the attribute name.
        return Argument{foundation::stringOf(foundation::objectOf(a[0])) == "AXSelected"};
      });
  AXElement old(legacy.object);
  EXPECT_FALSE(old.setFocused(true));
  EXPECT_TRUE(legacy.sent.empty());
  EXPECT_TRUE(old.setSelected(true));
  EXPECT_EQ(legacy.sent,
            std::vector<std::string>{"accessibilitySetValue:forAttribute: 1 AXSelected"});

  EXPECT_FALSE(AXElement(ScriptedObject::make("Nothing")).setSelected(true));
}

}  // namespace
