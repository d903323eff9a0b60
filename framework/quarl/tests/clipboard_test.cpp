// The clipboard's payload, the memory board and the worker's logic over it: copies and pastes in
// one flush, application reads, own-pill trust, and secret copies on a fake clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "clipboard/clipboard.h"
#include "edit/text_edit.h"
#include "edit_notation.h"

namespace clipboard_test {

using namespace quarl::clipboard;
using quarl::edit::TextEdit;
using Kind = SecretState::Kind;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Builds just enough of a PNG for a header check: the 8-byte signature, a chunk length of 13, the
// type IHDR, then width and height. There is no checksum and no pixel data, so a test that decodes
// the image needs another source.
std::vector<std::uint8_t> png_header(std::uint32_t w, std::uint32_t h, std::size_t size = 33) {
  // The fields end at byte 24, so the buffer starts at least that long even when a shorter size is
  // asked for. Without the max, png_header(1, 1, 23) would write past the end of the vector.
  std::vector<std::uint8_t> b(std::max<std::size_t>(size, 24), 0);
  const std::uint8_t head[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                 0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  std::copy(head, head + 16, b.begin());
  for (int i = 0; i < 4; ++i) {
    // PNG stores numbers with the high byte first, so i = 0 takes the top 8 bits. A height of 8193
    // (0x2001) is written as 00 00 20 01.
    b[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
    b[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
  }
  // Shrinks the buffer only for sizes under 24: 23 cuts off the last byte of the height. Larger
  // sizes were already zero-filled by the constructor.
  b.resize(size);
  return b;
}

// The cases bracket the limits from both sides: 8192 x 8192 is accepted and one more row is not,
// and 24 bytes are the least that hold both dimensions.
TEST(ClipboardContent, PngHeaderChecks) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool accepted;
  };
  // Both damaged headers differ from an accepted 1 x 1 header in a single byte, so only the check
  // for that byte can reject them.
  std::vector<std::uint8_t> bad_signature = png_header(1, 1);
  bad_signature[1] = 'p';
  std::vector<std::uint8_t> no_ihdr = png_header(1, 1);
  no_ihdr[12] = 'X';
  const Case cases[] = {
      {"23 bytes", png_header(1, 1, 23), false},
      {"one byte past the limit", png_header(1, 1, MAX_IMAGE_BYTES + 1), false},
      {"width 0", png_header(0, 5), false},
      {"8192 x 8193", png_header(8192, 8193), false},
      {"8192 x 8192", png_header(8192, 8192), true},
      {"bad signature", bad_signature, false},
      {"no IHDR", no_ihdr, false},
      {"1 x 1", png_header(1, 1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(content::ClipboardImage::from_png(c.bytes).has_value(), c.accepted);
  }
  // Width and height differ here, so reading them in swapped order would show.
  const auto one = content::ClipboardImage::from_png(png_header(1, 2));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->width, 1u);
  EXPECT_EQ(one->height, 2u);
  const content::ClipboardImage copy = *one;
  EXPECT_EQ(copy.png.get(), one->png.get());  // copies share the bytes
}

// Covers how content is narrowed before it is handed on: text_forms drops what a text paste can't
// use, and untrusted cleans the HTML. Both are called on an rvalue and give back a new content.
TEST(ClipboardContent, FormsAndSanitising) {
  ClipboardContent image_only;
  image_only.image = content::ClipboardImage::from_png(png_header(1, 1));
  EXPECT_FALSE(std::move(image_only).text_forms());

  // Empty content still yields a value, which is itself empty. Only content that has something but
  // no text form, such as the lone image above, yields nothing.
  const auto empty = ClipboardContent().text_forms();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  ClipboardContent with_files = ClipboardContent::make("t");
  with_files.files = {"/tmp/a"};
  const auto text_alone = std::move(with_files).text_forms();
  ASSERT_TRUE(text_alone);
  EXPECT_EQ(text_alone->text, "t");
  EXPECT_TRUE(text_alone->files.empty());

  ClipboardContent no_html = ClipboardContent::make("x");
  // Without HTML there is nothing to clean, so untrusted leaves the flag as it was and adds no
  // HTML of its own.
  no_html.pills_trusted = true;
  const ClipboardContent same = std::move(no_html).untrusted();
  EXPECT_TRUE(same.pills_trusted);
  EXPECT_FALSE(same.html);

  // The script goes together with its text, the link loses its javascript address but keeps its
  // label, and the RTF passes through unchanged.
  const ClipboardContent clean =
      ClipboardContent::make("x")
          .with_html("<script>alert(1)</script><a href=\"javascript:alert(1)\">x</a>")
          .with_rtf("{\\rtf1 x}")
          .untrusted();
  EXPECT_EQ(clean.html, "<a>x</a>");
  EXPECT_EQ(clean.rtf, "{\\rtf1 x}");
}

// The write has to be applied before the paste and the reads are answered, otherwise they would
// see the empty board. Replies come in a fixed order, first the paste and then the reads in the
// order of their ids, so replies[2] belongs to id 8.
TEST(ClipboardMemory, CopyAndPasteInOneFlushReadBackTheCopy) {
  MemoryClipboard board;
  Pending pending;
  pending.write = ClipboardWrite{ClipboardContent::make("copied"), std::nullopt, nullptr};
  pending.paste = purpose::Paste{"field", quarl::clipboard::Forms::Plain};
  pending.read_ids = {7, 8};
  const std::vector<Reply> replies = flush_memory(board, pending);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].content.text, "copied");
  EXPECT_EQ(std::get<purpose::Paste>(replies[0].purpose).target, "field");
  EXPECT_EQ(std::get<purpose::Read>(replies[2].purpose).id, 8u);
  // A flush uses up what was pending. That lets the same object be filled again below without the
  // old paste or ids being answered twice.
  EXPECT_FALSE(pending.write || pending.paste);
  EXPECT_TRUE(pending.read_ids.empty());

  // Two copies in one transaction's place: only the later reaches the board.
  pending.write = ClipboardWrite{ClipboardContent::make("first"), std::nullopt, nullptr};
  pending.write = ClipboardWrite{ClipboardContent::make("second"), std::nullopt, nullptr};
  pending.read_ids = {9};
  EXPECT_EQ(flush_memory(board, pending).at(0).content.text, "second");
}

TEST(ClipboardMemory, ReadsAlwaysGetAReplyPastesOnlyWithContent) {
  MemoryClipboard board;
  // On an empty board a paste gets no reply, while a read gets one whose content is empty. Code
  // that waits for a read can therefore count on an answer.
  EXPECT_FALSE(board.answer(purpose::Paste{std::nullopt, quarl::clipboard::Forms::Text}));
  const std::optional<Reply> read = board.answer(purpose::Read{1});
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->content.empty());

