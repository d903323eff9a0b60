// The staggered reveal of the words a growing text gains, as the motion record holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace quarl::runtime::tracks {

// One text element's reveal: how much of its text is revealed and when each new word shows.
struct WordReveal {
  std::size_t revealed = 0;
  std::vector<std::pair<std::uint32_t, double>> words;  // (byte offset, reveal time)
  float fade_in = 0;                                    // seconds each word takes to fade in

  // After a commit that set the element's text with reveal duration `duration` (> 0): new words
  // are scheduled after the latest reveal time of all texts (`latest`, updated); a shrink, a cut
  // inside a character or `show_all` reveals everything at once.
  void update(std::string_view text, float duration, double now, bool reduced, bool show_all,
              double& latest);
  // The opacity of the word containing byte `offset` at `now`: 0 before its time, then
  // ease_out((now - time) / duration); 1 for text revealed without a schedule.
  float alpha(std::uint32_t offset, float duration, double now) const;
};

}  // namespace quarl::runtime::tracks
