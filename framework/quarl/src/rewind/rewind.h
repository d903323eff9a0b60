// The runtime's shared rewind: one tape behind a mutex, locked for one frame's recording or by a
// reader.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "rewind/tape.h"

namespace quarl::rewind {

class Rewind {
  struct Shared {
    Shared(double window, std::uint64_t budget) : tape(window, budget) {}
    std::mutex mutex;
    tape::Tape tape;
  };

 public:
  class Guard {
   public:
    tape::Tape& operator*() const { return shared_->tape; }
    tape::Tape* operator->() const { return &shared_->tape; }

   private:
    friend class Rewind;
    explicit Guard(Shared& shared) : shared_(&shared), lock_(shared.mutex) {}
    Shared* shared_;
    std::unique_lock<std::mutex> lock_;
  };

  Rewind(double window, std::uint64_t budget) : shared_(std::make_shared<Shared>(window, budget)) {}

  Guard lock() const { return Guard(*shared_); }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace quarl::rewind
