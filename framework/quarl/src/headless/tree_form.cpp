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
  json::Object out{
      {"kind", snapshot.audio ? "audio" : "video"},
      {"state", video::state_name(snapshot.state)},
      {"time", snapshot.time},
      {"duration", snapshot.duration ? json::Value(*snapshot.duration) : json::Value(nullptr)},
      {"size", snapshot.size ? json::Value(json::Array{snapshot.size->first, snapshot.size->second})
                             : json::Value(nullptr)},
      {"rate", snapshot.rate},
      {"looping", snapshot.looping},
      {"muted", snapshot.muted},
  };
  if (snapshot.state == video::State::Failed && snapshot.error)
    out.emplace("error", *snapshot.error);
  return out;
}

}  // namespace quarl::tooling::trace
