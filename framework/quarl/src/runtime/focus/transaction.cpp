/*
 * Carries what an update asked for from its el::tx::Tx sink into the window's lasting state.
 * update_if is the full path: begin_transaction fills a sink with input state, the update runs on
 * it, frame_needed judges it, latch_requests moves the requests out, and what remains is merged
 * into the window's own sink. The judging has to come before the latching, which empties the
 * fields it reads. Most requests are taken with std::exchange, so that latching the same sink
 * again does not repeat them. Key queueing and drag cancelling work beside this by pushing actions
 * onto the same request state.
 */
#include "runtime/focus/transaction.h"

#include "runtime/state/window.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <utility>

#include "clipboard/clipboard.h"
#include "edit/keys.h"
#include "edit/text_edit.h"
#include "el/input.h"
#include "el/tx.h"
#include "file_dialog/file_dialog.h"
#include "input/time.h"
#include "open_url/open_url.h"
#include "popup_menu/popup_menu.h"
#include "quarl_layout/store.h"
#include "quarl_motion/scene/scene.h"
#include "rewind/rewind.h"
#include "runtime/focus/elements.h"
#include "runtime/focus/focus.h"
#include "runtime/selection/selection.h"
#include "runtime/state/action.h"
#include "runtime/state/clipboard_link.h"
#include "runtime/state/event_log.h"
#include "runtime/state/hit.h"
#include "runtime/state/input_click.h"
#include "runtime/state/memo.h"
#include "runtime/state/open_urls.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/sticky.h"
#include "text/families.h"
#include "text/text_system.h"

