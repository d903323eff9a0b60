/*
 * Keeps the tape and its mutex in one block shared by copies of a `Rewind`, and lends the tape
 * through a guard that holds the lock while it lives.
 */
#include "rewind/rewind.h"

#include "rewind/tape.h"

namespace quarl::rewind {

struct Rewind::Shared {
  Shared(double window, std::uint64_t budget) : tape(window, budget) {}
  std::mutex mutex;
  tape::Tape tape;
};

tape::Tape& Rewind::Guard::operator*() const { return shared_->tape; }

tape::Tape* Rewind::Guard::operator->() const { return &shared_->tape; }

// The guard holds a plain pointer, so some `Rewind` must outlive it.
Rewind::Guard::Guard(Shared& shared) : shared_(&shared), lock_(shared.mutex) {}

Rewind::Rewind(double window, std::uint64_t budget)
    : shared_(std::make_shared<Shared>(window, budget)) {}

Rewind::Guard Rewind::lock() const { return Guard(*shared_); }

}  // namespace quarl::rewind
