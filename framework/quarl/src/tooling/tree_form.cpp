/*
 * Turns values into the form the trace prints: numbers rounded to a fixed count of decimals, and a
 * video snapshot as a JSON object.
 */
#include "tooling/tree_form.h"

#include <cmath>
#include <string_view>
#include <type_traits>

namespace quarl::tooling::trace {

// Scales, rounds halves away from zero and scales back: 1.237 to 2 decimals goes through 123.7 and
// 124 to 1.24.
double round_to(double value, int decimals) {
  const double unit = std::pow(10.0, decimals);
  return std::round(value * unit) / unit;
}

// Works in float and widens only the result, so the double returned holds a float's value: 0.1f to
// 1 decimal stays 0.1f, about 0.1000000015, not the double 0.1.
double round_to_f32(float value, int decimals) {
  const float unit = std::pow(10.0f, static_cast<float>(decimals));
  return static_cast<double>(std::round(value * unit) / unit);
}

oculet::json::Value video_json(const video::Snapshot& snapshot) {
  namespace json = oculet::json;
  const std::string_view state = std::visit(
      [](const auto& s) -> std::string_view {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, video::state::Loading>) return "loading";
        if constexpr (std::is_same_v<S, video::state::Ready>) return "ready";
        if constexpr (std::is_same_v<S, video::state::Playing>) return "playing";
        if constexpr (std::is_same_v<S, video::state::Ended>) return "ended";
        return "failed";
      },
      snapshot.state);
  // An unknown duration or size is written as null, so these keys are present in each object.
  json::Object out{
      {"kind", snapshot.kind == video::MediaKind::AudioOnly ? "audio" : "video"},
      {"state", std::string(state)},
      {"time", snapshot.position},
      {"duration", snapshot.duration ? json::Value(*snapshot.duration) : json::Value(nullptr)},
      {"size", snapshot.natural_size
                   ? json::Value(json::Array{std::int64_t{(*snapshot.natural_size)[0]},
                                             std::int64_t{(*snapshot.natural_size)[1]}})
                   : json::Value(nullptr)},
      {"rate", snapshot.rate},
      {"looping", snapshot.looping},
      {"muted", snapshot.muted},
  };
  // The "error" key exists only for a failed video.
  if (const auto* failed = std::get_if<video::state::Failed>(&snapshot.state))
    out.emplace("error", failed->message);
  return out;
}

}  // namespace quarl::tooling::trace
