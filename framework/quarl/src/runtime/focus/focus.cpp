#include "runtime/focus/focus.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "edit/text_edit.h"
#include "el/focus.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "el/visual.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/commit/virtual_window.h"
#include "runtime/focus/hover.h"
#include "runtime/focus/transaction.h"
#include "runtime/selection/rebind.h"
#include "runtime/state/action.h"
#include "runtime/state/input.h"
#include "runtime/state/input_click.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime::focus {

bool sync_input_focus(el::InputSpec& input, states::States& states, bool focused) {
  if (!input.on_edit) {
    input.edit.focused = focused;
    return false;
  }
  const auto binding = input.on_edit;
  edit::TextEdit& bound = binding(states);
  bool changed = false;
  if (input.edit.secure && !bound.secure) {
    bound.set_secure(true);
    changed = true;
  }
  if (bound.focused != focused) {
    bound.focused = focused;
    if (!focused) bound.clear_preedit();
    changed = true;
  } else if (!focused && bound.preedit) {
    bound.clear_preedit();
    changed = true;
  }
  if (changed && bound.history && bound.history->merging) bound.break_history_group();
  input.edit = bound;
  return changed;
}

}  // namespace quarl::runtime::focus

namespace quarl::runtime {
namespace {

bool at_or_below(std::string_view path, std::string_view top) {
  return path.starts_with(top) && (path.size() == top.size() || path[top.size()] == '/');
}

// Shown in a list: not hidden, with a size, and no opacity of 0 on its chain.
bool visible_in(const std::vector<types::Node>& list, std::uint32_t i) {
  const types::Node& n = list[i];
  if (n.hidden || !(n.paint.opacity > 0) || !(n.rect.w > 0) || !(n.rect.h > 0)) return false;
  for (std::optional<std::uint32_t> at = n.parent; at; at = list[*at].parent) {
    if (!(list[*at].paint.opacity > 0)) return false;
  }
  return true;
}

bool claims_focus(const types::Node& n) { return n.input && n.input->edit.focused; }

bool claims_focus(const el::InputSpec* input) { return input && input->edit.focused; }

bool bound_input(const types::Node& n) { return n.input && n.input->on_edit; }

bool is_input_key(const WindowState& rt, std::string_view key) {
  const auto named = std::find_if(rt.layout.nodes.begin(), rt.layout.nodes.end(),
                                  [&](const types::Node& n) { return n.path == key; });
  if (named != rt.layout.nodes.end()) return static_cast<bool>(named->input);
  if (const std::optional<std::uint32_t> i = routing::node(rt.layout, rt.motion, key);
      i && rt.layout.nodes[*i].input)
    return true;
  const auto registered = rt.input.inputs.find(key);
  return registered != rt.input.inputs.end() && registered->second;
}

}  // namespace

bool set_focus(WindowState& w, std::optional<std::string> key, bool ring) {
  w.input.input_click.on_focus_change(key);
  bool result = false;
  if (w.input.focus != key) {
    if (w.input.caret && (!key || w.input.caret->first != *key)) w.input.caret.reset();
    w.input.ime_reset.emplace(key && is_input_key(w, *key) ? key : std::nullopt);
    w.input.focused_link.reset();
    w.input.hover_focus = false;
    // A quiet move to an element that takes no text keeps the selection.
    if (key && w.input.held.anchor && *w.input.held.anchor != *key &&
        (ring || is_input_key(w, *key))) {
      selectable::clear_held(w.input.held);
      selectable::sync_selection_pins(w);
    }
    // The element losing focus hears every held key let go.
    if (w.input.focus && w.state.has_value()) {
      if (const std::optional<std::uint32_t> was =
              routing::node(w.layout, w.motion, *w.input.focus);
          was && w.layout.nodes[*was].focus && w.layout.nodes[*was].focus->on_physical) {
        const auto handler = w.layout.nodes[*was].focus->on_physical;
        el::tx::Tx sink = begin_transaction(w.input, w.motion, w.tooling);
        states::States st = handler_states(w);
        result = handler(st,
                         physical_dispatch::Observation::make(
                             physical_dispatch::Observation::kReset, std::nullopt, false)
                             .bytes,
                         sink);
        latch_requests(w, sink);
        action::merge(w.requests.tx, std::move(sink));
      }
    }
  }
  if (w.state.has_value()) {
    states::States st = handler_states(w);
    // The focused input last, so that an edit bound to several inputs ends up focused.
    // By key path (the commit's fresh nodes are not in the scene yet), else by name.
    std::optional<std::uint32_t> holder;
    for (std::uint32_t i = 0; key && !holder && i < w.layout.nodes.size(); ++i)
      if (w.layout.nodes[i].path == *key) holder = i;
    if (key && !holder) holder = routing::node(w.layout, w.motion, *key);
    for (const bool focused : {false, true}) {
      for (std::uint32_t i = 0; i < w.layout.nodes.size(); ++i) {
        if (w.layout.nodes[i].input && (holder == i) == focused)
          result = focus::sync_input_focus(*w.layout.nodes[i].input, st, focused) || result;
      }
      for (auto& [path, spec] : w.input.inputs) {
        if (spec && (key && path == *key) == focused)
          result = focus::sync_input_focus(*spec, st, focused) || result;
      }
    }
  }
  w.input.focus = std::move(key);
  w.input.requested_focus = w.input.focus;
  if (w.input.focus) w.input.last_focus = w.input.focus;
  w.input.focus_ring = ring;
  // A side panel's slot holding the focus hands the keyboard to the stage.
  if (w.playground.browser) {
    const std::optional<std::uint32_t> at =
        w.input.focus ? routing::node(w.layout, w.motion, *w.input.focus) : std::nullopt;
    const bool stage = !w.input.hover_focus && at && w.layout.nodes[*at].key &&
                       w.layout.nodes[*at].key->starts_with("playground-slot-");
    if (std::exchange(w.playground.browser->side_flag, stage) != stage) w.dirty = true;
  }
  // Elements whose hover follows focus show it at once.
  if (std::any_of(w.layout.nodes.begin(), w.layout.nodes.end(), [](const types::Node& n) {
        return n.paint.visual.is_some() && n.paint.visual->hover_follows_focus;
      }))
    result = update_interaction(w, std::nullopt) || result;
  return result;
}

std::optional<std::uint32_t> default_ring_owner(const InputState& input, const MotionState& motion,
                                                const LayoutState& layout) {
  if (!input.focus_ring || !input.focus) return std::nullopt;
  const std::optional<std::uint32_t> at = routing::node(layout, motion, *input.focus);
  if (!at) return std::nullopt;
  const types::Node& n = layout.nodes[*at];
  if (n.input || (n.focus && n.focus->highlight) || (n.text && input.focused_link))
    return std::nullopt;
  // Lists, trees, grids and menus show their focused member themselves.
  for (std::optional<std::uint32_t> up = n.parent; up; up = layout.nodes[*up].parent) {
    if (!layout.nodes[*up].focus || !layout.nodes[*up].focus->row_group) continue;
    const std::string_view role = layout.nodes[*up].role;
    if (role == "list" || role == "tree" || role == "grid" || role == "menu" || role == "listbox")
      return std::nullopt;
    break;
  }
  // An element that draws (or suppresses) a ring of its own while it shows.
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    const el::focus::FocusSpec* f = layout.nodes[i].focus.get();
    if (!f || (f->focus_ring == 0 && !f->ring_suppressed())) continue;
    if (focus_order::focus_ring_visible(input, layout, motion, i) ||
        focus_order::own_ring_visible(input, layout, motion, i))
      return std::nullopt;
  }
  return at;
}

