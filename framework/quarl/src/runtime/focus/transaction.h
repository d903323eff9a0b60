// Transactions: opening the request sink a handler fills, and applying (latching) what it asked
// for. The operations are `WindowState` members (runtime.h); the pieces here are their parts that
// stand alone, and the update another thread queued.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "el/tx.h"
#include "runtime/state/fwd.h"
#include "runtime/state/requests.h"
#include "runtime/state/window.h"

namespace quarl::edit::keys {
struct KeyEvent;
}  // namespace quarl::edit::keys
namespace quarl::el::tx {
struct Duration;
}  // namespace quarl::el::tx

namespace quarl::runtime::transaction {

inline constexpr double kWindowFrameAnimation = 0.3;  // seconds, when the request names none

// The held window frame request after `next`: a kind-0 request keeps the held values, animation
// and animate flag; any other kind replaces them. `animate_ok` is false while the playground
// changed or reduced motion is on. The second flag is kept when either has it.
RequestState::WindowFrameRequest merge_window_frame(
    const std::optional<RequestState::WindowFrameRequest>& held, const el::tx::WindowFrame& next,
    bool animate_ok);

// The pills (byte range and id) of copied HTML read as the editor reads it, and its plain text,
// when it marks any well-formed pill.
struct CopiedPills {
  std::string text;
  std::vector<std::pair<std::array<std::uint32_t, 2>, std::string>> pills;
};
std::optional<CopiedPills> copied_pills(std::string_view html);

// Whether a transaction's record needs a frame: the state `changed`, it asks for one
// (action::asks_for_frame), it changes what the window shows (its sRGB blending, text mode or
// font families), or it clears the focus while an element has it.
bool frame_needed(const WindowState& rt, const el::tx::Tx& sink, bool changed);

// Runs an update another thread queued in a transaction of its own and latches it; whether the
// window must redraw.
bool update_if(WindowState& rt, std::move_only_function<bool(AppState&, el::tx::Tx&)> update);

}  // namespace quarl::runtime::transaction

namespace quarl::runtime {

// ---- Transactions and latching (runtime/pipeline/transaction.cpp) ----
// A fresh request sink: trace calls while tracing records, the modifiers, the selection and the
// input time as they are now, every request empty.
el::tx::Tx begin_transaction(InputState& input, MotionState& motion, ToolingState& tooling);
// Applies the transaction's requests to the runtime in their fixed order; requests the frame
// step handles stay in it.
void latch_requests(WindowState& w, el::tx::Tx& tx);
// Adds base + each delay to the wake list (sorted, no duplicates, finite times only).
void schedule_wakes_from(RequestState& requests, std::vector<el::tx::Duration> delays, double base);
// Takes the sink's pick reads and calls each callback once with the element under its point,
// marking the runtime dirty; reads the callbacks queue wait in `tx` for a later frame.
void run_pick_reads(WindowState& w, el::tx::Tx& sink);
// Pushes the line to the event log while it is on, and to the motion trace while it records.
void trace_event(MotionState& motion, ToolingState& tooling, std::string line);

// Queues a key action (repeat false).
void queue_key(WindowState& w, edit::keys::KeyEvent event, bool to_stage);

// Ends the captured element's drag, cancelled; whether there was one.
bool cancel_drag(WindowState& w);

}  // namespace quarl::runtime
