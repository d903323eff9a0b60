// What each window tells the reopen choice, and the process-wide hide counter.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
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

namespace mac {
// Stores the main thread's reopen handler, dropping the previous one.
void install(Handler handler);
// Calls the installed handler: false when there is none or it could not pass the reopen on.
bool reopen();
}  // namespace mac

}  // namespace quarl::platform::reopen
