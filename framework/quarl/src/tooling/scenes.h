// Named scenes: set-ups an application offers for its initial state, which --scene picks.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"
#include "tooling/args/args.h"

namespace quarl::tooling {

template <class S>
struct Scene {
  std::string name;
  std::function<void(S&)> setup;
};

// The state with the first scene named `name` set up; unchanged without a name. A name no
// scene has ends the process with "no scene {name}; scenes: {names}".
template <class S>
S with_scene(S state, const std::vector<Scene<S>>& scenes, const std::optional<std::string>& name) {
  if (!name) return state;
  for (const Scene<S>& scene : scenes)
    if (scene.name == *name) {
      if (scene.setup) scene.setup(state);
      return state;
    }
  std::string names;
  for (const Scene<S>& scene : scenes) names += (names.empty() ? "" : ", ") + scene.name;
  std::string quoted;
  oculet::json::dump_string(quoted, *name);
  args::die("no scene " + quoted + "; scenes: " + names);
}

}  // namespace quarl::tooling