  // Plain-text pastes see nothing of a board that holds only an image.
  ClipboardContent image;
  image.image = content::ClipboardImage::from_png(png_header(2, 2));
  board.handle(request::Write{ClipboardWrite{image, std::nullopt, nullptr}, std::nullopt});
  EXPECT_FALSE(board.answer(purpose::Paste{std::nullopt, quarl::clipboard::Forms::Plain}));
  EXPECT_FALSE(board.answer(purpose::Paste{std::nullopt, quarl::clipboard::Forms::Text}));
  // Every is the one form of the three tried here that lets an image through.
  const auto all = board.answer(purpose::Paste{std::nullopt, quarl::clipboard::Forms::Every});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->content.image->width, 2u);
}

// Trust in pills is decided when the board answers, and three board states show what it depends
// on: our own copy, equal HTML with a raised change count, and an unchanged count with edited
// HTML. Only the first is trusted, so neither the count nor the content is enough alone.
TEST(ClipboardMemory, RichCopyPastesWithItsPillsOnlyWhenItIsOurOwn) {
  TextEdit source = edit_notation::parse(
      "P|<p=u1>Ann</p> <b>bold</b> <a=https://example.org/>link</a>\nB0|one\nB0|two");
  source.rich = true;
  source.sync_invariants();
  // The selection runs from 0 to the size of the text, so the HTML taken next covers the whole
  // document, list items included.
  source.set_selection(0, static_cast<std::uint32_t>(source.text.size()));
  const std::string html = source.selected_html();
  const std::string plain(source.text.view());

  MemoryClipboard board;
  board.handle(request::Write{
      ClipboardWrite{ClipboardContent::make(plain).with_html(html), std::nullopt, nullptr},
      std::nullopt});
  std::optional<Reply> own = board.answer(purpose::Paste{"editor", quarl::clipboard::Forms::Text});
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->content.pills_trusted);

  TextEdit target;
  target.rich = true;
  // The pill survives only through this call. The untrusted paste further down uses paste_html,
  // which turns the same markup into the plain name.
  target.paste_html_with_pills(*own->content.html, own->content.text);
  EXPECT_EQ(edit_notation::print(target),
            "P|<p=u1>Ann</p> <b>bold</b> <a=https://example.org/>link</a>\nB0|one\nB0|two[]");

  // The same HTML put there by someone else: the pill is text.
  {
    // The memory is shared, so it is changed under its mutex. The block ends before the next board
    // call, so the lock is not held across it.
    std::lock_guard lock(board.memory()->mutex);
    board.memory()->board.content = ClipboardContent::make(plain).with_html(html);
    // Raising the count is what stands for a write by another program. The text and HTML are the
    // same as before, so the count alone makes the difference here.
    ++board.memory()->board.changes;
  }
  std::optional<Reply> outside =
      board.answer(purpose::Paste{"editor", quarl::clipboard::Forms::Text});
  ASSERT_TRUE(outside);
  EXPECT_FALSE(outside->content.pills_trusted);
  TextEdit other;
  other.rich = true;
  other.paste_html(*outside->content.html, outside->content.text);
  EXPECT_EQ(edit_notation::print(other),
            "P|Ann <b>bold</b> <a=https://example.org/>link</a>\nB0|one\nB0|two[]");

  // Our own copy again, with one pill id edited on the board: not trusted.
  board.handle(request::Write{
      ClipboardWrite{ClipboardContent::make(plain).with_html(html), std::nullopt, nullptr},
      std::nullopt});
  {
    std::lock_guard lock(board.memory()->mutex);
    // A reference into the board's own HTML, so the edit below changes the stored content in
    // place. The change count is left alone on purpose: the edited id has to be noticed from the
    // content itself.
    std::string& h = *board.memory()->board.content->html;
    h.replace(h.find("u1"), 2, "u2");
  }
  EXPECT_FALSE(
      board.answer(purpose::Paste{"editor", quarl::clipboard::Forms::Text})->content.pills_trusted);
}

