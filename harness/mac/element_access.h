// One object of the app's accessibility hierarchy, read and acted on in-process by message sends:
// every attribute through the current accessibility method when the object answers it, else
// through the older attribute interface, else missing. Nothing is cached.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cg/geometry.h"
#include "platform/foundation/object.h"

namespace Oculet {

class AXElement {
 public:
  using Id = platform::foundation::Id;

  explicit AXElement(Id object) : o(std::move(object)) {}

  std::optional<std::string> role() const;
  std::optional<std::string> subrole() const;
  // In the accessibility interface's screen coordinates; the zero rectangle when missing.
  platform::cg::Rect frame() const;
  std::optional<std::string> identifier() const;
  std::optional<std::string> label() const;
  std::optional<std::string> title() const;
  // As the object returned it: a string, attributed string, number or other object.
  Id value() const;
  std::optional<std::string> placeholder() const;
  std::optional<bool> enabled() const;
  std::optional<bool> focused() const;
  std::optional<bool> selected() const;
  std::optional<bool> expanded() const;
  std::vector<Id> children() const;
  Id parent() const;

  // True when a message that performs the action was sent (for the press method, its answer).
  bool press() const;
  bool setSelected(bool selected) const;
  bool setFocused(bool focused) const;

  Id o;

 private:
  bool modern(std::string_view selector) const;
  bool legacy() const;
  Id attr(std::string_view attribute) const;
  Id object(std::string_view selector, std::string_view attribute) const;
  std::optional<std::string> string(std::string_view selector, std::string_view attribute) const;
  std::optional<bool> flag(std::string_view selector, std::string_view attribute) const;
  bool setFlag(std::string_view setter, std::string_view attribute, bool value) const;
};

}  // namespace Oculet
