// The application's identifier for the developer tooling: set at most once, and by nothing in
// the framework itself, so its readers fall back to their own names.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace quarl::tooling {

class OnceText {
 public:
  // Keeps the first text given; false when one was kept already.
  bool set(std::string text);
  std::optional<std::string> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
};

extern OnceText APP_ID;

// The identifier, or none while it is unset.
std::optional<std::string> app_id();

}  // namespace quarl::tooling
