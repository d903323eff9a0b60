// Text selections across the rows of a virtual list in virtual time: ends that scroll out of the
// window and stay pinned, copies that build rows which are not mounted (checked against a
// generator that knows only the row numbers), edits that keep or drop the selection, select
// requests and select all over unmounted rows, the size limits of a copy, and duplicate keys in
// rows built off screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "edit/keys.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "el/tx.h"
#include "el/virtual_list.h"
#include "el/virtual_rows.h"
#include "growth/growth_spec.h"
#include "quarl_layout/full_style.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/view_window.h"
#include "runtime/input/keys.h"
#include "runtime/input/press.h"
#include "runtime/links/origin.h"
#include "runtime/selection/selection.h"
#include "runtime/selection/text_selection.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/cursor.h"

namespace virtual_selection_test {
namespace {

namespace drive = quarl_test::drive;

using quarl::el::El;
namespace sel = quarl::runtime::selectable;

constexpr std::string_view kPhrase = "a fixed phrase, café and 漢字";
constexpr std::string_view kList = "#0/g/scroller/list";

El vs_stack(bool row) {
  El e;
  e.style_mut().set_flex_direction(row ? quarl_layout::style::FlexDirection::Row
                                       : quarl_layout::style::FlexDirection::Column);
  return e;
}

// Row n's first text; every fifth row holds a second text beside it.
std::string first_text(std::size_t n) {
  return "row " + std::to_string(n) + ": " + std::string(kPhrase);
}
bool has_second(std::size_t n) { return n % 5 == 0; }
std::string second_text(std::size_t n) { return "[" + std::to_string(n) + "]"; }

// The copy of rows `from`..`to` as a reader of the rows would write it: from byte `from_byte` of
// row `from`'s first text to byte `to_byte` of row `to`'s first text.
std::string generated(std::size_t from, std::size_t from_byte, std::size_t to,
                      std::size_t to_byte) {
  std::string out;
  for (std::size_t n = from; n <= to; ++n) {
    std::string line = first_text(n);
    if (n == to) line = line.substr(0, to_byte);
    if (n != to && has_second(n)) line += "\t" + second_text(n);
    if (n == from) line = line.substr(from_byte);
    if (n != from) out += '\n';
    out += line;
  }
  return out;
}

// Equal texts, or where they part (long texts are not printed whole).
testing::AssertionResult same_text(std::string_view got, std::string_view want) {
  if (got == want) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const auto around = [&](std::string_view t) {
    return std::string(t.substr(at > 40 ? at - 40 : 0, 80));
  };
  return testing::AssertionFailure()
         << "sizes " << got.size() << " and " << want.size() << ", first difference at " << at
         << ": got \"" << around(got) << "\", want \"" << around(want) << "\"";
}

// The application: a selection group "g" holding a text before a scroller of virtual rows and
// one after it; a text outside every group.
struct RowsApp {
  std::vector<std::string> keys;                           // row keys; "r<n>" shows row n
  std::map<std::string, std::string, std::less<>> edited;  // row key -> its first text
  std::function<El(std::size_t n)> row;                    // replaces the plain row when set
  bool spacer = false;                                     // an unkeyed element above the intro
  bool group_around_list = true;
  bool watched = false;  // the group hears selection changes (each one costs a collection)
  std::shared_ptr<std::vector<std::string>> heard = std::make_shared<std::vector<std::string>>();

  static RowsApp of(std::size_t n) {
    RowsApp a;
    for (std::size_t i = 0; i < n; ++i) a.keys.push_back("r" + std::to_string(i));
    return a;
  }

  El plain_row(const std::string& key) const {
    const std::size_t n = std::stoul(key.substr(1));
    const auto edit = edited.find(key);
    El line = vs_stack(true).child(
        quarl::el::text(edit != edited.end() ? edit->second : first_text(n)).key("a"));
    if (has_second(n)) line = std::move(line).child(quarl::el::text(second_text(n)).key("b"));
    return line;
  }

