// Command+V through the physical stage, the memory board's answer and the paste action: which
// forms each receiver reads and gets, the window's own paste handler, answers that arrive after
// the focus moved, and every dropped content wiped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clipboard/clipboard.h"
#include "edit/keys.h"
#include "edit/text_edit.h"
#include "edit_notation.h"
#include "el/focus.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "node_tree.h"
#include "quarl_base/rc.h"
#include "quarl_base/secret.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "runtime/focus/focus.h"
#include "runtime/focus/transaction.h"
#include "runtime/input/action/dispatch.h"
#include "runtime/input/paste.h"
#include "runtime/input/physical.h"
#include "runtime/state/action.h"
#include "runtime/state/clipboard_link.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "shortcuts/physical.h"

namespace drive = quarl_test::drive;

namespace paste_routing_test {

using quarl::clipboard::ClipboardContent;
using quarl::edit::TextEdit;
using quarl::edit::keys::Key;
using quarl::edit::keys::KeyEvent;
using quarl::el::tx::Tx;
using quarl::runtime::physical_dispatch::Fallback;
using quarl::runtime::physical_dispatch::Observation;
using quarl::states::States;

// The starting texts are part of the expectations: a test shows that an editor was left alone by
// finding "old", "" or "alpha beta" still in it.
struct PasteApp {
  TextEdit secret{"old"}, rich{""}, plain{"alpha beta"};
  std::vector<std::string> window;  // what the window's paste handler got
};

PasteApp& paste_app(States& st) { return quarl::states::downcast<PasteApp>(st); }

// Null outside the test that watches wipes, and note_paste_wipe then ignores what it is told. It
// points at a vector local to that test, so it has to be cleared before the vector goes.
std::vector<const void*>* g_paste_wiped = nullptr;
// Keeps just the address and never reads the bytes, because the tests ask only whether a buffer
// they saw earlier was among the wiped ones.
void note_paste_wipe(const void* data, std::size_t) {
  if (g_paste_wiped) g_paste_wiped->push_back(data);
}

// "w" holds a secure input, a rich editor and a plain input, all bound to the state, and a plain
// button; its paste handler takes every form. The clipboard is a memory board.
struct PasteWindow {
  // Declared before rt, which is a reference into it and is bound while the members are
  // initialised in this order.
  quarl_tests::NodeTree t;
  quarl::runtime::WindowState& rt = t.rt;
  // Shared with the runtime, so that what on_board puts here is what the next read finds.
  std::shared_ptr<quarl::clipboard::Memory> board = std::make_shared<quarl::clipboard::Memory>();

