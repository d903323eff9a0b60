#include "headless/tree.h"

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

json::Value rect_json(float x, float y, float w, float h) {
  return json::Array{round_to(x, 2), round_to(y, 2), round_to(w, 2), round_to(h, 2)};
}
json::Value rect_json(const quarl_motion::value::Rect& r) { return rect_json(r.x, r.y, r.w, r.h); }

// A difference that is not a number counts as none.
bool differs(float a, float b) { return std::fabs(a - b) > 0.01f; }

}  // namespace

json::Value element_json(const runtime::elements::ElementInfo& e, bool secure) {
  json::Object o{
      {"path", e.path.str()},
      {"role", e.role},
      {"rect", rect_json(e.rect)},
      {"opacity", round_to_f32(e.opacity, 3)},
      {"scale", round_to_f32(e.scale, 4)},
      {"blur", round_to(e.blur, 2)},
      {"focusable", e.focusable},
      {"focused", e.focused},
      {"focusVisible", e.focus_visible},
      {"inert", e.inert},
      {"loopPhase", e.loop_phase ? json::Value(*e.loop_phase) : json::Value(nullptr)},
      {"fill", e.fill.hex()},
  };
  const auto text = [&](const char* key, const std::optional<std::string>& v) {
    if (v) o.emplace(key, *v);
  };
  text("key", e.key);
  text("label", e.label);
  text("text", e.text);
  if (e.color) o.emplace("color", e.color->hex());
  text("help", e.help);
  text("selected", e.selected);
  if (e.level) o.emplace("level", *e.level);
  if (e.expanded) o.emplace("expanded", *e.expanded);
  if (e.item_selected) o.emplace("itemSelected", true);
  if (secure) o.emplace("secure", true);
  if (differs(e.rect.x, e.target.x) || differs(e.rect.y, e.target.y) ||
      differs(e.rect.w, e.target.w) || differs(e.rect.h, e.target.h))
    o.emplace("target", rect_json(e.target));
  if (e.moving) o.emplace("moving", true);
  if (e.exiting) o.emplace("exiting", true);
  if (e.hover > 0.001f) o.emplace("hover", round_to(e.hover, 2));
  if (e.press > 0.001f) o.emplace("press", round_to(e.press, 2));
  if (e.drag_out) o.emplace("dragOut", true);
  return o;
}

json::Value tree_json(const runtime::Runtime& rt, double t) {
  const auto videos = rt.videos();
  const runtime::Runtime::Traced traced = rt.traced();
  const runtime::Runtime::Status status = rt.status();
  // The first node of each path decides whether its entry is secure.
  std::unordered_set<std::string_view, quarl::FxHash> seen;
  std::unordered_set<std::string_view, quarl::FxHash> secure;
  for (const runtime::types::Node& n : traced.nodes)
    if (seen.insert(n.path).second && n.input && n.input->edit.secure) secure.insert(n.path);

  json::Array elements;
  for (const runtime::elements::ElementInfo& e : rt.elements()) {
    json::Value o = element_json(e, secure.contains(e.path));
    if (!videos.empty())
      if (const auto v = videos.find(e.path); v != videos.end()) o["video"] = video_json(v->second);
    elements.push_back(std::move(o));
  }
  json::Array warnings;
  if (*traced.warnings)
    for (const std::string& w : **traced.warnings) warnings.push_back(w);

  json::Object doc{
      {"t", t},
      {"anim_t", traced.motion_clock},
      {"viewport", json::Array{status.viewport[0], status.viewport[1]}},
      {"scale", status.scale},
      {"dark_system", status.dark},
      {"reduced_motion", status.reduced_motion},
      {"time_scale", traced.time_scale},
      {"animating", rt.work().animating},
      {"elements", std::move(elements)},
      {"warnings", std::move(warnings)},
  };
  if (std::optional<json::Value> popup = rt.dialog_json(runtime::Runtime::Dialog::Popup))
    doc.emplace("popupMenu", *popup);
  if (std::optional<json::Value> dialog = rt.dialog_json(runtime::Runtime::Dialog::File))
    doc.emplace("fileDialog", *dialog);
  if (rt.title()) doc.emplace("title", *rt.title());
  if (const std::optional<runtime::help::Tip>& tip = *traced.tooltip)
    doc.emplace("tooltip", json::Object{{"rect", rect_json(tip->anchor[0], tip->anchor[1],
                                                           tip->anchor[2], tip->anchor[3])},
                                        {"text", tip->text}});
  doc.emplace("accessibility", a11y::dump::json(rt.accessibility_tree(), false));
  return doc;
}

}  // namespace quarl::tooling::trace
