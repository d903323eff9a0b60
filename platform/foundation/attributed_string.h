// Attributed strings: text with attribute runs. Only the text is kept so far.
#pragma once

#include <string>

namespace platform::foundation {

struct AttributedString {
  std::string string;
  bool operator==(const AttributedString&) const = default;
};

}  // namespace platform::foundation
