// URLs the platform hands the application: buffered from launch until a listener registers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarl::open_url::incoming {

using Listener = std::function<void(const std::string& url)>;

// Unregisters its listener when dropped.
class [[nodiscard]] Listening {
 public:
  explicit Listening(std::uint64_t id) : id_(id) {}
  Listening(Listening&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  Listening& operator=(Listening&&) = delete;
  ~Listening();

 private:
  std::uint64_t id_;
};

// Once: starts buffering incoming URLs until a listener registers.
void prepare();
// Drops URLs still buffered without a listener and stops buffering.
void settle();
// Subscribes; URLs buffered so far are handed over at once.
std::optional<Listening> listen(Listener listener);
// A URL from the platform: to every listener, else into the buffer while buffering.
void receive(const std::string& url);

}  // namespace quarl::open_url::incoming
