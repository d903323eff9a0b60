/*
 * Fades in the words that a growing text gains, one shortly after another. An update scans only
 * the bytes added since the last one, gives each new word a start time and appends it to the
 * schedule; alpha later turns a byte offset and the current time into an opacity. The caller's
 * latest time passes through each update, so texts sharing it queue behind one another. Offsets
 * are UTF-8 byte positions and must fall on character boundaries.
 */
#include "runtime/motion/words.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "quarl_base/fatal.h"

namespace quarl::runtime::tracks {

namespace {

bool on_boundary(std::string_view text, std::size_t at) {
  if (at > text.size()) return false;
  return at == text.size() || !U8_IS_TRAIL(static_cast<std::uint8_t>(text[at]));
}

}  // namespace

// Fast at first, then slowing: halfway through the time, 0.875 is reached.
float ease_out(float t) {
  const float u = 1 - std::clamp(t, 0.0f, 1.0f);
  return 1 - u * u * u;
}

void word_starts(std::string_view text, std::size_t from, std::vector<std::uint32_t>& out) {
  if (!on_boundary(text, from)) {
    quarl::fatal("byte index " + std::to_string(from) + " is not a char boundary");
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto i = static_cast<std::int32_t>(from);
  bool after_space = true;
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // Malformed bytes count as text, not as space.
    const bool space = c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
    if (!space && after_space) out.push_back(static_cast<std::uint32_t>(at));
    after_space = space;
  }
}

void WordReveal::update(std::string_view text, float duration, double now, bool reduced,
                        bool show_all, double& latest) {
  if (text.size() < revealed || show_all || !on_boundary(text, revealed)) {
    revealed = text.size();
    words.clear();
    return;
  }
  // Compares lengths only, so an edit that keeps the length schedules nothing.
  if (text.size() == revealed) return;
  std::vector<std::uint32_t> starts;
  word_starts(text, revealed, starts);
  revealed = text.size();
  if (starts.empty()) return;

  const double g = latest > now && latest - now <= duration ? latest : now;
  const auto waiting = std::ranges::count_if(words, [&](const auto& w) { return w.second > now; });
  const double pending = static_cast<double>(waiting) + static_cast<double>(starts.size()) +
                         std::floor((g - now) / 0.0055);
  const double stagger = reduced ? 0.0 : 0.02 - 0.0145 * std::min(pending / 24, 1.0);
  double last = now;
  for (const auto& w : words) last = std::max(last, w.second);
  // Three words at time 10 with nothing queued start at 10, about 10.018 and 10.036.
  double t = last >= g ? last : g + stagger;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (i > 0) t += stagger;
    // Appending keeps offsets ascending, which the binary search in alpha needs.
    words.emplace_back(starts[i], t);
  }
  latest = std::max(latest, t);
}

float WordReveal::alpha(std::uint32_t offset, float duration, double now) const {
  // The word containing `offset` is the last scheduled one starting at or before it.
  const auto it = std::ranges::upper_bound(words, offset, {}, &std::pair<std::uint32_t, double>::first);
  if (it == words.begin()) return 1;
  const double time = std::prev(it)->second;
  if (now < time) return 0;
  // Avoids dividing by a zero duration.
  if (duration <= 0) return 1;
  return ease_out(static_cast<float>((now - time) / duration));
}

}  // namespace quarl::runtime::tracks
