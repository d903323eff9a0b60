// Transactions: what a new one holds, latching every request kind in its order, update_if and the
// request merges.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clipboard/clipboard.h"
#include "el/el.h"
#include "el/tx.h"
#include "file_dialog/file_dialog.h"
#include "open_url/open_url.h"
#include "popup_menu/popup_menu.h"
#include "quarl_motion/trace.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "rewind/rewind.h"
#include "runtime/focus/elements.h"
#include "runtime/focus/focus.h"
#include "runtime/focus/transaction.h"
#include "runtime/selection/selection.h"
#include "runtime/state/action.h"
#include "runtime/state/memo.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/sticky.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace {

namespace drive = quarl_test::drive;

using quarl::el::El;
using quarl::el::tx::Tx;
using quarl::runtime::ViewContext;
using quarl::runtime::WindowState;
using quarl::text::TextMode;
using quarl_test::Headless;
namespace kind = quarl::runtime::action::kind;

// The root covers (0, 0) to (100, 100) of a larger window, so the pick at (50, 50) in the latch
// test falls on it.
Headless window() {
  return Headless([](const ViewContext&) { return El().key("root").size(100, 100); }, 400, 300);
}

// The callback keeps the bare pointer, so the vector must outlive the call; with null the answer
// is dropped.
quarl::file_dialog::Call dialog(std::vector<std::string>* answers) {
  return quarl::file_dialog::Call(quarl::file_dialog::Request{
      quarl::file_dialog::FileDialogKind::Open,
      {},
      [answers](quarl::states::States&, quarl::file_dialog::Result r, Tx&) {
        // A successful answer is recorded as an empty string and a refusal as its message, which
        // keeps one entry per answer.
        if (answers) answers->push_back(r ? "" : r.error().message);
      }});
}

// The dialog refusals queued by latching: (id, message).
std::vector<std::pair<std::uint64_t, std::string>> refusals(WindowState& rt) {
  std::vector<std::pair<std::uint64_t, std::string>> out;
  for (const auto& q : drive::queued_actions(rt)) {
    // Other action kinds and successful results are skipped, and what remains keeps its queue
    // order.
    if (const auto* r = std::get_if<kind::FileDialogResult>(&q.action); r && !r->result) {
      out.emplace_back(r->dialog_id, r->result.error().message);
    }
  }
  return out;
}

// Sees, at the moment latching hands it the playground requests, what latching did before.
struct RecordingPlayground final : quarl::runtime::playground_host::Playground {
  // Not owned, and it has to be set before the latch, because requests() dereferences it.
  WindowState* rt = nullptr;
  // requests() hands out a reference to this vector, so what the latch appends stays here for the
  // test to count.
  std::vector<quarl::playground::Request> held;
  std::vector<std::string> seen;
  // Each call adds three lines to seen. The test expects exactly three, so a latch that asked for
  // the requests twice would fail as well as one that asked at the wrong moment.
  std::vector<quarl::playground::Request>& requests() override {
    seen.push_back(std::string("toggles ") +
                   (drive::requests(*rt).toggle_full_screen ? "set" : "clear"));
    seen.push_back("keys queued " + std::to_string(drive::queued_actions(*rt).size()));
    seen.push_back("memo entries " + std::to_string(drive::layout(*rt).memo.entries.size()));
    return held;
  }
  bool apply(quarl::runtime::AppState&, double) override { return false; }
  bool open() const override { return true; }
  float speed() const override { return 1; }
  bool continuous() const override { return false; }
};

