// What the accessibility bridge asks of an element beyond a plain or secondary press.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quarl::runtime::a11y_actions {

namespace act {
struct Focus {
  std::optional<std::uint64_t> link;  // a link inside the element's text
};
struct Step {
  std::int32_t step = 0;  // +1 increment, -1 decrement
};
struct SetValue {
  std::string text;
};
struct ReplaceSelected {
  std::string text;
};
struct SetSelection {
  std::uint32_t anchor = 0, focus = 0;  // byte offsets
};
struct ScrollIntoView {};
struct ScrollByUnits {
  std::uint8_t pages = 0;  // page units when the lowest bit is set
  std::int32_t dx = 0, dy = 0;
};
struct ScrollToPoint {
  float x = 0, y = 0;
};
}  // namespace act

// The kind is the variant's index (0 focus ... 7 scroll to point).
using A11yAct =
    std::variant<act::Focus, act::Step, act::SetValue, act::ReplaceSelected, act::SetSelection,
                 act::ScrollIntoView, act::ScrollByUnits, act::ScrollToPoint>;

}  // namespace quarl::runtime::a11y_actions
