// Fonts. The platform draws every font with its one built-in face (see cg/text.h); a font is a
// name and a size.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/object.h"

namespace platform::appkit {

class Font : public foundation::Object {
 public:
  static std::shared_ptr<Font> systemFontOfSize(double size);
  static std::shared_ptr<Font> boldSystemFontOfSize(double size);
  static std::shared_ptr<Font> monospacedSystemFontOfSize(double size);
  // 13 points, as the system's.
  static double systemFontSize() { return 13; }
  static double smallSystemFontSize() { return 11; }

  const std::string& fontName() const { return name_; }
  double pointSize() const { return size_; }
  std::string_view className() const override { return "NSFont"; }

  Font(std::string name, double size) : name_(std::move(name)), size_(size) {}

 private:
  std::string name_;
  double size_;
};

}  // namespace platform::appkit
