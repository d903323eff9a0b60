#include "drag_out/drag_out.h"

namespace quarl::drag_out {

std::vector<DragOutStart>& started() {
  thread_local std::vector<DragOutStart> list;
  return list;
}

DragOutcome begin(DragOutStart start) {
  started().push_back(std::move(start));
  return DragOutcome::Cancelled;
}

}  // namespace quarl::drag_out
