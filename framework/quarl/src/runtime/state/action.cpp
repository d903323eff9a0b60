/*
 * Keeps the timed wakes of a window sorted, names actions by their handler, and folds the requests
 * of one transaction into another that is still pending. The fold follows the order of arrival:
 * lists grow at the end, flags stay set once set, and for single values the later request
 * generally wins, with special rules for the clipboard and the window frame. Separately, drag ends
 * reported from outside the queue are woven in among queued actions, using a count of open drags
 * that the caller keeps between calls.
 */
#include "runtime/state/action.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <type_traits>
#include <variant>

#include "open_url/open_url.h"
#include "popup_menu/popup_menu.h"

namespace quarl::runtime {
namespace {

// The total order of doubles: the bit pattern with the magnitude flipped for negative values.
std::int64_t total_key(double v) {
  // The shift spreads the sign bit over the whole word, and the unsigned shift by one then clears
  // the top bit, leaving a mask for the magnitude or zero. Thus -0.0 gets key -1 and +0.0 gets key
  // 0: they are neighbours but not equal, and even a value that is not a number has a fixed place,
  // which the binary searches in Wakes depend on.
  auto bits = std::bit_cast<std::int64_t>(v);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// Moves the elements behind those already held, keeping their order, and leaves the source empty.
template <class T>
void append(std::vector<T>& to, std::vector<T>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  from.clear();
}

// A single request: a present one replaces what the destination holds.
template <class T>
void override(std::optional<T>& to, std::optional<T>&& from) {
  if (from) to = std::move(from);
  from.reset();
}

// A later clear drops the pending write; a later write replaces it. The write type wipes what it
// drops.
void merge_clipboard(el::tx::Tx& pending, el::tx::Tx& done) {
  // The clear goes first so that a transaction with both a clear and a write ends up with its own
  // write. With "a" pending, a clear together with a write of "b" drops "a", sets the clear flag
  // and holds "b". A later write leaves an earlier clear flag set.
  if (done.clear_clipboard) pending.clipboard_write.reset();
  pending.clear_clipboard = pending.clear_clipboard || done.clear_clipboard;
  if (done.clipboard_write) pending.clipboard_write = std::move(done.clipboard_write);
  // A moved-from optional still holds a value, so it is emptied explicitly.
  done.clipboard_write.reset();
}

// A first request is taken with its kind made 0 or 1, its animation only for kind 1; later, kind 1
// replaces the held request and kind 0 keeps it. The second flag is OR-ed.
void merge_window_frame(std::optional<el::tx::WindowFrame>& pending,
                        std::optional<el::tx::WindowFrame>&& done) {
  if (!done) return;
  using Kind = el::tx::FrameRequestKind;
  const bool full = done->kind == Kind::Full;
  if (!pending) {
    pending = std::move(done);
    pending->kind = full ? Kind::Full : Kind::Keep;
    if (!full) {
      pending->animate = false;
      pending->duration.reset();
    }
  } else {
    // Read before the assignment below, which would overwrite the held flag. A held Full followed
    // by a Keep with the second flag set stays Full, with its own animation, and gains the flag.
    const bool flag = pending->second_flag || done->second_flag;
    if (full) *pending = std::move(*done);
    pending->second_flag = flag;
  }
  done.reset();
}

}  // namespace

// Adds base plus delay for the given delays: base 10 with 1 s and 500000000 ns gives 11.5. The
// list stays sorted and without duplicates, since the insertion point is found by binary search
// and an equal time is skipped. Two requests for the same moment therefore make one wake.
void Wakes::schedule_from(std::vector<el::tx::Duration> delays, double base) {
  for (const el::tx::Duration& d : delays) {
    const double t = base + static_cast<double>(d.seconds) + static_cast<double>(d.nanos) / 1e9;
    if (!std::isfinite(t)) continue;  // such a wake never fires and would stay first for ever
    const auto at = std::lower_bound(times_.begin(), times_.end(), t, [](double a, double b) {
      return total_key(a) < total_key(b);
    });
    if (at != times_.end() && total_key(*at) == total_key(t)) continue;
    times_.insert(at, t);
  }
}

// Removes the wakes due at or before the clock and returns how many there were. With times 1, 2
// and 3 and a clock of 2, it removes two and leaves 3. The comparison must be the one used for
// insertion, or the search would run over a list not sorted by it.
std::size_t Wakes::drop_through(double clock) {
  const auto end = std::upper_bound(times_.begin(), times_.end(), clock,
                                    [](double a, double b) { return total_key(a) < total_key(b); });
  const auto n = static_cast<std::size_t>(end - times_.begin());
  times_.erase(times_.begin(), end);
  return n;
}

namespace action {

// The name of the handler an action calls, chosen at compile time from the action's type; for a
// gesture it also depends on the kind held in the value. Types without a branch give none. A
// repeated press shares the drag's name.
std::optional<std::string_view> label(const Action& action) {
  using R = std::optional<std::string_view>;
  return std::visit(
      []<class K>([[maybe_unused]] const K& a) -> R {
        if constexpr (std::is_same_v<K, kind::WindowFocus>)
          return "on_window_focus";
        else if constexpr (std::is_same_v<K, kind::PointerMoveLocal>)
          return "on_pointer_move_local";
        else if constexpr (std::is_same_v<K, kind::Hover>)
          return "on_hover";
        else if constexpr (std::is_same_v<K, kind::HoverChange>)
          return "on_hover_change";
        else if constexpr (std::is_same_v<K, kind::SelectionChange>)
          return "on_selection_change";
        else if constexpr (std::is_same_v<K, kind::LayoutTx>)
          return "on_layout_tx";
        else if constexpr (std::is_same_v<K, kind::DrawnLayout>)
          return "on_drawn_layout_tx";
        else if constexpr (std::is_same_v<K, kind::Visible>)
          return "on_visible";
        else if constexpr (std::is_same_v<K, kind::Press>)
          return "on_press";
        else if constexpr (std::is_same_v<K, kind::DoublePress>)
          return "on_double_press";
        else if constexpr (std::is_same_v<K, kind::Link>)
          return "on_link";
        else if constexpr (std::is_same_v<K, kind::LinkSecondary>)
          return "on_link_secondary";
        else if constexpr (std::is_same_v<K, kind::SecondaryPress>)
          return "on_secondary_press";
        else if constexpr (std::is_same_v<K, kind::Drag> || std::is_same_v<K, kind::PressRepeat>)
          return "on_drag";
        else if constexpr (std::is_same_v<K, kind::DragStart>)
          return "on_drag_start";
        else if constexpr (std::is_same_v<K, kind::DragEnd>)
          return "on_drag_end";
        else if constexpr (std::is_same_v<K, kind::Key>)
          return "on_key";
        else if constexpr (std::is_same_v<K, kind::KeyUp>)
          return "on_key_up";
        else if constexpr (std::is_same_v<K, kind::Wheel>)
          return "on_wheel";
        else if constexpr (std::is_same_v<K, kind::Gesture>) {
          switch (a.kind) {
            case 0:
              return "on_magnify";
            case 1:
              return "on_rotate";
            case 2:
              return "on_smart_magnify";
            default:
              return std::nullopt;
          }
        } else {
          return std::nullopt;
        }
      },
      action);
}

// Folds a later transaction into the pending one. Callers must pass them in order of arrival,
// because lists are joined in that order and later single values replace earlier ones. Lists in
// `done` are left empty.
void merge(el::tx::Tx& pending, el::tx::Tx&& done) {
  if (done.trace) {
    // The pending trace is created on first need, so a transaction without one stays without.
    if (!pending.trace) pending.trace.emplace();
    append(pending.trace->lines, std::move(done.trace->lines));
    append(pending.trace->samples, std::move(done.trace->samples));
  }
  append(pending.pick_reads, std::move(done.pick_reads));
  pending.window = el::tx::larger(pending.window, done.window);
  pending.minimize = pending.minimize || done.minimize;
  pending.toggle_maximized = pending.toggle_maximized || done.toggle_maximized;
  pending.toggle_full_screen = pending.toggle_full_screen || done.toggle_full_screen;
  append(pending.injected_keys, std::move(done.injected_keys));
  append(pending.playground, std::move(done.playground));
  pending.playground_changed = pending.playground_changed || done.playground_changed;
  append(pending.memo_evictions, std::move(done.memo_evictions));
  append(pending.links, std::move(done.links));
  merge_clipboard(pending, done);
  pending.paste_into_focus = pending.paste_into_focus || done.paste_into_focus;
  pending.ime_reset = pending.ime_reset || done.ime_reset;
  append(pending.clipboard_reads, std::move(done.clipboard_reads));
  append(pending.popups, std::move(done.popups));
  append(pending.file_dialogs, std::move(done.file_dialogs));
  override(pending.text_mode, std::move(done.text_mode));
  override(pending.families, std::move(done.families));
  override(pending.blend_mode, std::move(done.blend_mode));
  override(pending.rewind_tape, std::move(done.rewind_tape));
  pending.clear_focus = pending.clear_focus || done.clear_focus;
  override(pending.title, std::move(done.title));
  merge_window_frame(pending.window_frame, std::move(done.window_frame));

  append(pending.wakes, std::move(done.wakes));
  append(pending.page_scrolls, std::move(done.page_scrolls));
  append(pending.reveals, std::move(done.reveals));
  append(pending.scroll_to, std::move(done.scroll_to));
  append(pending.scroll_bottoms, std::move(done.scroll_bottoms));
  append(pending.scrolls, std::move(done.scrolls));
  append(pending.keeps, std::move(done.keeps));
  append(pending.flights, std::move(done.flights));
  append(pending.further, std::move(done.further));
  append(pending.named_growth, std::move(done.named_growth));
  // The flag describes the selection it came with, so the two are replaced together. Without a new
  // selection, the pending pair stays untouched, whatever flag `done` carries.
  if (done.select) {
    pending.select = std::move(done.select);
    pending.select_from_change = done.select_from_change;
  }
  pending.snap = pending.snap || done.snap;
  pending.snap_mark = pending.snap_mark || done.snap_mark;
  pending.instant = pending.instant || done.instant;
  pending.immediate_resize = pending.immediate_resize || done.immediate_resize;
  pending.full_pass = pending.full_pass || done.full_pass;
  pending.paint_only = pending.paint_only || done.paint_only;
  pending.pointer_cancel = pending.pointer_cancel || done.pointer_cancel;
  override(pending.spring, std::move(done.spring));
  override(pending.secondary_spring, std::move(done.secondary_spring));
  override(pending.curve, std::move(done.curve));
}

// True when the transaction holds a pick read, a selection, or a request in one of the listed
// scroll, keep, flight or further lists. Wakes, a title or flags such as `snap` don't count by
// themselves.
bool asks_for_frame(const el::tx::Tx& tx) {
  return !tx.pick_reads.empty() || !tx.reveals.empty() || !tx.scroll_to.empty() ||
         !tx.scroll_bottoms.empty() || !tx.page_scrolls.empty() || !tx.scrolls.empty() ||
         !tx.keeps.empty() || !tx.flights.empty() || !tx.further.empty() || tx.select.has_value();
}

// Places the reported ends so that a drag already open is closed before the next one starts. With
// `open` 1, a queued start of B and ends for A and B, the result is end A, start B, end B, and
// `open` becomes 0. Ends are taken in the order given and are not matched by key.
std::vector<Queued> order_drag_ends(
    std::vector<Queued> entries, std::vector<std::pair<std::string, drag_out::DragOutcome>> ended,
    std::uint32_t& open) {
  std::vector<Queued> out;
  out.reserve(entries.size() + ended.size());
  std::size_t next = 0;
  // The caller must check that an end is left; its key is moved out, so an entry can be used once.
  auto end_next = [&] {
    auto& [key, outcome] = ended[next++];
    out.push_back(Queued{kind::DragEnd{std::move(key), outcome}, std::nullopt});
  };
  for (Queued& q : entries) {
    if (std::holds_alternative<kind::DragStart>(q.action)) {
      if (open > 0) {
        bool closed = false;
        // Hands out ends until the open drags are closed or the ends run out. If some remain open,
        // the new drag is counted on top: with `open` 2 and one end, the count drops to 1 and
        // returns to 2.
        while (next < ended.size() && !closed) {
          end_next();
          closed = --open == 0;
        }
        open = closed ? 1 : open + 1;
      } else {
        open = 1;
      }
    } else if (std::holds_alternative<kind::DragEnd>(q.action) && open > 0) {
      --open;
    }
    out.push_back(std::move(q));
  }
  // What is left ends after the queued actions, so a drag that starts and ends in the same batch
  // keeps that order.
  while (next < ended.size()) {
    end_next();
    if (open > 0) --open;
  }
  return out;
}

}  // namespace action
}  // namespace quarl::runtime
