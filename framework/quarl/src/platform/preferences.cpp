/*
 * Answers point queries about the desktop's look and input. An explicit theme settles the dark
 * question at once; otherwise the window is asked on the main thread, and a caller elsewhere
 * blocks until that answer arrives.
 */
#include "platform/preferences.h"

#include <future>
#include <memory>

#include "platform/native.h"

namespace quarl::platform::preferences {

bool window_dark(const std::function<std::optional<bool>()>& ask,
                 const std::optional<std::string>& theme) {
  if (theme == "dark") return true;
  if (theme == "light") return false;
  if (!ask) return true;
  native::Native& kit = native::current();
  if (kit.main_thread()) return ask().value_or(true);
  // Elsewhere the main queue answers, and this thread waits for it.
  auto answer = std::make_shared<std::promise<std::optional<bool>>>();
  std::future<std::optional<bool>> dark = answer->get_future();
  // The lambda shares ownership of the promise and copies `ask`, so neither depends on this stack
  // frame.
  kit.post_main([answer, ask] { answer->set_value(ask()); });
  return dark.get().value_or(true);
}

bool reduced_motion() { return native::current().reduce_motion(); }

bool full_keyboard_access() { return native::current().full_keyboard_access(); }

}  // namespace quarl::platform::preferences