// A memory board on a clock the test moves.
struct FakeClockBoard {
  // Declared first because the clock handed to Core reads it, and members are built in the order
  // they are declared. The start at 1000 s matters for the test of an expiry too large for the
  // clock.
  std::chrono::steady_clock::time_point now{seconds(1000)};
  // The clock captures this, so a FakeClockBoard must stay where it was built; a copied or moved
  // one would still read the old object's time. Core is replaced before the board gets the memory,
  // so the board never runs on the real clock.
  std::shared_ptr<Memory> memory = [this] {
    auto m = std::make_shared<Memory>();
    m->core = Core([this] { return now; });
    return m;
  }();
  MemoryClipboard board{memory};

  // Splits the secret copy in two: the write moves into the board, while the slot stays with the
  // test, which reads the outcome from it later.
  std::shared_ptr<Slot> secret(std::string_view text, std::chrono::nanoseconds after) {
    SecretCopy copy = secret_copy(text, after);
    board.handle(request::Write{std::move(copy.write), std::nullopt});
    return copy.slot;
  }
  void plain(std::string_view text) {
    board.handle(request::Write{ClipboardWrite{ClipboardContent::make(text), std::nullopt, nullptr},
                                std::nullopt});
  }
  // Looks at the stored text directly instead of asking the board. A call to answer would also
  // apply a due expiry and so change what is being checked.
  std::optional<std::string> text() {
    std::lock_guard lock(memory->mutex);
    if (!memory->board.content) return std::nullopt;
    return memory->board.content->text;
  }
};

