/*
 * Serialises the runtime's current state in one forward pass over a JSON emitter. The document's
 * own members are written in ascending byte order, at the top level and within each element, and
 * the caller's extra members are merged into the top level by that order. Which entries are secure
 * and which videos are showing is gathered first, then looked up by path for each element. The
 * text form wraps this pass, and the value form parses the compact text back.
 */
#include "headless/tree.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>

#include "a11y/bridge.h"
#include "a11y/dump.h"
#include "el/tx.h"
#include "file_dialog/pending.h"
#include "headless/tree_form.h"
#include "popup_menu/popup_menu.h"
#include "quarl_base/fx.h"
#include "runtime/focus/elements.h"
#include "runtime/runtime.h"
#include "runtime/state/help.h"
#include "runtime/state/types.h"
#include "video/video.h"

namespace quarl::tooling::trace {
namespace {

namespace json = oculet::json;

void rect(json::Emitter& out, float x, float y, float w, float h) {
  out.begin_array();
  for (float v : {x, y, w, h}) out.number(round_to(v, 2));
  out.end_array();
}
void rect(json::Emitter& out, const quarl_motion::value::Rect& r) { rect(out, r.x, r.y, r.w, r.h); }

// A difference that is not a number counts as none.
bool differs(float a, float b) { return std::fabs(a - b) > 0.01f; }

// The members of `extra` that come before `name`, written between the document's own; one named
// as a member the document writes gives way to it, so no name is written twice.
class Extra {
 public:
  // Holds iterators into the caller's object, which must outlive the merge.
  explicit Extra(const json::Object& extra) : at_(extra.begin()), end_(extra.end()) {}
  json::Emitter& before(json::Emitter& out, std::string_view name) {
    // The position only moves forward, so calls must come in ascending name order. With "placed"
    // and "t" as extras and no pop-up menu, "placed" is written ahead of "reduced_motion", and "t"
    // is skipped when the document writes its own. An extra named like an optional member the
    // document leaves out is still written, by the next call.
    for (; at_ != end_ && at_->first <= name; ++at_)
      if (at_->first != name) out.key(at_->first).value(at_->second);
    return out.key(name);
  }
  // Writes what sorts after the last name passed to before(), so it has to run before the object
  // is closed.
  void rest(json::Emitter& out) {
    for (; at_ != end_; ++at_) out.key(at_->first).value(at_->second);
  }

