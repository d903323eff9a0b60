// A timing scope: measures only while a commit budget or interaction timing is on, and adds its
// milliseconds to that slot of both when it ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace quarl::frame::profile {

class Scope {
 public:
  explicit Scope(std::size_t slot);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  std::size_t slot_;
  std::optional<std::chrono::steady_clock::time_point> start_;
};

}  // namespace quarl::frame::profile
