// A shared RGBA pixel buffer that any thread may fill; copies share the buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quarl::live {
class Source;
}  // namespace quarl::live

namespace quarl::pixels {

struct Frame {
  std::vector<std::uint8_t> rgba;  // width * height * 4, rows top to bottom, straight alpha
  std::uint64_t serial = 0;        // +1 on every set
  std::uint32_t width = 0, height = 0;
};

class Pixels {
 public:
  // An empty buffer (0 x 0) with a fresh process-wide id; the first id is 1.
  Pixels();

  // Replaces size and bytes and wakes the windows showing the buffer; a byte count other than
  // width * height * 4 is fatal.
  void set(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) const;
  std::pair<std::uint32_t, std::uint32_t> size() const;
  // (id, serial): equal signatures mean equal pixels.
  std::pair<std::uint64_t, std::uint64_t> signature() const;
  std::uint64_t id() const { return id_; }
  // The live source that stands for the buffer: notified by every set.
  const std::shared_ptr<live::Source>& source() const;

  // Runs `read` on the frame under the buffer's lock.
  template <class F>
  decltype(auto) with_frame(F&& read) const {
    std::lock_guard lock(mutex());
    return std::forward<F>(read)(frame());
  }

 private:
  // Defined with the live source it holds, which a unit reading pixels need not see.
  struct Shared;
  std::mutex& mutex() const;
  const Frame& frame() const;
  std::shared_ptr<Shared> shared_;
  std::uint64_t id_;
};

}  // namespace quarl::pixels
