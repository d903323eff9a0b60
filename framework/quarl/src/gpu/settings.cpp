/*
 * Answers variable look-ups through one stored function, getenv by default, and remembers what was
 * derived from them. The built-in shader switch sits in an atomic where -1 means not yet decided,
 * and the capture directory behind a once flag, so a variable changed after first use has no
 * effect on either.
 */
#include "gpu/settings.h"

#include <cstdlib>

#include "gpu/vulkan/builtin.h"

namespace quarl::gpu {

Settings::Settings()
    : Settings([](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
      }) {}

Settings::Settings(Variables variables) : variables_(std::move(variables)) {}

Settings& Settings::process() {
  static Settings kept;
  return kept;
}

std::optional<std::string> Settings::variable(std::string_view name) const {
  return variables_(name);
}

Features Settings::missing() const {
  std::lock_guard lock(mutex_);
  return missing_;
}

void Settings::set_missing(Features features) {
  std::lock_guard lock(mutex_);
  missing_ = features;
}

bool Settings::builtins() {
  int on = builtins_.load();
  if (on < 0) {
    const auto disable = variable("QUARL_DISABLE_METALLIB");
    const auto capture = variable("QUARL_METAL_CAPTURE");
    on = vulkan::builtin::enabled_by(disable ? disable->c_str() : nullptr,
                                     capture ? capture->c_str() : nullptr);
    // Stores the result only while the field still holds -1. If set_builtins or another thread
    // wrote first, `unread` receives that value and it wins.
    int unread = -1;
    if (!builtins_.compare_exchange_strong(unread, on)) on = unread;
  }
  return on == 1;
}

const std::optional<std::string>& Settings::capture_dir() {
  std::call_once(capture_once_, [&] { capture_dir_ = variable("QUARL_METAL_CAPTURE"); });
  return capture_dir_;
}

}  // namespace quarl::gpu
