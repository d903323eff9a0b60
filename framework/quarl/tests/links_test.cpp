// Links in text: where their boxes lie (wrapped, elided, zoomed), the link under a point, the
// decorations of their looks, presses and releases end to end, the keyboard's link stop and the
// tooling's link and mark elements.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "color/color.h"
#include "cursor/cursor.h"
#include "edit/keys.h"
#include "el/el.h"
#include "el/text_spec.h"
#include "el/tx.h"
#include "quarl_base/geometry.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/settled.h"
#include "runtime/focus/elements.h"
#include "runtime/focus/focus.h"
#include "runtime/input/keys.h"
#include "runtime/input/navigation.h"
#include "runtime/input/pointer.h"
#include "runtime/input/press.h"
#include "runtime/links/boxes.h"
#include "runtime/links/link_fx.h"
#include "runtime/links/links.h"
#include "runtime/links/origin.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/state/action.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/decorations.h"
#include "text/span.h"

namespace drive = quarl_test::drive;

namespace links_test {

using quarl::color::Color;
using quarl::el::El;
using quarl::el::tx::Tx;
using quarl::runtime::links::LinkBox;
using quarl::states::States;
using quarl::text::span::Link;
using quarl::text::span::LinkPaint;

using Ran = std::shared_ptr<std::vector<std::string>>;

// A text keyed "t" with links, in a column of the given width; `ran` hears the activations.
struct LinkView {
  std::string content;
  std::vector<Link> links;
  float width = 280;
  bool wrap = false;
  bool elide = false;
  float padding = 0;
  // Shared, not copied: the view is copied into the screen, yet the test still reads the
  // activations through its own pointer. While it is null, no link handler is installed.
  Ran ran;
  // False leaves the text without `on_link` although its links stay.
  bool handler = true;
  std::vector<quarl::text::span::TextHighlight> highlights;
  bool focusable = false;
  // Goes on the column around the text, not on the text itself.
  std::optional<quarl::cursor::CursorKind> column_cursor;
};

// Leaves `ran` null, so the view has no link handler until a test sets one. Focus, highlights and
// cursor also keep their defaults and are set on the result.
LinkView link_view(std::string content, std::vector<Link> links, float width = 280,
                   bool wrap = false, bool elide = false, float padding = 0) {
  LinkView v;
  v.content = std::move(content);
  v.links = std::move(links);
  v.width = width;
  v.wrap = wrap;
  v.elide = elide;
  v.padding = padding;
  return v;
}

// Only copies from the view, so the screen can build the tree from the same view more than once.
// The two keys give the text the path c/t, which the event log is compared with.
El link_column(const LinkView& v) {
  El t = quarl::el::text(v.content).key("t").padding(v.padding);
  if (v.wrap) t = std::move(t).wrap();
  if (v.elide) t = std::move(t).truncate();
  if (v.focusable) t = std::move(t).focusable(true);
  auto& spec = t.text_mut()->make_mut();
  spec.links = v.links;
  spec.highlights = v.highlights;
  if (v.handler && v.ran) {
    // The closure holds its own share of the vector, so it may outlive the view, and it stores a
    // copy of each target, since a string_view need not last.
    spec.on_link = quarl::el::Closure<void(States&, std::string_view, Tx&)>::make(
        [ran = v.ran](States&, std::string_view href, Tx&) { ran->emplace_back(href); });
  }
  El c;
  c.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  if (v.column_cursor) c.handlers_mut().make_mut().cursor = quarl::cursor::Cursor(*v.column_cursor);
  // The width is set on the text and not on the column, so it is the width at which the text wraps
  // or elides.
  return std::move(c).key("c").child(std::move(t).w(v.width));
}

// Takes the view by value: what a test changes in its own view afterwards has no effect here,
// except through the shared `ran`.
struct LinkScreen : quarl_test::Settled {
  explicit LinkScreen(LinkView v)
      : Settled([v = std::move(v)] { return link_column(v); }, 300, 200, 2) {}
  std::uint32_t t() { return index("t"); }
  // Turns origin and size into the four edges `link_boxes` takes: 10,20 with size 30 by 40 becomes
  // 10,20,40,60.
  quarl::Edges laid() {
    const auto& r = drive::layout(rt()).nodes[t()].rect;
    return {r.x, r.y, r.x + r.w, r.y + r.h};
  }
};

// Covers the text from `a` up to but not including `b`: in the sentence used below, 8 to 21 is
// "documentation". The label stays unset.
Link link(std::string target, std::uint32_t a, std::uint32_t b) {
  return {std::move(target), a, b};
}

// Writes index:left,top,right,bottom and a space for each box, which is why the expected strings
// end in a space. Two decimals absorb float noise, and one comparison covers count, order and
// edges.
std::string boxes_text(const std::vector<LinkBox>& boxes) {
  std::string out;
  char buf[96];
  for (const LinkBox& b : boxes) {
    std::snprintf(buf, sizeof buf, "%u:%.2f,%.2f,%.2f,%.2f ", b.index, b.rect.left, b.rect.top,
                  b.rect.right, b.rect.bottom);
    out += buf;
  }
  return out;
}

TEST(Links, BoxesOfWrappedElidedAndZoomedLinks) {
  struct Case {
    std::string what;
    LinkView view;
    float zoom = 1;
    std::string boxes;
  };
  const std::string words = "see the documentation for more details here";
  std::vector<Case> cases;
  // The padding of 6 is the top edge of both boxes, and 22.25 less 6 gives the line height of
  // 16.25. The second range, 38 to 42, takes in the space before "here" and stops before its last
  // letter.
  cases.push_back({"one line, padded",
                   link_view(words, {link("a", 4, 7), link("b", 38, 42)}, 280, false, false, 6), 1,
                   "0:31.59,6.00,51.72,22.25 1:247.60,6.00,271.12,22.25 "});
  // A link gives one box for each line it touches, here both with index 0. "see the" takes up the
  // first line, so the boxes start at 16.25 and 32.50, the second and third lines.
  cases.push_back({"wrapped over two lines", link_view(words, {link("a", 8, 30)}, 130, true), 1,
                   "0:0.00,16.25,116.66,32.50 0:0.00,32.50,31.25,48.75 "});
  // Link b is cut at 98.89, short of the width of 110. Link c lies wholly behind the cut and gives
  // no entry, so there can be fewer boxes than links.
  cases.push_back(
      {"elided: cut link stops at the ellipsis, hidden one has none",
       link_view(words, {link("a", 0, 3), link("b", 8, 30), link("c", 39, 43)}, 110, false, true),
       1, "0:0.00,0.00,21.94,16.25 1:49.38,0.00,98.89,16.25 "});
  // Zoom scales padding and text alike: the top goes from 6 to 12, the bottom from 22.25 to 44.50.
  cases.push_back({"zoom 2", link_view(words, {link("a", 4, 7)}, 280, false, false, 6), 2,
                   "0:63.19,12.00,103.44,44.50 "});
  for (const Case& c : cases) {
    LinkScreen s(c.view);
    const std::uint32_t i = s.t();
    if (c.zoom != 1) drive::drawn_scale(s.rt(), i, c.zoom);
    const std::string got = boxes_text(
        quarl::runtime::link_boxes(drive::layout(s.rt()), drive::paint(s.rt()), i, s.laid()));
    EXPECT_EQ(got, c.boxes) << c.what;
  }
}

TEST(Links, TheLinkUnderAPointIsHalfOpenAndFoundOnEitherLine) {
  LinkScreen s(
      link_view("see the documentation for more details here", {link("a", 8, 30)}, 130, true));
  quarl::runtime::WindowState& rt = s.rt();
  const std::uint32_t i = s.t();
  const quarl_motion::value::Rect d = drive::drawn_box(rt, i);
  const std::vector<LinkBox> boxes = drive::drawn_link_boxes(rt, i);
  ASSERT_EQ(boxes.size(), 2u);
  for (const LinkBox& b : boxes) {
    const float mx = (b.rect.left + b.rect.right) / 2, my = (b.rect.top + b.rect.bottom) / 2;
    EXPECT_EQ(quarl::runtime::link_at(drive::layout(rt), drive::paint(rt), i, mx, my), 0u);
    // Left and top edges count as inside, so two boxes that share an edge cannot both claim a
    // point on it.
    EXPECT_EQ(
        quarl::runtime::link_at(drive::layout(rt), drive::paint(rt), i, b.rect.left, b.rect.top),
        0u);
    EXPECT_EQ(quarl::runtime::link_at(drive::layout(rt), drive::paint(rt), i, b.rect.right, my),
              std::nullopt)
        << "right edge";
    // The first box's bottom is also the second box's top. The point still misses, because the
    // first box is 116.66 wide and the second 31.25: the middle, 58.33, lies to the right of the
    // second.
    EXPECT_EQ(quarl::runtime::link_at(drive::layout(rt), drive::paint(rt), i, mx, b.rect.bottom),
              std::nullopt)
        << "bottom edge";
  }
  // One unit in from the text's corner is on the first line, which holds no part of the link.
  EXPECT_EQ(quarl::runtime::link_at(drive::layout(rt), drive::paint(rt), i, d.x + 1, d.y + 1),
            std::nullopt)
      << "\"see\" is no link";
}

// Prints only the red channel of each colour, so looks must differ in red to be told apart: below,
// 0.50 is the fill, 0.25 the border and 0.75 the underline.
std::string decos_text(const std::vector<quarl::text::decorations::PaintedDeco>& decos) {
  std::string out;
  char buf[160];
  for (const auto& d : decos) {
    std::snprintf(buf, sizeof buf, "[%u %.2f/%.2f %.2f,%.2f %.2fx%.2f fill %.2f r%.2f last %u] ",
                  d.ring, d.ring_color.r, d.ring_width, d.x, d.y, d.w, d.h, d.color.r, d.radius,
                  d.last_byte);
    out += buf;
  }
  return out;
}

// Feeds looks straight into LinkFx, without pointer or focus, and compares what it would paint. At
// a width of 130 the range 8 to 30 lies on two lines.
TEST(Links, DecorationsOfBoxedAndUnderlinedLooks) {
  LinkScreen s(link_view("see the documentation for more details here",
                         {link("a", 8, 30), link("b", 31, 38)}, 130, true));
  quarl::runtime::WindowState& rt = s.rt();
  const quarl::runtime::types::Node& node = drive::nodes(rt)[s.t()];
  const auto& layout = *node.text_layout;
  const std::uint32_t len =
      quarl::runtime::links::layout_len(node, "see the documentation for more details here");
  LinkPaint boxed;
  boxed.fill = Color{0.5f, 0, 0, 1};
  boxed.border = std::pair{Color{0.25f, 0, 0, 1}, 1.5f};
  LinkPaint underlined;
  underlined.underline = Color{0.75f, 0, 0, 1};
  struct Case {
    std::string what;
    std::vector<quarl::runtime::links::LinkFx::Entry> entries;
    std::string decos;
  };
  // Sizes are at scale 2 from the origin 10,20. The first line's 116.66 doubles to about 233.31:
  // the box adds 4 on both sides, giving 241.31 from x 6, while the underline starts at 10 and
  // comes out at 234. The border of 1.5 becomes 3. Both pieces of a wrapped link report byte 29,
  // the last of the whole range and not of their own line.
  const std::vector<Case> cases = {
      {"boxed link wrapped over two lines",
       {{8, 30, boxed, 2, false}},
       "[1 0.25/3.00 6.00,51.00 241.31x35.00 fill 0.50 r8.00 last 29] "
       "[1 0.25/3.00 6.00,84.00 70.50x35.00 fill 0.50 r8.00 last 29] "},
      {"underlined link wrapped over two lines",
       {{8, 30, underlined, 2, false}},
       "[0 0.00/0.00 10.00,82.00 234.00x2.00 fill 0.75 r0.00 last 29] "
       "[0 0.00/0.00 10.00,115.00 63.00x2.00 fill 0.75 r0.00 last 29] "},
      {"two looks on the same range restyle one box",
       {{31, 38, boxed, 2, false}, {31, 38, boxed, 2, false}},
       "[1 0.25/3.00 75.81,84.00 89.33x35.00 fill 0.50 r8.00 last 37] "},
      {"an empty look draws nothing", {{31, 38, LinkPaint{}, 2, false}}, ""},
  };
  for (const Case& c : cases) {
    quarl::runtime::links::LinkFx fx;
    fx.entries = c.entries;
    std::vector<quarl::text::decorations::PaintedDeco> out;
    fx.decos(layout, len, {10, 20}, out, 2);
    const std::string got = decos_text(out);
    EXPECT_EQ(got, c.decos) << c.what;
  }
}

// A release over the pressed link queues its activation; over another link nothing runs.
TEST(Links, PressAndReleaseOnTheSameLinkRunIt) {
  struct Case {
    std::string what;
    // Link numbers that also index the boxes, which works because each link here lies on one line
    // and has one box.
    std::uint32_t pressed, released;
    bool handler;
    std::vector<std::string> ran, log;
  };
  // In the log, c/t is the path of the text and the rest is the link's target. Without a handler
  // neither an activation nor a log line is expected.
  const std::vector<Case> cases = {
      {"same link", 0, 0, true, {"https://a.example/"}, {"link c/t https://a.example/"}},
      {"the other link", 1, 1, true, {"b"}, {"link c/t b"}},
      {"pressed one, released on another", 0, 1, true, {}, {}},
      {"no handler", 0, 0, false, {}, {}},
  };
  for (const Case& c : cases) {
    LinkView v = link_view("see the documentation for more details here",
                           {link("https://a.example/", 8, 21), link("b", 26, 30)});
    // Must be set before the screen is built, since the handler takes its share of the vector from
    // the view.
    v.ran = std::make_shared<std::vector<std::string>>();
    v.handler = c.handler;
    LinkScreen s(v);
    quarl::runtime::WindowState& rt = s.rt();
    drive::log_input(rt);
    const std::uint32_t i = s.t();
    const std::vector<LinkBox> boxes = drive::drawn_link_boxes(rt, i);
    // Guards the indexing in `mid`: an ASSERT ends the test instead of reading past the end.
    ASSERT_EQ(boxes.size(), 2u) << c.what;
    const auto mid = [&](std::uint32_t k) {
      return std::array<float, 2>{(boxes[k].rect.left + boxes[k].rect.right) / 2,
                                  (boxes[k].rect.top + boxes[k].rect.bottom) / 2};
    };
    const auto [px, py] = mid(c.pressed);
    const auto [rx, ry] = mid(c.released);
    quarl::runtime::move_pointer(rt, px, py, true);
    quarl::runtime::pointer_down(rt, px, py);
    // Where the two links differ, this is a drag from one to the other with the button held.
    quarl::runtime::move_pointer(rt, rx, ry, true);
    quarl::runtime::pointer_up(rt, rx, ry);
    // The release only queues the activation, so the checks must come after this frame.
    quarl::runtime::frame(rt, 1.0 / 60);
    EXPECT_EQ(*v.ran, c.ran) << c.what;
    std::vector<std::string> links_logged;
    // The log may hold other input too, so only its link lines are compared, in their order.
    for (const std::string& line : drive::tooling(rt).event_log) {
      if (line.starts_with("link ")) links_logged.push_back(line);
    }
    EXPECT_EQ(links_logged, c.log) << c.what;
  }
}

// Leaves the rest of the event at its defaults. Space is passed as a character key whose text is
// one blank.
quarl::edit::keys::KeyEvent link_key_event(quarl::edit::keys::Key::Kind kind,
                                           std::string_view text) {
  quarl::edit::keys::KeyEvent e;
  e.key.kind = kind;
  e.key.text.assign(text);
  return e;
}

// The link that holds the keyboard is what Space activates; the key is taken with or without a
// handler, and a link stop past the last link leaves the key to the element.
TEST(Links, TheLinkStopTakesTheActivationKey) {
  using Kind = quarl::edit::keys::Key::Kind;
  struct Case {
    std::string what;
    bool handler;
    std::optional<std::uint64_t> stop;
    std::vector<std::string> ran;
    // True in all four cases: where no link takes the key, the focused text does. What tells the
    // two apart is the result of `link_key`.
    bool taken;
  };
  const std::vector<Case> cases = {
      {"second link", true, 1, {"b"}, true},
      {"no handler", false, 0, {}, true},
      {"no link stop", true, std::nullopt, {}, true},
      {"past the last link", true, 5, {}, true},
  };
  for (const Case& c : cases) {
    LinkView v = link_view("see the documentation for more details here",
                           {link("a", 8, 21), link("b", 26, 30)});
    v.ran = std::make_shared<std::vector<std::string>>();
    v.handler = c.handler;
    v.focusable = true;
    LinkScreen s(v);
    quarl::runtime::WindowState& rt = s.rt();
    const std::uint32_t i = s.t();
    quarl::runtime::set_focus(rt, drive::nodes(rt)[i].path, true);
    // Sets the link stop directly instead of tabbing to it, which allows a stop past the last
    // link.
    drive::focus_look(rt, {.link = c.stop});
    Tx tx;
    // With two links, stops 0 and 1 are in range: `link_key` returns true for them even without a
    // handler, and false for 5 or for no stop.
    EXPECT_EQ(quarl::runtime::link_key(rt, i, tx), c.stop && *c.stop < 2) << c.what;
    // The direct call above may already have run the link, and its entry would be counted with the
    // one from `route_key`.
    v.ran->clear();
    EXPECT_EQ(quarl::runtime::route_key(rt, link_key_event(Kind::Character, " "), false, tx),
              c.taken)
        << c.what;
    EXPECT_EQ(*v.ran, c.ran) << c.what;
    // A repeat is taken without running the link again.
    v.ran->clear();
    EXPECT_TRUE(quarl::runtime::route_key(rt, link_key_event(Kind::Character, " "), true, tx))
        << c.what;
    EXPECT_TRUE(v.ran->empty()) << c.what;
  }
}

// Tab visits a text's link stops in order before it leaves the text; Return runs the stop's link,
// and takes the key even when the text has no link handler.
TEST(Links, TabVisitsLinkStopsAndReturnActivatesThem) {
  for (const bool handler : {true, false}) {
    LinkView v = link_view("see the documentation for more details here",
                           {link("a", 8, 21), link("b", 26, 30)});
    v.ran = std::make_shared<std::vector<std::string>>();
    v.handler = handler;
    v.focusable = true;
    LinkScreen s(v);
    quarl::runtime::WindowState& rt = s.rt();
    // Set before the first Tab, so the order checked here is the one with full keyboard access on.
    drive::settings(rt, {.full_keyboard_access = true});
    Tx tx;
    // One Tab reaches the text and its first link together, with no stop on the text alone in
    // between.
    ASSERT_TRUE(quarl::runtime::focus_key(rt, false, tx));
    EXPECT_EQ(drive::focus(rt), drive::nodes(rt)[s.t()].path);
    EXPECT_EQ(drive::input(rt).focused_link, std::optional<std::uint64_t>(0));
    ASSERT_TRUE(quarl::runtime::focus_key(rt, false, tx));
    EXPECT_EQ(drive::input(rt).focused_link, std::optional<std::uint64_t>(1));
    quarl::edit::keys::KeyEvent ret;
    ret.key = quarl::edit::keys::Key::named(quarl::edit::keys::Named::Enter);
    EXPECT_TRUE(quarl::runtime::route_key(rt, ret, false, tx)) << handler;
    // `ran` is not cleared before this, so a single "b" also shows that tabbing over link a did
    // not run it.
    EXPECT_EQ(*v.ran, handler ? std::vector<std::string>{"b"} : std::vector<std::string>{});
  }
}

TEST(Links, ToolingListsLinksAndMarksWithTheirBoxes) {
  LinkView v = link_view("see the documentation for more details here",
                         {link("a", 8, 30), link("b", 31, 38)}, 130, true);
  // Only the second link gets a label; the first is listed under the text it covers.
  v.links[1].label = "More";
  quarl::text::span::TextHighlight mark;
  mark.start = 0;
  mark.end = 3;
  v.highlights = {mark};
  LinkScreen s(v);
  quarl::runtime::WindowState& rt = s.rt();
  const std::uint32_t i = s.t();
  const std::string path = drive::nodes(rt)[i].path;
  drive::focus_on(rt, path);
  drive::focus_look(rt, {.ring = true});
  drive::focus_look(rt, {.link = 1});
  const quarl_motion::value::Rect d = drive::drawn_box(rt, i);
  const std::vector<LinkBox> boxes = drive::drawn_link_boxes(rt, i);
  const auto listed = quarl::runtime::elements::all(rt);
  // Returns a pointer into `listed`, which must stay alive and unchanged while the results are
  // used, or null if no element has that path.
  const auto find = [&](const std::string& key) -> const quarl::runtime::elements::ElementInfo* {
    for (const auto& e : listed) {
      if (e.path == key) return &e;
    }
    return nullptr;
  };
  const auto* first = find(path + "#link-0");
  const auto* second = find(path + "#link-1");
  const auto* marked = find(path + "#mark-0");
  ASSERT_TRUE(first && second && marked);
  // The wrapped link's two boxes united.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_FLOAT_EQ(first->rect.x, std::min(boxes[0].rect.left, boxes[1].rect.left));
  EXPECT_FLOAT_EQ(first->rect.y, boxes[0].rect.top);
  // The height is checked through the bottom edge: the union runs from the top of the second line
  // to the bottom of the third, 32.50 with lines of 16.25.
  EXPECT_FLOAT_EQ(first->rect.y + first->rect.h, boxes[1].rect.bottom);
  EXPECT_EQ(first->label, "documentation for more");
  EXPECT_EQ(second->label, "More");
  // A label does not replace `text`, which still gives the words from 31 to 38.
  EXPECT_EQ(second->text, "details");
  EXPECT_FALSE(first->focused);
  EXPECT_TRUE(second->focused);
  EXPECT_EQ(marked->text, "see");
  EXPECT_GT(marked->rect.w, 0);
  EXPECT_FLOAT_EQ(marked->rect.x, d.x);
}

// Over a link of selectable text the pointing hand shows, before any cursor setting around it.
TEST(Links, ThePointingHandOverALink) {
  using quarl::cursor::CursorKind;
  LinkView v = link_view("see the documentation for more details here", {link("a", 8, 21)});
  // The column asks for a crosshair, yet none of the three points expects it: the link shows the
  // hand, and the text beside it the default cursor.
  v.column_cursor = CursorKind::Crosshair;
  LinkScreen s(v);
  quarl::runtime::WindowState& rt = s.rt();
  const std::uint32_t i = s.t();
  const quarl_motion::value::Rect d = drive::drawn_box(rt, i);
  const std::vector<LinkBox> boxes = drive::drawn_link_boxes(rt, i);
  ASSERT_EQ(boxes.size(), 1u);
  const quarl::Edges& b = boxes[0].rect;
  struct Case {
    std::string what;
    float x, y;
    CursorKind want;
  };
  const Case cases[] = {
      {"on the link", b.left + 1, (b.top + b.bottom) / 2, CursorKind::Pointer},
      {"its right edge", b.right, (b.top + b.bottom) / 2, CursorKind::Default},
      {"the text before it", d.x + 1, (b.top + b.bottom) / 2, CursorKind::Default},
  };
  for (const Case& c : cases) {
    // The cursor is read with no frame in between, so it must be up to date right after the move.
    quarl::runtime::move_pointer(rt, c.x, c.y, true);
    EXPECT_EQ(quarl::runtime::cursor(rt).kind(), c.want) << c.what;
  }
}

// The tooling finds a link by its text where a press finds the link, padding and all.
TEST(Links, FindingALinksTextPointsIntoTheLink) {
  // The padding of 9 matters: the middle of a line is 8.125 below its top, so a mid-line point
  // reckoned without the padding would fall above the text.
  LinkScreen s(link_view("see the documentation for more details here",
                         {link("a", 8, 21), link("b", 26, 30)}, 280, false, false, 9));
  quarl::runtime::WindowState& rt = s.rt();
  for (const auto& [text, k] : {std::pair{"documentation", 0u}, std::pair{"more", 1u}}) {
    const std::optional<std::array<float, 2>> at = quarl::runtime::elements::find(rt, text);
    ASSERT_TRUE(at.has_value()) << text;
    // `link_at` returns an optional, so a miss is unequal to `k` even when `k` is 0.
    EXPECT_EQ(
        quarl::runtime::link_at(drive::layout(rt), drive::paint(rt), s.t(), (*at)[0], (*at)[1]), k)
        << text;
  }
}

}  // namespace links_test
