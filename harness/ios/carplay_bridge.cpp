/*
 * Presents the app's CarPlay templates as a node tree and carries out presses and search text on
 * it. tree() turns each template on the stack, and a presented one, into a group of rows whose
 * pressable nodes refer to the CarPlay objects behind them. act() builds that tree anew on the
 * main thread, finds the node by id and, for a press, lets press() choose what to do from the type
 * of the node's element. The frames are invented, so no touch is sent; handlers and delegates are
 * called directly. The mutex guards the two weak references, which are turned into strong ones
 * while a request uses them.
 */
#include "ios/carplay_bridge.h"

#include "core/main_thread.h"
#include "core/params.h"
#include "ios/walk_context.h"
#include "platform/carplay/carplay.h"
#include "platform/foundation/objects.h"
#include "platform/uikit/controls.h"

namespace Oculet {

namespace json = oculet::json;
namespace carplay = platform::carplay;
namespace foundation = platform::foundation;
using IOS::objectOf;
using IOS::refOf;

namespace {

// windowInfo() repeats 800 and 480 as literals, so a change here has to be made there as well.
constexpr double kWidth = 800;
constexpr double kHeight = 480;
constexpr double kRowHeight = 44;

// The back button's element, recognised by its type.
class Back : public foundation::Object {
 public:
  std::string_view className() const override { return "Back"; }
};

// Accepts a plain string or a dictionary with a string under "id": both "home" and {"id": "home"}
// give "home". Other kinds of userInfo, null included, give no identifier.
std::optional<std::string> identifier(const foundation::Id& userInfo) {
  if (auto text = std::dynamic_pointer_cast<foundation::StringObject>(userInfo)) {
    return text->string();
  }
  if (auto dictionary = std::dynamic_pointer_cast<foundation::DictionaryObject>(userInfo)) {
    if (auto id =
            std::dynamic_pointer_cast<foundation::StringObject>(dictionary->objectForKey("id"))) {
      return id->string();
    }
  }
  return std::nullopt;
}

std::shared_ptr<Node> makeNode(std::string role, CGRect frame, std::optional<std::string> name,
                               const foundation::Id& element) {
  auto node = Node::make(std::move(role), frame);
  node->name = std::move(name);
  if (element) node->element = refOf(element);
  return node;
}

// Stacks rows downwards at full width. The first row starts at 44, which leaves the strip above it
// for the back button that tree() adds. Nothing is clipped to kHeight: the tenth row spans 440 to
// 484 and already ends below the window's 480.
struct Group {
  std::shared_ptr<Node> node;
  double y = kRowHeight;

