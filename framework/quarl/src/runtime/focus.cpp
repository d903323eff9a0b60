// The modal scope that confines focus and pointer input.
#include "runtime/runtime.h"

namespace quarl::runtime {

// Rebuilds both fields from nothing. With no modal, modal_blocked stays empty; otherwise it has
// one byte per node, 1 meaning blocked.
void Runtime::refresh_modal_index() {
  const auto mounted = [&](std::uint32_t i) {
    for (std::optional<std::uint32_t> at = i; at; at = nodes[*at].parent) {
      const auto phase = scene.phase(nodes[*at].id);
      if (!phase || phase->is_exiting()) return false;
    }
    return true;
  };
  modal_index.reset();
  // Walking backwards makes the last qualifying node win. Every ancestor must have a phase and not
  // be exiting, so a modal inside a closing parent is passed over.
  for (std::uint32_t i = static_cast<std::uint32_t>(nodes.size()); i-- > 0;) {
    if (nodes[i].handlers->dismiss_mode != 2 && mounted(i)) {
      modal_index = i;
      break;
    }
  }
  modal_blocked.clear();
  if (!modal_index) return;
  modal_blocked.assign(nodes.size(), 0);
  for (std::uint32_t i = 0; i < *modal_index; ++i) {
    // The window caption keeps working above a modal.
    const auto& parent = nodes[i].parent;
    const bool caption = nodes[i].key == "quarl-caption" && parent && nodes[*parent].key == "quarl-frame";
    modal_blocked[i] = caption ? 0 : 1;
  }
  // Outside nodes join through their anchor, or their parent, once that is inside.
  const bool exits_current = exiting_cache.generation == node_generation && exiting_cache.bytes.size() == nodes.size();
  const auto leaving = [&](std::uint32_t i) { return exits_current ? exiting_cache.bytes[i] != 0 : subtree_exiting(i); };
  const auto inside_key = [&](const std::string& key) {
    for (std::uint32_t j = 0; j < nodes.size(); ++j) {
      if (!modal_blocked[j] && nodes[j].key == key) return true;
    }
    return false;
  };
  // Repeats until a pass frees nothing, because an anchor may name a node freed later in the same
  // pass. Flags only go from 1 to 0, so the loop ends.
  for (bool grew = true; grew;) {
    grew = false;
    for (std::uint32_t i = 0; i < *modal_index; ++i) {
      if (!modal_blocked[i] || leaving(i)) continue;
      const auto& cold = nodes[i].cold;
      const bool anchored = cold.is_some() && cold->anchor && inside_key(cold->anchor->key);
      const auto& parent = nodes[i].parent;
      if (anchored || (parent && !modal_blocked[*parent])) {
        modal_blocked[i] = 0;
        grew = true;
      }
    }
  }
}

}  // namespace quarl::runtime
