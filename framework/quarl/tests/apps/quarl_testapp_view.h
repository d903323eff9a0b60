// The view of quarl-testapp, which the tooling's tests also run in-process. Scene "empty" is the
// bare root; scene "full" holds a button "button" whose presses the label "pressed" counts, a
// text field "field", a secure field "secret", a scrolling list "list" of keyed rows, and a button
// "menu" whose press opens a pop-up menu (Cut, Copy, a disabled Paste) recording the pick, and a
// button "place" whose presses ask for the window's placement (at the left, then the right edge of
// the display), under a strip "bar" wider than the window along its top. Scene "animating" holds a
// box "mover" that slides to and fro for ever. Scene "recording" holds a box "level" whose opacity
// is the input level of the application's recording. Scene "video" shows the application's
// video, when it has one, contained in a 160 x 90 element "video" at the top left, and its sound
// in a 1 x 1 element "audio" below.
// The fault scenes change at frames they name, each by its scene clock (`frame`, the frames
// presented so far): "pop-in" mounts a card "popper" at frame 20 with no transition, "jump"
// steps a box "hopper" 40 pt to the right at frame 20, "dip" halves a box "blinker"'s opacity in
// frame 20 only, "swap" turns a text "status" from "Save" to "Done" at frame 20, "drift" moves a
// badge "drifter" 0.5 pt a frame from frame 10, and "dup" shows two siblings keyed "chip".
// Scenes "kicks" and "scrolling" are those of quarl_testapp_kicks.h, "notes" that of
// quarl_testapp_notes.h, "rich" that of quarl_testapp_rich.h, "virtual-rows" that of
// quarl_testapp_virtual_rows.h.
// `clipped_rows_view` is a rounded list of filled rows under a box.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "edit/text_edit.h"
#include "el/el.h"
#include "el/tx.h"
#include "live/bound.h"
#include "native_surface/surface.h"
#include "popup_menu/popup_menu.h"
#include "quarl_testapp_kicks.h"
#include "quarl_testapp_notes.h"
#include "quarl_testapp_paint_scenes.h"
#include "quarl_testapp_rich.h"
#include "quarl_testapp_virtual_rows.h"
#include "recorder/recorder.h"
#include "runtime/state/app_state.h"
#include "tokens/font.h"

namespace quarl_testapp {

struct TestApp {
  std::string scene;
  int presses = 0;
  int row_presses = 0;  // presses on the rows of the "clipped-rows" view
  int drags = 0;        // drag handler calls on "handle"
  quarl::edit::TextEdit field;
  quarl::edit::TextEdit secret;
  std::optional<std::string> picked;  // the pop-up menu's answer; "-" when cancelled
  int placements = 0;
  int shortcut_runs = 0;  // runs of the global shortcut that the "chords" argument registers
  std::function<void(int)> place;  // asks for the window's n-th placement; none in-process
  std::shared_ptr<quarl::recorder::Shared> recorder;
  std::optional<quarl::native_surface::NativeSurface> video;  // the surface of scene "video"
  std::optional<quarl::native_surface::NativeSurface> audio;  // and of its sound
  std::size_t frame = 0;                                      // the fault scenes' clock
  bool rows_read = true;  // scene "scrolling"'s rows read their rectangles
  explicit TestApp(std::string name = "empty") : scene(std::move(name)) { secret.set_secure(true); }
};

inline quarl::el::El column() {
  quarl::el::El c;
  c.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return c;
}

inline quarl::el::El row() {
  quarl::el::El r;
  r.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Row);
  return r;
}

// The scenes that change at frames they name.
inline bool clocked(std::string_view scene) {
  for (const std::string_view s : {"pop-in", "jump", "dip", "swap", "drift", "dup", "kicks"})
    if (scene == s) return true;
  return paint_scenes::is(scene);
}

// Whether the scene shows something new at `frame`.
inline bool changes_at(std::string_view scene, std::size_t frame) {
  if (scene == "dip") return frame == 20 || frame == 21;
  if (scene == "drift") return frame >= 10;
  if (scene == "kicks") return kicks_at(frame);
  return frame == 20 && scene != "dup";
}

