// The secondary press over frames the real build drew, in virtual time: what a release over the
// pressed element queues, the "Copy" menu of selectable text, a text field's menu with its
// spelling against a small dictionary, and the pop-up queue answered as a script answers it, its
// JSON read back by python3.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/json.h"
#include "edit/text_edit.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "popup_menu/popup_menu.h"
#include "quarl_test/command.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/view_window.h"
#include "runtime/input/secondary.h"
#include "runtime/links/boxes.h"
#include "runtime/links/links.h"
#include "runtime/requests/popup_dispatch.h"
#include "runtime/selection/text_selection.h"
#include "runtime/state/action.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "spell/platform.h"
#include "spell/spell.h"
#include "text/engine/layout.h"

namespace secondary_menu_test {
namespace {

namespace drive = quarl_test::drive;

using quarl::el::El;
using quarl_test::ViewWindow;
namespace json = oculet::json;
namespace hs = quarl::el::handler_set;

const std::string kSecondaryDictionary = OCULET_SOURCE_DIR "/framework/quarl/tests/spell";

// What the application keeps: the field's model and what its handlers heard.
struct Kept {
  quarl::edit::TextEdit field{"wrld"};
  std::vector<std::string> heard;
  bool spellcheck_setting = true;
  bool languages_callback = true;
};

El column_of() {
  El c;
  c.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return c;
}

El heard_on_secondary(El e, Kept* kept, std::string name) {
  e.handlers_mut().make_mut().on_secondary_press = hs::PositionFn::make(
      [kept, name](quarl::states::States&, std::array<float, 4>, quarl::el::tx::Tx&) {
        kept->heard.push_back("secondary " + name);
      });
  return e;
}

// "see docs and more" with two links that answer secondary presses.
El linked_text(Kept* kept) {
  El t = quarl::el::text("see docs and more").key("l");
  auto& spec = t.text_mut()->make_mut();
  spec.links = {{"docs-target", 4, 8}, {"more-target", 13, 17}};
  spec.on_link_secondary =
      quarl::el::Closure<void(quarl::states::States&, std::string_view, std::array<float, 2>,
                              quarl::el::tx::Tx&)>::make([kept](quarl::states::States&,
                                                                std::string_view target,
                                                                std::array<float, 2> at,
                                                                quarl::el::tx::Tx&) {
        kept->heard.push_back("link " + std::string(target) + " " +
                              std::to_string(static_cast<int>(at[0])) + "," +
                              std::to_string(static_cast<int>(at[1])));
      });
  return t;
}

// "a" and "b" take secondary presses, "t" is selectable text, "k" selectable text with its own
// handler, "f" the bound field with spelling, under a root with the spellcheck settings.
El secondary_view(Kept* kept) {
  El field =
      quarl::el::text_input(kept->field, quarl::tok::Font{})
          .key("f")
          .single_line()
          .w(200)
          .on_edit([kept](ViewWindow::State&) -> quarl::edit::TextEdit& { return kept->field; });
  field.input_mut()->spell_check = true;
  El root = column_of().key("root").fill({1, 1, 1, 1});
  if (kept->spellcheck_setting) {
    root =
        std::move(root).spellcheck(true, [kept](ViewWindow::State&, bool on, quarl::el::tx::Tx&) {
          kept->heard.push_back(on ? "spellcheck on" : "spellcheck off");
        });
  }
  if (kept->languages_callback) {
    root = std::move(root).on_spelling_languages(
        [kept](ViewWindow::State&, const std::vector<std::string>& codes, quarl::el::tx::Tx&) {
          std::string line = "languages";
          for (const std::string& c : codes) line += " " + c;
          kept->heard.push_back(line);
        });
  }
  return std::move(root)
      .child(heard_on_secondary(El().key("a").size(100, 30).fill({1, 0, 0, 1}), kept, "a"))
      .child(heard_on_secondary(El().key("b").size(100, 30).fill({0, 1, 0, 1}), kept, "b"))
      .child(quarl::el::text("alpha beta gamma").key("t"))
      .child(heard_on_secondary(quarl::el::text("own handler").key("k"), kept, "k"))
      .child(std::move(field))
      .child(linked_text(kept));
}

struct Secondary {
  explicit Secondary(Kept given = {})
      : kept(std::make_unique<Kept>(std::move(given))),
        w([k = kept.get()] { return secondary_view(k); }) {
    drive::log_input(w.rt);
  }
  std::unique_ptr<Kept> kept;
  ViewWindow w;
  quarl::runtime::WindowState& rt = w.rt;

