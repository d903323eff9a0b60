/*
 * Keeps one process-wide text that the first set fixes; a mutex guards both that write and the
 * copying reads.
 */
#include "tooling/app_id.h"

namespace quarl::tooling {

OnceText APP_ID;

bool OnceText::set(std::string text) {
  const std::lock_guard held(mutex_);
  if (text_) return false;
  text_ = std::move(text);
  return true;
}

std::optional<std::string> OnceText::get() const {
  const std::lock_guard held(mutex_);
  return text_;
}

std::optional<std::string> app_id() { return APP_ID.get(); }

}  // namespace quarl::tooling
