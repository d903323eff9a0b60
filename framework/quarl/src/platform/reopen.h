// What each window tells the reopen choice, and the process-wide hide counter.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace quarl::platform::reopen {

struct Candidate {
  std::optional<std::uint64_t> hidden_stamp;
  bool regular = false;
  bool shown = false;
  bool minimized = false;
  bool keeps_loop = false;
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Each hide of a visible window takes the next value as its stamp.
inline std::atomic<std::uint64_t> HIDES{0};

// The window a Dock click brings back, among the candidates in window order: the first shown,
// else the first minimized, else the one hidden last (the later of equal stamps), else the first
// that keeps the loop; only regular candidates count.
std::optional<std::size_t> target(const std::vector<Candidate>& candidates);

using Handler = std::move_only_function<bool()>;

// Printed when the delegate's class refuses the method.
inline constexpr std::string_view ADD_FAILED =
    "quarl: could not add the reopen method to the app delegate\n";
// The selector and its type encoding.
inline constexpr std::string_view SELECTOR = "applicationShouldHandleReopen:hasVisibleWindows:";
inline constexpr std::string_view TYPES = "c@:@c";

// From any thread: asks the running loop to reopen the application, as a kit's reopen does.
// False while no loop takes it.
bool post();
// The loop's way in (none: the loop has ended); called by the loop on the main thread.
void set_poster(std::optional<Handler> poster);

namespace mac {
// On the main thread: adds the reopen method to the application delegate's class (once per
// class) and stores the handler, dropping the previous one. Nothing without a delegate; a
// delegate that answers the reopen itself keeps it, and the handler is dropped.
void install(Handler handler);
// Calls the installed handler: false when there is none or it could not pass the reopen on.
bool reopen();
// The added method's answer: with a handler that passed the reopen on, whether windows are
// visible (the kit's own reopen runs only then); otherwise YES.
bool should_handle_reopen(bool has_visible);
// Main thread: unhides the application when it is hidden.
void unhide();
// Forgets the class the method was added to (tests).
void reset();
}  // namespace mac

}  // namespace quarl::platform::reopen