// A secret "pw" with one second to live is put on a new board, a case acts on it, and the slot
// must then report how it ended. Cleared means the secret was removed from the board; Replaced
// means other text had taken its place, and that text must be left alone.
TEST(ClipboardSecrets, OutcomesOnAFakeClock) {
  struct Case {
    const char* name;
    std::function<void(FakeClockBoard&, const std::shared_ptr<Slot>&)> then;
    Kind outcome;
    std::optional<std::string> board_after;
  };
  const Case cases[] = {
      {"expires after 1 s",
       [](FakeClockBoard& f, auto&) {
         // One millisecond short of the deadline the secret must still be there.
         f.now += milliseconds(999);
         f.board.handle(request::Clear{std::make_shared<Slot>()});  // another slot's clear
         EXPECT_EQ(f.text(), "pw");
         // Now exactly 1 s has passed, which already counts as expired: the deadline itself is
         // included.
         f.now += milliseconds(1);
         // Moving the fake clock runs no code, so a call to the board is needed for the expiry to
         // be noticed.
         f.board.answer(purpose::Read{1});
       },
       Kind::Cleared, std::nullopt},
      {"another write of ours before it ends",
       [](FakeClockBoard& f, auto&) {
         // The second write ends the secret at once. Five seconds later the old deadline has
         // passed, and it must not take "later" off the board.
         f.plain("later");
         f.now += seconds(5);
         f.board.answer(purpose::Read{1});
       },
       Kind::Replaced, "later"},
      {"forgotten while unchanged",
       [](FakeClockBoard& f, auto&) { f.board.handle(request::Clear{}); }, Kind::Cleared,
       std::nullopt},
      {"withdrawn through its slot",
       [](FakeClockBoard& f, auto& slot) {
         // Withdrawing takes two steps, marking the slot and then asking the board to clear that
         // very slot. The first case shows that a clear naming a different slot does nothing.
         slot->cancelled = true;
         f.board.handle(request::Clear{slot});
       },
       Kind::Cleared, std::nullopt},
      {"board text changed by someone else",
       [](FakeClockBoard& f, auto&) {
         {
           std::lock_guard lock(f.memory->mutex);
           f.memory->board.content = ClipboardContent::make("theirs");
           // Text and count both change, as they would after a write from outside. Neither the
           // clear nor the passed deadline may then remove "theirs".
           ++f.memory->board.changes;
         }
         f.board.handle(request::Clear{});
         f.now += seconds(5);
         f.board.answer(purpose::Read{1});
       },
       Kind::Replaced, "theirs"},
      {"same change count but other text",
       [](FakeClockBoard& f, auto&) {
         {
           std::lock_guard lock(f.memory->mutex);
           // The count stays the same, so comparing the text is what keeps the clear from removing
           // something that is no longer the secret.
           f.memory->board.content->text = "swapped";
         }
         f.board.handle(request::Clear{});
       },
       Kind::Replaced, "swapped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClockBoard f;
    // The slot must report Held before the case acts, which shows that the later outcome comes
    // from the case and not from the write.
    const std::shared_ptr<Slot> slot = f.secret("pw", seconds(1));
    EXPECT_EQ(slot->state().kind, Kind::Held);
    EXPECT_EQ(f.text(), "pw");
    c.then(f, slot);
    EXPECT_EQ(slot->state().kind, c.outcome);
    EXPECT_EQ(f.text(), c.board_after);
    // Whatever the outcome, the core lets go of the secret. If it stayed held, a later expiry or
    // clear could still act on a board that has moved on.
    EXPECT_FALSE(f.memory->core.held());
  }
}

// Follows secrets that never reach the board, either because the write was dropped, withdrawn or
// refused. The slot has to reach a final state in these cases too, or its owner would wait for
// good.
TEST(ClipboardSecrets, UnwrittenAndFailedWrites) {
  // Dropped while still pending: withdrawn reads Cleared, otherwise Replaced.
  for (const bool cancelled : {true, false}) {
    SecretCopy copy = secret_copy("pw", seconds(1));
    copy.slot->cancelled = cancelled;
    // Assigning an empty write destroys the one tied to the slot, and that destruction is what
    // settles the slot's state.
    copy.write = ClipboardWrite{};
    EXPECT_EQ(copy.slot->state().kind, cancelled ? Kind::Cleared : Kind::Replaced);
  }

  // Withdrawn before the board saw it: nothing is written.
  FakeClockBoard f;
  // Known text on the board makes an unwanted write or clear visible in the checks that follow.
  f.plain("old");
  SecretCopy early = secret_copy("pw", seconds(1));
  early.slot->cancelled = true;
  f.board.handle(request::Write{std::move(early.write), std::nullopt});
  EXPECT_EQ(early.slot->state().kind, Kind::Cleared);
  EXPECT_EQ(f.text(), "old");

  // A failing board reports its text and keeps its content.
  {
    std::lock_guard lock(f.memory->mutex);
    f.memory->board.fail = "the pasteboard refused the text";
  }
  bool woken = false;
  auto changed = std::make_shared<std::atomic<bool>>(false);
  SecretCopy failing = secret_copy("pw", seconds(1));
  // The notice has two parts, a flag to poll and a function to call. Both are checked as soon as
  // handle returns, so a failure must be announced before that, just as a success would be.
  f.board.handle(request::Write{std::move(failing.write), Notify{changed, [&] { woken = true; }}});
  EXPECT_EQ(failing.slot->state(), (SecretState{Kind::Failed, "the pasteboard refused the text"}));
  EXPECT_TRUE(woken);
  EXPECT_TRUE(*changed);
  EXPECT_EQ(f.text(), "old");

  // A route is kept from the first bind only.
  SecretCopy bound = secret_copy("pw", seconds(1));
  const auto other = std::make_shared<Memory>();
  // other stays alive to the end of the test, so its weak pointer would still lock if the second
  // bind had won. The comparison below therefore tells the two routes apart.
  bound.write.bind(Route{std::weak_ptr<Memory>(f.memory)});
  bound.write.bind(Route{std::weak_ptr<Memory>(other)});
  EXPECT_EQ(std::get<std::weak_ptr<Memory>>(bound.slot->route()->to).lock(), f.memory);
}

// The largest nanosecond count added to a clock already at 1000 s does not fit the clock's range.
// The sum must not wrap into the past, which would clear the secret at once.
TEST(ClipboardSecrets, AnExpiryPastTheClockIsKeptUntilCleared) {
  FakeClockBoard f;
  const std::shared_ptr<Slot> slot = f.secret("pw", std::chrono::nanoseconds::max());
  ASSERT_TRUE(f.memory->core.held());
  // The secret is held, but with no deadline at all: an empty expires means that only a clear or
  // another write ends it.
  EXPECT_FALSE(f.memory->core.held()->expires);
  f.now += std::chrono::hours(24 * 365);
  f.board.answer(purpose::Read{1});
  EXPECT_EQ(slot->state().kind, Kind::Held);
}

TEST(ClipboardMemory, AWriteKeepsEveryForm) {
  MemoryClipboard board;
  Pending pending;
  pending.write = ClipboardWrite{
      ClipboardContent::make("plain").with_html("<b>rich</b>").with_rtf("{\\rtf1 r}"), std::nullopt,
      nullptr};
  // Files are kept by a plain read, in contrast to text_forms, which drops them.
  pending.write->content.files = {"/tmp/a.txt"};
  pending.read_ids = {3};
  const std::vector<Reply> replies = flush_memory(board, pending);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].content.text, "plain");
  EXPECT_EQ(replies[0].content.html, "<b>rich</b>");
  EXPECT_EQ(replies[0].content.rtf, "{\\rtf1 r}");
  EXPECT_EQ(replies[0].content.files, std::vector<std::string>{"/tmp/a.txt"});
}

