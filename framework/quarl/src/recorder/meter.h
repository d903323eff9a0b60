// The level meter: a smoothed mean square and a held peak, fed in blocks.
#pragma once

#include <cstdint>
#include <span>

namespace quarl::recorder::meter {

class Meter {
 public:
  // Feeds one block of samples taken at `rate` samples a second.
  void push_samples(std::span<const float> samples, std::uint32_t rate);

  // The smoothed mean square: it rises with a 30 ms time constant and falls with 300 ms.
  double mean_square() const { return mean_square_; }
  // The held peak in dB: the latest block's when louder, else falling 20 dB a second; at least
  // -160.
  float held_peak() const { return held_peak_; }
  // The blocks fed so far.
  std::uint64_t blocks() const { return blocks_; }

 private:
  double mean_square_ = 0;
  float held_peak_ = -160;
  std::uint64_t blocks_ = 0;
};

}  // namespace quarl::recorder::meter
