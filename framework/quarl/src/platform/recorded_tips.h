// A window layer's tooltip view that keeps the tooltips it is given, for windows whose layer has
// none of its own: what the platform would show, readable by tests and tooling.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "platform/help.h"

namespace quarl::platform::macos::help {

class RecordedTips final : public TooltipView {
 public:
  std::int64_t add_tooltip(const Rect& rect, const std::string& text) override {
    tips_.emplace(next_, std::pair(rect, text));
    return next_++;
  }
  void remove_tooltip(std::int64_t tag) override { tips_.erase(tag); }
  void remove_all_tooltips() override { tips_.clear(); }
  // By tag, in the order they were added.
  const std::map<std::int64_t, std::pair<Rect, std::string>>& tips() const { return tips_; }

 private:
  std::map<std::int64_t, std::pair<Rect, std::string>> tips_;
  std::int64_t next_ = 1;
};

}  // namespace quarl::platform::macos::help
