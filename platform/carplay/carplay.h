// CarPlay's template interface: the app hands template objects to its interface controller,
// which keeps a navigation stack and at most one presented template (an alert or an action
// sheet); the system draws them on the car's screen and runs the handler blocks and delegate
// methods the app set when the driver touches them. Handlers take the object they belong to;
// list items' handlers also take a completion block. Delegates are objects answering selectors
// (searchTemplate:updatedSearchText:completionHandler:,
// pointOfInterestTemplate:didSelectPointOfInterest:), held weakly. Selecting a tab by program
// (selectTemplate:, selectedTemplate) exists from iOS 17.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/object.h"
#include "platform/uikit/window.h"

namespace platform::carplay {

using foundation::Id;

// Every template carries userInfo and, inside a tab bar, a tab title.
class Template : public foundation::Object {
 public:
  Id userInfo;
  std::optional<std::string> tabTitle;
  std::string_view className() const override { return "CPTemplate"; }
};

// An object whose `handler` block (readable by key-value coding) is run with the object.
class Handled : public foundation::Object {
 public:
  std::function<void(const Id& self)> handler;
};

class BarButton : public Handled {
 public:
  std::optional<std::string> title;
  bool isEnabled = true;
  std::string_view className() const override { return "CPBarButton"; }
};

// CPBarButtonProviding.
class BarButtonProviding {
 public:
  virtual ~BarButtonProviding() = default;
  std::vector<std::shared_ptr<BarButton>> leadingNavigationBarButtons;
  std::vector<std::shared_ptr<BarButton>> trailingNavigationBarButtons;
};

// CPSelectableListItem.
class SelectableListItem : public foundation::Object {
 public:
  std::optional<std::string> text;
  Id userInfo;
  std::function<void(const Id& item, std::function<void()> completion)> handler;
};

class ListItem : public SelectableListItem {
 public:
  std::optional<std::string> detailText;
  bool isEnabled = true;
  std::string_view className() const override { return "CPListItem"; }
};

class ListSection : public foundation::Object {
 public:
  std::optional<std::string> header;
  std::vector<std::shared_ptr<SelectableListItem>> items;
  std::string_view className() const override { return "CPListSection"; }
};

class ListTemplate : public Template, public BarButtonProviding {
 public:
  std::optional<std::string> title;
  std::vector<std::shared_ptr<ListSection>> sections;
  std::string_view className() const override { return "CPListTemplate"; }
};

class GridButton : public Handled {
 public:
  std::vector<std::string> titleVariants;
  bool isEnabled = true;
  std::string_view className() const override { return "CPGridButton"; }
};

class GridTemplate : public Template, public BarButtonProviding {
 public:
  std::string title;
  std::vector<std::shared_ptr<GridButton>> gridButtons;
  std::string_view className() const override { return "CPGridTemplate"; }
};

class TabBarTemplate : public Template {
 public:
  std::vector<std::shared_ptr<Template>> templates;
  // iOS 17 and later; before that the selectors do not exist.
  std::shared_ptr<Template> selectedTemplate() const;
  void selectTemplate(const std::shared_ptr<Template>& tab);
  std::string_view className() const override { return "CPTabBarTemplate"; }

 private:
  std::shared_ptr<Template> selected_;
};

class AlertAction : public Handled {
 public:
  std::string title;
  std::string_view className() const override { return "CPAlertAction"; }
};

class AlertTemplate : public Template {
 public:
  std::vector<std::string> titleVariants;
  std::vector<std::shared_ptr<AlertAction>> actions;
  std::string_view className() const override { return "CPAlertTemplate"; }
};

class ActionSheetTemplate : public Template {
 public:
  std::optional<std::string> title;
  std::optional<std::string> message;
  std::vector<std::shared_ptr<AlertAction>> actions;
  std::string_view className() const override { return "CPActionSheetTemplate"; }
};

class InformationItem : public foundation::Object {
 public:
  std::optional<std::string> title;
  std::optional<std::string> detail;
  std::string_view className() const override { return "CPInformationItem"; }
};

class TextButton : public Handled {
 public:
  std::string title;
  std::string_view className() const override { return "CPTextButton"; }
};

class InformationTemplate : public Template, public BarButtonProviding {
 public:
  std::string title;
  std::vector<std::shared_ptr<InformationItem>> items;
  std::vector<std::shared_ptr<TextButton>> actions;
  std::string_view className() const override { return "CPInformationTemplate"; }
};

class PointOfInterest : public foundation::Object {
 public:
  std::string title;
  std::optional<std::string> subtitle;
  std::string_view className() const override { return "CPPointOfInterest"; }
};

class PointOfInterestTemplate : public Template, public BarButtonProviding {
 public:
  std::string title;
  std::vector<std::shared_ptr<PointOfInterest>> pointsOfInterest;
  std::weak_ptr<foundation::Object> pointOfInterestDelegate;
  std::string_view className() const override { return "CPPointOfInterestTemplate"; }
};

class NowPlayingButton : public Handled {
 public:
  std::string_view className() const override { return "CPNowPlayingButton"; }
};

// The now-playing buttons of the system's own kinds.
class NowPlayingKindButton : public NowPlayingButton {
 public:
  explicit NowPlayingKindButton(std::string className) : className_(std::move(className)) {}
  std::string_view className() const override { return className_; }

 private:
  std::string className_;
};

class NowPlayingTemplate : public Template {
 public:
  std::vector<std::shared_ptr<NowPlayingButton>> nowPlayingButtons;
  std::string_view className() const override { return "CPNowPlayingTemplate"; }
};

class MapButton : public Handled {
 public:
  bool isEnabled = true;
  std::string_view className() const override { return "CPMapButton"; }
};

class MapTemplate : public Template, public BarButtonProviding {
 public:
  std::vector<std::shared_ptr<MapButton>> mapButtons;
  std::string_view className() const override { return "CPMapTemplate"; }
};

class SearchTemplate : public Template {
 public:
  std::weak_ptr<foundation::Object> delegate;
  std::string_view className() const override { return "CPSearchTemplate"; }
};

// CPButton, the general button of newer templates.
class Button : public Handled {
 public:
  std::optional<std::string> title;
  bool isEnabled = true;
  std::string_view className() const override { return "CPButton"; }
};

// CPInterfaceController: the stack (root first) and the presented template.
class InterfaceController : public foundation::Object {
 public:
  const std::vector<std::shared_ptr<Template>>& templates() const { return stack_; }
  std::shared_ptr<Template> rootTemplate() const;
  std::shared_ptr<Template> topTemplate() const;
  std::shared_ptr<Template> presentedTemplate() const { return presented_; }
  void setRootTemplate(std::shared_ptr<Template> root, bool animated);
  void pushTemplate(std::shared_ptr<Template> pushed, bool animated);
  // The completion block, when given, runs with success and no error.
  void popTemplateAnimated(bool animated, std::function<void(bool)> completion);
  void presentTemplate(std::shared_ptr<Template> presented, bool animated);
  void dismissTemplateAnimated(bool animated);
  std::string_view className() const override { return "CPInterfaceController"; }

 private:
  std::vector<std::shared_ptr<Template>> stack_;
  std::shared_ptr<Template> presented_;
};

// CPWindow: the window a navigation app draws its map in.
class Window : public uikit::Window {
 public:
  using uikit::Window::Window;
  std::string_view className() const override { return "CPWindow"; }
};

}  // namespace platform::carplay