  // A point `fx` of the way across the element, or across its text when it shows one.
  std::array<float, 2> at(std::string_view key, float fx = 0.5f) const {
    const std::uint32_t i = w.at(key);
    const auto& b = drive::paint(rt).drawn_boxes[i];
    const auto& n = drive::nodes(rt)[i];
    const float width = n.text && n.text_layout ? n.text_layout->width() / drive::scale(rt) : b.w;
    return {b.x + width * fx, b.y + b.h / 2};
  }
  // Down at one point, up at another, then a frame runs what the release queued.
  void press(std::array<float, 2> down, std::array<float, 2> up) {
    drive::clear_event_log(rt);
    quarl::runtime::secondary_down(rt, down[0], down[1]);
    quarl::runtime::secondary_up(rt, up[0], up[1]);
    quarl::runtime::frame(rt, 0.05);
    quarl::runtime::open_popup_headless(rt);
  }
  std::string menu() const {
    const std::optional<json::Value> j = quarl::runtime::popup_json(drive::requests(rt));
    return j ? json::dump(*j) : std::string("none");
  }
};

// The spelling dictionary beside the tests, and the languages a case offers, for one test.
struct Dictionary {
  explicit Dictionary(std::vector<std::string> offered = {},
                      std::vector<std::string> current = {}) {
    quarl::spell::platform::use({kSecondaryDictionary, "words"});
    quarl::spell::platform::offer(std::move(offered));
    quarl::spell::set_languages(current);
  }
  ~Dictionary() {
    quarl::spell::platform::offer({});
    quarl::spell::set_languages({});
  }
};

TEST(SecondaryPress, WhatTheReleaseQueues) {
  Dictionary dictionary;
  struct Case {
    const char* name;
    std::string down, up;
    std::vector<std::string> log;
    std::vector<std::string> heard;
    bool menu;
  };
  const Case cases[] = {
      {"release on the pressed element",
       "a",
       "a",
       {"secondary press root/a"},
       {"secondary a"},
       false},
      {"release on another element", "a", "b", {}, {}, false},
      {"selectable text without a handler",
       "t",
       "t",
       {"selection menu root/t", "popup-menu:open"},
       {},
       true},
      {"a bound field without a handler",
       "f",
       "f",
       {"field menu root/f", "popup-menu:open"},
       {},
       true},
      {"selectable text with its own handler",
       "k",
       "k",
       {"secondary press root/k"},
       {"secondary k"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Secondary s;
    s.press(s.at(c.down), s.at(c.up));
    EXPECT_EQ(drive::tooling(s.rt).event_log, c.log);
    EXPECT_EQ(s.kept->heard, c.heard);
    EXPECT_EQ(drive::requests(s.rt).popup_requests.size(), c.menu ? 1u : 0u);
    EXPECT_FALSE(drive::input(s.rt).secondary_pressed);
  }
}

// A secondary release over the link it pressed runs that link's handler with the window point;
// over the other link of the same text nothing runs and no menu opens.
TEST(SecondaryPress, ALinkReleasedOverItselfOrAnother) {
  Dictionary dictionary;
  Secondary s;
  const std::uint32_t i = s.w.at("l");
  const std::vector<quarl::runtime::links::LinkBox> boxes = drive::drawn_link_boxes(s.rt, i);
  ASSERT_EQ(boxes.size(), 2u);
  const auto mid = [&](std::size_t k) {
    return std::array<float, 2>{(boxes[k].rect.left + boxes[k].rect.right) / 2,
                                (boxes[k].rect.top + boxes[k].rect.bottom) / 2};
  };
  struct Case {
    const char* name;
    std::size_t down, up;
    std::vector<std::string> log;
    bool heard;
  };
  const Case cases[] = {
      {"link 0 then 0", 0, 0, {"link secondary root/l docs-target"}, true},
      {"link 1 then 1", 1, 1, {"link secondary root/l more-target"}, true},
      {"link 0 then 1", 0, 1, {}, false},
      {"link 1 then 0", 1, 0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.kept->heard.clear();
    s.press(mid(c.down), mid(c.up));
    EXPECT_EQ(drive::tooling(s.rt).event_log, c.log);
    std::vector<std::string> heard;
    if (c.heard) {
      const auto [x, y] = mid(c.up);
      heard.push_back(std::string("link ") + (c.up == 0 ? "docs-target" : "more-target") + " " +
                      std::to_string(static_cast<int>(x)) + "," +
                      std::to_string(static_cast<int>(y)));
    }
    EXPECT_EQ(s.kept->heard, heard);
    EXPECT_TRUE(drive::requests(s.rt).popup_requests.empty());
  }
}

// The word under the pointer is selected before the menu unless the pointer lies inside the
// selection; "copy" copies what was selected when the menu opened, a cancel copies nothing.
TEST(SecondaryPress, TheSelectionMenuCopiesTheWordUnderThePointer) {
  Secondary s;
  s.press(s.at("t", 0.5f), s.at("t", 0.5f));
  ASSERT_TRUE(quarl::runtime::selectable::selection(s.rt));
  EXPECT_EQ(quarl::runtime::selectable::selection(s.rt)->text, "beta");
  EXPECT_EQ(s.menu(), R"({"anchor":{"x":)" + json::dump(json::Value(s.at("t")[0])) + R"(,"y":)" +
                          json::dump(json::Value(s.at("t")[1])) +
                          R"(},"items":[{"checked":false,"enabled":true,"id":"copy",)"
                          R"("keyEquivalent":"super+c","title":"Copy"}],"open":true,"queued":0})");
  ASSERT_TRUE(quarl::runtime::resolve_popup(s.rt, "copy"));
  ASSERT_TRUE(drive::requests(s.rt).clipboard_pending.write);
  EXPECT_EQ(drive::requests(s.rt).clipboard_pending.write->content.text, "beta");

  // A press inside the selection keeps it; a cancel writes nothing.
  quarl_test::drive::clipboard_write(s.rt, std::nullopt);
  s.press(s.at("t", 0.52f), s.at("t", 0.52f));
  EXPECT_EQ(quarl::runtime::selectable::selection(s.rt)->text, "beta");
  ASSERT_TRUE(quarl::runtime::resolve_popup(s.rt, std::nullopt));
  EXPECT_FALSE(drive::requests(s.rt).clipboard_pending.write);
}

// A release outside the window with no capture is the pointer leaving.
TEST(SecondaryPress, ReleasedOutsideTheWindowThePointerLeaves) {
  Secondary s;
  quarl::runtime::secondary_down(s.rt, s.at("a")[0], s.at("a")[1]);
  quarl::runtime::secondary_up(s.rt, -5, 10);
  EXPECT_FALSE(drive::pointer(s.rt));
  EXPECT_TRUE(drive::queued_actions(s.rt).empty());
}

// The python3 json module reads the menu back (on its standard input) with every object's keys in
// ascending order; the top level's keys.
std::string python_keys(const std::string& text) {
  return quarl_test::command_output(
      "/usr/bin/python3 -c '\n"
      "import json, sys\n"
      "def walk(v):\n"
      "    if isinstance(v, dict):\n"
      "        ks = [k.encode() for k in v.keys()]\n"
      "        assert ks == sorted(ks), list(v.keys())\n"
      "        for x in v.values(): walk(x)\n"
      "    elif isinstance(v, list):\n"
      "        for x in v: walk(x)\n"
      "doc = json.load(sys.stdin)\n"
      "walk(doc)\n"
      "print(\" \".join(doc.keys()))\n"
      "' 2>&1 <<'END_OF_MENU'\n" +
      text + "\nEND_OF_MENU");
}

TEST(FieldMenu, JsonOfTheFieldsMenu) {
  struct Case {
    const char* name;
    std::string text;
    bool secure;
    bool select_all;
    std::vector<std::string> offered, current;
    std::string items;
  };
  const std::string cut_copy_paste_on =
      R"({"checked":false,"enabled":true,"id":"cut","title":"Cut"},)"
      R"({"checked":false,"enabled":true,"id":"copy","title":"Copy"},)"
      R"({"checked":false,"enabled":true,"id":"paste","title":"Paste"},)";
  const std::string spellcheck =
      R"({"separator":true},{"checked":true,"enabled":true,"id":"spellcheck","title":"Spellcheck"})";
  const Case cases[] = {
      {"a misspelled word with a suggestion",
       "wrld",
       false,
       false,
       {},
       {},
       R"({"checked":false,"enabled":true,"id":"suggestion-0","title":"world"},)"
       R"({"separator":true},)"
       R"({"checked":false,"enabled":true,"id":"learn-spelling","title":"Learn Spelling"},)"
       R"({"separator":true},)" +
           cut_copy_paste_on + spellcheck},
      {"a misspelled word without suggestions",
       "xqzj",
       false,
       false,
       {},
       {},
       R"({"checked":false,"enabled":false,"id":"no-guesses","title":"No Guesses Found"},)"
       R"({"separator":true},)"
       R"({"checked":false,"enabled":true,"id":"learn-spelling","title":"Learn Spelling"},)"
       R"({"separator":true},)" +
           cut_copy_paste_on + spellcheck},
      {"a secure field with everything selected",
       "hunter2",
       true,
       true,
       {},
       {},
       R"({"checked":false,"enabled":false,"id":"cut","title":"Cut"},)"
       R"({"checked":false,"enabled":false,"id":"copy","title":"Copy"},)"
       R"({"checked":false,"enabled":true,"id":"paste","title":"Paste"},)" +
           spellcheck},
      {"two languages, one of them current",
       "the",
       false,
       true,
       {"en-GB", "de-CH"},
       {"en-GB"},
       cut_copy_paste_on + spellcheck +
           R"(,{"menu":{"items":[)"
           R"({"checked":true,"enabled":false,"id":"language-en-GB","title":"British English"},)"
           R"({"checked":false,"enabled":true,"id":"language-de-CH",)"
           R"("title":"Swiss High German"}]},"submenu":"Spellcheck Languages"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dictionary dictionary(c.offered, c.current);
    Kept kept;
    kept.field = quarl::edit::TextEdit(c.text);
    if (c.secure) kept.field.set_secure(true);
    if (c.select_all) kept.field.set_selection(0, static_cast<std::uint32_t>(c.text.size()));
    Secondary s(std::move(kept));
    s.press(s.at("f", 0.05f), s.at("f", 0.05f));
    const auto p = s.at("f", 0.05f);
    const std::string text = s.menu();
    EXPECT_EQ(text, R"({"anchor":{"x":)" + json::dump(json::Value(p[0])) + R"(,"y":)" +
                        json::dump(json::Value(p[1])) + R"(},"items":[)" + c.items +
                        R"(],"open":true,"queued":0})");
    EXPECT_EQ(python_keys(text), "anchor items open queued\n");
  }
}

// No spellcheck setting above the field: neither the toggle nor the languages, even with a
// languages callback and languages offered.
TEST(FieldMenu, NoSpellcheckSettingNoSpellcheckItems) {
  Dictionary dictionary({"en-GB", "de-CH"}, {"en-GB"});
  Kept kept;
  kept.field = quarl::edit::TextEdit("the");
  kept.spellcheck_setting = false;
  Secondary s(std::move(kept));
  s.press(s.at("f", 0.05f), s.at("f", 0.05f));
  const std::optional<json::Value> j = quarl::runtime::popup_json(drive::requests(s.rt));
  ASSERT_TRUE(j);
  EXPECT_EQ(j->find("items")->as_array()->size(), 3u);
}

// Answers as a script gives them: the exact error texts, a refused answer leaving the menu open,
// and each command's effect on the field, the spell checker and the application.
TEST(FieldMenu, AnswersAndTheirEffects) {
  struct Case {
    std::string answer;
    std::optional<std::string> error;
    std::string field;  // the field's text after the answer
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"suggestion-0", std::nullopt, "world", {}},
      {"no-such", R"(the pop-up menu has no item "no-such")", "wrld", {}},
      {"suggestion-+1", R"(the pop-up menu has no item "suggestion-+1")", "wrld", {}},
      {"suggestion--1", R"(the pop-up menu has no item "suggestion--1")", "wrld", {}},
      {"suggestion-99999999999999999999",
       R"(the pop-up menu has no item "suggestion-99999999999999999999")",
       "wrld",
       {}},
      {"a\"b\\c", R"(the pop-up menu has no item "a\"b\\c")", "wrld", {}},
      {"spellcheck", std::nullopt, "wrld", {"spellcheck off"}},
      {"cut", std::nullopt, "", {}},
      {"language-de-CH", std::nullopt, "wrld", {"languages en-GB de-CH"}},
      {"language-en-GB", R"(pop-up menu item "language-en-GB" is disabled)", "wrld", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Dictionary dictionary({"en-GB", "de-CH"}, {"en-GB"});
    Secondary s;
    s.press(s.at("f", 0.05f), s.at("f", 0.05f));
    ASSERT_EQ(drive::requests(s.rt).popup_requests.size(), 1u);
    auto done = quarl::runtime::resolve_popup(s.rt, c.answer);
    if (c.error) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().display(), *c.error);
      EXPECT_EQ(drive::requests(s.rt).popup_requests.size(), 1u);
      EXPECT_TRUE(drive::requests(s.rt).popup_open);
    } else {
      EXPECT_TRUE(done);
      EXPECT_TRUE(drive::requests(s.rt).popup_requests.empty());
      if (c.answer == "cut") {
        ASSERT_TRUE(drive::requests(s.rt).clipboard_pending.write);
        EXPECT_EQ(drive::requests(s.rt).clipboard_pending.write->content.text, "wrld");
      }
    }
    quarl::runtime::frame(s.rt, 0.05);
    EXPECT_EQ(s.kept->field.text.view(), c.field);
    EXPECT_EQ(s.kept->heard, c.heard);
  }
  // Nothing open: the first error text.
  Secondary s;
  auto none = quarl::runtime::resolve_popup(s.rt, "cut");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(), "no pop-up menu is open");
}

// "Learn Spelling" teaches the checker: the word is no longer misspelled.
TEST(FieldMenu, LearnSpelling) {
  Dictionary dictionary;
  Kept kept;
  kept.field = quarl::edit::TextEdit("qwrtp");
  Secondary s(std::move(kept));
  s.press(s.at("f", 0.05f), s.at("f", 0.05f));
  ASSERT_TRUE(quarl::runtime::resolve_popup(s.rt, "learn-spelling"));
  EXPECT_TRUE(quarl::spell::misspelled("qwrtp")->empty());
}

// The queue: only the front request can be open; one whose anchor names no drawn element (or
// whose menu is invalid) is refused with its line and cancelled, and the next one opens.
TEST(PopupQueue, RefusedRequestsAreCancelledAndTheNextOpens) {
  Secondary s;
  std::vector<std::string> answers;
  const auto request =
      [&](std::variant<quarl::popup_menu::PopupAnchor, quarl::popup_menu::Point> anchor,
          std::string id, bool twice = false) {
        quarl::popup_menu::PopupMenu menu;
        menu.entries.emplace_back(quarl::popup_menu::PopupItem(id, "Item"));
        if (twice) menu.entries.emplace_back(quarl::popup_menu::PopupItem(id, "Again"));
        return quarl::popup_menu::Request{
            std::move(menu), std::move(anchor),
            std::make_unique<quarl::popup_menu::Choice>(
                [&answers, id](quarl::states::States&, std::optional<std::string> pick,
                               quarl::el::tx::Tx&) {
                  answers.push_back(id + ":" + pick.value_or("-"));
                }),
            nullptr};
      };
  quarl_test::drive::ask_popup(s.rt, request(quarl::popup_menu::PopupAnchor("gone"), "x"));
  quarl_test::drive::ask_popup(s.rt, request(quarl::popup_menu::PopupAnchor("gone"), "d", true));
  quarl_test::drive::ask_popup(s.rt, request(quarl::popup_menu::PopupAnchor("a"), "y"));
  quarl_test::drive::ask_popup(s.rt, request(quarl::popup_menu::Point{1.5f, 2}, "z"));
  EXPECT_EQ(s.menu(),
            R"({"anchor":{"key":"gone"},"items":[{"checked":false,"enabled":true,"id":"x",)"
            R"("title":"Item"}],"open":false,"queued":3})");
  // A refusal is cancelled at once; a menu hanging from an element then waits for the frame that
  // lays it out, as after every cancel.
  testing::internal::CaptureStderr();
  for (int k = 0; k < 2; ++k) {
    quarl::runtime::open_popup_headless(s.rt);
    quarl::runtime::frame(s.rt, 0.01);
  }
  // A press going on when a menu opens is cancelled.
  quarl::runtime::secondary_down(s.rt, s.at("a")[0], s.at("a")[1]);
  ASSERT_TRUE(drive::input(s.rt).secondary_pressed);
  quarl::runtime::open_popup_headless(s.rt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quarl: pop-up menu: no element keyed \"gone\" to anchor to\n"
            "quarl: pop-up menu: duplicate item id \"d\"\n");
  EXPECT_EQ(answers, (std::vector<std::string>{"x:-", "d:-"}));
  EXPECT_FALSE(drive::input(s.rt).secondary_pressed);
  EXPECT_EQ(s.menu(), R"({"anchor":{"key":"a"},"items":[{"checked":false,"enabled":true,"id":"y",)"
                      R"("title":"Item"}],"open":true,"queued":1})");
  // The open menu stays the one shown until it is answered.
  quarl::runtime::open_popup_headless(s.rt);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(quarl::runtime::take_popup(s.rt)));
  ASSERT_TRUE(quarl::runtime::resolve_popup(s.rt, "y"));
  EXPECT_EQ(answers.back(), "y:y");
  const auto taken = quarl::runtime::take_popup(s.rt);
  ASSERT_TRUE(std::holds_alternative<quarl::popup_menu::Show>(taken));
  EXPECT_EQ(std::get<quarl::popup_menu::Show>(taken).rect,
            (quarl::popup_menu::Rect{1.5f, 2, 0, 0}));
  EXPECT_EQ(s.menu(),
            R"({"anchor":{"x":1.5,"y":2.0},"items":[{"checked":false,"enabled":true,"id":"z",)"
            R"("title":"Item"}],"open":true,"queued":0})");
  ASSERT_TRUE(quarl::runtime::resolve_popup(s.rt, std::nullopt));
  EXPECT_EQ(answers.back(), "z:-");
  EXPECT_EQ(s.menu(), "none");
}

}  // namespace
}  // namespace secondary_menu_test
