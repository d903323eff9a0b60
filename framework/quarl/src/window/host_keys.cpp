#include "window/host_keys.h"

#include <algorithm>
#include <utility>

#include "edit/text_edit.h"
#include "el/focus.h"
#include "el/input.h"
#include "el/tx.h"
#include "runtime/action.h"
#include "runtime/clipboard_link.h"
#include "runtime/runtime.h"
#include "runtime/types.h"
#include "window/host.h"
#include "window/platform_sync.h"

namespace quarl::window {
namespace {

using runtime::physical_dispatch::Fallback;
using runtime::physical_dispatch::Observation;

// The runtime's record of an observation of the key form or the modifiers form.
Observation runtime_observation(const keys::Observation& o) {
  if (o[0] == keys::kModifiersMarker) return Observation::make(Observation::kModifiers, {}, false);
  return Observation::make(o[5] ? Observation::kPress : Observation::kRelease, o[7], o[6] != 0);
}

// The current modifier flags, in the observation's order.
void record_modifiers(runtime::Runtime& rt, const keys::Observation& o) {
  const std::size_t first = o[0] == keys::kModifiersMarker ? 1 : 0;
  std::copy_n(o.begin() + first, rt.modifiers.size(), rt.modifiers.begin());
}

}  // namespace

bool HostKeys::releases_wanted() {
  runtime::Runtime& rt = *host_.runtime;
  if (!rt.actions.empty() || rt.dirty) return true;
  return std::any_of(rt.nodes.begin(), rt.nodes.end(),
                     [](const auto& n) { return n.focus && n.focus->on_key_up; });
}

bool HostKeys::physical_then(const keys::Observation& observation,
                             std::optional<edit::keys::KeyEvent> key, std::optional<char32_t>,
                             std::optional<native_menu::Unhandled>) {
  runtime::Runtime& rt = *host_.runtime;
  const bool pressed = observation[5] != 0;
  if (!key && !pressed) return physical_observation(observation);
  record_modifiers(rt, observation);
  std::optional<Fallback> fallback;
  if (key) fallback = Fallback{std::move(*key), observation[6] != 0};
  rt.actions.push(
      runtime::action::kind::Physical{std::move(fallback), runtime_observation(observation)});
  return true;
}

bool HostKeys::physical_observation(const keys::Observation& observation) {
  runtime::Runtime& rt = *host_.runtime;
  record_modifiers(rt, observation);
  const Observation o = runtime_observation(observation);
  // Behind earlier input it keeps its place in the queue.
  if (!rt.actions.empty() || rt.dirty) {
    const bool was_empty = rt.actions.empty();
    rt.actions.push(runtime::action::kind::Physical{std::nullopt, o});
    return was_empty;
  }
  el::tx::Tx tx = rt.transaction();
  const bool taken = rt.dispatch_physical(o, std::nullopt, tx);
  rt.latch_requests(tx);
  runtime::action::merge(rt.tx, std::move(tx));
  if (taken) rt.dirty = true;
  return taken;
}

void HostKeys::physical_input(const keys::Observation& observation) {
  runtime::Runtime& rt = *host_.runtime;
  record_modifiers(rt, observation);
  rt.actions.push(runtime::action::kind::Physical{std::nullopt, runtime_observation(observation)});
}

bool HostKeys::key_up(edit::keys::KeyEvent key) {
  host_.runtime->actions.push(runtime::action::kind::KeyUp{std::move(key)});
  return true;
}

bool HostKeys::accepts_paste() {
  runtime::Runtime& rt = *host_.runtime;
  if (const auto f = rt.focused_input(); f && f->input->on_edit) return true;
  return static_cast<bool>(rt.app_paste_handler());
}

void HostKeys::read_paste() { runtime::clipboard_link::read(*host_.runtime, host_.clipboard); }

void HostKeys::push_repeat(edit::keys::KeyEvent key) {
  host_.runtime->actions.push(runtime::action::kind::Key{std::move(key), true, false});
}

void HostKeys::queue_key(edit::keys::KeyEvent key) {
  host_.runtime->queue_key(std::move(key), false);
}

void HostKeys::push_ime(edit::ime::Ime ime) {
  host_.runtime->actions.push(runtime::action::kind::Ime{std::move(ime)});
}

bool HostKeys::stale() { return host_.runtime->stale(); }

std::optional<std::array<float, 4>> HostKeys::ime_area() {
  return platform_sync::composition_area(*host_.runtime);
}

bool HostKeys::focused_secure() { return platform_sync::secure_focus(*host_.runtime); }

}  // namespace quarl::window
