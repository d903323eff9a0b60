/*
 * Turns one UIKit object into what a tree node reports about it. role() picks a single word from
 * the object's class, then its class name, then its trait bits; describe() expects that word
 * already in n.role and chooses by it where the name and value come from. States come after that,
 * and a11yFacts() runs last, when the context asks for it. Text goes through nonEmpty() or
 * visibleText() so that blank strings count as missing. Nothing is kept between calls except the
 * constant trait table.
 */
#include "ios/description.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/uikit/controls.h"
#include "platform/uikit/view.h"

namespace Oculet::IOS {

namespace json = oculet::json;
namespace uikit = platform::uikit;

namespace {

bool has(std::string_view name, std::string_view part) {
  return name.find(part) != std::string_view::npos;
}

// Treats an empty string as no string, so callers can test the optional alone: facts leave the key
// out, and describe() moves on to its next source for a name.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

// An object without accessibility yields 0, which fails each bit test, so callers need no null
// check of their own.
std::uint64_t traitsOf(const Object& object) {
  const uikit::Accessibility* a = uikit::accessibility(&object);
  return a ? a->accessibilityTraits() : 0;
}

bool isTextEntryRole(std::string_view role) {
  return role == "textfield" || role == "securefield" || role == "textarea";
}

struct FontFacts {
  double size;
  bool dynamicType;
};

// The first class that matches decides; a match without a font gives nullopt, and a11yFacts() then
// omits "font". A button's font is read from its title label. For a text view dynamicType is fixed
// at false, whatever the view is set to.
std::optional<FontFacts> fontOf(const uikit::View& view) {
  if (auto* label = dynamic_cast<const uikit::Label*>(&view)) {
    if (auto font = label->font()) {
      return FontFacts{font->pointSize, label->adjustsFontForContentSizeCategory()};
    }
  } else if (auto* button = dynamic_cast<const uikit::Button*>(&view)) {
    const auto& title = button->titleLabel();
    if (title && title->font()) {
      return FontFacts{title->font()->pointSize, title->adjustsFontForContentSizeCategory()};
    }
  } else if (auto* field = dynamic_cast<const uikit::TextField*>(&view)) {
    if (auto font = field->font()) {
      return FontFacts{font->pointSize, field->adjustsFontForContentSizeCategory()};
    }
  } else if (auto* text = dynamic_cast<const uikit::TextView*>(&view)) {
    if (auto font = text->font()) return FontFacts{font->pointSize, false};
  }
  return std::nullopt;
}

bool isSecureField(const Object& object) {
  auto* field = dynamic_cast<const uikit::TextField*>(&object);
  return field != nullptr && field->isSecureTextEntry();
}

}  // namespace

bool isEditable(const uikit::TextView& view) { return view.isEditable(); }

// The order here is the order of the words in the "traits" fact: an object with the selected and
// button bits gives "button", "selected". The array's size is part of the return type, so a new
// entry means changing the 16 here, in the static below and in any declaration.
const std::array<std::pair<std::uint64_t, std::string_view>, 16>& traitNames() {
  static const std::array<std::pair<std::uint64_t, std::string_view>, 16> names{{
      {uikit::traitButton, "button"},
      {uikit::traitLink, "link"},
      {uikit::traitHeader, "header"},
      {uikit::traitSearchField, "searchField"},
      {uikit::traitImage, "image"},
      {uikit::traitSelected, "selected"},
      {uikit::traitPlaysSound, "playsSound"},
      {uikit::traitKeyboardKey, "keyboardKey"},
      {uikit::traitStaticText, "staticText"},
      {uikit::traitSummaryElement, "summaryElement"},
      {uikit::traitNotEnabled, "notEnabled"},
      {uikit::traitUpdatesFrequently, "updatesFrequently"},
      {uikit::traitStartsMediaSession, "startsMediaSession"},
      {uikit::traitAdjustable, "adjustable"},
      {uikit::traitTabBar, "tabBar"},
      {toggleTrait, "toggle"},
  }};
  return names;
}

// The first match wins, so the order of the tests is the rule. Concrete classes come first because
// they tell more than traits, which an app can set freely.
std::string role(const Object& o, bool isElement) {
  if (dynamic_cast<const uikit::Switch*>(&o)) return "switch";
  if (dynamic_cast<const uikit::Slider*>(&o)) return "slider";
  if (auto* field = dynamic_cast<const uikit::TextField*>(&o)) {
    return field->isSecureTextEntry() ? "securefield" : "textfield";
  }
  if (auto* text = dynamic_cast<const uikit::TextView*>(&o)) {
    return isEditable(*text) ? "textarea" : "text";
  }
  // Tables, collections and text views are scroll views in UIKit too, so they must be tested
  // before ScrollView below; otherwise they would come out as "scrollview".
  if (dynamic_cast<const uikit::TableView*>(&o) || dynamic_cast<const uikit::CollectionView*>(&o)) {
    return "list";
  }
  if (dynamic_cast<const uikit::TableViewCell*>(&o)) return "row";
  if (dynamic_cast<const uikit::CollectionViewCell*>(&o)) return "cell";
  if (dynamic_cast<const uikit::ScrollView*>(&o)) return "scrollview";
  if (dynamic_cast<const uikit::Button*>(&o)) return "button";
  if (dynamic_cast<const uikit::Label*>(&o)) return "text";
  // An image view that is not an accessibility element falls through to the name and trait tests,
  // and with no telling trait it ends as "group".
  if (dynamic_cast<const uikit::ImageView*>(&o) && isElement) return "image";
  const std::string_view name = o.className();
  // Matches on part of the class name, so a prefix such as "UI" before "TabBarButton" does not
  // matter. This reaches objects that none of the casts above recognised.
  if (has(name, "TabBarButton")) return "tab";
  if (has(name, "TableViewCellAccessibilityElement")) return "row";
  if (has(name, "CollectionViewCellAccessibilityElement")) return "cell";
  const std::uint64_t traits = traitsOf(o);
  auto is = [traits](std::uint64_t trait) { return (traits & trait) != 0; };
  // Tested before the button trait: an element that carries both bits is reported as a switch, and
  // describe() then gives it a boolean value.
  if (is(toggleTrait)) return "switch";
  if (is(uikit::traitSearchField) || is(textEntryTrait)) return "textfield";
  if (is(uikit::traitAdjustable)) return "slider";
  if (is(uikit::traitLink)) return "link";
  // The tab bar bit changes meaning with its company: together with button or keyboard key it
  // marks a "tab", alone it falls to the "group" case below.
  if (is(uikit::traitButton) || is(uikit::traitKeyboardKey)) {
    return is(uikit::traitTabBar) ? "tab" : "button";
  }
  if (is(uikit::traitImage)) return "image";
  if (is(uikit::traitTabBar)) return "group";
  if (is(uikit::traitStaticText) || is(uikit::traitHeader)) return "text";
  // No trait told anything. An element with a label can at least be read, so it is "text"; one
  // without is "other". What is not an element is just a container.
  if (isElement) {
    const uikit::Accessibility* a = uikit::accessibility(&o);
    return a && nonEmpty(a->accessibilityLabel()) ? "text" : "other";
  }
  return "group";
}

std::optional<std::string> visibleText(const uikit::View& v) {
  std::optional<std::string> candidate;
  if (auto* label = dynamic_cast<const uikit::Label*>(&v)) {
    candidate = label->text();
  } else if (auto* button = dynamic_cast<const uikit::Button*>(&v)) {
    candidate = button->currentTitle() ? button->currentTitle() : button->configurationTitle();
  } else if (auto* field = dynamic_cast<const uikit::TextField*>(&v)) {
    // A secure field's text is never read for the tree.
    if (field->isSecureTextEntry()) return std::nullopt;
    // An empty field shows its placeholder on screen, so that is what counts as its visible text.
    candidate = field->text() && !field->text()->empty() ? field->text() : field->placeholder();
  } else if (auto* text = dynamic_cast<const uikit::TextView*>(&v)) {
    candidate = text->text();
  }
  if (!candidate) return std::nullopt;
  // Also catches the empty string. The text itself is returned untrimmed: " Hi " keeps its spaces,
  // while a string of blanks gives nullopt.
  if (candidate->find_first_not_of(" \t\n\r\v\f") == std::string::npos) return std::nullopt;
  return candidate;
}

// Facts with nothing to say are left out instead of being written empty; only "element" and
// "class" are present for any object.
json::Object a11yFacts(const Object& o) {
  json::Object facts;
  const uikit::Accessibility* a = uikit::accessibility(&o);
  facts.emplace("element", a != nullptr && a->isAccessibilityElement());
  facts.emplace("class", std::string(o.className()));
  if (a != nullptr) {
    if (auto label = nonEmpty(a->accessibilityLabel())) facts.emplace("label", *label);
    // The accessibility value of a text field can carry what was typed, so it is skipped for
    // secure fields.
    if (!isSecureField(o)) {
      if (auto value = nonEmpty(a->accessibilityValue())) facts.emplace("value", *value);
    }
    if (auto hint = nonEmpty(a->accessibilityHint())) facts.emplace("hint", *hint);
    const std::uint64_t traits = a->accessibilityTraits();
    json::Array names;
    for (const auto& [trait, name] : traitNames()) {
      if ((traits & trait) != 0) names.emplace_back(std::string(name));
    }
    if (!names.empty()) facts.emplace("traits", std::move(names));
  }
  if (auto* view = dynamic_cast<const uikit::View*>(&o)) {
    if (auto text = visibleText(*view)) {
      facts.emplace("text", *text);
    } else if (!dynamic_cast<const uikit::TextField*>(view) &&
               !dynamic_cast<const uikit::TextView*>(view)) {
      facts.emplace("noText", true);
    }
    if (auto font = fontOf(*view)) {
      facts.emplace("font", json::Object{{"size", font->size}, {"dynamicType", font->dynamicType}});
    }
  }
  return facts;
}

// Needs n.role filled in, and n.view as well for the focus test at the end.
void describe(Node& n, const Object& o, const Context& ctx) {
  const uikit::Accessibility* a = uikit::accessibility(&o);
  const std::optional<std::string> label = a ? nonEmpty(a->accessibilityLabel()) : std::nullopt;
  const std::optional<std::string> value = a ? nonEmpty(a->accessibilityValue()) : std::nullopt;
  const std::string& r = n.role;
  if ((r == "textfield" || r == "securefield") && dynamic_cast<const uikit::TextField*>(&o)) {
    // The reference cast cannot throw, since the pointer cast in the condition above has just
    // succeeded on the same object.
    const auto& field = dynamic_cast<const uikit::TextField&>(o);
    // A label that repeats the text is no name; a secure field's text is never the value.
    if (label != nonEmpty(field.text())) n.name = label;
    if (!n.name) n.name = field.placeholder();
    n.value = json::Value(field.isSecureTextEntry() ? "" : field.text().value_or(""));
  } else if (r == "textfield" || r == "securefield") {
    n.name = label;
    n.value = json::Value(value.value_or(""));
  } else if (r == "textarea") {
    n.name = label;
    auto* text = dynamic_cast<const uikit::TextView*>(&o);
    if (text && text->text()) {
      n.value = json::Value(*text->text());
    } else {
      n.value = json::Value(value.value_or(""));
    }
  } else if (r == "switch") {
    n.name = label;
    bool on = false;
    if (auto* control = dynamic_cast<const uikit::Switch*>(&o)) {
      on = control->isOn();
    } else if (value) {
      std::string lower = *value;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      // For a toggle that is no UISwitch the state is read from its value text: "1", "on" and "ON"
      // mean on; other text, or none, means off.
      on = *value == "1" || lower == "on";
    }
    n.value = json::Value(on);
    if (on) n.states["checked"] = true;
  } else if (r == "slider") {
    n.name = label;
    if (auto* slider = dynamic_cast<const uikit::Slider*>(&o)) {
      // A real slider gives a number. Other adjustable elements only have text, such as "50%",
      // which is passed on as a string.
      n.value = json::Value(static_cast<double>(slider->value()));
    } else if (value) {
      n.value = json::Value(*value);
    }
  } else if (r == "text") {
    n.name = label;
    // An unlabelled text is named by what it shows: the label view's own text first, then the
    // accessibility value. No value is set for this role.
    if (!n.name) {
      if (auto* text = dynamic_cast<const uikit::Label*>(&o); text && text->text()) {
        n.name = text->text();
      } else {
        n.name = value;
      }
    }
  } else {
    n.name = label;
    // A value that only repeats the label is dropped. Without a label the two differ, so the value
    // is kept.
    if (value && value != label) n.value = json::Value(*value);
  }

  const std::uint64_t traits = traitsOf(o);
  auto* control = dynamic_cast<const uikit::Control*>(&o);
  // Either source is enough: the trait or the control's own flag. States are written only when
  // they depart from the usual, so a missing "enabled" means enabled.
  if ((traits & uikit::traitNotEnabled) != 0 || (control && !control->isEnabled())) {
    n.states["enabled"] = false;
  }
  // A switch's isSelected flag is ignored because its on state is already given as "checked"; the
  // selected trait still counts for it.
  if ((traits & uikit::traitSelected) != 0 || (control && control->isSelected() && r != "switch")) {
    n.states["selected"] = true;
  }
  if (ctx.focused && isTextEntryRole(r)) {
    // The focused view may be a view inside the field, so being a descendant is enough; UIKit
    // counts a view as its own descendant. Nodes whose object is gone or is no view get no focus
    // state.
    if (auto view = std::dynamic_pointer_cast<uikit::View>(objectOf(n.view));
        view && ctx.focused->isDescendantOfView(view.get())) {
      n.states["focused"] = true;
    }
  }
  if (ctx.a11y) n.a11y = a11yFacts(o);
}

}  // namespace Oculet::IOS
