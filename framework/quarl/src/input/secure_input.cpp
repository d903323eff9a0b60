/*
 * Switches secure entry through a replaceable process-wide backend, remembering in each object
 * whether it holds the switch.
 */
#include "input/secure_input.h"

namespace quarl::input::secure_input {

namespace {

class Counting final : public Backend {
 public:
  bool enable() override {
    ++ENABLED;
    return true;
  }
  void disable() override { --ENABLED; }
};

}  // namespace

std::shared_ptr<Backend>& backend() {
  static std::shared_ptr<Backend> current = std::make_shared<Counting>();
  return current;
}

void SecureInput::set(bool on) {
  if (on == on_) return;
  if (on) {
    // A refusal keeps on_ false, so the destructor sends no unmatched disable.
    on_ = backend()->enable();
  } else {
    backend()->disable();
    on_ = false;
  }
}

}  // namespace quarl::input::secure_input