inline quarl::el::El fault_scene(TestApp& app, quarl::el::El root) {
  using quarl::el::El;
  const quarl::color::Color fill{0.9f, 0.5f, 0.1f, 1};
  const std::size_t f = app.frame;
  if (app.scene == "kicks") return kicks_scene(f, std::move(root));
  if (paint_scenes::is(app.scene)) return paint_scenes::scene(app.scene, f, std::move(root));
  if (app.scene == "pop-in") {
    if (f < 20) return root;
    return std::move(root).child(El().key("popper").size(120, 40).fill(fill).absolute(16, 28));
  }
  if (app.scene == "jump")
    return std::move(root).child(
        El().key("hopper").size(40, 40).fill(fill).absolute(f >= 20 ? 56 : 16, 28));
  if (app.scene == "dip") {
    El blinker = El().key("blinker").size(60, 60).fill(fill).absolute(16, 28);
    if (f == 20) blinker.paint_mut().opacity = 0.5f;
    return std::move(root).child(std::move(blinker));
  }
  if (app.scene == "swap")
    return std::move(root).child(
        quarl::el::text(f >= 20 ? "Done" : "Save").key("status").w(80).absolute(16, 28));
  if (app.scene == "drift") {
    const float x = 16 + 0.5f * static_cast<float>(f >= 10 ? f - 10 : 0);
    return std::move(root).child(El().key("drifter").size(40, 20).fill(fill).absolute(x, 28));
  }
  return std::move(root)
      .child(El().key("chip").size(60, 24).fill(fill).absolute(16, 28))
      .child(El().key("chip").size(60, 24).fill(fill).absolute(96, 28));
}

inline quarl::el::El full_scene(TestApp& app, quarl::el::El root);

inline quarl::el::El view(TestApp& app, const quarl::runtime::ViewContext& c) {
  using quarl::el::El;
  El root = column().key("root").fill({0.1f, 0.1f, 0.12f, 1});
  if (clocked(app.scene)) return fault_scene(app, std::move(root));
  if (app.scene == "scrolling") return scrolling_scene(app.rows_read, c, std::move(root));
  if (notes::is(app.scene)) return notes::scene(app, std::move(root));
  if (rich::is(app.scene)) return rich::scene(app, std::move(root));
  if (app.scene == "virtual-rows") return quarl_testapp::virtual_rows_scene(std::move(root));
  if (app.scene == "animating")
    return std::move(root).child(
        El().key("mover")
            .size(40, 40)
            .fill({0.9f, 0.5f, 0.1f, 1})
            .looping({quarl_motion::looping::LoopSpec::Offset{{0, 0}, {60, 0}}, 1.0, 0}));
  if (app.scene == "recording") {
    El level = El().key("level").size(40, 40).fill({0.2f, 0.8f, 0.3f, 1});
    if (!app.recorder) return std::move(root).child(std::move(level));
    return std::move(root).child(std::move(level).bind_live(
        quarl::live::Bound(app.recorder->input_level().source(), quarl::live::Target::kOpacity)));
  }
  if (app.scene == "video" && (app.video || app.audio)) {
    if (app.video) {
      El shown = El().key("video").size(160, 90);
      shown.paint_mut().visual.make_mut().surface = *app.video;
      shown.paint_mut().visual.make_mut().fit = quarl::pixels::Fit::Contain;
      El with = std::move(root).child(std::move(shown));
      root = std::move(with);
    }
    if (app.audio) {
      El sound = El().key("audio").size(1, 1);
      sound.paint_mut().visual.make_mut().surface = *app.audio;
      El with = std::move(root).child(std::move(sound));
      root = std::move(with);
    }
    return root;
  }
  if (app.scene != "full") return root;
  return full_scene(app, std::move(root));
}

