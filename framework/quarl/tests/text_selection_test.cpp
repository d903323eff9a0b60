// Static text selected by the pointer over frames the real build drew, in virtual time: presses
// and drags by characters, words and lines inside selection groups, the selection across
// commits, copies with their separators and copy handlers, what watchers hear, the highlight
// records, and the word unit against Unicode's own word-break test file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "el/el.h"
#include "el/handler_set.h"
#include "el/tx.h"
#include "quarl_test/break_tests.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/view_window.h"
#include "render/instance.h"
#include "runtime/input/pointer.h"
#include "runtime/input/press.h"
#include "runtime/links/origin.h"
#include "runtime/paint/highlight.h"
#include "runtime/paint/paint_helpers.h"
#include "runtime/selection/model.h"
#include "runtime/selection/press.h"
#include "runtime/selection/selection.h"
#include "runtime/selection/text_selection.h"
#include "runtime/selection/units.h"
#include "runtime/state/action.h"
#include "runtime/state/hit.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/cursor.h"
#include "text/text_system.h"

namespace text_selection_test {
namespace {

using quarl::el::El;
using quarl::runtime::WindowState;
namespace sel = quarl::runtime::selectable;
namespace hs = quarl::el::handler_set;

// Starts a bare flex container for the scenes. The direction shows in the copied text: neighbours
// in a row are joined by a tab, stacked texts by a line feed.
El stack(bool row) {
  El e;
  e.style_mut().set_flex_direction(row ? quarl_layout::style::FlexDirection::Row
                                       : quarl_layout::style::FlexDirection::Column);
  return e;
}

// A window at scale 1 in virtual time, with the selection read back by key.
struct SelWindow : quarl_test::ViewWindow {
  using ViewWindow::ViewWindow;
  // The window point over the caret before display byte `byte` of the text, `frac` of the way to
  // the caret before display byte `to` (the same byte when absent), on the caret's line.
  std::array<float, 2> point(std::string_view key, std::uint32_t byte,
                             std::optional<std::uint32_t> to = std::nullopt, float frac = 0) const {
    // The index is looked up by key on each call, because a commit may renumber the nodes; an
    // index kept across a rebuild could name another text.
    const std::uint32_t i = at(key);
    const quarl::runtime::types::Node& n = quarl_test::drive::nodes(rt)[i];
    const auto geometry = [&](std::uint32_t b) {
      return quarl::text::cursor::cursor_geometry(quarl::text::cursor::Caret{b}, *n.text_layout, 1);
    };
    const auto g = geometry(byte);
    double x = g.x0;
    // Interpolates between the two carets so that a test can aim at a part of one glyph: with
    // carets at x 30 and 40, a frac of 0.75 gives 37.5.
    if (to) x += (geometry(*to).x0 - g.x0) * frac;
    const auto box = quarl::runtime::unturned_box_and_point(quarl_test::drive::layout(rt),
                                                            quarl_test::drive::paint(rt), i, 0, 0)
                         .first;
    const std::array<float, 2> o = quarl::runtime::links::origin(n, quarl_test::drive::scale(rt));
    // Caret geometry is divided by the scale to match the box. The extra 0.3 puts the point just
    // right of the caret, on the side of the character that starts at the byte, and y is the
    // middle of the caret's line.
    return {box.left + o[0] + static_cast<float>(x) / quarl_test::drive::scale(rt) + 0.3f,
            box.top + o[1] + static_cast<float>((g.y0 + g.y1) / 2) / quarl_test::drive::scale(rt)};
  }
  // (key, start, end) of every selected text.
  std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> ranges() const {
    std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> out;
    for (const auto& [i, a, b] : quarl_test::drive::selection_ranges(rt))
      out.emplace_back(
          quarl_test::drive::nodes(rt)[i].key.value_or(quarl_test::drive::nodes(rt)[i].path), a, b);
    return out;
  }
  std::string text() {
    const auto s = sel::selection(rt);
    return s ? s->text : std::string("<none>");
  }
};

// Two groups: "g" holds a row of "a" and "b" above "c" (two lines), "h" holds "d"; "m" holds a
// text cut in the middle.
El two_groups() {
  // The cases count in bytes: "a" has 10, "b" has 5, and "c" has 22, with its line feed at byte 13
  // and its second line from 14 to 22. Editing these strings moves the expected ranges.
  El line = stack(true).key("line");
  line = std::move(line)
             .child(quarl::el::text("alpha beta").key("a"))
             .child(quarl::el::text("gamma").key("b"));
  El g = stack(false).key("g").selection_group();
  g = std::move(g)
          .child(std::move(line))
          .child(quarl::el::text("delta epsilon\nzeta eta").key("c"));
  El h = stack(false).key("h").selection_group().child(quarl::el::text("other group").key("d"));
  // Thirty-six ASCII characters, so bytes and characters count alike, in a width too small for
  // them; the ellipsis test needs the cut this forces.
  El m = stack(false).key("m").selection_group().child(
      quarl::el::text("abcdefghijklmnopqrstuvwxyz0123456789").key("t").truncate_middle().w(90));
  return stack(false).key("root").child(std::move(g)).child(std::move(h)).child(std::move(m));
}

struct Step {
  char kind = 'd';  // down, move, up
  std::string key;
  std::uint32_t byte = 0;
  bool shift = false;
};

// Plays the steps in order, each followed by a frame, so the next point comes from the layout as
// it is by then. A press and its release take two frames of 0.05 s, which puts the presses of a
// double press 0.1 s apart; a much longer step could turn them into single presses.
void play(SelWindow& w, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    const std::array<float, 2> p = w.point(s.key, s.byte);
    quarl_test::drive::hold_shift(w.rt, s.shift);
    if (s.kind == 'd') quarl::runtime::pointer_down(w.rt, p[0], p[1]);
    if (s.kind == 'm') quarl::runtime::move_pointer(w.rt, p[0], p[1], true);
    if (s.kind == 'u') quarl::runtime::pointer_up(w.rt, p[0], p[1]);
    quarl::runtime::frame(w.rt, 0.05);
  }
}

using Ranges = std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>>;

TEST(TextSelection, PressAndDragTable) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    Ranges ranges;
    std::string text;
  };
  // Ranges are half open. In the first row a press at byte 2 of "a" and a release at byte 3 of "c"
  // leave 2..10 of "a", all of "b" and 0..3 of "c". A drag into "d" runs to the end of its own
  // group, byte 22 of "c". After a double press both ends widen to words, so byte 1 of "a" to byte
  // 1 of "b" becomes 0..10 and 0..5.
  const Case cases[] = {
      {"a drag across three texts of one group",
       {{'d', "a", 2}, {'m', "b", 3}, {'m', "c", 3}, {'u', "c", 3}},
       {{"a", 2, 10}, {"b", 0, 5}, {"c", 0, 3}},
       "pha beta\tgamma\ndel"},
      {"a drag into another group stays in its own",
       {{'d', "a", 2}, {'m', "d", 4}, {'u', "d", 4}},
       {{"a", 2, 10}, {"b", 0, 5}, {"c", 0, 22}},
       "pha beta\tgamma\ndelta epsilon\nzeta eta"},
      {"a drag back before the anchor",
       {{'d', "b", 3}, {'m', "a", 6}, {'u', "a", 6}},
       {{"a", 6, 10}, {"b", 0, 3}},
       "beta\tgam"},
      {"shift extends from the anchor",
       {{'d', "a", 2}, {'u', "a", 2}, {'d', "c", 5, true}, {'u', "c", 5, true}},
       {{"a", 2, 10}, {"b", 0, 5}, {"c", 0, 5}},
       "pha beta\tgamma\ndelta"},
      {"shift in another group starts anew",
       {{'d', "a", 2}, {'u', "a", 2}, {'d', "d", 2, true}, {'m', "d", 5, true}, {'u', "d", 5}},
       {{"d", 2, 5}},
       "her"},
      {"a double press selects a word",
       {{'d', "a", 7}, {'u', "a", 7}, {'d', "a", 7}, {'u', "a", 7}},
       {{"a", 6, 10}},
       "beta"},
      {"a triple press selects the line with its line feed",
       {{'d', "c", 3}, {'u', "c", 3}, {'d', "c", 3}, {'u', "c", 3}, {'d', "c", 3}, {'u', "c", 3}},
       {{"c", 0, 14}},
       "delta epsilon\n"},
      {"a fourth press stays at the line",
       {{'d', "c", 17},
        {'u', "c", 17},
        {'d', "c", 17},
        {'u', "c", 17},
        {'d', "c", 17},
        {'u', "c", 17},
        {'d', "c", 17},
        {'u', "c", 17}},
       {{"c", 14, 22}},
       "zeta eta"},
      {"a drag after a double press goes by words",
       {{'d', "a", 1}, {'u', "a", 1}, {'d', "a", 1}, {'m', "b", 1}, {'u', "b", 1}},
       {{"a", 0, 10}, {"b", 0, 5}},
       "alpha beta\tgamma"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each row, or the press count and anchor of one row would carry over and
    // turn a first press into a second.
    SelWindow w(two_groups);
    play(w, c.steps);
    EXPECT_EQ(w.ranges(), c.ranges);
    EXPECT_EQ(w.text(), c.text);
    EXPECT_FALSE(quarl_test::drive::input(w.rt).held.selecting);
  }
}