  PasteWindow() {
    drive::app_state(rt, quarl::runtime::AppState::of(PasteApp{}));
    drive::clipboard(rt, board);
    drive::log_input(rt);
    // Added first: the last test reaches this node as index 0 to take its paste handler away and
    // to give the modal a parent.
    const auto w = t.add(std::nullopt, "w", {0, 0, 400, 300});
    auto& h = drive::hand_node(rt, w).handlers.make_mut();
    h.on_paste = quarl::runtime::PasteHandler::make([](States& st, const ClipboardContent& c, Tx&) {
      // An image wins over text: png_only() is recorded as "image", a text content as the text
      // itself. The entry is a copy, so it can still be compared after the content has been wiped.
      paste_app(st).window.push_back(c.image ? "image" : c.text);
      return true;
    });
    h.paste_every_form = true;
    input(w, "w/secret", &PasteApp::secret, 0).edit.set_secure(true);
    input(w, "w/rich", &PasteApp::rich, 30).edit.rich = true;
    input(w, "w/plain", &PasteApp::plain, 60);
    // The lines above marked the input nodes' own specs; the editors in the state are separate
    // objects and need the same marks.
    state().secret.set_secure(true);
    state().secret.replace_text("old");
    state().rich.rich = true;
    // Puts the caret behind the existing text, at 10 for "alpha beta", so that a paste into the
    // plain input appends. The rich editor starts empty and needs no caret move.
    for (TextEdit* e : {&state().secret, &state().plain}) {
      const auto end = static_cast<std::uint32_t>(e->text.size());
      e->set_selection(end, end);
    }
    // Focusable but without an input, so with the focus here a paste goes to the window's handler.
    const auto button = t.add(w, "w/button", {0, 90, 50, 20});
    drive::hand_node(rt, button).focus = quarl::make_rc<quarl::el::focus::FocusSpec>();
    drive::hand_node(rt, button).focus->focusable = true;
  }
  PasteApp& state() { return drive::app<PasteApp>(rt); }
  // The returned reference points into the node, so the constructor uses it at once, before the
  // next node is added.
  quarl::el::InputSpec& input(std::uint32_t parent, std::string path, TextEdit PasteApp::*edit,
                              float y) {
    const auto i = t.add(parent, std::move(path), {0, y, 100, 20});
    quarl::el::InputSpec in;
    // Captures which member to edit, not its address, so each call finds the editor in the state
    // it is handed.
    in.on_edit = quarl::el::Closure<TextEdit&(States&)>::make(
        [edit](States& st) -> TextEdit& { return paste_app(st).*edit; });
    drive::hand_node(rt, i).input.emplace(std::move(in));
    return *drive::nodes(rt)[i].input;
  }
  void on_board(ClipboardContent content) {
    // The content and the change count are updated under one lock, so a reader that takes the same
    // lock can't see the new content with the old count.
    std::lock_guard lock(board->mutex);
    board->board.content = std::move(content);
    ++board->board.changes;
  }
  // Command+V as the window host hands it over; the read it starts is answered by the board.
  bool command_v() {
    KeyEvent v;
    v.key = Key::command('v');
    // Both flags are set, and the last test expects both in the printed key: "cmd logo".
    v.cmd = v.logo = true;
    Tx tx;
    const Observation o = Observation::make(Observation::kPress, code_v(), false);
    const bool taken =
        quarl::runtime::dispatch_physical(rt, o, Fallback{v, U'v', std::nullopt}, tx);
    // The dispatch only leaves its read request in tx. Latching hands it to the runtime, and the
    // flush then lets the board answer. The answer stays queued until answers() runs, and that gap
    // is where the tests move the focus.
    quarl::runtime::latch_requests(rt, tx);
    quarl::runtime::clipboard_link::flush_memory(rt);
    return taken;
  }
  static std::uint32_t code_v() { return *quarl::shortcuts::physical::code_of("KeyV"); }
  // The queued answers handled as the frame handles them.
  void answers() {
    Tx frame;
    for (auto& q : drive::take_actions(rt))
      quarl::runtime::run_action(rt, std::move(q.action), frame);
  }
  // The text of the queued paste answers.
  std::vector<const void*> answer_buffers() {
    // Has to be called between command_v() and answers(), while the answers are still queued. The
    // addresses are for comparison only, as the buffers may be gone by the time they are looked
    // up.
    std::vector<const void*> out;
    for (const auto& q : drive::queued_actions(rt))
      if (const auto* p = std::get_if<quarl::runtime::action::kind::Paste>(&q.action))
        out.push_back(p->content.text.data());
    return out;
  }
};

// Leaves the text empty, so a receiver that asks for text gets nothing from it. The two bytes are
// no complete picture; the tests look only at whether an image is present.
ClipboardContent png_only() {
  ClipboardContent c;
  c.image = quarl::clipboard::content::ClipboardImage{
      std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0x89, 'P'}), 1,
      1};
  return c;
}