inline quarl::el::El full_scene(TestApp& app, quarl::el::El root) {
  using quarl::el::El;
  const quarl::tok::Font font{};
  El list = column().key("list").w(200).h(60);
  list.extras_mut().scroll = 0;
  El rows = column().key("rows");
  for (int i = 0; i < 20; ++i)
    rows = std::move(rows).child(
        quarl::el::text("row " + std::to_string(i)).key("row" + std::to_string(i)).h(20));
  list = std::move(list).child(std::move(rows));
  quarl::popup_menu::PopupMenu menu =
      quarl::popup_menu::PopupMenu{}.item({"cut", "Cut"}).item({"copy", "Copy"}).item([] {
        quarl::popup_menu::PopupItem paste{"paste", "Paste"};
        paste.enabled = false;
        return paste;
      }());
  // Wider than the window and starting at its left edge: cut by the right one.
  El bar = El().key("bar").size(400, 12).fill({0.2f, 0.6f, 0.9f, 1});
  bar.style_mut().set_margin_left(-16);
  return std::move(root)
      .padding(16)
      .child(std::move(bar))
      .child(El().key("card").size(120, 40))
      .child(quarl::el::text("Full").key("label"))
      // The small buttons share a row, so the list keeps rows in view in the 240-point window.
      .child(
          row()
              .key("buttons")
              .child(El().key("button").size(64, 24).on_press([](TestApp& a) { ++a.presses; }))
              .child(El().key("place").size(64, 24).on_press([](TestApp& a) {
                if (a.place) a.place(a.placements);
                ++a.placements;
              }))
              .child(El().key("grow").size(64, 24).on_press_tx([](TestApp&, quarl::el::tx::Tx& tx) {
                tx.window_frame = quarl::el::tx::WindowFrame{quarl::el::tx::FrameRequestKind::Full,
                                                             {0, 0, 400, 300},
                                                             true,
                                                             0.25,
                                                             false,
                                                             false};
              }))
              .child(El().key("handle").size(64, 24).on_drag(
                  [](TestApp& a, quarl::el::Drag&, quarl::el::tx::Tx&) { ++a.drags; })))
      .child(quarl::el::text("pressed " + std::to_string(app.presses)).key("pressed"))
      .child(quarl::el::text_input(app.field, font)
                 .key("field")
                 .single_line()
                 .w(200)
                 .on_edit([](TestApp& a) -> quarl::edit::TextEdit& { return a.field; }))
      .child(quarl::el::text_input(app.secret, font)
                 .key("secret")
                 .single_line()
                 .w(200)
                 .on_edit([](TestApp& a) -> quarl::edit::TextEdit& { return a.secret; }))
      .child(std::move(list))
      .child(El().key("menu").size(80, 24).on_press_tx(
          [menu = std::move(menu)](TestApp&, quarl::el::tx::Tx& tx) {
            tx.popup_menu(menu, "menu",
                          [](TestApp& a, std::optional<std::string> id, quarl::el::tx::Tx&) {
                            a.picked = id.value_or("-");
                          });
          }));
}

// A pressable box "above" (blue, 160 x 40 at 20, 20) over a scrolling list "list" (160 x 100
// at 20, 60, corners of 16) of twenty pressable 20-point rows "row0".. filled red and green in
// turn; the label "presses" counts the presses on each.
inline quarl::el::El clipped_rows_view(TestApp& app, const quarl::runtime::ViewContext&) {
  using quarl::el::El;
  El list = column().key("list").size(160, 100).rounded(16);
  list.extras_mut().scroll = 0;
  El rows = column().key("rows");
  for (int i = 0; i < 20; ++i)
    rows = std::move(rows).child(
        El().key("row" + std::to_string(i))
            .h(20)
            .fill(i % 2 == 0 ? quarl::color::Color{1, 0, 0, 1} : quarl::color::Color{0, 1, 0, 1})
            .on_press([](TestApp& a) { ++a.row_presses; }));
  return column()
      .key("root")
      .fill({0, 0, 0, 1})
      .padding(20)
      .child(El().key("above").size(160, 40).fill({0, 0, 1, 1}).on_press([](TestApp& a) {
        ++a.presses;
      }))
      .child(std::move(list).child(std::move(rows)))
      .child(quarl::el::text("above " + std::to_string(app.presses) + " rows " +
                             std::to_string(app.row_presses))
                 .key("presses"));
}

}  // namespace quarl_testapp
