// The files a platform drag hovers over or drops on a window, batched as they arrive until the
// host's next loop turn hands them to the runtime.
#pragma once

#include <deque>
#include <string>
#include <variant>
#include <vector>

namespace quarl::window::file_drop {

struct Hover {
  std::vector<std::string> paths;
  friend bool operator==(const Hover&, const Hover&) = default;
};
struct Drop {
  std::vector<std::string> paths;
  friend bool operator==(const Drop&, const Drop&) = default;
};
struct Cancel {
  friend bool operator==(const Cancel&, const Cancel&) = default;
};
using FileStep = std::variant<Hover, Drop, Cancel>;

struct FileDrop {
  std::deque<FileStep> steps;

  // One path: joins the last step when that is of the same kind, else starts a step.
  void file(std::string path, bool dropped) {
    if (!steps.empty()) {
      if (auto* d = std::get_if<Drop>(&steps.back()); d && dropped)
        return d->paths.push_back(std::move(path));
      if (auto* h = std::get_if<Hover>(&steps.back()); h && !dropped)
        return h->paths.push_back(std::move(path));
    }
    if (dropped) {
      steps.emplace_back(Drop{{std::move(path)}});
    } else {
      steps.emplace_back(Hover{{std::move(path)}});
    }
  }
  void cancel() { steps.emplace_back(Cancel{}); }
  void clear() { steps.clear(); }
};

}  // namespace quarl::window::file_drop
