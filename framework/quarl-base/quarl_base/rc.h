// A single-threaded shared holder: one allocation holding a count and the value. Handles compare
// by identity; a handle may be empty.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "quarl_base/pool.h"

namespace quarl {

// A value rebuilt in every frame (`static constexpr bool kPooled = true;` in its class) has its box
// from the thread's pool of blocks.
template <class T>
concept Pooled = requires { requires T::kPooled; };

template <class T>
class Rc {
  struct Box {
    std::size_t count;
    T value;
  };

 public:
  Rc() = default;
  Rc(std::nullptr_t) {}

  template <class... Args>
  static Rc make(Args&&... args) {
    Rc rc;
    if constexpr (Pooled<T>) {
      void* block = pool::take(sizeof(Box));
      try {
        rc.box_ = ::new (block) Box{1, T(std::forward<Args>(args)...)};
      } catch (...) {
        pool::give(block, sizeof(Box));
        throw;
      }
    } else {
      rc.box_ = new Box{1, T(std::forward<Args>(args)...)};
    }
    return rc;
  }

  Rc(const Rc& other) : box_(other.box_) {
    if (box_) ++box_->count;
  }
  Rc(Rc&& other) noexcept : box_(std::exchange(other.box_, nullptr)) {}
  Rc& operator=(const Rc& other) {
    Rc copy(other);
    std::swap(box_, copy.box_);
    return *this;
  }
  Rc& operator=(Rc&& other) noexcept {
    Rc moved(std::move(other));
    std::swap(box_, moved.box_);
    return *this;
  }
  ~Rc() { reset(); }

  void reset() {
    if (box_ && --box_->count == 0) {
      if constexpr (Pooled<T>) {
        box_->~Box();
        pool::give(box_, sizeof(Box));
      } else {
        delete box_;
      }
    }
    box_ = nullptr;
  }

  explicit operator bool() const { return box_ != nullptr; }
  T* get() const { return box_ ? &box_->value : nullptr; }
  T& operator*() const { return box_->value; }
  T* operator->() const { return &box_->value; }

  // 0 for an empty handle.
  std::size_t use_count() const { return box_ ? box_->count : 0; }
  // True when this is the only handle, so the value may be changed in place.
  bool unique() const { return box_ && box_->count == 1; }

  static bool ptr_eq(const Rc& a, const Rc& b) { return a.box_ == b.box_; }
  friend bool operator==(const Rc& a, const Rc& b) { return a.box_ == b.box_; }

 private:
  Box* box_ = nullptr;
};

template <class T, class... Args>
Rc<T> make_rc(Args&&... args) {
  return Rc<T>::make(std::forward<Args>(args)...);
}

}  // namespace quarl
