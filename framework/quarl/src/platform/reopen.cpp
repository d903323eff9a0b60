#include "platform/reopen.h"

#include <utility>

namespace quarl::platform::reopen {

std::optional<std::size_t> target(const std::vector<Candidate>& candidates) {
  const auto first = [&](bool Candidate::*flag) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < candidates.size(); ++i)
      if (candidates[i].regular && candidates[i].*flag) return i;
    return std::nullopt;
  };
  if (auto shown = first(&Candidate::shown)) return shown;
  if (auto minimized = first(&Candidate::minimized)) return minimized;
  std::optional<std::size_t> latest;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    if (c.regular && c.hidden_stamp &&
        (!latest || *c.hidden_stamp >= *candidates[*latest].hidden_stamp))
      latest = i;
  }
  if (latest) return latest;
  return first(&Candidate::keeps_loop);
}

}  // namespace quarl::platform::reopen

namespace quarl::platform::reopen::mac {

namespace {
thread_local std::optional<Handler> slot;
}  // namespace

void install(Handler handler) { slot = std::move(handler); }

bool reopen() { return slot && *slot && (*slot)(); }

}  // namespace quarl::platform::reopen::mac
