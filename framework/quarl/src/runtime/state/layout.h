// Layout: the node list the commit builds and apply reconciles, the indexes over it, the layout
// store and memo cache, the viewport and the commit's bookkeeping.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarl_base/fx.h"
#include "quarl_motion/spring.h"
#include "runtime/state/fwd.h"
#include "runtime/state/key_index.h"
#include "runtime/state/key_path.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/path_map.h"
#include "runtime/state/types_fwd.h"
#include "titlebar/frame_mode.h"

namespace quarl::text {
class TextSystem;
}
namespace quarl_layout::store {
class LayoutStore;
}
namespace quarl::runtime::apply_scratch {
struct ApplyScratch;
}
namespace quarl::runtime::memo {
class MemoCache;
}

namespace quarl::runtime {

// What the text step recorded of a node's width-limited text.
struct TextRecord {
  std::vector<std::uint64_t> entries;
  std::size_t length = 0;  // bytes of the text content it was recorded for
};

struct LayoutState {
  LayoutState();
  ~LayoutState();
  LayoutState(const LayoutState&) = delete;
  LayoutState& operator=(const LayoutState&) = delete;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;

 public:
  std::vector<types::Node> nodes;
  // The spare buffer the next pass fills; apply matches against `nodes`.
  std::vector<types::Node> prev_nodes;
  std::unordered_map<std::uint64_t, std::uint32_t, quarl::FxHash> index_of_id;
  std::optional<std::uint32_t> index_of(types::NodeId id) const;
  // Through the key-to-id and id-to-index maps; none when the key is not laid out, or when the
  // node at the recorded index no longer has exactly that key path.
  std::optional<std::uint32_t> index_of(std::string_view key) const;
  types::KeyPathMap<types::NodeId> index_of_key;
  key_index::KeyIndex key_index;
  std::unordered_map<std::uint64_t, std::uint32_t, quarl::FxHash> text_index;  // text nodes by id
  std::uint64_t commit_count = 0;                                              // applies
  std::uint64_t engine_runs = 0;  // layout engine runs (each solve makes one to three)
  // How often a remount answered remounted, retry and decline, for tests and the bench.
  std::array<std::uint64_t, 3> remount_outcomes{};
  std::uint64_t node_generation = 0;
  std::uint64_t layout_generation = 0;
  struct ExitingCache {
    std::optional<std::uint64_t> generation;
    std::vector<std::uint8_t> bytes;
  } exiting_cache;
  std::unique_ptr<text::TextSystem> text;
  std::unordered_map<std::uint64_t, TextRecord, FxHash> text_records;
  quarl_layout::store::LayoutStore& store;
  layout_read::LayoutSeen layout_seen;
  memo::MemoCache& memo;
  apply_scratch::ApplyScratch& apply_scratch;

  // The window.
  std::array<float, 2> viewport{0, 0};  // window size, points
  float scale = 1;
  std::array<float, 2> window_origin{0, 0};
  // While the window host shows only part of the content (0: the whole viewport): the height of
  // that part and the content y where it begins. Visibility reports judge against it.
  float visible_height = 0;
  float visible_offset_y = 0;
  // The content's visible span vertically (top, bottom): that part, else the whole viewport.
  std::pair<double, double> visible_span() const {
    if (visible_height <= 0) return {0.0, viewport[1]};
    return {visible_offset_y, static_cast<double>(visible_offset_y) + visible_height};
  }
  std::optional<float> content_height;  // what the content last asked for, when fitting it
  bool animated_fitting = false;
  bool fitting_running = false;
  bool relayout_mark = false;
  std::optional<float>
      pending_viewport_height;  // a content-fitted height not yet handed to the host
  std::optional<std::array<float, 2>> resize_request;
  std::optional<quarl_motion::spring::Spring>
      resize_spring;  // how the request is followed; none: at once

  // The commit's bookkeeping.
  bool needs_relayout = false;
  bool settle_request = false;
  bool keys_steady = false;
  bool layout_reads_moved = false;
  std::uint32_t read_commit_streak = 0;
  bool committed_this_frame = false;
  std::uint64_t commit_stamp = 0;
  std::uint64_t next_node_id = 1;  // the id counter of key paths not seen before
  double last_commit_at = 0;
  float applied_scale = 0;
  std::optional<bool> applied_blend_mode;  // none: never applied
  bool applied_caret_check = false;
  bool blend_mode = false;
  bool fits_content = false;
  // The framework frame the view is wrapped in and its caption buttons.
  quarl::titlebar::caption::State caption;
  std::optional<std::vector<std::string>> apply_keys;  // the tooling's duplicate-key collector
  std::unordered_map<std::uint64_t, layout_read::Box, quarl::FxHash> reported_rects;
  std::unordered_map<std::uint64_t, layout_read::Box, quarl::FxHash> reported_rects_b;
  bool snapped_commit = false;  // a later commit was snapped on request
  std::uint8_t summary_flags = 0;
};

// Rebuilds `index` and sizes `motion` after the node list changed.
void reindex(MotionState& motion, LayoutState& layout);

}  // namespace quarl::runtime
