// Accessibility acts: focus, step, text edits and selection, and scrolling.
#include <string>

#include "edit/text_edit.h"
#include "el/handler_set.h"
#include "el/tx.h"
#include "runtime/focus/focus.h"
#include "runtime/input/action/dispatch.h"
#include "runtime/input/action/handlers.h"
#include "runtime/input/routing.h"
#include "runtime/state/action.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "text/text_system.h"

namespace quarl::runtime::action::handlers {

// Runs one accessibility act on the element named by a.key. An empty result means nothing took the
// act: dispatch_action then returns false and drops the transaction. The text acts move focus
// first, because focused_edit is given no key.
Handled a11y(WindowState& rt, kind::A11y& a, el::tx::Tx& tx, el::tx::Tx&) {
  namespace act = a11y_actions::act;
  const std::string& key = a.key;
  // Focus is set only when it is elsewhere, so editing the focused element does not focus it
  // again.
  auto focus_for_edit = [&] {
    if (rt.input.focus != key) set_focus(rt, key, true);
    log_input_line(rt.tooling, "a11y edit " + key);
  };
  return std::visit(
      [&]<class K>(K& k) -> Handled {
        if constexpr (std::is_same_v<K, act::Focus>) {
          log_input_line(rt.tooling, "a11y focus " + key);
          set_focus(rt, key, true);
          // Comes after set_focus, and an act without a link leaves focused_link as that call left
          // it.
          if (k.link) rt.input.focused_link = k.link;
          return true;
        } else if constexpr (std::is_same_v<K, act::Step>) {
          const auto i = routing::node(rt.layout, rt.motion, key);
          if (!i || !rt.state.has_value()) return std::nullopt;
          const auto handler = rt.layout.nodes[*i].cold->a11y.on_step;
          if (!handler) return std::nullopt;
          log_input_line(rt.tooling, "a11y step " + key + " " + std::to_string(k.step));
          states::States st = handler_states(rt);
          handler(st, k.step, tx);
          return true;
        } else if constexpr (std::is_same_v<K, act::SetValue>) {
          focus_for_edit();
          return focused_edit(
              rt,
              [&](edit::TextEdit& m) {
                // With everything selected, the paste replaces the old text: over "hello" the
                // selection runs from 0 to 5.
                m.set_selection(0, static_cast<std::uint32_t>(m.text.size()));
                return m.paste(k.text);
              },
              tx);
        } else if constexpr (std::is_same_v<K, act::ReplaceSelected>) {
          focus_for_edit();
          return focused_edit(
              rt, [&](edit::TextEdit& m) { return m.paste(k.text); }, tx);
        } else if constexpr (std::is_same_v<K, act::SetSelection>) {
          focus_for_edit();
          return focused_edit(
              rt,
              [&](edit::TextEdit& m) {
                // Both ends are converted to the edit model's own positions first. No text
                // changes, so the outcome is a default one.
                m.set_selection(m.model_index(k.anchor), m.model_index(k.focus));
                return edit::KeyOutcome{};
              },
              tx);
        } else if constexpr (std::is_same_v<K, act::ScrollIntoView>) {
          tx.scroll_into_view(key);
          return true;
        } else if constexpr (std::is_same_v<K, act::ScrollByUnits>) {
          std::optional<std::uint32_t> at;
          for (std::uint32_t i = 0; i < rt.layout.nodes.size() && !at; ++i) {
            if (rt.layout.nodes[i].named(key)) at = i;
          }
          if (!at) return std::nullopt;
          const auto s = rt.scrolling.scrolls.find(rt.layout.nodes[*at].id.value);
          // Without a scroll entry there is no current offset to add to, so the step goes on as a
          // page scroll.
          if (s == rt.scrolling.scrolls.end()) {
            tx.scroll_page(key, k.dy);
            return true;
          }
          // Bit 0 picks the unit for both axes: 0.9 of the element's size when set, else 40. With
          // a height of 500 and dy of 2, the target lies 900 or 80 beyond the current offset.
          const bool pages = k.pages & 1;
          const float w = pages ? 0.9f * rt.layout.nodes[*at].rect.w : 40.0f;
          const float h = pages ? 0.9f * rt.layout.nodes[*at].rect.h : 40.0f;
          tx.scroll_to_instant(
              key, static_cast<float>(s->second.offset_x) + static_cast<float>(k.dx) * w,
              static_cast<float>(s->second.offset_y) + static_cast<float>(k.dy) * h);
          return true;
        } else {
          // An act type added without a branch of its own stops the build here.
          static_assert(std::is_same_v<K, act::ScrollToPoint>);
          tx.scroll_to_instant(key, k.x, k.y);
          return true;
        }
      },
      a.act);
}

}  // namespace quarl::runtime::action::handlers
