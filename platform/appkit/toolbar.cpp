/*
 * Tells the window about toolbar changes and lays the items' views out in a row. Toolbar reports
 * insertions and visibility flips through a weak link to its window, and ToolbarView::showItems
 * rebuilds the row from the items it is given.
 */
#include "platform/appkit/toolbar.h"

#include <algorithm>

#include "platform/appkit/button.h"
#include "platform/appkit/graphics.h"
#include "platform/appkit/window.h"

namespace platform::appkit {

void Toolbar::insertItem(std::shared_ptr<ToolbarItem> item, std::size_t index) {
  index = std::min(index, items_.size());
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  changed();
}

void Toolbar::setVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  changed();
}

void Toolbar::changed() {
  if (auto window = window_.lock()) window->toolbarChanged();
}

void ToolbarView::showItems(const std::vector<std::shared_ptr<ToolbarItem>>& items) {
  // Walks a copy, because removeFromSuperview erases from the view's own list.
  for (auto& subview : std::vector<std::shared_ptr<View>>(subviews())) {
    subview->removeFromSuperview();
  }
  double x = 8;
  for (const auto& item : items) {
    auto view = item->view();
    if (!view) {
      // The item keeps this button through setView, so a strong capture here would form a cycle
      // and neither would be freed.
      std::weak_ptr<ToolbarItem> weak = item;
      view = Button::buttonWithTitle(item->label(), [weak](Control&) {
        if (auto i = weak.lock(); i && i->action()) i->action()();
      });
      if (!item->label().empty()) view->setAccessibilityLabel(item->label());
      item->setView(view);
    }
    cg::Size size = view->frame().size;
    view->setFrameOrigin({x, (bounds().height() - size.height) / 2});
    addSubview(view);
    // Items 50 and 30 wide start at x 8 and 66.
    x += size.width + 8;
  }
}

void ToolbarView::drawRect(cg::Rect /*dirtyRect*/) {
  Color::colorWithName("_toolbarBackground", [](const Appearance& a) {
    return Color::colorWithHex(a.isDark() ? 0x3A3A3A : 0xE3E3E3);
  })->setFill();
  rectFill(bounds());
  Color::separatorColor()->setFill();
  rectFill(cg::Rect::make(bounds().minX(), bounds().minY(), bounds().width(), 1));
}

bool ToolbarView::isAccessibilityElement() const { return elementSetting().value_or(true); }

std::optional<std::string> ToolbarView::accessibilityRole() const {
  if (auto role = Accessible::accessibilityRole()) return role;
  return "AXToolbar";
}

}  // namespace platform::appkit
