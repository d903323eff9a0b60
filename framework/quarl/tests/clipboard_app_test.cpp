// The clipboard of a headless application: handlers copy, paste and read through their
// transactions, the memory board answers inside the frame, and the answers reach the focused
// editor or the read's callback.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clipboard/clipboard.h"
#include "clipboard/native.h"
#include "edit/text_edit.h"
#include "edit_notation.h"
#include "el/tx.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/focus/focus.h"
#include "runtime/focus/transaction.h"
#include "runtime/state/action.h"
#include "runtime/state/clipboard_link.h"

namespace clipboard_app_test {

using quarl::clipboard::ClipboardContent;
using quarl::clipboard::Memory;
using quarl::edit::TextEdit;
using quarl::el::tx::Tx;
using quarl_test::App;

// The rich editor and links and lists of a note, with one pill.
constexpr std::string_view kNote =
    "P|<p=u1>Ann</p> <b>bold</b> <a=https://example.org/>link</a>\nB0|one\nB0|two";

// The frame tests' application with its field bound to the state and focused, over a memory
// board.
struct Headless {
  quarl_test::Driver d;
  std::shared_ptr<Memory> board = std::make_shared<Memory>();

  explicit Headless(bool rich = true) {
    d.app().bind_field = true;
    d.app().field.rich = rich;
    quarl_test::drive::clipboard(d.rt, board);
    d.frame();
    quarl::runtime::set_focus(d.rt, d.find("field")->path, false);
  }
  TextEdit& field() { return d.app().field; }
  // A handler's transaction, latched as an update is, then the frame that handles what it queued.
  void run(std::function<void(App&, Tx&)> handler) {
    quarl::runtime::transaction::update_if(d.rt, [&](quarl::runtime::AppState& s, Tx& tx) {
      handler(s.as<App>(), tx);
      return true;
    });
    d.frame();
  }
  // Another application's copy.
  void copied_elsewhere(ClipboardContent content) {
    std::lock_guard lock(board->mutex);
    board->board.content = std::move(content);
    ++board->board.changes;
  }
};

// The note as the editor copies it: its selected HTML beside its text.
ClipboardContent copy_of(std::string_view notation) {
  TextEdit source = edit_notation::parse(notation);
  source.rich = true;
  source.sync_invariants();
  source.set_selection(0, static_cast<std::uint32_t>(source.text.size()));
  return ClipboardContent::make(source.text.view()).with_html(source.selected_html());
}

TEST(ClipboardApp, ACopyAndAPasteInOneHandlerReadBackTheCopy) {
  Headless h(false);
  std::vector<std::string> reads;
  h.run([&](App&, Tx& tx) {
    tx.copy("first");
    tx.copy("copied");  // the later copy of one transaction is the one written
    tx.paste();
    tx.read_clipboard([&](App&, ClipboardContent content, Tx&) { reads.push_back(content.text); });
  });
  EXPECT_EQ(h.field().text.view(), "copied");
  EXPECT_EQ(reads, std::vector<std::string>{"copied"});
}

TEST(ClipboardApp, AnApplicationReadAlwaysGetsAReplyAPasteOnlyWithContent) {
  Headless h;
  h.field().replace_text("kept");
  std::vector<std::string> reads;
  const auto read = [&](App&, ClipboardContent content, Tx&) {
    reads.push_back(content.empty() ? "(empty)" : content.text);
  };
  h.run([&](App&, Tx& tx) {
    tx.paste();
    tx.read_clipboard(read);
  });
  EXPECT_EQ(reads, std::vector<std::string>{"(empty)"});
  EXPECT_EQ(h.field().text.view(), "kept");

  // Only files on the board: a read gets them; a paste into a rich editor reads the text forms,
  // finds none and pastes nothing.
  ClipboardContent files;
  files.files = {"/tmp/a.txt"};
  h.copied_elsewhere(std::move(files));
  std::vector<std::vector<std::string>> read_files;
  h.run([&](App&, Tx& tx) {
    tx.paste();
    tx.read_clipboard(
        [&](App&, ClipboardContent content, Tx&) { read_files.push_back(content.files); });
  });
  EXPECT_EQ(read_files, std::vector<std::vector<std::string>>{{"/tmp/a.txt"}});
  EXPECT_EQ(h.field().text.view(), "kept");
}

TEST(ClipboardApp, ARichCopyKeepsItsFormsAndItsPillsOnlyWhenItIsTheAppsOwn) {
  struct Case {
    const char* name;
    bool own;  // the application's copy, else the same forms copied by another application
    bool rich;
    std::string_view pasted;
  };
  const Case cases[] = {
      {"own copy", true, true,
       "P|<p=u1>Ann</p> <b>bold</b> <a=https://example.org/>link</a>\nB0|one\nB0|two[]"},
      {"from outside", false, true,
       "P|Ann <b>bold</b> <a=https://example.org/>link</a>\nB0|one\nB0|two[]"},
      {"plain field", true, false, "P|Ann bold link\nP|one\nP|two[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Headless h(c.rich);
    if (c.own) {
      h.run([](App&, Tx& tx) { tx.copy_rich(copy_of(kNote)); });
    } else {
      h.copied_elsewhere(copy_of(kNote));
    }
    h.run([](App&, Tx& tx) { tx.paste(); });
    EXPECT_EQ(edit_notation::print(h.field()), c.pasted);
  }
}

TEST(ClipboardApp, ASecretCopyIsHeldUntilForgottenOrReplaced) {
  using Kind = quarl::clipboard::SecretState::Kind;
  struct Case {
    const char* name;
    std::function<void(Tx&)> then;
    Kind state;
    std::string_view left;  // the board's text afterwards
  };
  const Case cases[] = {
      {"forgotten", [](Tx& tx) { tx.clear_clipboard = true; }, Kind::Cleared, ""},
      {"a later copy", [](Tx& tx) { tx.copy("plain"); }, Kind::Replaced, "plain"},
      // A forget and a copy in one handler: the secret is cleared first, then the copy written.
      {"forgotten beside a later copy",
       [](Tx& tx) {
         tx.copy("plain");
         tx.clear_clipboard = true;
       },
       Kind::Cleared, "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Headless h;
    std::shared_ptr<quarl::clipboard::Slot> slot;
    h.run([&](App&, Tx& tx) { slot = tx.copy_secret("hunter2", std::chrono::seconds(30)); });
    ASSERT_EQ(slot->state().kind, Kind::Held);
    h.run([&](App&, Tx& tx) { c.then(tx); });
    EXPECT_EQ(slot->state().kind, c.state);
    std::lock_guard lock(h.board->mutex);
    EXPECT_EQ(h.board->board.content ? h.board->board.content->text : "", c.left);
  }
}

TEST(ClipboardApp, WhatAPlainFieldTakesOfEachForm) {
  ClipboardContent image;
  image.image = quarl::clipboard::content::ClipboardImage{
      std::make_shared<const std::vector<std::uint8_t>>(), 1, 1};
  ClipboardContent files;
  files.files = {"/tmp/a.txt"};
  struct Case {
    const char* name;
    ClipboardContent content;
    std::string_view text;
  };
  const Case cases[] = {
      {"text", ClipboardContent::make("omega"), "omega beta"},
      {"HTML alone", ClipboardContent().with_html("<b>x</b>"), "alpha beta"},
      {"RTF alone", ClipboardContent().with_rtf("{\\rtf1 x}"), "alpha beta"},
      {"an image alone", image, "alpha beta"},
      {"files alone", files, "alpha beta"},
      {"nothing at all (an empty board, a failed read): the selection stays", ClipboardContent(),
       "alpha beta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Headless h(false);
    h.field().replace_text("alpha beta");
    h.field().set_selection(0, 5);
    quarl_test::drive::queue_action(h.d.rt,
                                    quarl::runtime::action::kind::Paste{c.content, std::nullopt});
    h.d.frame();
    EXPECT_EQ(h.field().text.view(), c.text);
  }
}

TEST(ClipboardApp, ThePasteKeyIsAnsweredThroughTheWindowsClient) {
  Headless h;
  h.copied_elsewhere(copy_of("P|<b>bold</b>"));
  int wakes = 0;
  quarl::clipboard::Client client(
      [](bool) -> quarl::clipboard::native::Worker* { return nullptr; });
  client.connect([&] { ++wakes; });
  quarl::runtime::clipboard_link::read(h.d.rt, client);
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(quarl::runtime::clipboard_link::receive(h.d.rt, client));
  EXPECT_FALSE(quarl::runtime::clipboard_link::receive(h.d.rt, client));
  h.d.frame();
  EXPECT_EQ(edit_notation::print(h.field()), "P|<b>bold</b>[]");
}

}  // namespace clipboard_app_test