namespace quarl::runtime {

namespace transaction {
namespace {

// HTML without this text is not parsed for pills at all.
constexpr std::string_view kPillMarker = "<span data-pill=";

}  // namespace

RequestState::WindowFrameRequest merge_window_frame(
    const std::optional<RequestState::WindowFrameRequest>& held, const el::tx::WindowFrame& next,
    bool animate_ok) {
  const el::tx::FrameRequestKind kind = next.kind.value_or(el::tx::FrameRequestKind::Absent);
  RequestState::WindowFrameRequest out;
  // Keep takes over the held frame, its animate flag and its animation; only the kind is replaced.
  // With nothing held, Keep is handled like a new request.
  if (kind == el::tx::FrameRequestKind::Keep && held) {
    out = *held;
  } else {
    out.frame = next.frame;
    out.animate = next.animate;
    // If animation was asked for but is not allowed, `animate` stays true while `animation` is
    // left unset. A missing duration falls back to kWindowFrameAnimation.
    if (next.animate && animate_ok) out.animation = next.duration.value_or(kWindowFrameAnimation);
  }
  out.kind = kind;
  // Once set, this flag survives every later merge until the held request is gone.
  out.second_flag = (held && held->second_flag) || next.second_flag;
  return out;
}

std::optional<CopiedPills> copied_pills(std::string_view html) {
  const edit::TextEdit edit = edit::TextEdit::from_html(html);
  CopiedPills out;
  for (auto& [range, id] : edit.pills())
    out.pills.push_back({{range.first, range.second}, std::move(id)});
  // HTML that parses to no pills gives no result, even if it has text, and the caller then forgets
  // any earlier pending copy.
  if (out.pills.empty()) return std::nullopt;
  out.text = std::string(edit.text.view());
  return out;
}

}  // namespace transaction

namespace {

// The frame's clipboard requests: a clear, the newest write (and the pills it copies), and reads
// waiting for their answer.
void latch_clipboard(RequestState& requests, el::tx::Tx& sink) {
  clipboard::Pending& board = requests.clipboard_pending;
  // Handled before the frame's own write, so a clear and a write in one transaction leave the new
  // write standing. An earlier queued write is dropped only if it has an expiry.
  if (std::exchange(sink.clear_clipboard, false)) {
    if (board.write && board.write->expires_after) board.write.reset();
    board.clear = true;
    requests.pending_copy.reset();
  }

  if (sink.clipboard_write) {
    clipboard::ClipboardWrite write = std::move(*sink.clipboard_write);
    sink.clipboard_write.reset();
    const clipboard::ClipboardContent& content = write.content;
    std::optional<transaction::CopiedPills> pills;
    if (content.html && !content.rtf &&
        content.html->find(transaction::kPillMarker) != std::string::npos) {
      pills = transaction::copied_pills(*content.html);
    }
    // pending_copy must describe the newest write, so a write without pills resets it instead of
    // leaving the pills of an older copy.
    if (pills) {
      requests.pending_copy.emplace(std::move(pills->text), std::move(pills->pills));
    } else {
      requests.pending_copy.reset();
    }
    board.write = std::move(write);
  }

  for (el::tx::ClipboardRead& cell : std::exchange(sink.clipboard_reads, {})) {
    if (!cell || !*cell) continue;
    // The callback is moved out and the cell emptied, so a cell listed twice is registered only
    // once. The shared id ties the read to the callback waiting for it.
    auto callback = std::move(**cell);
    cell->reset();
    const std::uint64_t id = requests.next_clipboard_read++;
    requests.clipboard_reads.emplace_back(id, std::move(callback));
    board.read_ids.push_back(id);
  }
}

// A line for the event log and the motion trace, whichever are on.
void trace_line(ToolingState& tooling, MotionState& motion, std::string line) {
  quarl_motion::trace::MotionTrace* trace = motion.scene.trace();
  // With no trace the line can be moved into the log. With both on, the log gets a copy first and
  // the trace takes the original.
  if (trace == nullptr) {
    if (tooling.event_log_on()) event_log::push(tooling.event_log, std::move(line));
    return;
  }
  if (tooling.event_log_on()) event_log::push(tooling.event_log, line);
  trace->event(std::move(line));
}

// The frame's file dialogs: the first opens unless the window is an overlay or one is open; the
// others are answered with the reason at once.
void latch_file_dialogs(RequestState& requests, ToolingState& tooling, MotionState& motion,
                        el::tx::Tx& sink) {
  // Example: three calls arrive with no dialog open and the next id at 5. Call 5 becomes the
  // pending dialog, while 6 and 7 are each given a busy error through an action.
  for (const file_dialog::Call& call : std::exchange(sink.file_dialogs, {})) {
    std::optional<file_dialog::Request> request = call.take();
    if (!request) continue;
    const std::uint64_t id = requests.next_file_dialog++;
    // The callback is registered before the outcome is known, so a refusal can be matched to it by
    // id just like a real answer.
    requests.file_dialog_replies.emplace_back(id, std::move(request->callback));
    const auto refuse = [&](std::string_view line, std::string_view message) {
      trace_line(tooling, motion, std::string(line));
      requests.actions.push(action::kind::FileDialogResult{
          std::unexpected(file_dialog::FileDialogError{std::string(message)}), id});
    };
    if (requests.overlay) {
      refuse("file-dialog:overlay", "overlays cannot open file dialogs");
    } else if (!requests.file_dialog) {
      trace_line(tooling, motion,
                 "file-dialog:open:" + std::string(file_dialog::debug_name(request->kind)));
      requests.file_dialog =
          file_dialog::Pending{std::move(request->options), id, false, request->kind};
      requests.current_dialog_id = id;
      requests.dialog_answered = false;
    } else {
      refuse("file-dialog:busy", "a file dialog is already open");
    }
  }
}

// The text mode, font families and blending the frame asked for; whether the tree must commit.
bool latch_text_settings(LayoutState& layout, el::tx::Tx& sink) {
  bool changed = false;
  // The request is used up even when there is no text system or the mode is already set; neither
  // case marks a change.
  if (const std::optional<text::TextMode> mode = std::exchange(sink.text_mode, std::nullopt);
      mode && layout.text && *mode != layout.text->mode) {
    layout.text->mode = *mode;
    layout.text->pending_mode_change = *mode == text::TextMode::Alternate;
    changed = true;
  }

  if (std::optional<text::families::Pair> families = std::exchange(sink.families, std::nullopt)) {
    text::families::choose_families(families->first, families->second);
    if (layout.text && layout.text->follow_chosen()) {
      // Cached results were made with the old fonts, so the memo is cleared and every stored node
      // marked dirty. This is done only if the text system reports that it follows the choice.
      layout.memo.clear();
      layout.store.mark_all_dirty();
      changed = true;
      layout.needs_relayout = true;
    }
  }

  if (const std::optional<bool> blend = std::exchange(sink.blend_mode, std::nullopt);
      blend && *blend != layout.blend_mode) {
    layout.blend_mode = *blend;
    changed = true;
  }
  return changed;
}

}  // namespace

el::tx::Tx begin_transaction(InputState& input, MotionState& motion, ToolingState& tooling) {
  el::tx::Tx sink;
  // The sink gathers trace lines only when the event log or the motion trace is there to take
  // them.
  if (tooling.event_log_on() || motion.scene.trace() != nullptr) sink.trace.emplace();
  sink.modifiers = input.modifiers;
  sink.selection_snapshot = input.selection_snapshot;
  sink.input_time = input::time::current();
  return sink;
}

void trace_event(MotionState& motion, ToolingState& tooling, std::string line) {
  trace_line(tooling, motion, std::move(line));
}

void schedule_wakes_from(RequestState& requests, std::vector<el::tx::Duration> delays,
                         double base) {
  requests.pending_wakes.schedule_from(std::move(delays), base);
}

void run_pick_reads(WindowState& w, el::tx::Tx& sink) {
  // The list is taken out before the loop because callbacks receive the same sink and may add
  // reads to it.
  std::vector<el::PickRead> reads = std::exchange(sink.pick_reads, {});
  for (el::PickRead& read : reads) {
    std::optional<elements::Picked> answer =
        elements::pick(w.layout, w.paint, w.motion, read.query);
    if (!read.callback || !read.callback->has_value()) continue;  // already answered
    // Moved out and reset before the call, so the callback cannot run a second time through the
    // same cell.
    el::PickRead::Callback callback = std::move(**read.callback);
    read.callback->reset();
    states::States states = handler_states(w);
    callback(states, std::move(answer), sink);
    w.dirty = true;
  }
  // Reads added by the callbacks wait in the window's own sink instead of running now, so a
  // callback that keeps asking cannot loop here. If this already is that sink, they are in place.
  if (&sink != &w.requests.tx) {
    for (el::PickRead& later : std::exchange(sink.pick_reads, {}))
      w.requests.tx.pick_reads.push_back(std::move(later));
  }
}

void latch_requests(WindowState& w, el::tx::Tx& sink) {
  // Pick reads run first because their callbacks may write further requests to the sink, which the
  // steps below then latch in the same pass.
  if (!sink.pick_reads.empty()) run_pick_reads(w, sink);

  w.requests.window_request =
      el::tx::larger(w.requests.window_request, std::exchange(sink.window, std::nullopt));
  // The flags are combined with "or", so a request not yet carried out is not lost when a later
  // sink does not repeat it.
  w.requests.minimize = w.requests.minimize || std::exchange(sink.minimize, false);
  w.requests.toggle_maximized =
      w.requests.toggle_maximized || std::exchange(sink.toggle_maximized, false);
  w.requests.toggle_full_screen =
      w.requests.toggle_full_screen || std::exchange(sink.toggle_full_screen, false);

  for (edit::keys::KeyEvent& key : std::exchange(sink.injected_keys, {}))
    queue_key(w, std::move(key), false);

  if (!sink.playground.empty()) {
    // Set even when there is no browser to receive the requests; the window frame step below reads
    // it to turn animation off.
    sink.playground_changed = true;
    std::vector<playground::Request> asked = std::exchange(sink.playground, {});
    if (w.playground.browser) {
      std::vector<playground::Request>& to = w.playground.browser->requests();
      to.insert(to.end(), std::make_move_iterator(asked.begin()),
                std::make_move_iterator(asked.end()));
      w.dirty = true;
    }
  }

  for (const std::string& prefix : std::exchange(sink.memo_evictions, {})) {
    w.layout.memo.evict_prefix(prefix);
    w.dirty = true;
  }

  if (!sink.links.empty()) open_urls(w.requests, std::exchange(sink.links, {}));

  latch_clipboard(w.requests, sink);
  clipboard::Pending& board = w.requests.clipboard_pending;
  if (std::exchange(sink.paste_into_focus, false)) {
    // The paste target is settled now, from the focus as it stands before the clear_focus step
    // below can remove it.
    board.paste = clipboard::purpose::Paste{paste_target(w.input, w.motion, w.layout),
                                            clipboard::Forms::Plain};
  }

  if (std::exchange(sink.ime_reset, false)) {
    const std::optional<FocusedInput> focused = focused_input(w.input, w.motion, w.layout);
    // The focus key is recorded only if the focused input is editing; otherwise any earlier reset
    // is cleared.
    w.input.ime_reset =
        (focused && focused->input->edit.focused) ? w.input.focus : std::optional<std::string>();
  }

  for (const popup_menu::Call& call : std::exchange(sink.popups, {})) {
    if (std::optional<popup_menu::Request> request = call.take())
      w.requests.popup_requests.push_back(std::move(*request));
  }

  latch_file_dialogs(w.requests, w.tooling, w.motion, sink);

  if (latch_text_settings(w.layout, sink)) w.dirty = true;

  if (sink.rewind_tape) {
    w.tooling.rewind_tape = std::move(sink.rewind_tape);
    sink.rewind_tape.reset();
  }

  if (std::exchange(sink.clear_focus, false)) {
    if (w.input.focus) {
      set_focus(w, std::nullopt, w.input.focus_ring);
      w.dirty = true;
    }
    // A focus request still waiting is dropped too, even if nothing has focus; otherwise it could
    // bring focus back after the clear.
    w.input.requested_focus.reset();
  }

  if (sink.title) {
    w.requests.title.set(std::move(*sink.title));
    sink.title.reset();
  }

  if (std::optional<el::tx::WindowFrame> frame = std::exchange(sink.window_frame, std::nullopt)) {
    const bool animate_ok = !sink.playground_changed && !w.motion.reduced_motion;
    w.requests.window_frame =
        transaction::merge_window_frame(w.requests.window_frame, *frame, animate_ok);
  }

  clipboard_link::flush_memory(w);
}

namespace transaction {

// Asking for a text mode or blend mode that is already in use needs no frame, and the same goes
// for font families already applied. Without a text system, any mode or family request counts as a
// change.
bool frame_needed(const WindowState& rt, const el::tx::Tx& sink, bool changed) {
  if (changed || action::asks_for_frame(sink) ||
      (sink.blend_mode && *sink.blend_mode != rt.layout.blend_mode) ||
      (sink.text_mode && !(rt.layout.text && *sink.text_mode == rt.layout.text->mode)) ||
      (sink.families && !(rt.layout.text && *sink.families == rt.layout.text->applied())))
    return true;
  // Clearing focus needs a frame only when something has it.
  return sink.clear_focus && rt.input.focus.has_value();
}

bool update_if(WindowState& rt, std::move_only_function<bool(AppState&, el::tx::Tx&)> update) {
  el::tx::Tx sink = begin_transaction(rt.input, rt.motion, rt.tooling);
  // The callable is moved into a temporary that is destroyed at the end of this statement, so
  // whatever it captured is released before the requests are latched.
  const bool updated = std::exchange(update, nullptr)(rt.state, sink);

  // A window frame request counts as a change for the result, but does not by itself mark the tree
  // dirty below.
  const bool result = frame_needed(rt, sink, updated || sink.window_frame.has_value());

  latch_requests(rt, sink);
  action::merge(rt.requests.tx, std::move(sink));
  rt.dirty = rt.dirty || updated;
  return result;
}

}  // namespace transaction

void queue_key(WindowState& w, edit::keys::KeyEvent event, bool to_stage) {
  suppress_tip(w.input);
  // An Escape that cancels a drag is used up and reaches no key handler. If there is no drag to
  // cancel, it is queued like any other key.
  if (event.key.name() == edit::keys::Named::Escape && cancel_drag(w)) return;
  w.requests.actions.push(action::kind::Key{std::move(event), false, to_stage});
}

bool cancel_drag(WindowState& w) {
  // All checks come before the first change, so returning false leaves the press as it was. A
  // press owned by input_click is not a drag.
  if (!w.input.pressed || w.input.input_click.pressed) return false;
  const std::optional<std::uint32_t> at = routing::node(w.layout, w.motion, w.input.pressed->key);
  // A node that can be dragged out of the window is left alone while the drag-out gate is set.
  if (!at || !w.layout.nodes[*at].handlers->on_drag ||
      (w.input.drag_out_gate && drag_out_source(w.layout, *at)))
    return false;
  // The press is taken out of the input state first, and its copy, marked cancelled, feeds the
  // final drag event. That event has phase Up and uses the press's stored position if there is no
  // pointer.
  InputState::Pressed c = *std::exchange(w.input.pressed, std::nullopt);
  c.cancelled = true;
  w.requests.actions.push(action::kind::Drag{
      c.key, pointer::drag_of(w, c, *at, w.input.pointer.value_or(c.position), el::Phase::Up), 0,
      c.button, c.code});
  // Clears what else belonged to the press, so that no repeat, double press, armed drag-out or
  // text selection outlives it.
  w.input.press_repeat.reset();
  w.input.press_flags.over = w.input.press_flags.double_press = w.input.press_flags.drag_out_armed =
      false;
  w.input.held.selecting = false;
  return true;
}

}  // namespace quarl::runtime