namespace {

// The commit's focus step over the fresh node list, the previous one (`old`) still installed.
class FocusPass {
 public:
  FocusPass(WindowState& rt, std::vector<types::Node>& fresh)
      : rt_(rt), fresh_(fresh), old_(rt.layout.nodes) {
    if (rt.state.has_value()) st_.emplace(handler_states(rt));
  }

  // Edits that still claimed focus when their element left keep their history listed.
  void list_left_edits() {
    for (const types::Node& n : old_) {
      if (!claims_focus(n)) continue;
      const edit::TextEdit& e = n.input->edit;
      const bool kept =
          std::any_of(
              fresh_.begin(), fresh_.end(),
              [&](const types::Node& f) { return f.path == n.path || shares_history(f, e); }) ||
          std::any_of(rt_.input.inputs.begin(), rt_.input.inputs.end(), [&](const auto& entry) {
            return entry.second && entry.second->edit.matches_history(e.weak_history());
          });
      if (!kept && e.history && !weakly_listed(e))
        rt_.input.edit_histories.push_back(e.weak_history());
    }
  }

  // A focus return: a removed element holding the focus sends it to the element its settings
  // name.
  bool focus_return(std::optional<std::string>& target) const {
    const std::optional<std::string>& k = rt_.input.focus ? rt_.input.focus : rt_.input.last_focus;
    for (std::uint32_t i = static_cast<std::uint32_t>(old_.size()); k && i-- > 0;) {
      const types::Node& n = old_[i];
      if (!n.focus || !n.focus->focus_return || focus_order::leaving(rt_.layout, rt_.motion, i) ||
          in_fresh(n.path))
        continue;
      const bool childless = i + 1 >= old_.size() || old_[i + 1].parent != i;
      const bool stands_alone = n.focus->focusable || n.input || n.rect.w != 0 || n.rect.h != 0;
      const std::string& holder =
          childless && !stands_alone && n.parent ? old_[*n.parent].path : n.path;
      if (!at_or_below(*k, holder)) continue;
      const auto home = std::find_if(fresh_.begin(), fresh_.end(), [&](const types::Node& f) {
        return f.key == n.focus->focus_return;
      });
      if (home == fresh_.end()) continue;
      std::optional<std::uint32_t> first, current;
      for (std::uint32_t j = 0; j < fresh_.size() && !current; ++j) {
        const types::Node& f = fresh_[j];
        if (!at_or_below(f.path, home->path) || !visible_in(fresh_, j)) continue;
        if (!((f.focus && f.focus->focusable) || bound_input(f))) continue;
        if (!first) first = j;
        if (f.focus && f.focus->row_member) current = j;
      }
      if (const std::optional<std::uint32_t> pick = current ? current : first) {
        target = fresh_[*pick].path;
        return true;
      }
    }
    return false;
  }

