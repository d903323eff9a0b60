// Trees reach the framework as deep as an application nests them, and the passes over them
// recurse. A recursive step goes through `deep_stack::run`, which continues on a fresh segment
// of its own when the thread's stack runs low, so depth is bounded by memory, not by the stack
// the thread happened to get.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace quarl::deep_stack {

// Whether less than the red zone (the most one step may need) remains below the caller.
bool low();

// Calls `fn(arg)` on a fresh segment and returns on this stack; an exception `fn` throws is
// rethrown here.
void on_new_segment(void (*fn)(void*), void* arg);

// Calls `f()`: here while the stack holds enough, else on a new segment.
template <class F>
decltype(auto) run(F&& f) {
  using R = std::invoke_result_t<F&&>;
  if (!low()) return std::invoke(std::forward<F>(f));
  if constexpr (std::is_void_v<R>) {
    on_new_segment(
        [](void* p) { std::invoke(std::forward<F>(*static_cast<std::remove_reference_t<F>*>(p))); },
        &f);
  } else if constexpr (std::is_reference_v<R>) {
    struct Call {
      std::remove_reference_t<F>* f;
      std::remove_reference_t<R>* out;
    } call{&f, nullptr};
    on_new_segment(
        [](void* p) {
          Call& c = *static_cast<Call*>(p);
          c.out = &std::invoke(std::forward<F>(*c.f));
        },
        &call);
    return static_cast<R>(*call.out);
  } else {
    struct Call {
      std::remove_reference_t<F>* f;
      std::optional<R> out;
    } call{&f, std::nullopt};
    on_new_segment(
        [](void* p) {
          Call& c = *static_cast<Call*>(p);
          c.out.emplace(std::invoke(std::forward<F>(*c.f)));
        },
        &call);
    return R(std::move(*call.out));
  }
}

}  // namespace quarl::deep_stack
