// Copy-on-write holders for the rarely used parts of elements and nodes. Single-threaded: the
// counts are plain integers, so holders must stay on the thread that made them.
#pragma once

#include <utility>

#include "quarl_base/rc.h"

namespace quarl::cold {

// An optional shared box that reads as a static default while absent and is created on the first
// write. A write into a shared box copies it first, so clones never see each other's changes.
template <class T>
class Cold {
 public:
  Cold() = default;

  // The boxed value, or the never-written default; never allocates.
  const T& operator*() const { return rc_ ? *rc_ : default_value(); }
  const T* operator->() const { return &**this; }

  // A value only this holder owns (the make-mut rule).
  T& make_mut() {
    if (!rc_) {
      rc_ = Rc<T>::make();
    } else if (!rc_.unique()) {
      rc_ = Rc<T>::make(std::as_const(*rc_));
    }
    return *rc_;
  }

  bool is_some() const { return static_cast<bool>(rc_); }
  bool is_none() const { return !rc_; }
  // Back to absent (the box is released, not written).
  void clear() { rc_.reset(); }
  std::size_t use_count() const { return rc_.use_count(); }
  // Same box, or both absent.
  static bool ptr_eq(const Cold& a, const Cold& b) { return Rc<T>::ptr_eq(a.rc_, b.rc_); }

  static const T& default_value() {
    static const T value{};
    return value;
  }

 private:
  Rc<T> rc_;
};

// A shared box that is always present.
template <class T>
class SharedBox {
 public:
  explicit SharedBox(T value) : rc_(Rc<T>::make(std::move(value))) {}

  const T& operator*() const { return *rc_; }
  const T* operator->() const { return rc_.get(); }

  T& make_mut() {
    if (!rc_.unique()) rc_ = Rc<T>::make(std::as_const(*rc_));
    return *rc_;
  }

  std::size_t use_count() const { return rc_.use_count(); }
  static bool ptr_eq(const SharedBox& a, const SharedBox& b) { return Rc<T>::ptr_eq(a.rc_, b.rc_); }

 private:
  Rc<T> rc_;
};

}  // namespace quarl::cold
