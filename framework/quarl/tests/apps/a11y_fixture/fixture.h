// A form with one element of each kind an assistive client meets (a heading, buttons, icons with
// and without a label, plain and secure fields, a scroller over a virtual list, a text with links,
// a checkbox, a slider, a disabled button) and a dialog that opens over it later. The tree tests
// and the fixture program that writes it out for the agent's end-to-end test build the same window.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "edit/text_edit.h"
#include "el/el.h"
#include "el/tx.h"
#include "growth/growth_spec.h"
#include "quarl_layout/style.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "runtime/runtime.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "runtime/window_state.h"
#include "text/icon.h"
#include "text/text_system.h"
#include "tokens/font.h"

namespace a11y_fixture {

inline constexpr float kWidth = 420;
inline constexpr float kHeight = 640;
inline constexpr float kScale = 2;
inline constexpr std::size_t kRows = 40;
inline constexpr float kRowHeight = 24;
// The list shows 4 of its 40 rows at a time: 40 rows of 24 points make 960, which leaves 864 to
// scroll.
inline constexpr float kListHeight = 96;
// Where the scroller stands when the form is first read: inside its third row.
inline constexpr double kScrolled = 60;

// Only the icon is defined here; the view gives this one a label and leaves the dot without.
inline const quarl::text::icon::IconSource kGear{"gear", "<path d='M4 4h16v16H4z'/>", 24};
inline const quarl::text::icon::IconSource kDot{"dot", "<path d='M8 8h8v8H8z'/>", 24};

// The state behind the window. The view reads it on each build and the handlers write to it, so a
// change shows once the view has run again.
struct Form {
  quarl::edit::TextEdit name{"Ada"};
  quarl::edit::TextEdit password{"hunter2"};
  bool remember = true;
  double volume = 3;
  bool dialog = false;
  std::uint64_t saves = 0;
  Form() { password.set_secure(true); }
};

// Takes and returns the element by value, so that a role, which is set in place, can be given in
// the middle of a chain.
inline quarl::el::El with_role(quarl::el::El e, std::string_view word) {
  e.set_role(word);
  return e;
}

inline quarl::el::El column() {
  quarl::el::El e;
  e.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return e;
}

// Builds the whole tree anew from the form. The handlers capture nothing and get the form as an
// argument when they run, so none of them holds on to the reference passed in here.
inline quarl::el::El view(Form& form, const quarl::runtime::ViewContext&) {
  using quarl::el::El;
  const quarl::tok::Font font{};

  El heading = with_role(El().key("title"), "heading").child(quarl::el::text("Account"));
  heading.a11y_mut().level = 1;

  // The list is virtualized with the same row height that each row is given below; the two have to
  // stay equal for rows to sit where the list expects them.
  El list = column().key("list").virtualize(kRowHeight).growth(quarl::growth::GrowthSpec{});
  for (std::size_t i = 0; i < kRows; ++i) {
    const std::string n = std::to_string(i + 1);
    list = std::move(list).child(
        with_role(El().key("row" + n).h(kRowHeight), "row").child(quarl::el::text("Message " + n)));
  }
  // Window looks this element up by its key to scroll it, so the two have to change together.
  El scroller = column().key("inbox").w(200).h(kListHeight);
  scroller.extras_mut().scroll = 0;
  scroller = std::move(scroller).child(std::move(list));

  El terms = quarl::el::text("Read the terms and the privacy note").key("terms");
  auto& spec = terms.text_mut()->make_mut();
  // Links are marked by offsets into the sentence, with the end left out: 9 to 14 is "terms" and
  // 23 to 35 is "privacy note". Rewording the text means counting them again.
  spec.links.push_back({"https://example.test/terms", 9, 14, "link"});
  spec.links.push_back({"help:privacy", 23, 35, "link"});

  El remember = with_role(El().key("remember").size(20, 20), "checkbox")
                    .label("Remember me")
                    .on_press([](Form& f) { f.remember = !f.remember; });
  // Taken from the form on each build, so a press, which flips only the form, reaches the checkbox
  // state with the next one.
  remember.a11y_mut().toggled =
      form.remember ? quarl::el::a11y::Toggled::On : quarl::el::a11y::Toggled::Off;

  El volume = with_role(El().key("volume").size(160, 16), "slider").label("Volume");
  volume.a11y_mut().more_mut().range = quarl::el::a11y::Range{form.volume, 0, 10, 1};
  // The step count is signed: -2 takes the volume from 3 to 1. The state arrives without its type
  // and is cast back to Form.
  volume.a11y_mut().on_step = decltype(volume.a11y_mut().on_step)::make(
      [](quarl::states::States& st, std::int32_t count, quarl::el::tx::Tx&) {
        quarl::states::downcast<Form>(st).volume += count;
      });

  // Children are added in reading order. The edit handlers return a reference to the form's own
  // field, so typing changes the form itself and not a copy held by the element.
  El root = column()
                .key("form")
                .padding(16)
                .gap(8)
                .child(std::move(heading))
                .child(El().key("save")
                           .size(80, 24)
                           .on_press([](Form& f) { ++f.saves; })
                           .child(quarl::el::text("Save")))
                .child(quarl::el::icon(kGear, 16).key("settings").label("Settings"))
                .child(quarl::el::icon(kDot, 8).key("status"))
                .child(quarl::el::text_input(form.name, font)
                           .key("name")
                           .label("Name")
                           .single_line()
                           .w(200)
                           .on_edit([](Form& f) -> quarl::edit::TextEdit& { return f.name; }))
                .child(quarl::el::text_input(form.password, font)
                           .key("password")
                           .label("Password")
                           .single_line()
                           .w(200)
                           .on_edit([](Form& f) -> quarl::edit::TextEdit& { return f.password; }))
                .child(std::move(scroller))
                .child(std::move(terms))
                .child(std::move(remember))
                .child(std::move(volume))
                .child(El().key("delete")
                           .size(80, 24)
                           .disabled(true)
                           .on_press([](Form&) {})
                           .child(quarl::el::text("Delete")));
  // Added last and placed absolutely, so it lies over the form without moving it. At 60 from the
  // left and 300 wide it is centred in the 420 points of the window. Dismissing it and pressing
  // its button both just clear the flag, and the next build leaves it out.
  if (form.dialog) {
    El dialog = with_role(El().key("discard"), "dialog")
                    .absolute(60, 200)
                    .size(300, 120)
                    .label("Discard changes?")
                    .modal([](Form& f, quarl::el::tx::Tx&) { f.dialog = false; }, false)
                    .child(quarl::el::text("Your edits will be lost."))
                    .child(El().key("discard-ok")
                               .size(60, 24)
                               .on_press([](Form& f) { f.dialog = false; })
                               .child(quarl::el::text("Discard")));
    root = std::move(root).child(std::move(dialog));
  }
  return root;
}

// The form's window after its first frames, the scroller moved down as a wheel would leave it.
struct Window {
  quarl::runtime::Runtime runtime;
  // Refers into runtime, which has to be declared first because members are set up in that order.
  quarl::runtime::WindowState& rt;

