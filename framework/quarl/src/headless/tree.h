// The element tree JSON of a window, as --tree writes it and the agent's Quarl backend reads it
// back: the window's size, scale and appearance, every element's geometry, paint and state, the
// open pop-up menu, a pending file dialog, the title, a shown tooltip and the accessibility tree.
// It reads the runtime, which the tooling's own modules may not reach.
#pragma once

#include <string>

#include "common/json.h"
#include "runtime/focus/elements.h"

namespace quarl::runtime {
class Runtime;
}  // namespace quarl::runtime
namespace quarl::video {
struct Snapshot;
}  // namespace quarl::video

namespace quarl::tooling::trace {

// The document at virtual time `t` seconds, with the members of `extra` among its own (a caller
// with a placement adds "placed"), written as it is read.
void write_tree(oculet::json::Emitter& out, const runtime::Runtime& rt, double t,
                const oculet::json::Object& extra);
// Its text, pretty or compact.
std::string tree_text(const runtime::Runtime& rt, double t, bool pretty,
                      const oculet::json::Object& extra = {});
oculet::json::Value tree_json(const runtime::Runtime& rt, double t);

// One element's object; `secure`: its node's text entry is secure; `video`: the video it shows.
void write_element(oculet::json::Emitter& out, const runtime::elements::ElementInfo& e, bool secure,
                   const video::Snapshot* video);

}  // namespace quarl::tooling::trace
