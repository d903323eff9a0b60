// A window's file dialogs answered without a presenter: refused while hidden, cancelled when the
// window goes away (callbacks that keep asking cut off), each callback run once, in queue order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "el/el.h"
#include "el/tx.h"
#include "erased_state/states.h"
#include "file_dialog/file_dialog.h"
#include "file_dialog/pending.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/focus/transaction.h"
#include "runtime/headless_reads.h"
#include "runtime/requests/file_dialog_dispatch.h"
#include "runtime/state/action.h"
#include "runtime/state/window.h"

namespace file_dialog_dispatch_test {

namespace fd = quarl::file_dialog;
using quarl::el::tx::Tx;

// What each callback heard, as "id kind [message]".
struct Heard {
  std::vector<std::string> lines;
};

// The record is shared, so it can still be read after the window has used up the callback.
// Callback 1 answered with /tmp/x leaves "1 path /tmp/x".
fd::Callback hearing(std::shared_ptr<Heard> heard, int id) {
  return [heard, id](quarl::states::States&, fd::Result r, Tx&) {
    std::string line = std::to_string(id) + " ";
    if (!r) {
      line += "error " + r.error().message;
    } else {
      // Two layers: the outer one holds an error or an answer, the inner one is empty on cancel.
      // An empty path is still a path, so it gives "1 path " and not "1 cancel".
      line += r->has_value() ? "path " + **r : std::string("cancel");
    }
    heard->lines.push_back(line);
  };
}

// A callback that asks for a dialog again from every answer.
struct Reopener {
  // Shared by the copies that operator() puts into new requests, so the count covers the whole
  // chain of dialogs.
  std::shared_ptr<int> answers;
  void operator()(quarl::states::States&, fd::Result, Tx& tx) const {
    ++*answers;
    tx.file_dialogs.emplace_back(fd::Request{fd::FileDialogKind::Open, {}, Reopener{answers}});
  }
};

struct DialogWindow {
  quarl_test::Headless h{[](quarl::runtime::ViewContext&) { return quarl::el::El(); }, 100, 100};
  DialogWindow() {
    // Commit and tracing come before any dialog is asked for, so the log read by dialog_lines
    // covers the first open too.
    h.commit(true);
    quarl_test::drive::trace(h.rt);
  }
  // Takes the route of a request made inside a callback: a transaction, latched into the runtime.
  // With a dialog already open, the new callback is answered with an error that waits in the
  // action queue.
  void open(fd::Callback callback, fd::FileDialogKind kind = fd::FileDialogKind::Open) {
    Tx tx;
    tx.file_dialogs.emplace_back(fd::Request{kind, {}, std::move(callback)});
    quarl::runtime::latch_requests(h.rt, tx);
  }
  // The queue also carries other actions, such as the Blur some tests add, so answers are picked
  // out by type.
  std::size_t queued_answers() const {
    std::size_t n = 0;
    for (const auto& q : quarl_test::drive::queued_actions(h.rt))
      n += std::holds_alternative<quarl::runtime::action::kind::FileDialogResult>(q.action);
    return n;
  }
  std::vector<std::string> dialog_lines() const {
    std::vector<std::string> out;
    for (const std::string& line : quarl_test::drive::tooling(h.rt).event_log)
      if (line.rfind("file-dialog:", 0) == 0) out.push_back(line);
    return out;
  }
};

TEST(FileDialogDispatch, BusyRefusedOnceAndAnsweredInQueueOrder) {
  DialogWindow w;
  auto heard = std::make_shared<Heard>();
  w.open(hearing(heard, 1), fd::FileDialogKind::Save);
  w.open(hearing(heard, 2));
  ASSERT_TRUE(quarl_test::drive::file_dialog(w.h.rt));
  // The second request did not displace the first: id 1 is still pending.
  EXPECT_EQ(quarl_test::drive::file_dialog(w.h.rt)->id, 1u);
  // Refused twice while hidden: one answer.
  quarl::runtime::refuse_file_dialog(quarl_test::drive::of(w.h.rt).requests(),
                                     "cannot open a file dialog while the window is hidden");
  // The first refusal closed the dialog, so this one finds nothing to answer and adds nothing to
  // the queue.
  quarl::runtime::refuse_file_dialog(quarl_test::drive::of(w.h.rt).requests(),
                                     "cannot open a file dialog while the window is hidden");
  EXPECT_FALSE(quarl_test::drive::file_dialog(w.h.rt));
  EXPECT_EQ(w.queued_answers(), 2u);
  (void)quarl::runtime::frame_split(w.h.rt, 0, 0);
  // Callback 2 is heard first because its busy error was queued when it asked, before the refusal
  // of dialog 1.
  EXPECT_EQ(heard->lines, (std::vector<std::string>{
                              "2 error a file dialog is already open",
                              "1 error cannot open a file dialog while the window is hidden"}));
  EXPECT_EQ(w.dialog_lines(),
            (std::vector<std::string>{"file-dialog:open:Save", "file-dialog:busy",
                                      "file-dialog:answer:error", "file-dialog:answer:error"}));
  // A script answer with nothing open.
  EXPECT_EQ(quarl::runtime::resolve_file_dialog(quarl_test::drive::of(w.h.rt).requests(), "/tmp/x")
                .error()
                .message,
            "no file dialog is open");
}

TEST(FileDialogDispatch, CancellingAnswersEverythingOutstandingAtOnce) {
  DialogWindow w;
  auto heard = std::make_shared<Heard>();
  w.open(hearing(heard, 1));
  w.open(hearing(heard, 2));  // answered "busy", still queued
  quarl_test::drive::queue_action(w.h.rt, quarl::runtime::action::kind::Blur{});
  // Runs the outstanding callbacks before it returns; no frame follows, so the lines checked next
  // come from this call.
  quarl::runtime::cancel_file_dialogs(w.h.rt);
  EXPECT_EQ(heard->lines,
            (std::vector<std::string>{"2 error a file dialog is already open", "1 cancel"}));
  EXPECT_FALSE(quarl_test::drive::file_dialog(w.h.rt));
  EXPECT_TRUE(quarl_test::drive::requests(w.h.rt).file_dialog_replies.empty());
  // What else was queued stays.
  ASSERT_EQ(quarl_test::drive::queued_actions(w.h.rt).size(), 1u);
  EXPECT_TRUE(std::holds_alternative<quarl::runtime::action::kind::Blur>(
      quarl_test::drive::queued_actions(w.h.rt)[0].action));
  EXPECT_EQ(w.dialog_lines().back(), "file-dialog:answer:cancel");
}

// Each answer makes one new request, so the chain would not end by itself. The 64th answer still
// runs its callback, and the request which that makes is the one dropped, hence "dropping 1".
TEST(FileDialogDispatch, CallbacksThatKeepAskingAreCutOffAfterSixtyFourAnswers) {
  DialogWindow w;
  auto answers = std::make_shared<int>(0);
  w.open(Reopener{answers});
  testing::internal::CaptureStderr();
  quarl::runtime::cancel_file_dialogs(w.h.rt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quarl: file dialog callbacks kept asking for dialogs while their window went away; "
            "dropping 1\n");
  EXPECT_EQ(*answers, 64);
  EXPECT_FALSE(quarl_test::drive::file_dialog(w.h.rt));
  EXPECT_TRUE(quarl_test::drive::requests(w.h.rt).file_dialog_replies.empty());
  EXPECT_EQ(w.queued_answers(), 0u);
}

// A script's answer waits in the queue behind what came before it, and reaches its callback as
// given, however odd the path.
TEST(FileDialogDispatch, ScriptAnswersAreQueuedAndReachTheCallbackAsGiven) {
  // The length 8 is needed because a plain C string would stop at the zero byte: six characters,
  // the zero and b. The fourth path is not valid UTF-8, and the last is 10001 bytes long.
  const std::vector<std::string> paths = {"/no/such/dir/notes.txt", "", std::string("/tmp/a\0b", 8),
                                          "/tmp/\xff\xfe.txt", "/" + std::string(10000, 'x')};
  for (const std::string& path : paths) {
    // The lengths 22, 0, 8, 11 and 10001 all differ, so the one in a failure message tells which
    // path failed.
    SCOPED_TRACE(path.size());
    DialogWindow w;
    auto heard = std::make_shared<Heard>();
    w.open(hearing(heard, 1));
    w.open(hearing(heard, 2));  // busy: its answer is queued first
    quarl_test::drive::queue_action(w.h.rt, quarl::runtime::action::kind::Blur{});
    ASSERT_TRUE(
        quarl::runtime::resolve_file_dialog(quarl_test::drive::of(w.h.rt).requests(), path));
    EXPECT_FALSE(quarl_test::drive::file_dialog(w.h.rt));
    // Resolving only queues the answer; the callback waits for the frame below.
    EXPECT_TRUE(heard->lines.empty());
    ASSERT_EQ(quarl_test::drive::queued_actions(w.h.rt).size(), 3u);
    EXPECT_TRUE(std::holds_alternative<quarl::runtime::action::kind::Blur>(
        quarl_test::drive::queued_actions(w.h.rt)[1].action));
    // The first answer closed the dialog although its callback has not run yet, so a second one is
    // rejected.
    EXPECT_EQ(quarl::runtime::resolve_file_dialog(quarl_test::drive::of(w.h.rt).requests(), path)
                  .error()
                  .message,
              "no file dialog is open");
    (void)quarl::runtime::frame_split(w.h.rt, 0, 0);
    EXPECT_EQ(heard->lines, (std::vector<std::string>{"2 error a file dialog is already open",
                                                      "1 path " + path}));
    EXPECT_TRUE(quarl_test::drive::queued_actions(w.h.rt).empty());
    EXPECT_TRUE(quarl_test::drive::requests(w.h.rt).file_dialog_replies.empty());
  }
}

}  // namespace file_dialog_dispatch_test