  explicit Window(Form form = {})
      : runtime(quarl::runtime::Runtime::with_text(
            std::move(form), view, true, quarl::text::TextSystem{{}, {"Inter", "monospace"}},
            kWidth, kHeight, kScale)),
        rt(quarl_test::drive::of(runtime)) {
    // The scroller can be looked up only once a frame has built the tree, so one runs before the
    // scroll and another after it.
    quarl::runtime::frame(rt, 1.0 / 60);
    // The result is a position in the node list, from which the id is taken. If no node has the
    // key, the scroll is skipped and the form stays at the top.
    if (const auto s = quarl_test::drive::node(rt, "inbox")) {
      quarl_test::drive::scrolls(rt, *s, {.kind = quarl::runtime::ScrollKind::kOrdinary});
      quarl_test::drive::scrolled(
          rt, quarl_test::drive::nodes(rt)[*s].id.value,
          {.offset_y = kScrolled, .max_y = kRows * kRowHeight - kListHeight});
      // The offset was changed from outside the view, so the window is marked for the next frame
      // to take it up.
      quarl_test::drive::mark_dirty(rt);
    }
    quarl::runtime::frame(rt, 1.0 / 60);
  }

  // Opens the dialog over the form and lets a frame draw it.
  void open_dialog() {
    // Changes the form the runtime owns; the one given to the constructor was moved into it.
    quarl_test::drive::app<Form>(rt).dialog = true;
    quarl_test::drive::mark_dirty(rt);
    quarl::runtime::frame(rt, 1.0 / 60);
  }
};

}  // namespace a11y_fixture
