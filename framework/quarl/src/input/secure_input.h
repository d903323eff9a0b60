// Secure keyboard entry for a window: switched on while a secure field has focus, off when the
// window hides or goes. The platform's switch sits behind a backend: none exists on Linux (a
// keyboard grab would lock the desktop), so the default one only keeps the count; tests put in
// one that fails on demand.
#pragma once

#include <atomic>
#include <memory>

namespace quarl::input::secure_input {

// The system's secure event input count, as the default backend keeps it.
inline std::atomic<int> ENABLED{0};

class Backend {
 public:
  virtual ~Backend() = default;
  // False when the system refused.
  virtual bool enable() = 0;
  virtual void disable() = 0;
};

// The process's backend; main thread only.
std::shared_ptr<Backend>& backend();

class SecureInput {
 public:
  SecureInput() = default;
  SecureInput(SecureInput&& other) noexcept : on_(other.on_) { other.on_ = false; }
  SecureInput& operator=(SecureInput&&) = delete;
  ~SecureInput() { set(false); }

  // Acts only on a change of state; a refused switch on leaves it off, to be tried again.
  void set(bool on);
  bool on() const { return on_; }

 private:
  bool on_ = false;
};

}  // namespace quarl::input::secure_input