 private:
  json::Object::const_iterator at_, end_;
};

}  // namespace

void write_element(json::Emitter& out, const runtime::elements::ElementInfo& e, bool secure,
                   const video::Snapshot* video) {
  // An absent value leaves the member out; an empty string is still written.
  const auto text = [&](std::string_view name, const std::optional<std::string>& v) {
    if (v) out.key(name).string(*v);
  };
  out.begin_object();
  out.key("blur").number(round_to(e.blur, 2));
  if (e.color) out.key("color").string(e.color->hex());
  if (e.drag_out) out.key("dragOut").boolean(true);
  if (e.exiting) out.key("exiting").boolean(true);
  // Three states: left out when the element has no such state, otherwise true or false.
  if (e.expanded) out.key("expanded").boolean(*e.expanded);
  out.key("fill").string(e.fill.hex());
  out.key("focusVisible").boolean(e.focus_visible);
  out.key("focusable").boolean(e.focusable);
  out.key("focused").boolean(e.focused);
  text("help", e.help);
  if (e.hover > 0.001f) out.key("hover").number(round_to(e.hover, 2));
  out.key("inert").boolean(e.inert);
  if (e.item_selected) out.key("itemSelected").boolean(true);
  text("key", e.key);
  text("label", e.label);
  if (e.level) out.key("level").number(*e.level);
  // Written for every element, as null without a phase, unlike the optional members around it.
  out.key("loopPhase");
  if (e.loop_phase) {
    out.number(*e.loop_phase);
  } else {
    out.value(nullptr);
  }
  if (e.moving) out.key("moving").boolean(true);
  out.key("opacity").number(round_to_f32(e.opacity, 3));
  out.key("path").string(e.path.view());
  if (e.press > 0.001f) out.key("press").number(round_to(e.press, 2));
  rect(out.key("rect"), e.rect);
  out.key("role").string(e.role);
  out.key("scale").number(round_to_f32(e.scale, 4));
  if (secure) out.key("secure").boolean(true);
  text("selected", e.selected);
  // Present only while some side is more than 0.01 from its target: x at 10.005 against 10 writes
  // no target, 10.5 does.
  if (differs(e.rect.x, e.target.x) || differs(e.rect.y, e.target.y) ||
      differs(e.rect.w, e.target.w) || differs(e.rect.h, e.target.h))
    rect(out.key("target"), e.target);
  text("text", e.text);
  if (video) out.key("video").value(video_json(*video));
  out.end_object();
}

void write_tree(json::Emitter& out, const runtime::Runtime& rt, double t,
                const json::Object& extra) {
  const auto videos = rt.videos();
  const runtime::Runtime::Traced traced = rt.traced();
  const runtime::Runtime::Status status = rt.status();
  // The first node of each path decides whether its entry is secure; without a secure entry no
  // path needs looking at.
  std::unordered_set<std::string_view, quarl::FxHash> seen;
  // Both sets hold views of the nodes' paths, so the nodes must stay in place until the elements
  // are written.
  std::unordered_set<std::string_view, quarl::FxHash> secure;
  // In the loop each path is claimed before its node is tested, so a secure node that follows a
  // plain one of the same path does not mark it.
  if (std::ranges::any_of(traced.nodes, [](const runtime::types::Node& n) {
        return n.input && n.input->edit.secure;
      }))
    for (const runtime::types::Node& n : traced.nodes)
      if (seen.insert(n.path).second && n.input && n.input->edit.secure) secure.insert(n.path);

  // From here each top-level member has to go through before(), and a new one belongs at its
  // sorted place: "anim_t" precedes "animating" because an underscore sorts before lowercase
  // letters.
  Extra more(extra);
  out.begin_object();
  a11y::dump::write(more.before(out, "accessibility"), *rt.accessibility_tree(), false);
  more.before(out, "anim_t").number(traced.motion_clock);
  more.before(out, "animating").boolean(rt.work().animating);
  more.before(out, "dark_system").boolean(status.dark);
  more.before(out, "elements").begin_array();
  for (const runtime::elements::ElementInfo& e : rt.elements()) {
    // Points into the map fetched above, which lives until the function returns; null leaves the
    // element's video member out.
    const video::Snapshot* video = nullptr;
    if (!videos.empty())
      if (const auto v = videos.find(e.path); v != videos.end()) video = &v->second;
    write_element(out, e, !secure.empty() && secure.contains(e.path), video);
  }
  out.end_array();
  if (std::optional<json::Value> dialog = rt.dialog_json(runtime::Runtime::Dialog::File))
    more.before(out, "fileDialog").value(*dialog);
  if (std::optional<json::Value> popup = rt.dialog_json(runtime::Runtime::Dialog::Popup))
    more.before(out, "popupMenu").value(*popup);
  more.before(out, "reduced_motion").boolean(status.reduced_motion);
  more.before(out, "scale").number(status.scale);
  more.before(out, "t").number(t);
  more.before(out, "time_scale").number(traced.time_scale);
  if (rt.title()) more.before(out, "title").string(*rt.title());
  if (const std::optional<runtime::help::Tip>& tip = *traced.tooltip) {
    more.before(out, "tooltip").begin_object();
    // The anchor is kept as edges, while the document uses position and size: left 10 and right 50
    // become x 10 and width 40. The extras do not reach into this nested object, so its keys are
    // written directly.
    const runtime::help::Rect& a = tip->anchor;
    rect(out.key("rect"), a.left, a.top, a.right - a.left, a.bottom - a.top);
    out.key("text").string(tip->text);
    out.end_object();
  }
  more.before(out, "viewport").begin_array();
  out.number(status.viewport[0]);
  out.number(status.viewport[1]);
  out.end_array();
  more.before(out, "warnings").begin_array();
  // Without a list the array is still written, empty.
  if (*traced.warnings)
    for (const std::string& w : **traced.warnings) out.string(w);
  out.end_array();
  more.rest(out);
  out.end_object();
}

std::string tree_text(const runtime::Runtime& rt, double t, bool pretty,
                      const json::Object& extra) {
  std::string text;
  // About what a tree of this many elements takes, so that it seldom grows.
  text.reserve(4096 + 512 * rt.traced().nodes.size());
  {
    // The emitter writes into the string and has its own scope, so it is gone before the string is
    // returned.
    json::Emitter out(text, pretty);
    write_tree(out, rt, t, extra);
  }
  return text;
}

json::Value tree_json(const runtime::Runtime& rt, double t) {
  // The parse result is used without a test, which relies on write_tree always emitting one
  // complete, valid document.
  return *json::parse(tree_text(rt, t, false, {}));
}

}  // namespace quarl::tooling::trace
