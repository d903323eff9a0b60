// The text-selection records the runtime holds; only the selection code reads or changes them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "el/virtual_rows.h"
#include "quarl_base/fx.h"
#include "runtime/selection/model.h"
#include "runtime/selection/snapshot.h"
#include "runtime/selection/virtual_selection.h"
#include "runtime/state/fwd.h"

namespace quarl::el::tx {
struct SelectRequest;
}
namespace quarl::runtime::selectable {

// The last press on selectable text, for counting its clicks (the count stops at 3).
struct LastPress {
  std::string path;
  double time = 0;
  float x = 0, y = 0;
  std::uint8_t count = 0;
};

// The selection being made or kept. Ends are key paths with byte indices, resolved again in
// every node list; `anchor` absent means no selection.
struct Held {
  std::string anchor_text;  // the anchor element's text when the selection began
  std::optional<std::string> anchor;
  // Key path and text of the focus element; absent while the focus lies in the anchor element.
  std::optional<std::pair<std::string, std::string>> focus;
  std::optional<virtual_selection::VirtualEnd> anchor_row;
  std::optional<virtual_selection::VirtualEnd> focus_row;
  std::optional<LastPress> last_press;
  // The group (or, without one, the end element) of the last selection made.
  std::optional<std::string> picked;
  std::unordered_map<std::string, std::uint64_t, FxHash> row_hashes;
  std::uint32_t anchor_index = 0;
  std::uint32_t focus_index = 0;
  std::uint64_t between_hash = 0;  // fingerprint of the content between the ends
  // The unit the last press selected in the anchor element; the anchor index for a plain press.
  std::uint32_t unit_start = 0;
  std::uint32_t unit_end = 0;
  bool selecting = false;  // a pointer drag extends the selection
  bool shift = false;      // the pointer's shift flag, kept by the modifier observation
  std::uint8_t unit = 0;   // 0 character, 1 word, 2 line
};

// What selection-change handlers last heard: the stamp last examined, and by watcher (in the
// order they were told) the value each was given.
struct Heard {
  std::optional<Stamp> stamp;
  std::vector<std::pair<std::string, std::shared_ptr<const text_selection::TextSelection>>> told;
};

// Applies a handler's selection request; `quiet`: no selection-change handler hears of it.
void apply_select_request(WindowState& rt, const el::tx::SelectRequest& request, bool quiet);
// A range or span request looked for in rows that are not mounted.
void select_unmounted_request(WindowState& rt, const el::tx::SelectRequest& request);
// The first and last selectable texts of a node's subtree that holds a virtual list.
std::optional<std::pair<ResolvedEnd, ResolvedEnd>> virtual_span_under(WindowState& rt,
                                                                      std::uint32_t t);

}  // namespace quarl::runtime::selectable