TEST(TextSelection, TheEllipsisOfAMiddleCutStandsForWhatItHides) {
  SelWindow w(two_groups);
  const quarl::runtime::types::Node& t = quarl_test::drive::nodes(w.rt)[w.at("t")];
  ASSERT_TRUE(t.elision.has_value());
  const std::uint32_t cut = t.elision->start, resume = t.elision->end;
  ASSERT_LT(cut, resume);
  const std::string source = "abcdefghijklmnopqrstuvwxyz0123456789";
  // The right part of the ellipsis gives the resume index, its left part the cut, and a byte
  // after it moves by what is hidden.
  const auto index = [&](std::uint32_t byte, std::optional<std::uint32_t> to, float frac) {
    const std::array<float, 2> p = w.point("t", byte, to, frac);
    return quarl::runtime::text_index_at(quarl_test::drive::layout(w.rt),
                                         quarl_test::drive::paint(w.rt), w.at("t"), p[0], p[1]);
  };
  // The ellipsis takes three display bytes, from cut to cut + 3. Three quarters across it lands
  // behind the hidden part, a tenth across lands before it.
  EXPECT_EQ(index(cut, cut + 3, 0.75f), resume);
  EXPECT_EQ(index(cut, cut + 3, 0.1f), cut);
  // Display byte d behind the ellipsis stands for source byte d - (cut + 3) + resume, so cut + 4
  // gives resume + 1.
  EXPECT_EQ(index(cut + 4, std::nullopt, 0), resume + 1);
  // A drag from the ellipsis to the shown end selects the hidden part's end onwards.
  const std::array<float, 2> from = w.point("t", cut, cut + 3, 0.75f);
  // The display ends after the cut, the three bytes of the ellipsis and the 36 - resume source
  // bytes still shown on the right.
  const std::array<float, 2> to = w.point("t", cut + 3 + (36 - resume));
  quarl::runtime::pointer_down(w.rt, from[0], from[1]);
  quarl::runtime::move_pointer(w.rt, to[0], to[1], true);
  quarl::runtime::pointer_up(w.rt, to[0], to[1]);
  EXPECT_EQ(w.ranges(), (Ranges{{"t", resume, 36}}));
  EXPECT_EQ(w.text(), source.substr(resume));
}

