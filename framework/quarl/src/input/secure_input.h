// Secure keyboard entry for a window: switched on while a secure field has focus, off when the
// window hides or goes. No platform switch exists here: the process-wide state is the record.
#pragma once

#include <atomic>

namespace quarl::input::secure_input {

// The platform's secure event input, as the switches left it.
inline std::atomic<int> ENABLED{0};

class SecureInput {
 public:
  SecureInput() = default;
  SecureInput(SecureInput&& other) noexcept : on_(other.on_) { other.on_ = false; }
  SecureInput& operator=(SecureInput&&) = delete;
  ~SecureInput() { set(false); }

  // Acts only on a change of state.
  void set(bool on) {
    if (on == on_) return;
    on_ = on;
    ENABLED += on ? 1 : -1;
  }
  bool on() const { return on_; }

 private:
  bool on_ = false;
};

}  // namespace quarl::input::secure_input