// Fills one transaction with many kinds of request, latches it once, then checks the outcome. The
// order is read from three witnesses: the pick callback, which runs first, the playground's notes
// taken midway, and the action queue left at the end.
TEST(Latch, EveryRequestKindInItsOrder) {
  Headless h = window();
  h.commit(true);
  WindowState& rt = h.rt;
  // With a memory clipboard the latch can carry out the write and answer the read by itself;
  // without one both would stay pending.
  drive::clipboard(rt, std::make_shared<quarl::clipboard::Memory>());
  auto pg = std::make_unique<RecordingPlayground>();
  // Ownership moves into the window two lines below, so this pointer is what the test reads
  // through afterwards. It is good only while the window holds the playground.
  RecordingPlayground* playground = pg.get();
  playground->rt = &rt;
  drive::playground(rt, std::move(pg));
  // The eviction asks for "list" while the entry is "list/row", so the test also shows that
  // evicting a key takes the entries beneath it.
  drive::memo_entry(rt, "list/row");
  // Both a held focus and a merely asked one are planted, since clear_focus has to drop the two
  // together.
  quarl::runtime::set_focus(rt, "root", true);
  drive::ask_focus(rt, "root");
  // Cleared after the set-up, so that the flag found at the end was set by the latch.
  drive::mark_dirty(rt, false);
  // A secret write held from before: the clear drops it.
  drive::clipboard_write(rt, quarl::clipboard::secret_copy("older", std::chrono::seconds(1)).write);

  std::vector<std::string> picks;
  std::optional<std::string> read;
  Tx tx = quarl::runtime::begin_transaction(drive::of(rt).input(), drive::of(rt).motion(),
                                            drive::of(rt).tooling());
  // Runs inside the latch and notes whether the window and minimize requests have reached the
  // window state yet. Both are expected to be absent, which puts picks ahead of them.
  tx.pick_at({50, 50}, [&](Headless::State&, std::optional<quarl::runtime::elements::Picked>, Tx&) {
    picks.push_back(std::string("window ") + (drive::window_request(rt) ? "set" : "none"));
    picks.push_back(std::string("host ") + (drive::minimize_asked(rt) ? "set" : "clear"));
  });
  tx.window = quarl::el::tx::WindowRequest::Stronger;
  tx.minimize = tx.toggle_maximized = tx.toggle_full_screen = true;
  tx.injected_keys.push_back({});
  tx.playground.push_back(quarl::playground::request::Toggle{});
  tx.memo_evictions.push_back("list");
  tx.links.push_back({"https://example.org/a"});
  // Clear, copy and read are asked for together. They work only in the order clear, write, read: a
  // later clear would wipe "copied", and an earlier read would answer without it.
  tx.clear_clipboard = true;
  tx.copy_secret("copied", std::chrono::seconds(1));
  tx.read_clipboard([&](Headless::State&, quarl::clipboard::ClipboardContent content, Tx&) {
    read = std::move(content.text);
  });
  tx.popups.emplace_back(
      quarl::popup_menu::Request{{}, quarl::popup_menu::PopupAnchor("root"), nullptr, 0});
  // Two separate calls, so each uses up an id: the first opens as 1 and the second is refused as
  // 2. The same call pushed twice would count once.
  tx.file_dialogs.push_back(dialog(nullptr));
  tx.file_dialogs.push_back(dialog(nullptr));
  // Picks whichever mode is not current, so the request is a real change whatever the default is.
  tx.text_mode = drive::text_system(rt)->mode == TextMode::Alternate ? TextMode::Standard
                                                                     : TextMode::Alternate;
  tx.families = drive::text_system(rt)->applied();
  tx.blend_mode = !drive::layout(rt).blend_mode;
  tx.rewind_tape.emplace(1.0, 1000);
  tx.clear_focus = true;
  tx.title = "Title";
  // Asks for an animated frame with no duration of its own. On its own that would take the default
  // duration, but the playground request in the same transaction suppresses the animation.
  tx.window_frame = quarl::el::tx::WindowFrame{
      quarl::el::tx::FrameRequestKind::Full, {1, 2, 3, 4}, true, std::nullopt, false, true};
  // Wakes and reveals are asked for here to show that the latch leaves them in the transaction.
  tx.wake_after(0.5);
  tx.reveals.push_back({"row", std::nullopt, false, false});

  quarl::runtime::latch_requests(rt, tx);

  EXPECT_EQ(picks, (std::vector<std::string>{"window none", "host clear"}));
  // Toggles and the injected key were already handed over when the playground was asked, while the
  // memo entry was still there; so evictions come after the playground.
  EXPECT_EQ(playground->seen,
            (std::vector<std::string>{"toggles set", "keys queued 1", "memo entries 1"}));
  EXPECT_EQ(playground->held.size(), 1u);
  // This flag is what later turns off the frame's animation in the same latch.
  EXPECT_TRUE(tx.playground_changed);
  EXPECT_TRUE(drive::layout(rt).memo.entries.empty());
  EXPECT_EQ(drive::requests(rt).recorded_links, std::vector<std::string>{"https://example.org/a"});
  EXPECT_EQ(drive::window_request(rt), quarl::el::tx::WindowRequest::Stronger);
  EXPECT_TRUE(drive::minimize_asked(rt) && drive::requests(rt).toggle_maximized &&
              drive::requests(rt).toggle_full_screen);
  // The clear ran before the write and the memory clipboard took the write last, answering read 1.
  EXPECT_FALSE(drive::requests(rt).clipboard_pending.clear ||
               drive::requests(rt).clipboard_pending.write);
  // Stops the test here if the board is empty, since the next line dereferences its content.
  ASSERT_TRUE(drive::requests(rt).clipboard_memory->board.content);
  EXPECT_EQ(drive::requests(rt).clipboard_memory->board.content->text, "copied");
  ASSERT_EQ(drive::requests(rt).clipboard_reads.size(), 1u);
  // The callback is still held under id 1, and the queued answer carries the same id, which is how
  // the two are paired.
  EXPECT_EQ(drive::requests(rt).clipboard_reads[0].first, 1u);
  EXPECT_EQ(drive::requests(rt).popup_requests.size(), 1u);
  ASSERT_TRUE(drive::file_dialog(rt));
  EXPECT_EQ(drive::file_dialog(rt)->id, 1u);
  EXPECT_EQ(
      refusals(rt),
      (std::vector<std::pair<std::uint64_t, std::string>>{{2, "a file dialog is already open"}}));
  // The refused dialog's callback is kept too, so the queued refusal with id 2 has a callback to
  // go to.
  EXPECT_EQ(drive::requests(rt).file_dialog_replies.size(), 2u);
  EXPECT_EQ(drive::text_system(rt)->pending_mode_change,
            std::optional<bool>(drive::text_system(rt)->mode == TextMode::Alternate));
  EXPECT_TRUE(drive::tooling(rt).rewind_tape.has_value());
  EXPECT_FALSE(drive::focus(rt));
  EXPECT_FALSE(drive::input(rt).requested_focus);
  EXPECT_EQ(drive::title(rt), std::optional<std::string>("Title"));
  EXPECT_TRUE(drive::title_pending(rt));
  ASSERT_TRUE(drive::window_frame(rt));
  // An empty duration means the frame is set at once.
  EXPECT_EQ(drive::window_frame(rt)->animation,
            std::optional<double>());  // the playground changed
  // The flag was cleared before the latch, so the latch itself has marked the window changed.
  EXPECT_TRUE(drive::dirty(rt));
  // Queued by latching, in order: the injected key, the dialog refusal, the clipboard answer.
  ASSERT_EQ(drive::queued_actions(rt).size(), 3u);
  EXPECT_TRUE(std::holds_alternative<kind::Key>(drive::queued_actions(rt)[0].action));
  EXPECT_TRUE(std::holds_alternative<kind::FileDialogResult>(drive::queued_actions(rt)[1].action));
  // The pointer is null if the third action is of another kind, hence the assertion before it is
  // read.
  const auto* answer = std::get_if<kind::ClipboardData>(&drive::queued_actions(rt)[2].action);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->read_id, 1u);
  // The read was answered with text written by the same transaction, which proves the write went
  // first.
  EXPECT_EQ(answer->content.text, "copied");
  // What the frame step handles stays.
  EXPECT_EQ(tx.wakes.size(), 1u);
  EXPECT_EQ(tx.reveals.size(), 1u);
}

