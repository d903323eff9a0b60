#include "headless/tree_form.h"

#include <cmath>

namespace quarl::tooling::trace {

double round_to(double value, int decimals) {
  const double unit = std::pow(10.0, decimals);
  return std::round(value * unit) / unit;
}

double round_to_f32(float value, int decimals) {
  const float unit = std::pow(10.0f, static_cast<float>(decimals));
  return static_cast<double>(std::round(value * unit) / unit);
}

oculet::json::Value video_json(const video::Snapshot& snapshot) {
  namespace json = oculet::json;
  const char* state = snapshot.error ? "failed" : snapshot.frames > 0 ? "playing" : "loading";
  const bool sized = snapshot.frames > 0 && snapshot.width > 0 && snapshot.height > 0;
  json::Object out{
      {"kind", "video"},
      {"state", state},
      {"time", 0.0},
      {"duration", nullptr},
      {"size",
       sized ? json::Value(json::Array{snapshot.width, snapshot.height}) : json::Value(nullptr)},
      {"rate", 1.0f},
      {"looping", false},
      {"muted", false},
  };
  if (snapshot.error) out.emplace("error", *snapshot.error);
  return out;
}

}  // namespace quarl::tooling::trace