  El view() {
    auto rows = quarl::make_rc<quarl::el::virtual_rows::RowSource>();
    rows->count = keys.size();
    rows->key = decltype(rows->key)::make(
        [this](quarl::states::States&, std::size_t i) { return keys[i]; });
    rows->build = decltype(rows->build)::make([this](quarl::states::States&, std::size_t i) {
      return row ? row(i) : plain_row(keys[i]);
    });
    El list = vs_stack(false)
                  .key("list")
                  .virtualize(20)
                  .growth(quarl::growth::GrowthSpec{})
                  .virtual_rows(std::move(rows));
    El scroller = vs_stack(false).key("scroller").h(300).child(std::move(list));
    scroller.extras_mut().scroll = 0;
    El group = vs_stack(false).key("g");
    if (group_around_list) group = std::move(group).selection_group();
    if (watched) {
      group.handlers_mut().make_mut().on_selection_change =
          quarl::el::handler_set::SelectionFn::make(
              [heard = heard](quarl::states::States&, const auto& change, quarl::el::tx::Tx&) {
                heard->push_back(change.selection ? (**change.selection).text
                                                  : std::string("none"));
              });
    }
    if (spacer) group = std::move(group).child(El().h(2));
    group = std::move(group)
                .child(vs_stack(false).child(quarl::el::text("intro text").key("intro")))
                .child(std::move(scroller))
                .child(El().h(60))
                .child(quarl::el::text("outro text").key("outro"));
    return vs_stack(false)
        .child(std::move(group))
        .child(quarl::el::text("loose text").key("loose"));
  }
};

struct RowsWindow : quarl_test::ViewWindow {
  explicit RowsWindow(std::shared_ptr<RowsApp> a)
      : ViewWindow([a] { return a->view(); }, 1, 400, 500), app(std::move(a)) {}
  std::shared_ptr<RowsApp> app;

