// Runs a test's body on a thread with a small stack, so that a pass which recurses once per
// level of a tree overflows it within a few thousand levels instead of a few hundred thousand.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <functional>

namespace quarl_test {

inline void on_small_stack(std::size_t bytes, const std::function<void()>& body) {
  struct Call {
    const std::function<void()>* body;
    std::exception_ptr error;
  } call{&body, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  const int made = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        Call& c = *static_cast<Call*>(p);
        try {
          (*c.body)();
        } catch (...) {
          c.error = std::current_exception();
        }
        return nullptr;
      },
      &call);
  pthread_attr_destroy(&attr);
  if (made != 0) std::terminate();
  pthread_join(thread, nullptr);
  if (call.error) std::rethrow_exception(call.error);
}

}  // namespace quarl_test
