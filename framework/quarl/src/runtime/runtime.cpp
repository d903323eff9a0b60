#include "runtime/runtime.h"

#include <algorithm>

#include "el/input.h"

namespace quarl::runtime {

bool Runtime::node_clean_for_apply(const types::Node& now, const types::Node& previous,
                                   bool animating_unclean) const {
  if (now.id != previous.id) return false;
  for (int i = 0; i < 4; ++i) {
    if (!(now.layout_box[i] == previous.layout_box[i])) return false;
  }
  if (animating_unclean && scene.store().is_node_animating(now.id)) return false;
  const std::optional<quarl_motion::scene::Phase> phase = scene.phase(now.id);
  if (!phase || phase->kind != quarl_motion::scene::Phase::Kind::kPresent) return false;
  if (previous.state_b != 0) return false;
  if (now.cold.is_some() && (now.cold->named_spring || now.cold->looping)) return false;
  const auto same_id = [&](const auto& item) { return item.first == now.id; };
  if (std::any_of(entering_restarts.begin(), entering_restarts.end(), same_id)) return false;
  if (std::find(aspect_changed.begin(), aspect_changed.end(), now.id) != aspect_changed.end()) return false;
  if (!now.text) return true;
  const el::text_spec::TextSpec& text = **now.text;
  if (text.line_factor < 0) return true;
  const auto record = text_records.find(now.id.value);
  return record != text_records.end() && record->second.entries.empty() &&
         record->second.length == text.content.view().size();
}

bool Runtime::keep_caret(Caret now) {
  if (now == caret) return false;
  // Rectangles compare exactly: a NaN never equals, so a NaN caret counts as moved.
  caret = std::move(now);
  return true;
}

}  // namespace quarl::runtime