  std::shared_ptr<Node> row(std::string role, std::optional<std::string> name,
                            const foundation::Id& element) {
    auto r =
        makeNode(std::move(role), CGRect::make(0, y, kWidth, kRowHeight), std::move(name), element);
    y += kRowHeight;
    node->append(r);
    return r;
  }
};

std::optional<std::string> first(const std::vector<std::string>& variants) {
  if (variants.empty()) return std::nullopt;
  return variants.front();
}

// Writes a state only for a disabled node, so press() has to read a missing "enabled" entry as
// enabled.
void disable(Node& node, bool enabled) {
  if (!enabled) node.states["enabled"] = false;
}

// "CPNowPlayingShuffleButton" gives "Shuffle"; a plain button its position.
std::string nowPlayingName(std::string_view className, std::size_t index) {
  std::string name(className);
  for (std::string_view cut : {std::string_view("CPNowPlaying"), std::string_view("Button")}) {
    for (auto at = name.find(cut); at != std::string::npos; at = name.find(cut)) {
      name.erase(at, cut.size());
    }
  }
  // A class name made up of nothing but the cut parts ends up empty: "CPNowPlayingButton" at index
  // 0 becomes "Button 1".
  return name.empty() ? "Button " + std::to_string(index + 1) : name;
}

std::string label(const Node& node) { return node.name.value_or(node.id); }

}  // namespace

// Created on first use and never deleted, so the reference stays valid even while other statics
// are destroyed at exit.
CarPlayBridge& CarPlayBridge::shared() {
  static CarPlayBridge* bridge = [] {
    auto* b = new CarPlayBridge;
    b->back_ = std::make_shared<Back>();
    return b;
  }();
  return *bridge;
}

// Replaces both references under one lock. A null window clears one registered earlier, so a
// window from a former connection doesn't linger.
void CarPlayBridge::registerCarPlay(const std::shared_ptr<carplay::InterfaceController>& controller,
                                    const std::shared_ptr<carplay::Window>& window) {
  std::lock_guard lock(mutex_);
  controller_ = controller;
  window_ = window;
}

void CarPlayBridge::unregisterCarPlay() {
  std::lock_guard lock(mutex_);
  controller_.reset();
  window_.reset();
}

// Gives null both before registration and once the app has released the controller. Callers keep
// the returned strong reference for as long as they work with it, since the app may unregister
// meanwhile.
std::shared_ptr<carplay::InterfaceController> CarPlayBridge::controller() const {
  std::lock_guard lock(mutex_);
  return controller_.lock();
}

std::shared_ptr<platform::uikit::Window> CarPlayBridge::window() const {
  std::lock_guard lock(mutex_);
  return window_.lock();
}

HarnessError CarPlayBridge::notConnected() {
  return HarnessError::notFound(
      "CarPlay isn't connected. Connect it (Simulator: I/O > External Displays > CarPlay) and "
      "call Oculet.registerCarPlay(_:) from your CarPlay scene delegate");
}

// Tests the known template types in turn. Those with an optional title or none get a fixed word,
// and a type not tested here falls back to its class name, so there is some title even for an
// unfamiliar template.
std::string CarPlayBridge::title(const carplay::Template& t) {
  if (auto* list = dynamic_cast<const carplay::ListTemplate*>(&t))
    return list->title.value_or("List");
  if (auto* grid = dynamic_cast<const carplay::GridTemplate*>(&t)) return grid->title;
  if (auto* info = dynamic_cast<const carplay::InformationTemplate*>(&t)) return info->title;
  if (auto* poi = dynamic_cast<const carplay::PointOfInterestTemplate*>(&t)) return poi->title;
  if (auto* alert = dynamic_cast<const carplay::AlertTemplate*>(&t)) {
    return first(alert->titleVariants).value_or("Alert");
  }
  if (auto* sheet = dynamic_cast<const carplay::ActionSheetTemplate*>(&t)) {
    return sheet->title.value_or("Action Sheet");
  }
  if (dynamic_cast<const carplay::NowPlayingTemplate*>(&t)) return "Now Playing";
  if (dynamic_cast<const carplay::MapTemplate*>(&t)) return "Map";
  if (dynamic_cast<const carplay::SearchTemplate*>(&t)) return "Search";
  if (dynamic_cast<const carplay::TabBarTemplate*>(&t)) return "Tabs";
  return std::string(t.className());
}

// A connected controller that has no template yet is still listed, with the title "CarPlay: " and
// nothing after it.
std::optional<json::Object> CarPlayBridge::windowInfo() const {
  auto live = controller();
  if (!live) return std::nullopt;
  auto top = live->topTemplate();
  return json::Object{{"id", std::string(windowId)},
                      {"title", "CarPlay: " + (top ? title(*top) : std::string())},
                      {"key", false},
                      {"frame", json::Object{{"x", 0}, {"y", 0}, {"w", 800}, {"h", 480}}}};
}

// Builds the group for one template, and for a tab bar also the group of its selected tab. The
// template must be owned by a shared_ptr, because shared_from_this supplies the node's element;
// const is cast away since act() and press() later call into that object.
std::shared_ptr<Node> CarPlayBridge::build(const carplay::Template& t) const {
  const foundation::Id self = std::const_pointer_cast<carplay::Template>(
      std::static_pointer_cast<const carplay::Template>(t.shared_from_this()));
  Group group{makeNode("group", CGRect::make(0, 0, kWidth, kHeight), title(t), self)};
  group.node->identifier = identifier(t.userInfo);
  // Bar buttons come from an interface that is separate from the template's own type, so they are
  // handled ahead of the type chain. Their rows therefore come before the content, leading side
  // first.
  if (auto* bar = dynamic_cast<const carplay::BarButtonProviding*>(&t)) {
    for (const auto* side :
         {&bar->leadingNavigationBarButtons, &bar->trailingNavigationBarButtons}) {
      for (const auto& button : *side) {
        disable(*group.row("button", button->title.value_or("Button"), button), button->isEnabled);
      }
    }
  }
  if (auto* list = dynamic_cast<const carplay::ListTemplate*>(&t)) {
    group.node->role = "list";
    for (const auto& section : list->sections) {
      if (section->header) group.row("text", section->header, nullptr);
      for (const auto& item : section->items) {
        auto r = group.row("row", item->text, item);
        r->identifier = identifier(item->userInfo);
        // Detail text and the enabled flag are read from ListItem alone. Other kinds of item keep
        // just their text and identifier, and press() treats them as enabled.
        if (auto* listItem = dynamic_cast<const carplay::ListItem*>(item.get())) {
          if (listItem->detailText) r->value = json::Value(*listItem->detailText);
          disable(*r, listItem->isEnabled);
        }
      }
    }
  } else if (auto* grid = dynamic_cast<const carplay::GridTemplate*>(&t)) {
    for (const auto& button : grid->gridButtons) {
      disable(*group.row("button", first(button->titleVariants), button), button->isEnabled);
    }
  } else if (auto* tabs = dynamic_cast<const carplay::TabBarTemplate*>(&t)) {
    // The selection is read only from iOS 17 on. Before that no tab is marked as selected and no
    // tab's content appears in the tree.
    const bool canSelect = platform::uikit::Device::isAtLeast(17);
    const auto selected = canSelect ? tabs->selectedTemplate() : nullptr;
    for (const auto& tab : tabs->templates) {
      auto r = group.row("tab", tab->tabTitle ? *tab->tabTitle : title(*tab), tab);
      r->identifier = identifier(tab->userInfo);
      if (selected && tab == selected) r->states["selected"] = true;
    }
    // The nested group counts its rows from 44 again, so its frames overlap those of the tabs.
    // That doesn't matter to act(), which finds nodes by id and not by position.
    if (selected) group.node->append(build(*selected));
  } else if (auto* alert = dynamic_cast<const carplay::AlertTemplate*>(&t)) {
    group.row("text", first(alert->titleVariants), nullptr);
    for (const auto& action : alert->actions) group.row("button", action->title, action);
  } else if (auto* sheet = dynamic_cast<const carplay::ActionSheetTemplate*>(&t)) {
    if (sheet->message) group.row("text", sheet->message, nullptr);
    for (const auto& action : sheet->actions) group.row("button", action->title, action);
  } else if (auto* info = dynamic_cast<const carplay::InformationTemplate*>(&t)) {
    for (const auto& item : info->items) {
      auto r = group.row("text", item->title, nullptr);
      if (item->detail) r->value = json::Value(*item->detail);
    }
    for (const auto& button : info->actions) group.row("button", button->title, button);
  } else if (auto* poi = dynamic_cast<const carplay::PointOfInterestTemplate*>(&t)) {
    group.node->role = "list";
    for (const auto& point : poi->pointsOfInterest) {
      auto r = group.row("row", point->title, point);
      if (point->subtitle) r->value = json::Value(*point->subtitle);
    }
  } else if (auto* playing = dynamic_cast<const carplay::NowPlayingTemplate*>(&t)) {
    for (std::size_t i = 0; i < playing->nowPlayingButtons.size(); ++i) {
      const auto& button = playing->nowPlayingButtons[i];
      group.row("button", nowPlayingName(button->className(), i), button);
    }
  } else if (auto* map = dynamic_cast<const carplay::MapTemplate*>(&t)) {
    for (std::size_t i = 0; i < map->mapButtons.size(); ++i) {
      const auto& button = map->mapButtons[i];
      // The name comes from the position alone, so it moves to another button when the app
      // reorders them.
      disable(*group.row("button", "Map button " + std::to_string(i + 1), button),
              button->isEnabled);
    }
  } else if (dynamic_cast<const carplay::SearchTemplate*>(&t)) {
    // The element is the template itself, because act() reaches the search delegate through it.
    // The value is always empty, whatever text was sent before.
    group.row("textfield", "Search", self)->value = json::Value("");
  }
  return group.node;
}

std::expected<Tree, HarnessError> CarPlayBridge::tree() const {
  auto live = controller();
  if (!live) return std::unexpected(notConnected());
  auto root = makeNode("window", CGRect::make(0, 0, kWidth, kHeight), "CarPlay", live);
  const auto& stack = live->templates();
  const auto presented = live->presentedTemplate();
  for (std::size_t i = 0; i < stack.size(); ++i) {
    auto group = build(*stack[i]);
    // Only the last template on the stack can be used, and not even that one while something is
    // presented over it. With three templates, the first two are covered; with an alert on top,
    // all three are.
    if (i + 1 != stack.size() || presented) group->walk([](Node& n) { n.covered = true; });
    root->append(group);
  }
  // The root template has nothing to go back to, so the button needs at least two templates. Its
  // element is the bridge's own marker object, which press() recognises by address.
  if (stack.size() > 1) {
    auto back = makeNode("button", CGRect::make(0, 0, 88, kRowHeight), "Back",
                         std::const_pointer_cast<foundation::Object>(
                             std::static_pointer_cast<const foundation::Object>(back_)));
    back->identifier = "carplay-back";
    back->covered = presented != nullptr;
    root->append(back);
  }
  // Added last and left uncovered, which makes it the part that still accepts presses.
  if (presented) root->append(build(*presented));
  return Tree(std::string(windowId), root);
}

std::expected<std::string, HarnessError> CarPlayBridge::act(const json::Object& params) {
  auto action = Params::required(params, "action");
  if (!action) return std::unexpected(action.error());
  // Templates are read and changed inside this hop only. The lambda can capture by reference
  // because onMain hands back its result, so the caller's params outlive the work.
  return onMain([&]() -> std::expected<std::string, HarnessError> {
    // Built afresh for each action, so that the covered and enabled checks reflect the templates
    // as they are now and not as an earlier capture showed them.
    auto built = tree();
    if (!built) return std::unexpected(built.error());
    if (*action == "press" || *action == "fill") {
      auto id = Params::required(params, "node");
      if (!id) return std::unexpected(id.error());
      auto node = built->node(*id);
      if (!node) return std::unexpected(node.error());
      if (*action == "press") return press(**node);
      // Accepts the search template's group as well as its text field, since both carry the
      // template as their element.
      auto search = std::dynamic_pointer_cast<carplay::SearchTemplate>(objectOf((*node)->element));
      if (!search) {
        return std::unexpected(HarnessError::unsupported("only a CarPlay search field takes text"));
      }
      const std::string text = Params::string(params, "text").value_or("");
      auto delegate = search->delegate.lock();
      if (!delegate) {
        return std::unexpected(HarnessError::failed("the search template has no delegate"));
      }
      if (delegate->respondsToSelector("searchTemplate:updatedSearchText:completionHandler:")) {
        // The completion block ignores its arguments, so the results the app finds are not
        // reported and the reply doesn't wait for them.
        delegate->performSelector(
            "searchTemplate:updatedSearchText:completionHandler:",
            {foundation::Id(search), foundation::Id(foundation::StringObject::make(text)),
             foundation::Id(foundation::BlockObject::make(
                 [](foundation::Arguments) { return foundation::Argument{}; }))});
      }
      return "searched for \"" + text + "\"";
    }
    return std::unexpected(
        HarnessError::unsupported("CarPlay templates support press and fill (search); " + *action +
                                  " needs a real window (pass the CPWindow to registerCarPlay)"));
  });
}

// Refuses covered and disabled nodes first, then tries the element's type from the most particular
// case to the general one with a handler. The handlers run on the main thread, within the request.
std::expected<std::string, HarnessError> CarPlayBridge::press(const Node& node) const {
  // Handlers are called directly and not through a touch, so this check is what keeps a button
  // beneath an alert from firing.
  if (node.covered) {
    return std::unexpected(HarnessError::failed(
        label(node) + " is under another template or an alert; dismiss that first"));
  }
  if (auto it = node.states.find("enabled"); it != node.states.end() && !it->second) {
    return std::unexpected(HarnessError::failed(label(node) + " is disabled"));
  }
  auto live = controller();
  if (!live) return std::unexpected(HarnessError::failed("CarPlay disconnected"));
  const foundation::Id element = objectOf(node.element);
  // Compared by address and ahead of the type tests, since the marker is no CarPlay object and
  // carries no handler.
  if (element && element.get() == back_.get()) {
    live->popTemplateAnimated(false, nullptr);
    return "went back";
  }
  if (auto item = std::dynamic_pointer_cast<carplay::SelectableListItem>(element)) {
    if (!item->handler) {
      return std::unexpected(HarnessError::unsupported("this list item has no handler"));
    }
    // The handler expects a completion to call when the app is done; an empty one is passed, so
    // the reply doesn't wait for work the app finishes later.
    item->handler(item, [] {});
    return "selected list item " + item->text.value_or("");
  }
  // Groups and the search field also have a template as their element. The role test keeps them
  // out, and they end in the refusal at the bottom.
  if (auto tab = std::dynamic_pointer_cast<carplay::Template>(element); tab && node.role == "tab") {
    std::shared_ptr<carplay::TabBarTemplate> bar;
    // The tab bar is looked for on top of the stack and then at its root. Before iOS 17 it stays
    // null, which leads to the refusal below.
    if (platform::uikit::Device::isAtLeast(17)) {
      bar = std::dynamic_pointer_cast<carplay::TabBarTemplate>(live->topTemplate());
      if (!bar) bar = std::dynamic_pointer_cast<carplay::TabBarTemplate>(live->rootTemplate());
    }
    if (!bar) {
      return std::unexpected(HarnessError::unsupported("selecting a CarPlay tab needs iOS 17"));
    }
    bar->selectTemplate(tab);
    return "selected tab " + node.name.value_or("");
  }
  if (auto point = std::dynamic_pointer_cast<carplay::PointOfInterest>(element)) {
    // A point of interest is reported to the delegate of the template on top, so both that
    // template and its delegate have to be alive.
    auto top = std::dynamic_pointer_cast<carplay::PointOfInterestTemplate>(live->topTemplate());
    auto delegate = top ? top->pointOfInterestDelegate.lock() : nullptr;
    if (!delegate) {
      return std::unexpected(
          HarnessError::unsupported("the point-of-interest template has no delegate"));
    }
    if (delegate->respondsToSelector("pointOfInterestTemplate:didSelectPointOfInterest:")) {
      delegate->performSelector("pointOfInterestTemplate:didSelectPointOfInterest:",
                                {foundation::Id(top), element});
    }
    return "selected " + point->title;
  }
  // Covers the elements whose handler takes the element itself as its argument.
  if (auto handled = std::dynamic_pointer_cast<carplay::Handled>(element)) {
    if (!handled->handler) {
      return std::unexpected(HarnessError::unsupported("this " + std::string(handled->className()) +
                                                       " has no handler"));
    }
    handled->handler(handled);
    return "pressed " + node.role + " \"" + label(node) + "\"";
  }
  // Reached by nodes with nothing to run, such as text rows, which have no element.
  return std::unexpected(
      HarnessError::unsupported(node.role + " \"" + label(node) + "\" can't be pressed"));
}

void registerCarPlay(const std::shared_ptr<carplay::InterfaceController>& controller,
                     const std::shared_ptr<carplay::Window>& window) {
  CarPlayBridge::shared().registerCarPlay(controller, window);
}

void unregisterCarPlay() { CarPlayBridge::shared().unregisterCarPlay(); }

}  // namespace Oculet

extern "C" void OculetRegisterCarPlay(void* controller, void* window) {
  namespace carplay = platform::carplay;
  // The cast from void* is unchecked, so a non-null pointer must really refer to a platform object
  // owned by a shared_ptr. An object of another class becomes null in the dynamic cast and is
  // registered as if none had been given.
  auto* c = static_cast<platform::foundation::Object*>(controller);
  auto* w = static_cast<platform::foundation::Object*>(window);
  Oculet::registerCarPlay(
      c ? std::dynamic_pointer_cast<carplay::InterfaceController>(c->shared_from_this()) : nullptr,
      w ? std::dynamic_pointer_cast<carplay::Window>(w->shared_from_this()) : nullptr);
}

extern "C" void OculetUnregisterCarPlay() { Oculet::unregisterCarPlay(); }