// withdraw is given only the slot, so the slot itself must know which board received the secret.
// Between secret_copy and the withdrawal the flush is the only call that sees the board, so the
// route has to be set there.
TEST(ClipboardMemory, AWithdrawnSecretIsClearedWhereItWent) {
  MemoryClipboard board;
  Pending pending;
  SecretCopy secret = secret_copy("pw", seconds(30));
  pending.write = std::move(secret.write);
  flush_memory(board, pending);
  ASSERT_EQ(secret.slot->state().kind, Kind::Held);
  withdraw(secret.slot);
  EXPECT_EQ(secret.slot->state().kind, Kind::Cleared);
  EXPECT_FALSE(board.memory()->board.content);

  // Withdrawn before it was sent: nothing is asked of the board, and the drop reports Cleared.
  SecretCopy unsent = secret_copy("pw", seconds(30));
  withdraw(unsent.slot);
  // The slot was marked by the withdrawal, so dropping the write reports Cleared; without the mark
  // it would report Replaced.
  unsent.write = {};
  EXPECT_EQ(unsent.slot->state().kind, Kind::Cleared);
}

// The two hashers differ only in their second key, so both keys must take part in the hash.
TEST(ClipboardHasher, KeyedAndStable) {
  const Hasher a(1, 2), b(1, 3);
  EXPECT_EQ(a.hash("secret"), a.hash("secret"));
  EXPECT_NE(a.hash("secret"), b.hash("secret"));
  // The length is passed explicitly because a string_view made from "\0" alone would stop at the
  // zero byte and be empty. The hash has to tell no bytes from one zero byte.
  EXPECT_NE(a.hash(""), a.hash(std::string_view("\0", 1)));
  EXPECT_NE(Hasher().hash("x"), Hasher().hash("x"));  // random keys per worker
}

}  // namespace clipboard_test