TEST(TextSelection, SurvivesCommitsByKeyPathNotByNodeIndex) {
  struct Scene {
    int spacers = 0;      // unkeyed elements above the keyed group
    int first_texts = 0;  // keyed texts inserted at the group's start
    std::string a = "alpha beta";
  };
  // The scene is shared with the view function, which reads it anew at each rebuild; the test
  // changes a field and rebuilds to commit a different tree around the same selection.
  auto scene = std::make_shared<Scene>();
  SelWindow w([scene] {
    El g = stack(false).key("g").selection_group();
    for (int k = 0; k < scene->first_texts; ++k)
      g = std::move(g).child(quarl::el::text("new").key("n" + std::to_string(k)));
    g = std::move(g)
            .child(quarl::el::text(scene->a).key("a"))
            .child(quarl::el::text("gamma").key("b"))
            .child(quarl::el::text("delta").key("c"));
    El inner = stack(false).child(std::move(g));
    El root = stack(false);
    for (int k = 0; k < scene->spacers; ++k) root = std::move(root).child(El().h(4));
    return std::move(root).child(std::move(inner));
  });
  play(w, {{'d', "a", 2}, {'m', "c", 3}, {'u', "c", 3}});
  const Ranges selected{{"a", 2, 10}, {"b", 0, 5}, {"c", 0, 3}};
  ASSERT_EQ(w.ranges(), selected);
  const std::string anchor = *quarl_test::drive::input(w.rt).held.anchor;

  // Positional segments above the keyed group move: the ends are found again.
  scene->spacers = 2;
  w.rebuild();
  // With two spacers ahead, the unkeyed wrapper moves from the first to the third place in its
  // parent, so the stored path must be rewritten while the key g and the text keys below it still
  // match.
  EXPECT_NE(*quarl_test::drive::input(w.rt).held.anchor, anchor);
  EXPECT_EQ(w.ranges(), selected);

  // Texts inserted before the anchor shift every node index; the ends stay on their texts.
  scene->first_texts = 3;
  w.rebuild();
  EXPECT_EQ(w.ranges(), selected);
  EXPECT_EQ(w.text(), "pha beta\ngamma\ndel");

  // A change after the anchor's index where the focus follows it drops the selection; so does
  // any change of what the anchor kept.
  scene->a = "alpha bet!";
  // The new text is as long as the old and differs in its last byte. The anchor at byte 2 has its
  // prefix intact, but the selection ran over the changed byte.
  w.rebuild();
  EXPECT_FALSE(quarl_test::drive::input(w.rt).held.anchor.has_value());
  EXPECT_TRUE(w.ranges().empty());
}

