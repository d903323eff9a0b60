/*
 * Keeps two pieces of process-wide state, the appearance set for drawing and the system's dark
 * flag, and picks the appearance in effect from them. A scope object swaps the first in and puts
 * the old one back, so nested scopes unwind in order. The flag starts from the environment and the
 * switches overwrite it later.
 */
#include "platform/appkit/appearance.h"

#include <atomic>
#include <cstdlib>

#include "platform/appkit/application.h"

namespace platform::appkit {
namespace {

std::shared_ptr<Appearance>& current() {
  // Allocated and never freed, so it stays usable while other statics are destroyed at exit.
  static auto* appearance = new std::shared_ptr<Appearance>;
  return *appearance;
}

bool darkFromEnvironment() {
  const char* value = std::getenv("OCULET_PLATFORM_APPEARANCE");
  return value != nullptr && std::string_view(value) == "dark";
}

std::atomic<bool>& systemDark() {
  static std::atomic<bool> dark{darkFromEnvironment()};
  return dark;
}

}  // namespace

std::shared_ptr<Appearance> Appearance::appearanceNamed(std::string_view name) {
  static const auto aqua = std::make_shared<Appearance>(std::string(appearanceNameAqua));
  static const auto dark = std::make_shared<Appearance>(std::string(appearanceNameDarkAqua));
  if (name == appearanceNameAqua) return aqua;
  if (name == appearanceNameDarkAqua) return dark;
  return nullptr;
}

std::string Appearance::bestMatchFromAppearancesWithNames(
    const std::vector<std::string_view>& names) const {
  for (auto name : names) {
    if (name == name_) return std::string(name);
  }
  return {};
}

std::shared_ptr<Appearance> Appearance::currentDrawingAppearance() {
  if (auto set = current()) return set;
  // shared() never creates the application, so asking early falls through to the system's look.
  if (auto* app = Application::shared()) return app->effectiveAppearance();
  return systemAppearance();
}

void Appearance::performAsCurrentDrawingAppearance(const std::function<void()>& block) {
  DrawingAppearanceScope scope(foundation::retain(this));
  block();
}

DrawingAppearanceScope::DrawingAppearanceScope(std::shared_ptr<Appearance> appearance)
    : previous_(current()) {
  // previous_ was copied in the initialiser, before this overwrites the slot. A null there later
  // restores the fallback.
  current() = std::move(appearance);
}

DrawingAppearanceScope::~DrawingAppearanceScope() { current() = std::move(previous_); }

std::shared_ptr<Appearance> systemAppearance() {
  return Appearance::appearanceNamed(systemDark().load() ? appearanceNameDarkAqua
                                                         : appearanceNameAqua);
}

}  // namespace platform::appkit

namespace platform::switches {

// The match is exact: "dark" turns it on, "Dark" or "light" turns it off.
void setSystemAppearance(std::string_view mode) { appkit::systemDark().store(mode == "dark"); }

void resetSystemAppearance() { appkit::systemDark().store(appkit::darkFromEnvironment()); }

}  // namespace platform::switches
