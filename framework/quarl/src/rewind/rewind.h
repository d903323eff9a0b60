// The runtime's shared rewind: one tape behind a mutex, locked for one frame's recording or by a
// reader.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace quarl::rewind {

namespace tape {
class Tape;
}  // namespace tape

// The tape's own header is needed only where a guard is read, not where a rewind is held.
class Rewind {
  struct Shared;

 public:
  class Guard {
   public:
    tape::Tape& operator*() const;
    tape::Tape* operator->() const;

   private:
    friend class Rewind;
    explicit Guard(Shared& shared);
    Shared* shared_;
    std::unique_lock<std::mutex> lock_;
  };

  Rewind(double window, std::uint64_t budget);

  Guard lock() const;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace quarl::rewind