  // A newly claimed edit among the fresh nodes, then in the input map.
  bool newly_claimed(std::optional<std::string>& target) {
    const auto edit_of = [&](const std::string& key) -> const edit::TextEdit* {
      if (const std::optional<std::uint32_t> i = rt_.layout.index_of(key); i && old_[*i].input)
        return &old_[*i].input->edit;
      const auto registered = rt_.input.inputs.find(key);
      return registered != rt_.input.inputs.end() && registered->second ? &registered->second->edit
                                                                        : nullptr;
    };
    const std::optional<std::string>& focus = rt_.input.focus;
    const edit::TextEdit* held_edit = focus ? edit_of(*focus) : nullptr;
    const bool claimed = held_edit && held_edit->focused;  // the focus is claimed
    const auto stale = [&](const edit::TextEdit& e) { return claimed && weakly_listed(e); };
    for (std::uint32_t j = 0; j < fresh_.size(); ++j) {
      const types::Node& f = fresh_[j];
      if (!fresh_claims(f) || f.path == focus || !visible_in(fresh_, j)) continue;
      if (was_claimed(f.path, *fresh_edit(f)) || stale(*fresh_edit(f))) continue;
      target = f.path;
      return true;
    }
    const std::string* smallest = nullptr;
    for (const auto& [path, input] : rt_.input.inputs) {
      if (!claims_focus(input.get()) || path == focus) continue;
      if (was_claimed(path, input->edit) || stale(input->edit)) continue;
      if (!smallest || path < *smallest) smallest = &path;
    }
    if (!smallest) return false;
    target = *smallest;
    return true;
  }

  // The focus (or a request the commit was asked to give) stays while its element is shown;
  // a bound input only while its edit still claims it.
  bool kept(std::optional<std::string>& target) {
    const std::optional<std::string>& wanted =
        rt_.input.requested_focus ? rt_.input.requested_focus : rt_.input.focus;
    if (!wanted) return false;
    for (std::uint32_t j = 0; j < fresh_.size(); ++j) {
      const types::Node& f = fresh_[j];
      if (f.path != *wanted) continue;
      const bool asked = wanted != rt_.input.focus;
      if (visible_in(fresh_, j) && (asked || !bound_input(f) || fresh_claims(f))) {
        target = wanted;
        return true;
      }
      break;
    }
    const auto registered = rt_.input.inputs.find(*wanted);
    if ((registered != rt_.input.inputs.end() && claims_focus(registered->second.get())) ||
        commit::virtual_window::in_unmounted_row(rt_, *wanted)) {
      target = wanted;
      return true;
    }
    return false;
  }