TEST(PasteRouting, Rows) {
  struct Row {
    const char* name;
    std::optional<std::string> focus;
    ClipboardContent board;
    quarl::clipboard::Forms forms;
    std::string secret, rich, plain;
    std::vector<std::string> window;
    std::vector<std::string> log;
  };
  const std::string plain_before = "alpha beta";
  // In the first row an ordinary insert at the caret would give "oldhunter2"; "hunter2" shows that
  // the old secret was replaced. The row with an image over a plain input expects an empty log as
  // well as unchanged text.
  const Row rows[] = {
      {"plain text only into a secure input (its first edit replaces it), though HTML is on the "
       "board",
       "w/secret",
       ClipboardContent::make("hunter2").with_html("<b>hunter2</b>"),
       quarl::clipboard::Forms::Plain,
       "hunter2",
       "",
       plain_before,
       {},
       {"paste field"}},
      {"HTML into a rich editor",
       "w/rich",
       ClipboardContent::make("bold").with_html("<b>bold</b>"),
       quarl::clipboard::Forms::Text,
       "old",
       "bold",
       plain_before,
       {},
       {"paste field"}},
      {"an image alone changes no plain input (its read asks for text)",
       "w/plain",
       png_only(),
       quarl::clipboard::Forms::Plain,
       "old",
       "",
       plain_before,
       {},
       {}},
      {"an image reaches only the window's paste handler",
       "w/button",
       png_only(),
       quarl::clipboard::Forms::Every,
       "old",
       "",
       plain_before,
       {"image"},
       {"paste window"}},
  };
  // Each row gets a window of its own, so no text, log entry or queued answer carries over to the
  // next.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PasteWindow w;
    quarl::runtime::set_focus(w.rt, row.focus, false);
    w.on_board(row.board);
    EXPECT_TRUE(quarl::runtime::accepts_paste(drive::input(w.rt), drive::motion(w.rt),
                                              drive::layout(w.rt), drive::playground(w.rt)));
    // Checked before the key is pressed: the forms follow from the focused receiver, not from what
    // the board holds.
    EXPECT_EQ(
        quarl::runtime::paste_forms(
            drive::input(w.rt), drive::motion(w.rt), drive::layout(w.rt), drive::playground(w.rt),
            quarl::runtime::paste_target(drive::input(w.rt), drive::motion(w.rt),
                                         drive::layout(w.rt))),
        row.forms);
    EXPECT_FALSE(w.command_v()) << "a paste read is not a taken key";
    w.answers();
    EXPECT_EQ(w.state().secret.text.view(), row.secret);
    EXPECT_EQ(w.state().rich.text.view(), row.rich);
    EXPECT_EQ(w.state().plain.text.view(), row.plain);
    EXPECT_EQ(w.state().window, row.window);
    EXPECT_EQ(drive::tooling(w.rt).event_log, row.log);
  }
  // The rows compare bare characters, and "bold" reads the same whether the HTML or the plain form
  // was used. The notation prints the markup too, which proves that the HTML was taken.
  PasteWindow w;
  quarl::runtime::set_focus(w.rt, "w/rich", false);
  w.on_board(ClipboardContent::make("bold").with_html("<b>bold</b>"));
  w.command_v();
  w.answers();
  EXPECT_EQ(edit_notation::print(w.state().rich), "P|<b>bold</b>[]");
}

TEST(PasteRouting, AnAnswerAfterTheFocusMovedIsDroppedAndEveryDroppedContentIsWiped) {
  std::vector<const void*> wiped;
  g_paste_wiped = &wiped;
  quarl::set_wipe_observer(note_paste_wipe);
  const auto was_wiped = [&](const std::vector<const void*>& buffers) {
    // An empty list counts as a failure, since all_of is true for no elements and would pass even
    // if no answer had been queued.
    return !buffers.empty() && std::all_of(buffers.begin(), buffers.end(), [&](const void* b) {
      return std::find(wiped.begin(), wiped.end(), b) != wiped.end();
    });
  };
  // Longer than any inline buffer, so that the answer's bytes live where the test can see them.
  const std::string secret = "correct horse battery staple";
  {
    SCOPED_TRACE("the focus moved to another input before the answer");
    PasteWindow w;
    quarl::runtime::set_focus(w.rt, "w/plain", false);
    w.on_board(ClipboardContent::make(secret));
    w.command_v();
    // The read was started for the plain input. Its answer must neither follow the focus to the
    // rich editor nor go back to where it was asked for.
    quarl::runtime::set_focus(w.rt, "w/rich", false);
    const std::vector<const void*> buffers = w.answer_buffers();
    w.answers();
    EXPECT_EQ(w.state().plain.text.view(), "alpha beta");
    EXPECT_EQ(w.state().rich.text.view(), "");
    EXPECT_TRUE(drive::tooling(w.rt).event_log.empty());
    EXPECT_TRUE(was_wiped(buffers));
  }
  {
    SCOPED_TRACE("the focus moved away from the input and back before the answer");
    PasteWindow w;
    quarl::runtime::set_focus(w.rt, "w/plain", false);
    w.on_board(ClipboardContent::make(secret));
    w.command_v();
    // Only the focus at the time of the answer counts: leaving and returning doesn't cancel the
    // read, and the text lands at the caret behind "alpha beta".
    quarl::runtime::set_focus(w.rt, "w/button", false);
    quarl::runtime::set_focus(w.rt, "w/plain", false);
    w.answers();
    EXPECT_EQ(w.state().plain.text.view(), "alpha beta" + secret);
  }
  {
    SCOPED_TRACE("an answer for the window while an input took the focus");
    PasteWindow w;
    quarl::runtime::set_focus(w.rt, "w/button", false);
    w.on_board(ClipboardContent::make(secret));
    w.command_v();
    // Here the window was the receiver when the read began. The input that has the focus now
    // doesn't inherit the answer, and the window's handler no longer gets it.
    quarl::runtime::set_focus(w.rt, "w/plain", false);
    const std::vector<const void*> buffers = w.answer_buffers();
    w.answers();
    EXPECT_TRUE(w.state().window.empty());
    EXPECT_EQ(w.state().plain.text.view(), "alpha beta");
    EXPECT_TRUE(was_wiped(buffers));
  }
  {
    SCOPED_TRACE("a content the window's handler used is wiped too");
    PasteWindow w;
    // No focus is set at all, and the window's handler still receives the paste.
    w.on_board(ClipboardContent::make(secret));
    w.command_v();
    const std::vector<const void*> buffers = w.answer_buffers();
    w.answers();
    EXPECT_EQ(w.state().window, std::vector<std::string>{secret});
    EXPECT_TRUE(was_wiped(buffers));
  }
  // Both are reset because wiped is local to this test, and a later wipe would otherwise write to
  // a vector that no longer exists.
  quarl::set_wipe_observer(nullptr);
  g_paste_wiped = nullptr;
}

