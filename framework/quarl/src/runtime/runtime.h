// The window's runtime: the per-window state the frame loop, the commit and the motion steps share.
// It holds what those stages read so far; each grows it with the state it owns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarl_base/fx.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/caret.h"
#include "runtime/types.h"

namespace quarl::runtime {

// What the text step recorded of a node's width-limited text.
struct TextRecord {
  std::vector<std::uint64_t> entries;
  std::size_t length = 0;  // bytes of the text content it was recorded for
};

struct Runtime {
  quarl_motion::scene::Scene scene;
  // (node id, layout box) of nodes whose entering subtree had its motion restarted by apply.
  std::vector<std::pair<types::NodeId, std::array<float, 4>>> entering_restarts;
  // Nodes whose image aspect ratio changed in the current frame step.
  std::vector<types::NodeId> aspect_changed;
  std::unordered_map<std::uint64_t, TextRecord, FxHash> text_records;
  Caret caret;

  // Whether apply may carry the previous node's reconciliation over to `now` unchanged;
  // `animating_unclean` makes a running animation count against it.
  bool node_clean_for_apply(const types::Node& now, const types::Node& previous, bool animating_unclean) const;

  // Keeps the caret of the first node whose text input is focused (`caret_rect(nodes, index)`
  // gives its rectangle, or none) and answers whether it changed.
  template <class CaretRect>
  bool caret_moved(const std::vector<types::Node>& nodes, CaretRect&& caret_rect) {
    Caret found;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (!nodes[i].input || !nodes[i].input->edit.focused) continue;
      if (std::optional<std::array<float, 4>> rect = caret_rect(nodes, i)) found.emplace(nodes[i].path, *rect);
      break;
    }
    return keep_caret(std::move(found));
  }
  // Stores the caret when it differs (rectangles compared exactly); true when it did.
  bool keep_caret(Caret now);
};

}  // namespace quarl::runtime
