/*
 * Makes system fonts from a fixed name and a point size; a size that is not above zero falls back
 * to systemFontSize(), so 0 or -2 gives 13 while 11 stays 11.
 */
#include "platform/appkit/font.h"

namespace platform::appkit {

std::shared_ptr<Font> Font::systemFontOfSize(double size) {
  return std::make_shared<Font>(".AppleSystemUIFont", size > 0 ? size : systemFontSize());
}

std::shared_ptr<Font> Font::boldSystemFontOfSize(double size) {
  return std::make_shared<Font>(".AppleSystemUIFontBold", size > 0 ? size : systemFontSize());
}

std::shared_ptr<Font> Font::monospacedSystemFontOfSize(double size) {
  return std::make_shared<Font>(".AppleSystemUIFontMonospaced", size > 0 ? size : systemFontSize());
}

}  // namespace platform::appkit