// Requests from successive transactions merge by taking the greater, with Close below Stronger and
// no request below both.
TEST(Latch, WindowRequestKeepsTheGreater) {
  using W = quarl::el::tx::WindowRequest;
  struct Case {
    std::optional<W> held, asked, want;
  };
  // The first two rows swap the same pair: keeping the last request would fail the first row, and
  // keeping the first request would fail the second.
  const Case cases[] = {{W::Stronger, W::Close, W::Stronger},
                        {W::Close, W::Stronger, W::Stronger},
                        {std::nullopt, W::Close, W::Close},
                        {W::Close, std::nullopt, W::Close},
                        {std::nullopt, std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    // A bare window state is enough here, as the latch needs no view or built tree for these
    // requests.
    WindowState rt;
    drive::window_request(rt, c.held);
    Tx tx;
    tx.window = c.asked;
    quarl::runtime::latch_requests(rt, tx);
    EXPECT_EQ(drive::window_request(rt), c.want);
  }
}

// One dialog may show at a time, and an overlay may show none. A refusal still uses an id and
// keeps the callback, so the asker gets an error instead of silence.
TEST(Latch, FileDialogs) {
  struct Case {
    const char* name;
    bool overlay;
    bool showing;
    std::vector<std::string> log;
    // Expected refusals as pairs of dialog id and message, in queue order.
    std::vector<std::pair<std::uint64_t, std::string>> refused;
  };
  const Case cases[] = {
      {"opens", false, false, {"file-dialog:open:Open"}, {}},
      {"one already showing",
       false,
       true,
       {"file-dialog:busy"},
       {{1, "a file dialog is already open"}}},
      {"overlay", true, false, {"file-dialog:overlay"}, {{1, "overlays cannot open file dialogs"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowState rt;
    // The event log has to be switched on first, or the latch would record nothing to compare.
    drive::log_input(rt);
    drive::overlay(rt, c.overlay);
    // Stands for a dialog opened earlier; the latch must leave it in place and refuse the new one.
    if (c.showing) drive::showing_file_dialog(rt, quarl::file_dialog::Pending{});
    Tx tx;
    // Both entries pushed below are copies of this one call and share its request, so whichever is
    // taken first leaves the other with nothing.
    const quarl::file_dialog::Call call = dialog(nullptr);
    tx.file_dialogs.push_back(call);
    tx.file_dialogs.push_back(call);  // taken once: the second entry is skipped
    quarl::runtime::latch_requests(rt, tx);
    EXPECT_EQ(drive::tooling(rt).event_log, c.log);
    EXPECT_EQ(refusals(rt), c.refused);
    // The id is used whether or not the dialog shows.
    EXPECT_EQ(drive::requests(rt).next_file_dialog, 2u);
    ASSERT_EQ(drive::requests(rt).file_dialog_replies.size(), 1u);
    EXPECT_EQ(drive::requests(rt).file_dialog_replies[0].first, 1u);
    // A dialog is present when one was already showing or when the new one was allowed to open.
    // Only the overlay row has neither.
    EXPECT_EQ(drive::file_dialog(rt).has_value(), c.showing || !c.overlay);
  }
}

// Ids go to cells that still hold a callback. Of the three cells the middle one is empty, so the
// third gets id 2 and not 3.
TEST(Latch, ClipboardReadsTakeIdsAndSkipEmptyCells) {
  WindowState rt;
  Tx tx;
  using Cell = std::optional<quarl::el::tx::ClipboardReadCallback>;
  const auto ignore = [](quarl::states::States&, quarl::clipboard::ClipboardContent, Tx&) {};
  tx.clipboard_reads.push_back(quarl::make_rc<Cell>(ignore));
  tx.clipboard_reads.push_back(quarl::make_rc<Cell>());
  tx.clipboard_reads.push_back(quarl::make_rc<Cell>(ignore));
  quarl::runtime::latch_requests(rt, tx);
  ASSERT_EQ(drive::requests(rt).clipboard_reads.size(), 2u);
  EXPECT_EQ(drive::requests(rt).clipboard_reads[0].first, 1u);
  EXPECT_EQ(drive::requests(rt).clipboard_reads[1].first, 2u);
  EXPECT_EQ(drive::requests(rt).clipboard_pending.read_ids,
            (std::vector<std::uint64_t>{1, 2}));  // no memory clipboard: not flushed
}

// When copied html marks pills and no rich part comes with it, the latch keeps the text read from
// the html and the range of each pill in it. In the other cases nothing is kept.
TEST(Latch, CopyPills) {
  using Pills = std::vector<std::pair<std::array<std::uint32_t, 2>, std::string>>;
  // An absent text means no pending copy is expected, whatever the html holds.
  struct Case {
    const char* name;
    std::optional<std::string> html;
    std::optional<std::string> rich;
    std::optional<std::string> text;
    Pills pills;
  };
  // Ranges are half open and count in the decoded text, start first. In "Hi Ann & co" the pill Ann
  // covers 3 to 6. A pill over a line break splits: in "a\nbc" it covers 0 to 1 and 2 to 3,
  // leaving out the break at 1. Entities shrink before counting: "x <y>" is 5 long and the break
  // is at 5, so Bo covers 6 to 8, and the id is decoded too, to "id&1".
  const Case cases[] = {
      {"no pill marker", "<b>hi</b>", std::nullopt, std::nullopt, {}},
      {"no html", std::nullopt, std::nullopt, std::nullopt, {}},
      {"one pill",
       "Hi <span data-pill=\"u1\">Ann</span> &amp; co",
       std::nullopt,
       "Hi Ann & co",
       {{{3, 6}, "u1"}}},
      {"rich part present", "<span data-pill=\"u1\">Ann</span>", "{rich}", std::nullopt, {}},
      {"empty pill only", "a<span data-pill=\"u1\"></span>b", std::nullopt, std::nullopt, {}},
      // The editor reads a pill across a line break as one pill on each line.
      {"pill across a line break",
       "<span data-pill=\"u1\">a<br>b</span><span data-pill='u2'>c</span>",
       std::nullopt,
       "a\nbc",
       {{{0, 1}, "u1"}, {{2, 3}, "u1"}, {{3, 4}, "u2"}}},
      {"entities and a pill after a paragraph",
       "<p>x &lt;y&gt;</p><p><span data-pill=\"id&amp;1\">Bo</span></p>",
       std::nullopt,
       "x <y>\nBo",
       {{{6, 8}, "id&1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowState rt;
    // A leftover from an earlier copy. A copy without usable pills has to remove it, or a later
    // paste could match the wrong text.
    drive::pending_copy(rt, "stale", Pills{});
    Tx tx;
    // The plain part differs from every html text in the table, so the check on the kept text can
    // only pass if it was read from the html.
    quarl::clipboard::ClipboardContent content("plain", c.html);
    if (c.rich) content = std::move(content).with_rtf(*c.rich);
    tx.copy_rich(std::move(content));
    quarl::runtime::latch_requests(rt, tx);
    // The ordinary write is queued in every case, with or without pills, and stays pending because
    // this window has no memory clipboard.
    ASSERT_TRUE(drive::requests(rt).clipboard_pending.write);
    EXPECT_EQ(drive::requests(rt).clipboard_pending.write->content.text, "plain");
    if (!c.text) {
      EXPECT_FALSE(drive::requests(rt).pending_copy);
      continue;
    }
    ASSERT_TRUE(drive::requests(rt).pending_copy);
    EXPECT_EQ(drive::requests(rt).pending_copy->first, *c.text);
    EXPECT_EQ(drive::requests(rt).pending_copy->second, c.pills);
  }
}

// Clearing drops both the held focus and the asked one, but marks the window dirty only if a focus
// was really held. Dropping the request for "b" alone does not count as a change.
TEST(Latch, ClearFocus) {
  for (const bool focused : {false, true}) {
    WindowState rt;
    if (focused) quarl::runtime::set_focus(rt, "a", true);
    drive::ask_focus(rt, "b");
    // Setting the focus may have marked the window, so the flag is reset before the latch is
    // measured.
    drive::mark_dirty(rt, false);
    Tx tx;
    tx.clear_focus = true;
    quarl::runtime::latch_requests(rt, tx);
    EXPECT_FALSE(drive::focus(rt));
    EXPECT_FALSE(drive::input(rt).requested_focus);
    EXPECT_EQ(drive::dirty(rt), focused);
  }
}

TEST(Latch, WindowFrameMerge) {
  using quarl::runtime::transaction::merge_window_frame;
  using Held = quarl::runtime::RequestState::WindowFrameRequest;
  using Asked = quarl::el::tx::WindowFrame;
  using Kind = quarl::el::tx::FrameRequestKind;
  struct Case {
    const char* name;
    // What an earlier transaction left waiting, or nothing.
    std::optional<Held> held;
    Asked asked;
    // False stands for either reason to skip motion, a playground change or the reduced motion
    // setting.
    bool animate_ok;
    Held want;
  };
  // Each value here differs from the asked ones below, so a merged field shows which side it came
  // from.
  const Held held{Kind::Absent, {1, 1, 1, 1}, true, 0.5, true};
  // Keep takes everything but the kind from the held request: the asked nines are ignored, and
  // count only when nothing is held. Any other kind, or none, replaces the frame. The duration is
  // the asked one, such as 1.5, or 0.3 by default, and is dropped when the request is not animated
  // or motion is off. The second flag is sticky: once held as true it stays true although the new
  // request says false.
  const Case cases[] = {
      {"kind 0 keeps the held request", held,
       Asked{Kind::Keep, {9, 9, 9, 9}, false, std::nullopt, false, false}, true,
       Held{Kind::Keep, {1, 1, 1, 1}, true, 0.5, true}},
      {"kind 0 with nothing held", std::nullopt,
       Asked{Kind::Keep, {9, 9, 9, 9}, false, std::nullopt, false, false}, true,
       Held{Kind::Keep, {9, 9, 9, 9}, false, std::nullopt, false}},
      {"absent kind replaces, default duration", held,
       Asked{std::nullopt, {5, 6, 7, 8}, true, std::nullopt, false, false}, true,
       Held{Kind::Absent, {5, 6, 7, 8}, true, 0.3, true}},
      {"own duration", std::nullopt, Asked{Kind::Full, {5, 6, 7, 8}, true, 1.5, false, true}, true,
       Held{Kind::Full, {5, 6, 7, 8}, true, 1.5, true}},
      {"no animation while the playground changed or motion is reduced", std::nullopt,
       Asked{Kind::Full, {5, 6, 7, 8}, true, 1.5, false, false}, false,
       Held{Kind::Full, {5, 6, 7, 8}, true, std::nullopt, false}},
      {"not animated", std::nullopt, Asked{Kind::Full, {5, 6, 7, 8}, false, 1.5, false, false},
       true, Held{Kind::Full, {5, 6, 7, 8}, false, std::nullopt, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Held got = merge_window_frame(c.held, c.asked, c.animate_ok);
    EXPECT_EQ(got.kind, c.want.kind);
    EXPECT_EQ(got.frame, c.want.frame);
    EXPECT_EQ(got.animate, c.want.animate);
    EXPECT_EQ(got.animation, c.want.animation);
    EXPECT_EQ(got.second_flag, c.want.second_flag);
  }
  // The same rule through a whole latch: the animation is asked for, and the reduced motion
  // setting alone removes it.
  WindowState rt;
  drive::settings(rt, {.reduced_motion = true});
  Tx tx;
  tx.window_frame = Asked{Kind::Full, {1, 2, 3, 4}, true, std::nullopt, false, false};
  quarl::runtime::latch_requests(rt, tx);
  ASSERT_TRUE(drive::window_frame(rt));
  EXPECT_FALSE(drive::window_frame(rt)->animation);
}

// A new transaction copies what callbacks may need from the window: modifiers, the input time in
// force and the selection snapshot. Its trace flag is on if either the event log or tracing is on.
TEST(Transaction, WhatANewOneHolds) {
  WindowState rt;
  drive::modifiers_down(rt, {1, 0, 1, 0, 7});
  const auto at = std::chrono::steady_clock::time_point(std::chrono::seconds(3));
  // Has to be a named object: the input time applies while it lives, and it must still be alive
  // when the transaction begins.
  const auto scope = quarl::input::time::scope(at);
  Tx quiet = quarl::runtime::begin_transaction(drive::of(rt).input(), drive::of(rt).motion(),
                                               drive::of(rt).tooling());
  EXPECT_FALSE(quiet.trace);
  EXPECT_EQ(quiet.modifiers, drive::modifiers(rt));
  EXPECT_EQ(quiet.input_time, std::optional(at));
  EXPECT_EQ(quiet.selection_snapshot, drive::input(rt).selection_snapshot);
  drive::log_input(rt);
  EXPECT_TRUE(quarl::runtime::begin_transaction(drive::of(rt).input(), drive::of(rt).motion(),
                                                drive::of(rt).tooling())
                  .trace);
  // The log goes off again before tracing goes on, so the last check shows that tracing alone is
  // enough.
  drive::log_input(rt, false);
  drive::trace(rt);
  EXPECT_TRUE(quarl::runtime::begin_transaction(drive::of(rt).input(), drive::of(rt).motion(),
                                                drive::of(rt).tooling())
                  .trace);
}

// The event "a" is sent before the log is on. It is dropped and not saved up for later.
TEST(Transaction, TraceEventFollowsTheEventLog) {
  WindowState rt;
  quarl::runtime::trace_event(drive::of(rt).motion(), drive::of(rt).tooling(), "a");
  drive::log_input(rt);
  quarl::runtime::trace_event(drive::of(rt).motion(), drive::of(rt).tooling(), "b");
  EXPECT_EQ(drive::tooling(rt).event_log, std::vector<std::string>{"b"});
}

TEST(Transaction, EqualWakesLeaveOneEntry) {
  WindowState rt;
  // Delays are pairs of seconds and nanoseconds added to the base time 2.0: {1, 0} gives 3.0 and
  // {0, 500'000'000} gives 2.5. The repeat within this call and the one in the next call both
  // collapse, and the result is in ascending order.
  quarl::runtime::schedule_wakes_from(drive::of(rt).requests(), {{1, 0}, {0, 500'000'000}, {1, 0}},
                                      2.0);
  quarl::runtime::schedule_wakes_from(drive::of(rt).requests(), {{0, 500'000'000}}, 2.0);
  EXPECT_EQ(drive::wakes(rt), (std::vector<double>{2.5, 3.0}));
}

// update_if answers true if the update returned true or asked for something that changes the
// window. Asking for what already holds, such as the current blend mode or clearing a focus nobody
// has, does not count, and neither does a wake.
TEST(UpdateIf, Rules) {
  struct Case {
    const char* name;
    bool returns;
    // Receives the window state as well, so a case can ask for the current value or for one that
    // differs from it.
    std::function<void(WindowState&, Tx&)> ask;
    bool focused;
    bool want;
  };
  const Case cases[] = {
      {"nothing", false, [](WindowState&, Tx&) {}, false, false},
      {"only a wake", false, [](WindowState&, Tx& tx) { tx.wake_after(1.0); }, false, false},
      {"returns true", true, [](WindowState&, Tx&) {}, false, true},
      {"clear focus with focus", false, [](WindowState&, Tx& tx) { tx.clear_focus = true; }, true,
       true},
      {"clear focus without focus", false, [](WindowState&, Tx& tx) { tx.clear_focus = true; },
       false, false},
      {"same blend mode", false,
       [](WindowState& rt, Tx& tx) { tx.blend_mode = drive::layout(rt).blend_mode; }, false, false},
      {"other blend mode", false,
       [](WindowState& rt, Tx& tx) { tx.blend_mode = !drive::layout(rt).blend_mode; }, false, true},
      {"same text mode", false,
       [](WindowState& rt, Tx& tx) { tx.text_mode = drive::text_system(rt)->mode; }, false, false},
      {"other text mode", false,
       [](WindowState& rt, Tx& tx) {
         tx.text_mode =
             static_cast<TextMode>(static_cast<std::uint8_t>(drive::text_system(rt)->mode) + 1);
       },
       false, true},
      {"same families", false,
       [](WindowState& rt, Tx& tx) { tx.families = drive::text_system(rt)->applied(); }, false,
       false},
      {"a reveal", false, [](WindowState&, Tx& tx) { tx.scroll_into_view("row"); }, false, true},
      {"a page scroll", false, [](WindowState&, Tx& tx) { tx.scroll_page("list", 1); }, false,
       true},
      {"a keep", false, [](WindowState&, Tx& tx) { tx.keeps.push_back({}); }, false, true},
      {"a flight", false, [](WindowState&, Tx& tx) { tx.flights.emplace_back("a", "b"); }, false,
       true},
      {"a window frame", false, [](WindowState&, Tx& tx) { tx.window_frame.emplace(); }, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Headless h = window();
    WindowState& rt = h.rt;
    // Done before the dirty flag is cleared, so the set-up cannot be mistaken for an effect of the
    // update.
    if (c.focused) quarl::runtime::set_focus(rt, "root", false);
    drive::mark_dirty(rt, false);
    const bool returns = c.returns;
    // The update receives only the application state, so the window is passed to the case through
    // this pointer.
    WindowState* self = &rt;
    const auto& ask = c.ask;
    EXPECT_EQ(quarl::runtime::transaction::update_if(
                  rt,
                  [&, returns, self](quarl::runtime::AppState&, Tx& tx) {
                    ask(*self, tx);
                    return returns;
                  }),
              c.want);
    // Only the update's own answer (or a latched request) marks the state changed.
    const std::string_view name = c.name;
    if (c.returns) {
      EXPECT_TRUE(drive::dirty(rt));
    }
    if (name == "nothing" || name == "only a wake") {
      EXPECT_FALSE(drive::dirty(rt));
    }
    // The wake reached the frame's transaction although update_if answered false: a false answer
    // does not discard what was asked.
    if (name == "only a wake") {
      EXPECT_EQ(drive::frame_tx(rt).wakes.size(), 1u);
    }
    // The latch does not handle reveals, so this one has to be waiting in the frame's transaction.
    if (name == "a reveal") {
      EXPECT_EQ(drive::frame_tx(rt).reveals.size(), 1u);
    }
  }
}

}  // namespace
