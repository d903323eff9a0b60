// Appearances: the light ("NSAppearanceNameAqua") and dark ("NSAppearanceNameDarkAqua") looks.
// An application, window or view may set its own; its effective appearance is the nearest one set
// on itself or above it (view, superview, window, application), else the system's. Dynamic
// colours resolve against the current drawing appearance: the one a drawing in progress or
// `performAsCurrentDrawingAppearance` set, else the application's effective appearance.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/object.h"

namespace platform::appkit {

inline constexpr std::string_view appearanceNameAqua = "NSAppearanceNameAqua";
inline constexpr std::string_view appearanceNameDarkAqua = "NSAppearanceNameDarkAqua";

class Appearance : public foundation::Object {
 public:
  // The appearance of that name, the same object every time; null for a name it does not know.
  static std::shared_ptr<Appearance> appearanceNamed(std::string_view name);
  const std::string& name() const { return name_; }
  // The first of `names` this appearance matches, or empty.
  std::string bestMatchFromAppearancesWithNames(const std::vector<std::string_view>& names) const;
  bool isDark() const { return name_ == appearanceNameDarkAqua; }

  // Main thread.
  static std::shared_ptr<Appearance> currentDrawingAppearance();
  void performAsCurrentDrawingAppearance(const std::function<void()>& block);
  std::string_view className() const override { return "NSAppearance"; }

  explicit Appearance(std::string name) : name_(std::move(name)) {}

 private:
  std::string name_;
};

// Makes `appearance` the current drawing appearance until the scope ends.
class DrawingAppearanceScope {
 public:
  explicit DrawingAppearanceScope(std::shared_ptr<Appearance> appearance);
  ~DrawingAppearanceScope();
  DrawingAppearanceScope(const DrawingAppearanceScope&) = delete;
  DrawingAppearanceScope& operator=(const DrawingAppearanceScope&) = delete;

 private:
  std::shared_ptr<Appearance> previous_;
};

// The system's appearance, which an application without its own follows.
std::shared_ptr<Appearance> systemAppearance();

}  // namespace platform::appkit

namespace platform::switches {
// The system setting: "light" or "dark" (OCULET_PLATFORM_APPEARANCE, read on first use; light
// by default).
void setSystemAppearance(std::string_view mode);
void resetSystemAppearance();
}  // namespace platform::switches
