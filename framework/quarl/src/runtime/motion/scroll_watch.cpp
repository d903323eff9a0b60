// The motion step's scroll settle countdowns.
#include "runtime/runtime.h"

namespace quarl::runtime {

bool Runtime::count_down_settles() {
  bool settling = false;
  for (auto& [id, s] : scrolls) {
    settling |= s.settle > 1;
    if (s.settle > 0) --s.settle;
  }
  for (auto& [id, stack] : stacks) stack.step_measure = 0;
  return settling;
}

}  // namespace quarl::runtime
