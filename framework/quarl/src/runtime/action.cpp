/*
 * Keeps wake times sorted and folds a finished handler's sink into the pending requests, turning
 * its relative delays into absolute times on the way.
 */
#include "runtime/action.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <iterator>

namespace quarl::runtime {
namespace {

// The total order of doubles: the bit pattern with the magnitude flipped for negative values.
std::int64_t total_key(double v) {
  // Makes integer order match double order, with -0.0 (key -1) just before +0.0 (key 0); even NaN
  // has a place, so the binary search stays valid.
  auto bits = std::bit_cast<std::int64_t>(v);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

template <class T>
void append(std::vector<T>& to, std::vector<T>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  // Moving the elements out leaves their emptied shells in the source, so it is cleared.
  from.clear();
}

}  // namespace

double SteadyClock::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Wakes::schedule_from(std::vector<el::tx::Duration> delays, double base) {
  for (const el::tx::Duration& d : delays) {
    // With base 10, a delay of 1 s and 500000000 ns gives 10.5.
    const double t = base + static_cast<double>(d.seconds) + static_cast<double>(d.nanos) / 1e9;
    const auto at = std::lower_bound(times_.begin(), times_.end(), t, [](double a, double b) {
      return total_key(a) < total_key(b);
    });
    // Only a bit-identical time counts as a duplicate; nearly equal ones are both kept.
    if (at != times_.end() && total_key(*at) == total_key(t)) continue;
    times_.insert(at, t);
  }
}

namespace action {

void merge(el::tx::Tx& pending, el::tx::Tx&& done, Wakes& wakes, double now) {
  append(pending.page_scrolls, std::move(done.page_scrolls));
  append(pending.reveals, std::move(done.reveals));
  append(pending.scrolls, std::move(done.scrolls));
  append(pending.popups, std::move(done.popups));
  pending.window = el::tx::larger(pending.window, done.window);
  wakes.schedule_from(std::move(done.wakes), now);
  done.wakes.clear();
}

}  // namespace action
}  // namespace quarl::runtime
