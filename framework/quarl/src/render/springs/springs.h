// GPU springs: draw records tied to spring nodes whose three tracks (x and y offsets, opacity)
// the vertex stage evaluates at the frame's time, so a moving record needs no new draw list.
// The coefficients are the motion engine's; the shader only evaluates them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "quarl_motion/spring.h"

namespace quarl::gpu::springs {

// `SpringTrack`, 48 bytes. Kind 0 rests, 1 is underdamped, 2 critically damped, any other
// overdamped (c and d its two roots).
struct Track {
  float abcd[4] = {0, 0, 0, 0};
  float rates[2] = {0, 0};  // decay rate and angular frequency
  float goal = 0;
  std::uint32_t kind = 0;
  float start[2] = {0, 0};  // whole seconds, then the fraction
  float duration = 0;       // resting at `goal` from start + duration on
  float pad = 0;

  // A track resting at `goal`.
  static Track rest(float goal);
  // The motion engine's spring leaving `from` at `velocity` for `to` at `start` seconds, taken
  // as resting `duration` seconds later.
  static Track of(const quarl_motion::spring::Spring& spring, float from, float velocity, float to,
                  double start, float duration);
};
static_assert(sizeof(Track) == 48);

// `SpringNode`: the tracks that move a record by x and y and fade it.
struct Node {
  Track x, y, opacity;
  // The latest of its tracks' start plus duration.
  double settle_at() const;
};
static_assert(sizeof(Node) == 144);

}  // namespace quarl::gpu::springs

namespace quarl::render::springs {

// The nodes and, per draw record, the index of its node.
struct SpringSet {
  std::vector<gpu::springs::Node> nodes;
  std::vector<std::uint32_t> ids;
};

// The spring code appended to the uber shader: the node and id buffers of group 1,
// `spring_sample`, `spring_exp` and the vertex entry `vs_springs`.
std::string_view source();
// `spring_exp` alone, for other shaders.
std::string_view exp_source();

// The split seconds of a time: whole seconds, then the fraction.
void split(double seconds, float out[2]);

}  // namespace quarl::render::springs
