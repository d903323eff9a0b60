/*
 * Keeps CarPlay's template state in memory: a tab bar's selection, gated on the iOS version, and a
 * controller's navigation stack, root first, beside a separate presented slot that stack changes
 * leave alone.
 */
#include "platform/carplay/carplay.h"

#include <fmt/format.h>

#include "platform/foundation/thread.h"
#include "platform/uikit/controls.h"

namespace platform::carplay {

std::shared_ptr<Template> TabBarTemplate::selectedTemplate() const {
  if (!uikit::Device::isAtLeast(17)) {
    foundation::record("-[CPTabBarTemplate selectedTemplate]: unrecognized selector");
    return nullptr;
  }
  // Until a tab has been selected by program, the first tab counts as selected; with no tabs
  // either, the result is null.
  return selected_ ? selected_ : (templates.empty() ? nullptr : templates.front());
}

void TabBarTemplate::selectTemplate(const std::shared_ptr<Template>& tab) {
  if (!uikit::Device::isAtLeast(17)) {
    foundation::record("-[CPTabBarTemplate selectTemplate:]: unrecognized selector");
    return;
  }
  foundation::record("selectTemplate: " + std::string(tab ? tab->className() : "nil"));
  // A template that is not among the tabs leaves the earlier selection as it was.
  for (const auto& t : templates) {
    if (t == tab) selected_ = tab;
  }
}

std::shared_ptr<Template> InterfaceController::rootTemplate() const {
  return stack_.empty() ? nullptr : stack_.front();
}

std::shared_ptr<Template> InterfaceController::topTemplate() const {
  return stack_.empty() ? nullptr : stack_.back();
}

void InterfaceController::setRootTemplate(std::shared_ptr<Template> root, bool /*animated*/) {
  // The whole old stack goes even when the new root is null, which leaves root and top null.
  stack_.clear();
  if (root) stack_.push_back(std::move(root));
}

void InterfaceController::pushTemplate(std::shared_ptr<Template> pushed, bool /*animated*/) {
  if (pushed) stack_.push_back(std::move(pushed));
}

void InterfaceController::popTemplateAnimated(bool animated, std::function<void(bool)> completion) {
  foundation::record(fmt::format("popTemplateAnimated:{} completion:{}", animated ? 1 : 0,
                                 completion ? "block" : "nil"));
  // The root template stays.
  const bool popped = stack_.size() > 1;
  // With two templates the top one goes and the completion gets true; with one or none nothing
  // changes and it gets false. It runs before this call returns, and sees the shortened stack.
  if (popped) stack_.pop_back();
  if (completion) completion(popped);
}

void InterfaceController::presentTemplate(std::shared_ptr<Template> presented, bool /*animated*/) {
  presented_ = std::move(presented);
}

void InterfaceController::dismissTemplateAnimated(bool /*animated*/) { presented_.reset(); }

}  // namespace platform::carplay