TEST(PasteRouting, WithNothingToReceiveItCommandVIsAKey) {
  PasteWindow w;
  // With the button focused, this handler was the only receiver left, so removing it makes
  // Command+V an ordinary key.
  drive::hand_node(w.rt, 0).handlers.make_mut().on_paste = {};
  quarl::runtime::set_focus(w.rt, "w/button", false);
  EXPECT_FALSE(quarl::runtime::accepts_paste(drive::input(w.rt), drive::motion(w.rt),
                                             drive::layout(w.rt), drive::playground(w.rt)));
  std::vector<std::string> keys;
  drive::on_key(w.rt, quarl::el::Closure<bool(States&, const KeyEvent&, Tx&)>::make(
                          [&](States&, const KeyEvent& e, Tx&) {
                            keys.push_back(quarl::edit::keys::debug_form(e));
                            return true;
                          }));
  // The true comes from the key handler above, in contrast to a started paste read, for which
  // command_v() returns false.
  EXPECT_TRUE(w.command_v());
  EXPECT_EQ(keys, std::vector<std::string>{"Command(\"v\") cmd logo"});
  EXPECT_TRUE(drive::queued_actions(w.rt).empty()) << "no read was started";
  // The paste root is the active modal's node: a modal without a handler takes no paste.
  drive::hand_node(w.rt, 0).handlers.make_mut().on_paste = quarl::runtime::PasteHandler::make(
      [](States&, const ClipboardContent&, Tx&) { return true; });
  EXPECT_TRUE(quarl::runtime::accepts_paste(drive::input(w.rt), drive::motion(w.rt),
                                            drive::layout(w.rt), drive::playground(w.rt)));
  const auto sheet = w.t.add(0, "w/sheet", {0, 0, 100, 100});
  auto& modal = drive::hand_node(w.rt, sheet).handlers.make_mut();
  // The dismiss handler is what makes the sheet count as a modal; it has no paste handler of its
  // own.
  modal.dismiss = quarl::el::handler_set::Press::make([](States&, Tx&) {});
  modal.dismiss_mode = 0;
  // The sheet was added by hand, so the modal index has to be recomputed before the paste checks
  // can take it into account.
  quarl::runtime::focus_order::refresh_modal_index(drive::of(w.rt).input(), drive::layout(w.rt),
                                                   drive::motion(w.rt));
  // Without an active modal the check below would say nothing about modals. Node 0 has its handler
  // back by now, so the refusal can come only from the sheet.
  ASSERT_TRUE(drive::input(w.rt).modal_index);
  EXPECT_FALSE(quarl::runtime::accepts_paste(drive::input(w.rt), drive::motion(w.rt),
                                             drive::layout(w.rt), drive::playground(w.rt)));
}

}  // namespace paste_routing_test