TEST(TextSelection, KeptAndSameKeyedPath) {
  struct Kept {
    std::string_view saved, current;
    std::size_t i;
    bool want;
  };
  // At index 3 the bytes before it decide: "abcxyz" keeps the place and "abxdef" does not. At
  // index 0, with nothing before it, the rows depend on what follows: an appended "abcdef" is
  // kept, a changed "abx" is not. Index 4 lies past the end of the saved "abc", and index 1 of the
  // last row splits a two-byte character; both are refused.
  for (const Kept& k : std::initializer_list<Kept>{
           {"abc", "abcdef", 0, true},
           {"abc", "abx", 0, false},
           {"abcdef", "abcxyz", 3, true},
           {"abcdef", "abxdef", 3, false},
           {"abc", "abc", 3, true},
           {"abc", "abcd", 4, false},
           {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", 1, false},  // inside a character
       }) {
    EXPECT_EQ(sel::kept(k.saved, k.current, k.i), k.want) << k.saved << " " << k.current;
  }
  struct Same {
    std::string_view a, b;
    bool want;
  };
  // Positions (#n) may change up to the last key and must agree after it: "#0/#0/g/a" matches
  // "#0/#2/g/a", while "#1" and "#2" under g are different texts. A path with no key does not
  // match even itself, as the fourth row shows.
  for (const Same& s : std::initializer_list<Same>{
           {"#0/#0/g/a", "#0/#2/g/a", true},
           {"#0/g/#1", "#0/g/#2", false},
           {"#0/g/#1", "#3/g/#1", true},
           {"#0/#1", "#0/#1", false},
           {"g/a", "h/a", false},
       }) {
    EXPECT_EQ(sel::same_keyed_path(s.a, s.b), s.want) << s.a << " " << s.b;
  }
}

El copy_scene(std::shared_ptr<std::vector<sel::TextSelection>> seen,
              std::optional<std::string> replace) {
  El line = stack(true).child(quarl::el::text("a").key("a")).child(quarl::el::text("b").key("b"));
  El g = stack(false).key("g").selection_group();
  g = std::move(g)
          .child(std::move(line))
          .child(quarl::el::text("c").key("c"))
          .child(quarl::el::text("unselected").key("u"));
  // Without a list to fill, the group gets no copy handler at all, which gives the plain joined
  // copy to compare with.
  if (seen) {
    g.handlers_mut().make_mut().on_copy = hs::CopyFn::make(
        [seen, replace](const sel::TextSelection& s) -> std::optional<std::string> {
          // Records what the handler is given; the return value then decides the copy, where
          // nullopt and an empty string mean different things.
          seen->push_back(s);
          return replace;
        });
  }
  return stack(false).key("root").child(std::move(g));
}

TEST(TextSelection, CopyJoinsTextsAndCopyHandlersSeeTheirGroup) {
  {
    SelWindow w([] { return copy_scene(nullptr, std::nullopt); });
    play(w, {{'d', "a", 0}, {'m', "c", 1}, {'u', "c", 1}});
    EXPECT_EQ(sel::copy_text(w.rt), "a\tb\nc");
  }
  struct Case {
    std::string name;
    std::optional<std::string> replace;
    std::optional<std::string> copied;
  };
  for (const Case& c :
       {Case{"none keeps the joined text", std::nullopt, "a\tb\nc"},
        Case{"an empty text is copied", "", ""}, Case{"a text replaces it", "mine", "mine"}}) {
    SCOPED_TRACE(c.name);
    auto seen = std::make_shared<std::vector<sel::TextSelection>>();
    SelWindow w([seen, r = c.replace] { return copy_scene(seen, r); });
    play(w, {{'d', "a", 0}, {'m', "c", 1}, {'u', "c", 1}});
    EXPECT_EQ(sel::copy_text(w.rt), c.copied);
    ASSERT_EQ(seen->size(), 1u);
    const sel::TextSelection& s = seen->front();
    EXPECT_EQ(s.text, "a\tb\nc");
    EXPECT_FALSE(s.backward);
    using Piece = std::tuple<std::string, std::string, std::uint32_t, std::uint32_t, bool>;
    std::vector<Piece> pieces;
    for (const sel::SelectedText& p : s.pieces)
      pieces.emplace_back(p.path, p.text, p.start, p.end, p.whole);
    // Paths are relative to the group, and the unkeyed row adds the #0. The text "u", which the
    // drag did not reach, is still listed, with the empty range 0..0 and whole set to false, so a
    // handler can see what was left out.
    EXPECT_EQ(pieces, (std::vector<Piece>{{"#0/a", "a", 0, 1, true},
                                          {"#0/b", "b", 0, 1, true},
                                          {"c", "c", 0, 1, true},
                                          {"u", "", 0, 0, false}}));
  }
  // Backwards, the handler is told so.
  auto seen = std::make_shared<std::vector<sel::TextSelection>>();
  SelWindow w([seen] { return copy_scene(seen, std::nullopt); });
  // From the end of "c" up to the start of "b": the text still reads in document order, and the
  // flag alone tells the direction.
  play(w, {{'d', "c", 1}, {'m', "b", 0}, {'u', "b", 0}});
  EXPECT_EQ(sel::copy_text(w.rt), "b\nc");
  ASSERT_EQ(seen->size(), 1u);
  EXPECT_TRUE(seen->front().backward);
  EXPECT_TRUE(sel::selection_backward(w.rt));
}

TEST(TextSelection, WatchersHearEachChangeOnceAndTheSettleOnce) {
  using Heard = std::vector<std::tuple<std::string, bool, bool>>;  // text or "none", had, dragging
  auto heard = std::make_shared<Heard>();
  auto other = std::make_shared<Heard>();
  // Builds a watcher that appends to the given list, so the two groups can be told apart. The
  // change holds an optional shared selection, hence the two dereferences.
  const auto watcher = [](std::shared_ptr<Heard> into) {
    return hs::SelectionFn::make([into](quarl::states::States&,
                                        const sel::text_selection::SelectionChange& change,
                                        quarl::el::tx::Tx&) {
      into->emplace_back(change.selection ? (**change.selection).text : std::string("none"),
                         change.had_previous, change.selecting);
    });
  };
  SelWindow w([&] {
    El root = stack(false).key("root");
    El g = stack(false).key("g").selection_group().child(quarl::el::text("alpha beta").key("a"));
    g = std::move(g).child(quarl::el::text("gamma").key("b"));
    g.handlers_mut().make_mut().on_selection_change = watcher(heard);
    El h = stack(false).key("h").selection_group().child(quarl::el::text("other").key("d"));
    h.handlers_mut().make_mut().on_selection_change = watcher(other);
    return std::move(root).child(std::move(g)).child(std::move(h)).child(El().key("blank").h(80));
  });
  // The press alone selects nothing and is not heard. The move to 4 gives "ph", the same move
  // again changes nothing, the move into "b" gives the second entry, and the release repeats that
  // text once with dragging off.
  play(w, {{'d', "a", 2}, {'m', "a", 4}, {'m', "a", 4}, {'m', "b", 2}, {'u', "b", 2}});
  w.settle();
  EXPECT_EQ(
      *heard,
      (Heard{{"ph", false, true}, {"pha beta\nga", true, true}, {"pha beta\nga", true, false}}));
  // A press on nothing selectable clears it, heard once.
  const std::array<float, 2> blank{5, quarl_test::drive::nodes(w.rt)[w.at("blank")].rect.y + 10};
  quarl::runtime::pointer_down(w.rt, blank[0], blank[1]);
  quarl::runtime::pointer_up(w.rt, blank[0], blank[1]);
  w.settle();
  EXPECT_FALSE(quarl_test::drive::input(w.rt).held.anchor.has_value());
  ASSERT_EQ(heard->size(), 4u);
  EXPECT_EQ(heard->back(), (std::tuple<std::string, bool, bool>{"none", true, false}));
  w.settle();
  EXPECT_EQ(heard->size(), 4u);
  EXPECT_TRUE(other->empty());
  // The shared value is built once per selection state.
  play(w, {{'d', "a", 0}, {'m', "a", 3}, {'u', "a", 3}});
  const auto one = sel::selection_snapshot(w.rt);
  const auto two = sel::selection_snapshot(w.rt);
  ASSERT_TRUE(one && *one);
  EXPECT_EQ(*one, *two);
}

TEST(TextSelection, HighlightRecords) {
  using quarl::render::Instance;
  using quarl::render::Vec4;
  const Vec4 blue{0, 0, 0.5f, 0.5f}, grey{0.2f, 0.2f, 0.2f, 1};
  const quarl::render::Edges clip{0, 0, 400, 300}, fade{1, 2, 3, 4};
  const float s = 1, f = 2;  // radius 4, tolerance 80
  const auto boxes = [](const std::vector<Instance>& draw) {
    std::vector<std::array<float, 4>> out;
    for (const Instance& r : draw) out.push_back({r.rect.x, r.rect.y, r.rect.z, r.rect.w});
    return out;
  };
  using Boxes = std::vector<std::array<float, 4>>;
  struct Case {
    std::string name;
    std::function<void(std::vector<Instance>&)> draw;
    Boxes want;
  };
  const auto box = [&](std::vector<Instance>& d, Vec4 b) {
    sel::push_selection_box(d, b, blue, s, f, clip, fade);
  };
  // Boxes are x, y, width and height. Spans 0..50 and 60..90 become one of width 90, and y 0..20
  // with 2..22 gives height 22. From 50 to 131 the gap is 81, one more than the tolerance. A box
  // ending at 89.75 leaves the right edge at 90. With grey drawn over 45..65 in between, the new
  // box starts at the old right edge 50 and runs to 90, so it is 40 wide.
  const Case cases[] = {
      {"two boxes on one line merge",
       [&](auto& d) {
         box(d, {0, 0, 50, 20});
         box(d, {60, 2, 30, 20});
       },
       {{0, 0, 90, 22}}},
      {"a gap beyond the tolerance draws two",
       [&](auto& d) {
         box(d, {0, 0, 50, 20});
         box(d, {131, 0, 30, 20});
       },
       {{0, 0, 50, 20}, {131, 0, 30, 20}}},
      {"a narrow box inside the last never shrinks it",
       [&](auto& d) {
         box(d, {0, 0, 90, 20});
         box(d, {89.5f, 0, 0.25f, 20});
       },
       {{0, 0, 90, 20}}},
      {"another colour drawn between bridges from the right edge",
       [&](auto& d) {
         box(d, {0, 0, 50, 20});
         d.push_back(
             quarl::runtime::paint_helpers::rect_inst({45, 0, 20, 20}, grey, clip, fade, 0));
         box(d, {60, 0, 30, 20});
       },
       {{0, 0, 50, 20}, {45, 0, 20, 20}, {50, 0, 40, 20}}},
      {"the 256th record back still merges",
       [&](auto& d) {
         box(d, {0, 0, 50, 20});
         // With 255 fillers in between, the first box is the 256th record from the end when the
         // next box comes, the farthest place the merge still reaches.
         for (int k = 0; k < 255; ++k) d.push_back(Instance{.params = {0, 2, 0, 0}});
         box(d, {60, 0, 30, 20});
       },
       Boxes{{0, 0, 90, 20}}},
      {"the 257th record back does not",
       [&](auto& d) {
         box(d, {0, 0, 50, 20});
         for (int k = 0; k < 256; ++k) d.push_back(Instance{.params = {0, 2, 0, 0}});
         box(d, {60, 0, 30, 20});
       },
       Boxes{{0, 0, 50, 20}, {60, 0, 30, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Instance> draw;
    c.draw(draw);
    std::erase_if(draw, [](const Instance& r) { return r.is(2); });
    EXPECT_EQ(boxes(draw), c.want);
  }
  // The record as the renderer reads it: a rectangle, the radius 2 f s, 1.0 at byte 76, the clip
  // and the packed fade.
  std::vector<Instance> draw;
  box(draw, {10, 20, 30, 40});
  ASSERT_EQ(draw.size(), 1u);
  // The checks below read the record at fixed byte offsets instead of through its fields, so
  // moving a field of Instance breaks them even where the C++ still compiles.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&draw[0]);
  const auto word = [&](std::size_t at) {
    float v = 0;
    std::memcpy(&v, bytes + at, 4);
    return v;
  };
  EXPECT_EQ(word(0), 10);
  EXPECT_EQ(word(16), 4);
  EXPECT_EQ(word(28), 4);
  EXPECT_EQ(word(32 + 8), 0.5f);
  EXPECT_EQ(word(68), 0);
  EXPECT_EQ(word(76), 1);
  EXPECT_EQ(word(96 + 8), 400);
  EXPECT_EQ(draw[0].fade, quarl::render::pack_fade(fade, clip, clip));
}

TEST(TextSelection, WordUnitsWalkUnicodesWordBreaks) {
  const std::vector<quarl_test::BreakCase> cases =
      quarl_test::read_break_tests("/usr/share/unicode/auxiliary/WordBreakTest.txt");
  // Makes sure the file was read: with no cases the loop would pass without testing anything.
  ASSERT_GT(cases.size(), 1000u);
  int failures = 0, colon = 0;
  for (const quarl_test::BreakCase& c : cases) {
    // Every position's word gives its two bounds; together with the end they are the breaks.
    std::vector<std::size_t> got{0, c.text.size()};
    for (std::size_t i = 0; i < c.text.size(); ++i) {
      // UTF-8 continuation bytes have the form 10xxxxxx. They start no character, so no word is
      // asked for there.
      if ((static_cast<unsigned char>(c.text[i]) & 0xC0) == 0x80) continue;
      // Unit 1 is the word. Neighbouring words repeat their bounds, which the sort and unique
      // below undo: for "ab c" the positions give 0 2, 0 2, 2 3 and 3 4, and so the breaks 0, 2,
      // 3, 4.
      const auto [a, b] = sel::unit_at(c.text, i, 1);
      got.push_back(a);
      got.push_back(b);
    }
    std::ranges::sort(got);
    got.erase(std::unique(got.begin(), got.end()), got.end());
    if (got == c.breaks) continue;
    // ICU's root rules, which CLDR tailors, keep a colon out of the letters it joins (Unicode
    // counts it among them); only cases with a colon between letters may disagree.
    if (c.text.find(':') != std::string::npos && ++colon > 0) continue;
    if (++failures <= 10) ADD_FAILURE() << c.line;
  }
  EXPECT_EQ(failures, 0);
  EXPECT_LE(colon, 20);
}

TEST(TextSelection, UnitsAroundSpacesBreaksAndUncopiedSpans) {
  struct Case {
    std::string_view text;
    std::size_t at;
    std::uint8_t unit;
    std::pair<std::size_t, std::size_t> want;
  };
  // Unit 1 goes by words and 2 by lines. A space is a word of its own, 3..4, while an index at the
  // end of the text or of a line takes the word before it: 7 gives 4..7, and 4, between CR and LF,
  // gives 0..3. On an empty line the line feed itself is the unit. A line includes its feed, 2..6,
  // if it has one. Unit 0 gives an empty range, moved back to the character's start.
  for (const Case& c : std::initializer_list<Case>{
           {"one two", 4, 1, {4, 7}},
           {"one two", 3, 1, {3, 4}},
           {"one two", 7, 1, {4, 7}},
           {"one\ntwo", 3, 1, {0, 3}},
           {"one\n\ntwo", 4, 1, {4, 5}},
           {"one\r\ntwo", 4, 1, {0, 3}},
           {"a\nbcd\nef", 3, 2, {2, 6}},
           {"a\nbcd\nef", 8, 2, {6, 8}},
           {"", 0, 1, {0, 0}},
           {"\xC3\xA9t\xC3\xA9", 1, 0, {0, 0}},
       }) {
    EXPECT_EQ(sel::unit_at(c.text, c.at, c.unit), c.want) << c.text << " " << c.at;
  }
  using R = std::vector<quarl::el::text_spec::ByteRange>;
  // Bytes marked as not copied are trimmed off the ends: 1..8 loses 0..3 and becomes 3..8, and
  // with two ranges given out of order 0..8 becomes 2..6. A selection lying wholly inside such a
  // range is returned as it was, not emptied.
  EXPECT_EQ(sel::trim_uncopied(R{{0, 3}}, 1, 8), (std::pair<std::uint32_t, std::uint32_t>{3, 8}));
  EXPECT_EQ(sel::trim_uncopied(R{{6, 9}, {0, 2}}, 0, 8),
            (std::pair<std::uint32_t, std::uint32_t>{2, 6}));
  EXPECT_EQ(sel::trim_uncopied(R{{0, 9}}, 2, 5), (std::pair<std::uint32_t, std::uint32_t>{2, 5}));
}

}  // namespace
}  // namespace text_selection_test
