// Toolbars: a window's row of items under its title bar. While it is shown the window's frame is
// taller by the toolbar's height and the content view keeps its size. The toolbar is drawn by a
// view of class "NSToolbarView" in the window's frame view, an accessibility element of role
// "AXToolbar" among the window's accessibility children; its items' views are its subviews.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/view.h"

namespace platform::appkit {

class Window;

class ToolbarItem : public foundation::Object {
 public:
  explicit ToolbarItem(std::string itemIdentifier) : identifier_(std::move(itemIdentifier)) {}
  const std::string& itemIdentifier() const { return identifier_; }
  const std::string& label() const { return label_; }
  void setLabel(std::string label) { label_ = std::move(label); }
  // The item's view; an item without one shows a button with its label.
  std::shared_ptr<View> view() const { return view_; }
  void setView(std::shared_ptr<View> view) { view_ = std::move(view); }
  void setAction(std::function<void()> action) { action_ = std::move(action); }
  const std::function<void()>& action() const { return action_; }
  std::string_view className() const override { return "NSToolbarItem"; }

 private:
  std::string identifier_;
  std::string label_;
  std::shared_ptr<View> view_;
  std::function<void()> action_;
};

class Toolbar : public foundation::Object {
 public:
  static std::shared_ptr<Toolbar> make(std::string identifier) {
    return std::make_shared<Toolbar>(std::move(identifier));
  }
  explicit Toolbar(std::string identifier) : identifier_(std::move(identifier)) {}
  const std::string& identifier() const { return identifier_; }
  const std::vector<std::shared_ptr<ToolbarItem>>& items() const { return items_; }
  void insertItem(std::shared_ptr<ToolbarItem> item, std::size_t index);
  bool isVisible() const { return visible_; }
  void setVisible(bool visible);
  static double height() { return 38; }
  std::string_view className() const override { return "NSToolbar"; }

 private:
  friend class Window;
  void changed();
  std::string identifier_;
  std::vector<std::shared_ptr<ToolbarItem>> items_;
  bool visible_ = true;
  std::weak_ptr<Window> window_;
};

class ToolbarView : public View {
 public:
  explicit ToolbarView(cg::Rect frame) : View(frame) {}
  // Lays the items' views out from the left.
  void showItems(const std::vector<std::shared_ptr<ToolbarItem>>& items);
  void drawRect(cg::Rect dirtyRect) override;
  bool isAccessibilityElement() const override;
  std::optional<std::string> accessibilityRole() const override;
  std::string_view className() const override { return "NSToolbarView"; }
};

}  // namespace platform::appkit
