/*
 * Stores a differing title and raises its flag; an initial title fills only an absent one, without
 * the flag.
 */
#include "runtime/window_requests.h"

#include <utility>

namespace quarl::runtime::window_requests {

void Title::set(std::string next) {
  if (title && *title == next) return;
  title = std::move(next);
  changed = true;
}

void Title::start(std::string_view initial) {
  if (!title) title = std::string(initial);
}

}  // namespace quarl::runtime::window_requests