  std::string row_path(std::string_view key) const {
    return std::string(kList) + "/" + std::string(key);
  }
  const quarl::el::virtual_list::VirtualList& list() {
    return drive::scrolling(rt).virtual_lists.at(kList);
  }
  // The window point over the caret before byte `byte` of the mounted text.
  std::array<float, 2> caret_point(std::string_view path, std::uint32_t byte) const {
    const std::uint32_t i = at(path);
    const quarl::runtime::types::Node& n = drive::nodes(rt)[i];
    const auto g =
        quarl::text::cursor::cursor_geometry(quarl::text::cursor::Caret{byte}, *n.text_layout, 1);
    const auto& box = drive::paint(rt).drawn_boxes[i];  // where it was drawn, scrolled
    const std::array<float, 2> o = quarl::runtime::links::origin(n, drive::scale(rt));
    return {box.x + o[0] + static_cast<float>(g.x0) + 0.3f,
            box.y + o[1] + static_cast<float>((g.y0 + g.y1) / 2)};
  }
  void press(std::string_view path, std::uint32_t byte, bool shift) {
    const std::array<float, 2> p = caret_point(path, byte);
    drive::hold_shift(rt, shift);
    quarl::runtime::pointer_down(rt, p[0], p[1]);
    quarl::runtime::pointer_up(rt, p[0], p[1]);
    drive::hold_shift(rt, false);
    settle();
  }
  void reveal(std::string_view row_key) {
    drive::frame_tx(rt).scroll_into_view(row_path(row_key));
    settle();
  }
  bool mounted(std::string_view row_key) const {
    return drive::node(rt, row_path(row_key)).has_value();
  }
  // Row 3 from byte 2 to row `to` at byte 6, both ends then scrolled out of the window to `past`.
  void select_3_to(std::string_view to, std::string_view past) {
    press(row_path("r3") + "/a", 2, false);
    reveal(to);
    press(row_path(to) + "/a", 6, true);
    reveal(past);
  }
  void select_3_to_500() { select_3_to("r500", "r900"); }
  void request(quarl::el::tx::SelectRequest r, bool quiet = false) {
    drive::frame_tx(rt).select = std::move(r);
    drive::frame_tx(rt).select_from_change = quiet;
    settle();
  }
  std::string copied() { return sel::copy_text(rt).value_or("<none>"); }
};

std::unique_ptr<RowsWindow> rows_window(RowsApp a) {
  return std::make_unique<RowsWindow>(std::make_shared<RowsApp>(std::move(a)));
}

// Command-A outside a text input.
quarl::edit::keys::KeyEvent command_a() {
  quarl::edit::keys::KeyEvent e{quarl::edit::keys::Key::command('a')};
  e.cmd = true;
  return e;
}

// `n` rows with the group hearing every change (each a collection of the selected rows).
RowsApp watched_rows(std::size_t n = 1000) {
  RowsApp a = RowsApp::of(n);
  a.watched = true;
  return a;
}

TEST(VirtualSelection, EndsScrolledAwayStayPinnedAndCopyBuildsTheRowsBetween) {
  auto w = rows_window(RowsApp::of(1000));
  w->select_3_to_500();
  ASSERT_FALSE(w->mounted("r3"));
  ASSERT_FALSE(w->mounted("r500"));
  EXPECT_TRUE(same_text(w->copied(), generated(3, 2, 500, 6)));
  EXPECT_EQ(w->list().pinned_keys, (std::vector<std::string>{"r3", "r500"}));
  std::vector<std::string> held_rows;
  for (const auto& t : w->list().selection.texts) held_rows.push_back(t.row_key + "/" + t.path);
  EXPECT_EQ(held_rows, (std::vector<std::string>{"r3/a", "r500/a", "r500/b"}));
  // The handlers' view is the same text.
  EXPECT_TRUE(same_text(sel::selection(w->rt).value_or(sel::TextSelection{}).text,
                        generated(3, 2, 500, 6)));
  // Back in the window, the rows show selected again; a clear empties every pin.
  w->reveal("r3");
  EXPECT_TRUE(w->mounted("r3"));
  EXPECT_TRUE(same_text(w->copied(), generated(3, 2, 500, 6)));
  w->request({});
  EXPECT_TRUE(w->list().pinned_keys.empty());
  EXPECT_TRUE(w->list().selection.texts.empty());
}

TEST(VirtualSelection, EditsKeepOrDropTheSelection) {
  struct Case {
    std::string name;
    std::function<void(RowsApp&)> edit;
    bool kept;
    bool heard_nothing = true;  // while kept: the selected text stayed the same
  };
  const auto insert_at = [](std::size_t at) {
    return [at](RowsApp& a) { a.keys.insert(a.keys.begin() + static_cast<long>(at), "r9999"); };
  };
  const Case cases[] = {
      {"a mounted row between the ends changed", [](RowsApp& a) { a.edited["r60"] = "changed"; },
       false},
      {"a row inserted after the range", insert_at(180), true},
      {"a row inserted before the range", insert_at(1), true},
      {"a row inserted inside the range", insert_at(30), false},
      {"an unmounted row between the ends changed (rows count by key)",
       [](RowsApp& a) { a.edited["r10"] = "changed"; }, true, false},
      {"the anchor's row deleted", [](RowsApp& a) { a.keys.erase(a.keys.begin() + 3); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two hundred rows are enough to have both ends and a row between them scrolled away.
    auto w = rows_window(watched_rows(200));
    w->select_3_to("r150", "r195");
    w->reveal("r60");
    ASSERT_TRUE(w->mounted("r60"));
    ASSERT_FALSE(w->mounted("r10"));
    ASSERT_FALSE(w->mounted("r150"));
    ASSERT_TRUE(drive::input(w->rt).held.anchor.has_value());
    w->app->heard->clear();
    c.edit(*w->app);
    w->rebuild();
    EXPECT_EQ(drive::input(w->rt).held.anchor.has_value(), c.kept);
    if (c.kept) {
      EXPECT_EQ(w->app->heard->empty(), c.heard_nothing);
    } else {
      // The watcher hears once that the selection left, and nothing after it.
      w->rebuild();
      EXPECT_EQ(*w->app->heard, (std::vector<std::string>{"none"}));
      EXPECT_TRUE(w->list().pinned_keys.empty());
    }
  }
}

TEST(VirtualSelection, EndsRekeyedAboveTheirKeysAreBoundAgain) {
  auto w = rows_window(RowsApp::of(1000));
  // From the intro before the list to the outro after it, the list scrolled to its end in
  // between (rows drawn past the scroller would take the press otherwise).
  w->press("#0/g/#0/intro", 2, false);
  w->reveal("r999");
  w->press("#0/g/outro", 3, true);
  const std::string before = w->copied();
  EXPECT_TRUE(
      same_text(before, "tro text\n" + generated(0, 0, 999, first_text(999).size()) + "\nout"));
  w->app->spacer = true;  // the intro's wrapper moves from #0 to #1
  w->rebuild();
  EXPECT_EQ(drive::input(w->rt).held.anchor, "#0/g/#1/intro");
  EXPECT_TRUE(same_text(w->copied(), before));
}

TEST(VirtualSelection, RequestsReachRowsThatAreNotMounted) {
  using quarl::el::tx::SelectRequest;
  struct Case {
    std::string name;
    SelectRequest request;
    std::string copied;
  };
  const std::string cafe = first_text(703);
  const std::size_t e_acute = cafe.find("é");
  const Case cases[] = {
      {"a span naming an unmounted row of two texts", SelectRequest::span("r700"),
       first_text(700) + "\t" + second_text(700)},
      {"a span naming an unmounted row of one text",
       SelectRequest::span(std::string(kList) + "/r701"), first_text(701)},
      {"a span naming a text of an unmounted row", SelectRequest::span("r705/b"), second_text(705)},
      {"a range whose ends lie inside multi-byte characters",
       SelectRequest::range("r703/a", static_cast<std::uint32_t>(e_acute + 1),
                            static_cast<std::uint32_t>(cafe.find("字") + 2)),
       cafe.substr(e_acute, cafe.find("字") - e_acute)},
      {"a range raised to its start", SelectRequest::range("r703/a", 5, 2), "<none>"},
      {"a span over the group takes the texts around the list and every row",
       SelectRequest::span("g"),
       "intro text\n" + generated(0, 0, 999, first_text(999).size()) + "\noutro text"},
      {"a key naming nothing", SelectRequest::span("r5000"), "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = rows_window(RowsApp::of(1000));
    w->request(c.request);
    EXPECT_TRUE(same_text(w->copied(), c.copied));
  }
  // A request from a selection-change handler is heard by nobody; a plain one is.
  for (const bool quiet : {true, false}) {
    auto w = rows_window(watched_rows());
    w->app->heard->clear();
    w->request(SelectRequest::span("r700"), quiet);
    w->settle();
    EXPECT_EQ(w->app->heard->size(), quiet ? 0u : 1u);
    EXPECT_TRUE(same_text(w->copied(), first_text(700) + "\t" + second_text(700)));
  }
}

TEST(VirtualSelection, SelectAllKeepsToTheScope) {
  const std::string whole =
      "intro text\n" + generated(0, 0, 999, first_text(999).size()) + "\noutro text";
  struct Case {
    std::string name;
    std::function<void(RowsWindow&)> before;
    std::optional<std::string> logged;  // the scope; none: the key is not taken
    std::string copied;
  };
  const Case cases[] = {
      {"inside the list", [](RowsWindow& w) { w.press(w.row_path("r3") + "/a", 1, false); }, "#0/g",
       whole},
      {"with the anchor off screen",
       [](RowsWindow& w) {
         w.press(w.row_path("r3") + "/a", 1, false);
         w.reveal("r900");
       },
       "#0/g", whole},
      {"outside the group", [](RowsWindow& w) { w.press("#0/loose", 1, false); }, "#0/loose",
       "loose text"},
      {"without a selection, two scopes", [](RowsWindow&) {}, std::nullopt, "<none>"},
      {"without a selection, the group picked last",
       [](RowsWindow& w) {
         w.press("#0/g/outro", 1, false);
         drive::held_ends(w.rt, {.anchor = std::optional<std::string>()});
       },
       "#0/g", whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = rows_window(RowsApp::of(1000));
    c.before(*w);
    drive::log_input(w->rt);
    drive::clear_event_log(w->rt);
    quarl::el::tx::Tx sink;
    EXPECT_EQ(quarl::runtime::route_key(w->rt, command_a(), false, sink), c.logged.has_value());
    EXPECT_TRUE(same_text(w->copied(), c.copied));
    const std::vector<std::string> lines =
        c.logged ? std::vector<std::string>{"select all " + *c.logged} : std::vector<std::string>{};
    EXPECT_EQ(drive::tooling(w->rt).event_log, lines);
  }
  // A row without any group: select all in an off-screen row takes just its text.
  RowsApp a = RowsApp::of(1000);
  a.group_around_list = false;
  auto w = rows_window(std::move(a));
  w->press(w->row_path("r3") + "/a", 1, false);
  w->reveal("r900");
  quarl::el::tx::Tx sink;
  drive::log_input(w->rt);
  drive::clear_event_log(w->rt);
  EXPECT_TRUE(quarl::runtime::route_key(w->rt, command_a(), false, sink));
  EXPECT_TRUE(same_text(w->copied(), first_text(3)));
  EXPECT_EQ(drive::tooling(w->rt).event_log,
            std::vector<std::string>{"select all " + w->row_path("r3") + "/a"});
}

TEST(VirtualSelection, CopiesStopAtTheirLimitsAndSaySo) {
  // 20,000 rows: after 10,000 built rows the copy ends.
  {
    auto w = rows_window(RowsApp::of(20000));
    w->request(quarl::el::tx::SelectRequest::span("g"));
    const std::size_t shown = w->list().end;
    testing::internal::CaptureStderr();
    const std::string text = w->copied();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quarl: copy stopped at 10000 rows\n");
    EXPECT_TRUE(same_text(
        text, "intro text\n" + generated(0, 0, shown + 9999, first_text(shown + 9999).size())));
  }
  // Rows of 600 bytes with a three-byte character across byte 4,194,304: the cut falls before it.
  {
    RowsApp a = RowsApp::of(8000);
    const auto line = [](std::size_t n) {
      std::string s = "row " + std::to_string(n) + ": ";
      s.resize(514, 'x');
      s += "€";
      s.resize(600, 'y');
      return s;
    };
    a.row = [line](std::size_t n) { return El(quarl::el::text(line(n)).key("a")); };
    auto w = rows_window(std::move(a));
    w->request(quarl::el::tx::SelectRequest::span("g"));
    testing::internal::CaptureStderr();
    const std::string text = w->copied();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quarl: copy stopped at 4194304 bytes\n");
    // "intro text" and a line feed, then 601 bytes a row: byte 4,194,304 falls on the euro sign's
    // second byte in row 6978.
    std::string expected = "intro text";
    for (std::size_t n = 0; n <= 6978; ++n) expected += "\n" + line(n);
    expected.resize(11 + 601 * 6978 + 514);
    EXPECT_EQ(text.size(), 4194303u);
    EXPECT_TRUE(same_text(text, expected));
  }
}

TEST(VirtualSelection, DuplicateKeysInRowsBuiltOffScreenAreRenamedAndWarnedOnce) {
  RowsApp a = RowsApp::of(1000);
  a.row = [](std::size_t n) {
    return vs_stack(true)
        .child(quarl::el::text("left " + std::to_string(n)).key("twin-vsel"))
        .child(quarl::el::text("right " + std::to_string(n)).key("twin-vsel"));
  };
  testing::internal::CaptureStderr();
  auto w = rows_window(std::move(a));
  w->request(quarl::el::tx::SelectRequest::span("g"));
  const std::string text = w->copied();
  const std::string err = testing::internal::GetCapturedStderr();
  std::string expected = "intro text";
  for (std::size_t n = 0; n < 1000; ++n)
    expected += "\nleft " + std::to_string(n) + "\tright " + std::to_string(n);
  EXPECT_TRUE(same_text(text, expected + "\noutro text"));
  std::size_t warnings = 0;
  for (std::size_t at = 0; (at = err.find("\"twin-vsel\"", at)) != std::string::npos; ++at)
    ++warnings;
  EXPECT_EQ(warnings, 1u) << err;
}

}  // namespace
}  // namespace virtual_selection_test