  // Else the first shown fresh node whose edit claims focus, else the smallest claiming input.
  void fallback(std::optional<std::string>& target) {
    bool found = false;
    for (std::uint32_t j = 0; j < fresh_.size() && !found; ++j) {
      if (fresh_claims(fresh_[j]) && visible_in(fresh_, j)) {
        target = fresh_[j].path;
        found = true;
      }
    }
    const std::string* smallest = nullptr;
    for (const auto& [path, input] : rt_.input.inputs) {
      if (!found && claims_focus(input.get()) && (!smallest || path < *smallest)) smallest = &path;
    }
    if (smallest) target = *smallest;
  }

  void end() { st_.reset(); }

 private:
  bool in_fresh(std::string_view path) const {
    return std::any_of(fresh_.begin(), fresh_.end(),
                       [&](const types::Node& n) { return n.path == path; });
  }
  // A fresh node's edit as the application holds it now: a bound input's copy may be a reused
  // subtree's, or a fresh one sharing nothing with the edit it is bound to.
  const edit::TextEdit* fresh_edit(const types::Node& f) {
    if (!f.input) return nullptr;
    if (f.input->on_edit && st_) return &f.input->on_edit(*st_);
    return &f.input->edit;
  }
  bool fresh_claims(const types::Node& f) { return f.input && fresh_edit(f)->focused; }
  bool shares_history(const types::Node& f, const edit::TextEdit& e) {
    const edit::TextEdit* mine = fresh_edit(f);
    return mine && mine->matches_history(e.weak_history());
  }
  bool weakly_listed(const edit::TextEdit& e) const {
    return std::any_of(rt_.input.edit_histories.begin(), rt_.input.edit_histories.end(),
                       [&](const auto& w) { return e.matches_history(w); });
  }
  // A previous node with a focused edit that is the same input as `e` or `path`.
  bool was_claimed(std::string_view path, const edit::TextEdit& e) const {
    return std::any_of(old_.begin(), old_.end(), [&](const types::Node& n) {
      return claims_focus(n) && (n.path == path || n.input->edit.matches_history(e.weak_history()));
    });
  }

  WindowState& rt_;
  std::vector<types::Node>& fresh_;
  const std::vector<types::Node>& old_;
  std::optional<states::States> st_;
};

// Histories no longer held by a fresh node or a registered input, or expired, leave the list.
void prune_edit_histories(WindowState& rt, const std::vector<types::Node>& fresh) {
  std::erase_if(rt.input.edit_histories, [&](const std::weak_ptr<edit::history::History>& w) {
    if (w.expired()) return true;
    const auto holds = [&](const edit::TextEdit& e) { return e.matches_history(w); };
    return std::any_of(fresh.begin(), fresh.end(),
                       [&](const types::Node& f) { return f.input && holds(f.input->edit); }) ||
           std::any_of(rt.input.inputs.begin(), rt.input.inputs.end(),
                       [&](const auto& e) { return e.second && holds(e.second->edit); });
  });
}

}  // namespace

// The commit's focus step, between the previous node list (still installed) and the fresh one:
// a removed element hands focus to its return target, a newly claimed edit takes it, else the
// focus stays where it is while its element is shown. Whether the view must be measured again.
bool sync_requested_focus(WindowState& w, std::vector<types::Node>& fresh) {
  w.input.focus_commit_key = w.input.focus;
  w.input.focus_commit_ring = w.input.focus_ring;
  std::optional<std::string> target;
  {
    FocusPass pass(w, fresh);
    pass.list_left_edits();
    if (!pass.focus_return(target) && !pass.newly_claimed(target) && !pass.kept(target))
      pass.fallback(target);
    pass.end();
  }

  std::swap(w.layout.nodes, fresh);
  const bool moved = w.input.focus != target;
  const bool reported = set_focus(w, target, w.input.focus_ring);
  std::swap(w.layout.nodes, fresh);

  if (w.input.input_click.drag) {
    const auto still = std::find_if(fresh.begin(), fresh.end(), [&](const types::Node& f) {
      return f.path == *w.input.input_click.drag;
    });
    if (still == fresh.end() || still->hidden || !still->input) w.input.input_click.drop_drag();
  }
  if (!w.input.pressed) w.input.last_focus = w.input.focus;
  prune_edit_histories(w, fresh);
  return moved || reported;
}

}  // namespace quarl::runtime
