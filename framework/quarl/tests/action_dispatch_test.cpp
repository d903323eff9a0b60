// Actions reaching their handlers: pointer, press, drag, drop, wheel and gesture actions; focus,
// keys, input method, paste, clipboard and text-input clicks; accessibility acts. Each runs as the
// frame step runs it and the frame transaction is checked after.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clipboard/clipboard.h"
#include "common/text.h"
#include "edit/keys.h"
#include "edit/text_edit.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "file_dialog/file_dialog.h"
#include "node_tree.h"
#include "popup_menu/popup_menu.h"
#include "quarl_base/secret.h"
#include "quarl_layout/store.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "runtime/focus/focus.h"
#include "runtime/input/action/dispatch.h"
#include "runtime/input/physical.h"
#include "runtime/input/routing.h"
#include "runtime/state/action.h"
#include "runtime/state/focus_order.h"
#include "runtime/state/input_click.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/scroll.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace {

namespace drive = quarl_test::drive;

using quarl::edit::keys::Key;
using quarl::edit::keys::KeyEvent;
using quarl::el::tx::Tx;
using quarl::runtime::action::Action;
using quarl::states::States;
namespace kind = quarl::runtime::action::kind;
namespace hs = quarl::el::handler_set;

// The application state behind the handlers. Handlers append to calls to show that they ran and in
// what order; model is the text the inputs edit, with its words at bytes 0 to 5, 6 to 10 and 11 to
// 16.
struct App {
  std::vector<std::string> calls;
  quarl::edit::TextEdit model{"alpha beta gamma"};
};

// Handlers receive the state without its type. The cast fits because the fixture and the table's
// cells both install an App as the window's application state.
App& app(States& st) { return quarl::states::downcast<App>(st); }

KeyEvent key_event(Key::Kind kind, std::string_view text) {
  KeyEvent e;
  e.key.kind = kind;
  e.key.text.assign(text);
  return e;
}

// One window state built by hand, without a view or a frame. The reference rt points into t, so t
// has to stay declared before it. Requests pile up in frame over all the actions of a test, so a
// test that counts them clears the list first.
struct ActionDispatch : ::testing::Test {
  quarl_tests::NodeTree t;
  quarl::runtime::WindowState& rt = t.rt;
  Tx frame;
  std::uint32_t root = 0;

  // The state goes in before any action can run, since handlers cast to it. The root is the first
  // node and so has index 0.
  ActionDispatch() {
    drive::app_state(rt, quarl::runtime::AppState::of(App{}));
    root = t.add(std::nullopt, "root", {0, 0, 400, 300});
  }
  App& state() { return drive::app<App>(rt); }
  // Changes the handlers on the finished node directly. Nothing rebuilds the nodes in these tests,
  // so what is set here stays until the test replaces it.
  hs::Handlers& handlers(std::uint32_t i) { return drive::hand_node(rt, i).handlers.make_mut(); }

  // As the frame step runs an action: the handled path merges into the frame transaction, the
  // unhandled one drops its own.
  bool run(Action a) { return quarl::runtime::run_action(rt, std::move(a), frame); }
};

// ---- Pointer, press, drag, drop, wheel and gesture ----

TEST_F(ActionDispatch, PointerEdgeCases) {
  // Nodes are added under their full path, while most actions name them by the key at its end,
  // here "k".
  const auto k = t.add(root, "root/k", {10, 10, 100, 50});
  std::vector<std::string> seen;
  // A removed element's hover end still reaches its saved handler, once.
  drive::saved_hover(rt, "gone", hs::FlagFn::make([&](States&, bool h, Tx&) {
                       seen.push_back(h ? "gone in" : "gone out");
                     }));
  // No node is called "gone", so only the saved handler can answer. The first call uses it up,
  // which is why the same action is unhandled the second time.
  EXPECT_TRUE(run(kind::HoverChange{"gone", false}));
  EXPECT_FALSE(run(kind::HoverChange{"gone", false}));
  EXPECT_EQ(seen, (std::vector<std::string>{"gone out"}));

  // Drag: Down carries 0, each Move starts from what the handler left; only Down and Up are logged.
  std::vector<float> carries;
  std::vector<bool> repeats;
  // Adding 5 on each call makes the carried value visible: Down sees 0 and leaves 5, the two Moves
  // see 5 and 10, and Up sees 15.
  handlers(k).on_drag = hs::DragFn::make([&](States&, quarl::el::Drag& d, Tx& tx) {
    carries.push_back(d.value);
    repeats.push_back(tx.press_repeat);
    d.value += 5;
  });
  drive::log_input(rt);
  // A leftover carry from some earlier drag. If Down did not reset it, the first recorded value
  // would be 99 and not 0.
  drive::drag_carry(rt, 99);
  for (quarl::el::Phase p : {quarl::el::Phase::Down, quarl::el::Phase::Move, quarl::el::Phase::Move,
                             quarl::el::Phase::Up}) {
    // A new Drag for every phase, so the value the handler sees can only come from the runtime and
    // not from this object.
    quarl::el::Drag d;
    d.phase = p;
    EXPECT_TRUE(run(kind::Drag{"k", d, 0}));
  }
  EXPECT_EQ(carries, (std::vector<float>{0, 5, 10, 15}));
  EXPECT_EQ(drive::tooling(rt).event_log, (std::vector<std::string>{"drag Down k", "drag Up k"}));
  EXPECT_TRUE(frame.snap);  // a Move snaps
  // A press repeat arrives as Move with the repeat flag.
  quarl::el::Drag move;
  move.phase = quarl::el::Phase::Move;
  // Goes through the same drag handler as the Moves above. Only the press_repeat flag on the
  // transaction tells the two apart, which is why the first and last recorded flags are compared.
  EXPECT_TRUE(run(kind::PressRepeat{"k", move, 0}));
  EXPECT_TRUE(repeats.back());
  EXPECT_FALSE(repeats.front());
}

TEST_F(ActionDispatch, WindowFocusWheelGestureAndDropEdgeCases) {
  // A "quarl-frame" root sends WindowFocus to node 1.
  drive::hand_node(rt, root).key = "quarl-frame";
  // Added right after the root and therefore index 1, the place where the application's own root
  // is looked for under a "quarl-frame" window.
  const auto app_root = t.add(root, "quarl-frame/app", {0, 0, 400, 300});
  // Both nodes get the handler and log their own index, so the single line "1 blurred" also proves
  // that node 0 was not called.
  for (std::uint32_t i : {root, app_root}) {
    handlers(i).on_window_focus = hs::FlagFn::make([i](States& st, bool f, Tx&) {
      app(st).calls.push_back(std::to_string(i) + (f ? " focused" : " blurred"));
    });
  }
  // Stands for a key that is down while the window loses focus. The loss has to clear it, as
  // checked below, since the release may go to another window.
  drive::held_key(rt, quarl::runtime::physical_dispatch::HeldKey{});
  EXPECT_TRUE(run(kind::WindowFocus{false}));
  EXPECT_EQ(state().calls, (std::vector<std::string>{"1 blurred"}));
  EXPECT_FALSE(drive::input(rt).held_key);

  // An empty wheel chain scrolls the scroller under the pointer and answers false.
  const auto list = t.add(app_root, "quarl-frame/app/list", {0, 0, 400, 200});
  drive::hand_node(rt, list).cold.make_mut().scroll = quarl::runtime::types::ScrollViewport::Free;
  drive::scrolled(rt, drive::nodes(rt)[list].id.value, {.max_y = 500});
  // An empty chain means that no element under the pointer has a wheel handler. The gesture number
  // ties events together: equal numbers belong to one continuous movement.
  const auto wheel = [](float dy, std::uint64_t gesture, std::vector<std::string> chain = {}) {
    return kind::Wheel{std::move(chain), {{0, dy}, {10, 10}}, gesture};
  };
  EXPECT_FALSE(run(wheel(-30, 1)));
  // A negative delta moves the content on: 0 - (-30) = 30. The action still answers false because
  // the runtime scrolled by itself and no handler ran.
  EXPECT_EQ(drive::scroller(rt, drive::nodes(rt)[list].id.value).offset_y, 30);
  // A taking wheel handler keeps the rest of its gesture, declining or not.
  const auto inner = t.add(list, "quarl-frame/app/list/inner", {0, 0, 100, 100});
  std::vector<float> heard;
  hs::Gestures g;
  // Takes the first event and declines the later ones, as the size is 1 only after the first push.
  // That gives one gesture both an accepted and a declined event.
  g.on_wheel = hs::WheelFn::make([&](States&, const hs::WheelEvent& e, Tx&) {
    heard.push_back(e.delta[1]);
    return heard.size() == 1;
  });
  handlers(inner).gestures.emplace(std::move(g));
  EXPECT_TRUE(run(wheel(5, 2, {"quarl-frame/app/list/inner", "quarl-frame/app/list"})));
  // The lock remembers the handler's element by its full path. The next event comes with an empty
  // chain and still reaches this handler, so it is found through the lock.
  EXPECT_EQ(drive::wheel_lock(rt).handler_key, "quarl-frame/app/list/inner");
  EXPECT_FALSE(run(wheel(6, 2)));  // declined: dropped, not scrolled
  EXPECT_EQ(heard, (std::vector<float>{5, 6}));
  EXPECT_EQ(drive::scroller(rt, drive::nodes(rt)[list].id.value).offset_y, 30);
  // The next gesture starts afresh and scrolls.
  EXPECT_FALSE(run(wheel(-10, 3)));
  // A new gesture number releases the lock. The chain is empty again, so the event scrolls as the
  // first one did: 30 + 10 = 40.
  EXPECT_FALSE(drive::wheel_lock(rt).handler_key);
  EXPECT_EQ(drive::scroller(rt, drive::nodes(rt)[list].id.value).offset_y, 40);

  // A declining gesture handler passes to the next key; its paint-only mark is dropped.
  std::vector<std::string> gestures;
  // Starts from the gestures already on the node, so that inner keeps the wheel handler it was
  // given above when a magnify handler is added.
  auto magnify = [&](std::uint32_t i, bool takes) {
    hs::Gestures gs = handlers(i).gestures ? *handlers(i).gestures : hs::Gestures{};
    gs.on_magnify = hs::GestureFn::make([&gestures, i, takes](States&, const hs::GestureEvent& e,
                                                              Tx& tx) {
      gestures.push_back(std::to_string(i) + "@" + std::to_string(static_cast<int>(e.position[0])));
      // Only the declining handler asks for a repaint alone. If its transaction were merged
      // anyway, the paint-only count checked below would not be 0.
      tx.paint_only = !takes;
      return takes;
    });
    handlers(i).gestures.emplace(std::move(gs));
  };
  magnify(inner, false);
  magnify(list, true);
  // The keys are asked in order, inner first and then list. The number after them picks the kind
  // of gesture: 0 reaches the magnify handlers and 1 asks for rotation.
  EXPECT_TRUE(run(kind::Gesture{{"inner", "list"}, 0, 1.5f, 30, 40, 1}));
  EXPECT_EQ(drive::paint(rt).paint_only_count,
            0u);  // the taken gesture counts as a change, not a repaint
  EXPECT_EQ(gestures, (std::vector<std::string>{std::to_string(inner) + "@30",
                                                std::to_string(list) + "@30"}));
  EXPECT_FALSE(run(kind::Gesture{{"inner"}, 0, 1.5f, 30, 40, 1}));  // nobody takes it: false
  EXPECT_FALSE(run(kind::Gesture{{"inner"}, 1, 1.5f, 30, 40, 1}));  // no rotate handler

  // Drop handlers find the drop position; none when the target's node is exiting; never merged.
  const auto zone = t.add(app_root, "quarl-frame/app/zone", {100, 220, 100, 50});
  std::vector<std::string> drops;
  quarl::el::drop::DropSpec spec;
  using FilesFn = quarl::el::Closure<void(States&, const std::vector<std::string>&, Tx&)>;
  // Makes one handler each for accepted and rejected files. The label is copied into the handler
  // because the parameter ends with this call; drops is only referred to and lives as long as the
  // test.
  auto record = [&drops](std::string what) {
    return FilesFn::make([&drops, what](States&, const std::vector<std::string>& files, Tx& tx) {
      std::string line = what + " " + std::to_string(files.size());
      if (tx.drop_position) {
        // Both numbers are x coordinates: first the one inside the element, then the one in the
        // window. The zone starts at x 100, so a drop at 130 reads "30,130".
        line += " at " + std::to_string(static_cast<int>(tx.drop_position->first[0])) + "," +
                std::to_string(static_cast<int>(tx.drop_position->second[0]));
      }
      drops.push_back(line);
    });
  };
  spec.on_drop = record("drop");
  spec.on_reject = record("reject");
  // Splits one drop in two: of the three files the two pictures pass and go to on_drop, while
  // "c.exe" fails and goes to on_reject.
  spec.filter = quarl::el::Closure<bool(std::string_view)>::make(
      [](std::string_view p) { return !p.ends_with(".exe"); });
  handlers(zone).drop.emplace(std::move(spec));
  t.drop_zone(zone);
  drive::trace(rt);
  // The log may hold lines from earlier actions, so the comparison below starts from this position
  // and looks only at what the drop adds.
  const auto log_from = drive::tooling(rt).event_log.size();
  EXPECT_TRUE(run(kind::FileDrag{{{"a.png", "b.png", "c.exe"},
                                  std::array<float, 2>{130, 230},
                                  quarl::runtime::drop_dispatch::FilePhase::Drop}}));
  EXPECT_EQ(drops, (std::vector<std::string>{"drop 2 at 30,130", "reject 1 at 30,130"}));
  EXPECT_EQ(std::vector<std::string>(drive::tooling(rt).event_log.begin() + log_from,
                                     drive::tooling(rt).event_log.end()),
            (std::vector<std::string>{"drop-files:2:quarl-frame/app/zone",
                                      "drop-rejected:1:quarl-frame/app/zone"}));
  // The position is set on the transaction the handlers see. Left in the frame's, it would seem to
  // belong to later actions too.
  EXPECT_FALSE(frame.drop_position);
  // An exiting zone takes nothing.
  drive::hand_scene(rt).remove(drive::nodes(rt)[zone].id);
  drive::new_node_generation(rt);
  drops.clear();
  EXPECT_FALSE(run(kind::FileDrag{{{"a.png"},
                                   std::array<float, 2>{130, 230},
                                   quarl::runtime::drop_dispatch::FilePhase::Drop}}));
  EXPECT_TRUE(drops.empty());
}

TEST_F(ActionDispatch, SecondaryPressAndDragEndOnLeavingAndGoneElements) {
  const auto k = t.add(root, "root/k", {0, 0, 10, 10});
  // Logs the third of the four position numbers, so the action's {1, 2, 3, 4} must arrive in order
  // to give "secondary 3".
  handlers(k).on_secondary_press =
      hs::PositionFn::make([](States& st, std::array<float, 4> p, Tx&) {
        app(st).calls.push_back("secondary " + std::to_string(static_cast<int>(p[2])));
      });
  handlers(k).on_drag_end =
      quarl::el::Closure<void(States&, quarl::drag_out::DragOutcome, Tx&)>::make(
          [](States& st, quarl::drag_out::DragOutcome, Tx&) {
            app(st).calls.push_back("drag end");
          });
  drive::log_input(rt);
  EXPECT_TRUE(run(kind::SecondaryPress{"k", {1, 2, 3, 4}}));
  EXPECT_TRUE(run(kind::DragEnd{"k", quarl::drag_out::DragOutcome::Moved}));
  // An unknown key makes the action unhandled, yet its line is still logged: the end of a drag is
  // written down before the element is looked up.
  EXPECT_FALSE(run(kind::DragEnd{"gone", quarl::drag_out::DragOutcome::Cancelled}));
  drive::hand_scene(rt).remove(drive::nodes(rt)[k].id);
  drive::new_node_generation(rt);
  // The same press that worked above finds no handler once the element is exiting. It also writes
  // no line, so the log below ends with the third entry.
  EXPECT_FALSE(run(kind::SecondaryPress{"k", {1, 2, 3, 4}}));
  EXPECT_EQ(state().calls, (std::vector<std::string>{"secondary 3", "drag end"}));
  EXPECT_EQ(drive::tooling(rt).event_log,
            (std::vector<std::string>{"secondary press k", "drag-end Moved k",
                                      "drag-end Cancelled gone"}));
}

// ---- Focus, keys, input method, paste, clipboard and text-input clicks ----

struct Field : ActionDispatch {
  // The fixture adds a text input to the base's window. The two counters are raised by handlers
  // that capture this, so they tell how often a change or a submit was reported.
  std::uint32_t field = 0;
  int changes = 0;
  int submits = 0;
  Field() {
    field = t.add(root, "root/field", {0, 0, 200, 30});
    quarl::el::InputSpec spec;
    // The input does not hold the text itself. It asks this function for the model on each edit
    // and gets a reference into App, so edits made through the runtime show directly in model().
    spec.on_edit = quarl::el::Closure<quarl::edit::TextEdit&(States&)>::make(
        [](States& st) -> quarl::edit::TextEdit& { return app(st).model; });
    spec.on_change = hs::Press::make([this](States&, Tx&) { ++changes; });
    drive::hand_node(rt, field).input.emplace(std::move(spec));
  }
  quarl::edit::TextEdit& model() { return state().model; }
};

TEST_F(Field, FocusKeysAndPasteEdgeCases) {
  // FocusRequest with a key places focus; without one it answers true once, then false.
  EXPECT_TRUE(run(kind::FocusRequest{"field"}));
  EXPECT_EQ(drive::focus(rt), "field");
  // A request without a key does not take the focus from the field: the Blur after these two still
  // answers true, and only the second Blur finds nothing to clear.
  EXPECT_TRUE(run(kind::FocusRequest{std::nullopt}));
  EXPECT_FALSE(run(kind::FocusRequest{std::nullopt}));
  // Blur without focus is unhandled.
  EXPECT_TRUE(run(kind::Blur{}));
  EXPECT_FALSE(drive::focus(rt));
  EXPECT_FALSE(run(kind::Blur{}));
  // A modifier change is routed but not noted as a key down.
  quarl::runtime::set_focus(rt, "field", false);
  // Answering false means only that nobody took the key. The two checks below make sure a lone
  // Shift is not counted as a pressed key either.
  EXPECT_FALSE(run(kind::Key{key_event(Key::Kind::Modifier, "Shift"), false, false}));
  EXPECT_FALSE(drive::input(rt).key_down_target);
  EXPECT_EQ(drive::input(rt).key_down_count, 0u);
  // A typed key goes into the focused input.
  EXPECT_TRUE(run(kind::Key{key_event(Key::Kind::Character, "a"), false, false}));
  EXPECT_EQ(drive::input(rt).key_down_target, "field");
  // A staged key goes to the stage, not to the application's key handlers; without a playground
  // nobody takes it.
  EXPECT_FALSE(run(kind::Key{key_event(Key::Kind::Character, "a"), false, true}));
  // A playground that does nothing but record staged keys. The other overrides are fixed answers
  // the interface asks for; open returns true so that the playground counts as shown.
  struct Stage final : quarl::runtime::playground_host::Playground {
    std::vector<quarl::playground::Request> queued;
    // Points at the test's own list, because the stage itself is moved into the runtime and can no
    // longer be reached by name. It has to be set before that move and before the first staged
    // key.
    std::vector<std::string>* staged = nullptr;
    std::vector<quarl::playground::Request>& requests() override { return queued; }
    bool apply(quarl::runtime::AppState&, double) override { return false; }
    bool open() const override { return true; }
    float speed() const override { return 1; }
    bool continuous() const override { return false; }
    bool route_stage_key(const KeyEvent& e, bool, Tx&) override {
      staged->push_back(std::string(e.key.text.view()));
      return true;
    }
  };
  std::vector<std::string> staged;
  auto stage = std::make_unique<Stage>();
  stage->staged = &staged;
  drive::playground(rt, std::move(stage));
  quarl::el::focus::FocusSpec keys;
  // A handler that would take any key and log "app key". The empty calls list afterwards shows
  // that neither the staged key nor the typed one reached it.
  keys.on_key = decltype(keys.on_key)::make([](States& st, const KeyEvent&, Tx&) {
    app(st).calls.push_back("app key");
    return true;
  });
  drive::hand_node(rt, field).focus = quarl::make_rc<quarl::el::focus::FocusSpec>(std::move(keys));
  // The last argument marks the key as staged. With the stage installed the action now answers
  // true, where the same kind of key was unhandled before.
  EXPECT_TRUE(run(kind::Key{key_event(Key::Kind::Character, "s"), false, true}));
  EXPECT_EQ(staged, (std::vector<std::string>{"s"}));
  EXPECT_TRUE(state().calls.empty());
  // A focused text input takes its keys itself; its element's key handler is not asked.
  EXPECT_TRUE(run(kind::Key{key_event(Key::Kind::Character, "t"), false, false}));
  EXPECT_TRUE(state().calls.empty());
  // The first typed "a" went in at the start and "t" after it, giving "at" before "alpha". The
  // staged "a" and "s" are missing, so they did not touch the input.
  EXPECT_EQ(model().text.view(), "atalpha beta gamma");
  // Puts back what the paste checks need: no stage, no key handler, the starting text and a change
  // count of 0, as the typed keys have raised it.
  drive::playground(rt, nullptr);
  drive::hand_node(rt, field).focus = {};
  state().calls.clear();
  model() = quarl::edit::TextEdit{"alpha beta gamma"};
  changes = 0;

  // A paste whose target is not the focused input changes nothing.
  EXPECT_FALSE(run(
      kind::Paste{{"X", std::nullopt},
                  std::optional<std::optional<std::string>>(std::optional<std::string>("other"))}));
  EXPECT_EQ(model().text.view(), "alpha beta gamma");
  // Selects "alpha" so that the paste has something to replace: "omega" takes the place of bytes 0
  // to 5 and the rest of the text stays.
  model().set_selection(0, 5);
  drive::log_input(rt);
  EXPECT_TRUE(run(
      kind::Paste{{"omega", std::nullopt},
                  std::optional<std::optional<std::string>>(std::optional<std::string>("field"))}));
  EXPECT_EQ(model().text.view(), "omega beta gamma");
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(frame.snap);
  EXPECT_TRUE(drive::input(rt).text_edited);
  // No focused input and no application handler: false; with the root's handler: "paste window".
  quarl::runtime::set_focus(rt, std::nullopt, false);
  // Nothing is focused and no element has a paste handler yet. This attempt is also absent from
  // the log, which holds only the two pastes that were taken.
  EXPECT_FALSE(run(kind::Paste{{"X", std::nullopt}, std::nullopt}));
  handlers(root).on_paste = quarl::runtime::PasteHandler::make(
      [](States& st, const quarl::clipboard::content::ClipboardContent& c, Tx&) {
        app(st).calls.push_back("window " + c.text);
        return true;
      });
  EXPECT_TRUE(run(kind::Paste{{"X", std::nullopt}, std::nullopt}));
  EXPECT_EQ(drive::tooling(rt).event_log,
            (std::vector<std::string>{"paste field", "paste window"}));

  // A clipboard read answered twice: the second answer finds nothing.
  std::vector<std::string> reads;
  // The answer is matched by the number 4 and the waiting callback is removed when it runs, so a
  // repeated answer cannot call it twice.
  drive::await_clipboard(rt, 4,
                         [&reads](States&, const quarl::clipboard::ClipboardContent& content, Tx&) {
                           reads.push_back(content.text);
                         });
  EXPECT_TRUE(run(kind::ClipboardData{{"clip", std::nullopt}, 4}));
  EXPECT_FALSE(run(kind::ClipboardData{{"clip", std::nullopt}, 4}));
  EXPECT_EQ(reads, (std::vector<std::string>{"clip"}));
}

TEST_F(Field, InputMethodChangeHandlerAndSubmit) {
  quarl::runtime::set_focus(rt, "field", false);
  // Selects "beta". The composition leaves this range alone, and the commit later puts its text in
  // place of it.
  model().set_selection(6, 10);
  // A composition keeps the text and the selection: the change handler is not called.
  EXPECT_TRUE(run(kind::Ime{quarl::edit::ime::Preedit{quarl::SecretString("be"), std::nullopt}}));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(model().range(), (quarl::edit::Range{6, 10}));
  EXPECT_TRUE(quarl::runtime::composing(rt));
  // The composition also marks a key release as pending, although no key action was run in this
  // test.
  EXPECT_TRUE(drive::input(rt).key_up_pending);
  // A commit changes the text: the change handler runs once.
  EXPECT_TRUE(run(kind::Ime{quarl::edit::ime::Commit{quarl::SecretString("BETA")}}));
  // The committed text replaces the selected bytes 6 to 10 and nothing else. The composition text
  // "be" leaves no trace in the result.
  EXPECT_EQ(model().text.view(), "alpha BETA gamma");
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(model().edited);
  // Enabling the input method goes to the window's target, which is absent: false.
  EXPECT_FALSE(run(kind::Ime{quarl::edit::ime::Enabled{}}));

  // Text an edit asks to copy becomes the transaction's clipboard write; a later copy replaces it.
  Tx copied;
  // The lambda plays the part of an edit. The first field of its outcome is text to copy and the
  // third asks for a submit. Both rounds share one transaction, so the second write meets the
  // first.
  for (const char* text : {"one", "two"}) {
    EXPECT_TRUE(quarl::runtime::focused_edit(
        rt,
        [text](quarl::edit::TextEdit&) {
          return quarl::edit::KeyOutcome{quarl::SecretString(text), false, false};
        },
        copied));
  }
  ASSERT_TRUE(copied.clipboard_write);
  EXPECT_EQ(copied.clipboard_write->content.text, "two");

  // Submit without a submit handler presses the default button.
  const auto ok = t.add(root, "root/ok", {0, 40, 50, 20});
  // No submit handler is set on the field at this point, so the request has to find another taker:
  // the one element whose focus settings mark it as the default button.
  quarl::el::focus::FocusSpec f;
  f.default_button = true;
  drive::hand_node(rt, ok).focus = quarl::make_rc<quarl::el::focus::FocusSpec>(std::move(f));
  handlers(ok).on_press =
      hs::Press::make([](States& st, Tx&) { app(st).calls.push_back("default"); });
  EXPECT_TRUE(quarl::runtime::focused_edit(
      rt,
      [](quarl::edit::TextEdit&) {
        return quarl::edit::KeyOutcome{std::nullopt, false, true};
      },
      frame));
  EXPECT_EQ(state().calls, (std::vector<std::string>{"default"}));
  // With a submit handler: the line "submit field", the snap request cleared.
  drive::hand_node(rt, field).input->on_submit =
      hs::Press::make([this](States&, Tx&) { ++submits; });
  drive::log_input(rt);
  // A transaction of its own. The frame's was already used in this test, so a snap left there by
  // earlier steps would spoil the check below.
  Tx tx;
  EXPECT_TRUE(quarl::runtime::focused_edit(
      rt,
      [](quarl::edit::TextEdit&) {
        return quarl::edit::KeyOutcome{std::nullopt, false, true};
      },
      tx));
  EXPECT_EQ(submits, 1);
  EXPECT_FALSE(tx.snap);
  EXPECT_EQ(drive::tooling(rt).event_log, (std::vector<std::string>{"submit field"}));
}

TEST_F(Field, ClicksSelectWordsAndDragsExtendByWords) {
  // Clicks are turned into text positions by a laid-out line, so this test needs real glyph
  // widths. No frame runs here, and the layout is therefore made and attached by hand.
  quarl::text::TextSystem system{{}, {"Inter", "monospace"}};
  quarl::tok::Font font;
  font.size = 14;
  drive::hand_node(rt, field).text_layout =
      system.layout_keyed({.text = model().text.view(), .font = font, .scale = 1});
  // Refers to the layout on the node. Clicks and drags change only the selection, so the line
  // still matches the text to the end of the test.
  const auto& layout = *drive::nodes(rt)[field].text_layout;
  // The x of the middle of byte b's cluster.
  auto x_of = [&](std::size_t b) {
    float x = 0;
    // Adds up the advances of the clusters before b and stops in the middle of b's own, well away
    // from both edges. If no cluster starts at b, the result is the end of the line.
    for (const auto& c : layout.clusters()) {
      if (c.start == b) return x + c.advance / 2;
      x += c.advance;
    }
    return x;
  };
  using Kind = quarl::runtime::input_click::Step::Kind;
  // Queues the step that the next InputClick carries out. The step says whether it is a press or a
  // drag and how many clicks were counted; the action itself brings only the place.
  auto step = [&](Kind kind, std::uint8_t count) {
    drive::click_step(rt, "field", quarl::runtime::input_click::Step{kind, count});
  };
  // A double click selects the word under the pointer.
  step(Kind::Press, 2);
  EXPECT_TRUE(run(kind::InputClick{"field", x_of(7), 5}));
  EXPECT_EQ(drive::focus(rt), "field");
  // Byte 7 is the "e" of "beta", so the whole word from 6 to 10 is selected. The click has also
  // moved the focus to the field.
  EXPECT_EQ(model().range(), (quarl::edit::Range{6, 10}));
  // A drag after it extends from the word's start by whole words; one before it from the word's
  // end.
  step(Kind::Drag, 2);
  // Byte 13 lies in "gamma", which ends at 16. The anchor stays at 6, the start of the first word,
  // and the caret goes to the end of the word reached.
  EXPECT_TRUE(run(kind::InputClick{"field", x_of(13), 5}));
  EXPECT_EQ(std::pair(model().anchor, model().caret),
            (std::pair<std::uint32_t, std::uint32_t>(6, 16)));
  step(Kind::Drag, 2);
  // Byte 2 lies in "alpha", before the word first selected. The anchor changes over to 10, so
  // "beta" stays inside the selection while the caret runs back to 0.
  EXPECT_TRUE(run(kind::InputClick{"field", x_of(2), 5}));
  EXPECT_EQ(std::pair(model().anchor, model().caret),
            (std::pair<std::uint32_t, std::uint32_t>(10, 0)));
  // A drag step queued before the click state was cleared is cancelled.
  step(Kind::Drag, 2);
  // The order matters: the step is queued first and then cleared. The InputClick that arrives
  // afterwards finds no step and must not move the selection.
  drive::clear_clicks(rt);
  EXPECT_FALSE(run(kind::InputClick{"field", x_of(13), 5}));
  // During a composition a press answers true and keeps the selection; a drag answers false.
  model().preedit = quarl::edit::Composition{quarl::SecretString("zz"), std::nullopt};
  step(Kind::Press, 1);
  // Answering true says the press was dealt with, though it moved nothing: anchor and caret are
  // still 10 and 0 from the drag before.
  EXPECT_TRUE(run(kind::InputClick{"field", x_of(1), 5}));
  EXPECT_EQ(std::pair(model().anchor, model().caret),
            (std::pair<std::uint32_t, std::uint32_t>(10, 0)));
  step(Kind::Drag, 1);
  EXPECT_FALSE(run(kind::InputClick{"field", x_of(1), 5}));
  // A click on a gone input drops the drag and changes nothing.
  drive::click_drag(rt, "gone");
  // The drag belongs to an element that no longer exists. It has to be dropped as well as refused,
  // or it would wait for a release that can never reach its element.
  EXPECT_FALSE(run(kind::InputClick{"gone", 1, 1}));
  EXPECT_FALSE(drive::input(rt).input_click.drag);
}

// ---- Accessibility ----

TEST_F(Field, AccessibilityActs) {
  const auto list = t.add(root, "root/list", {0, 50, 200, 300});
  // A reference to the list's live scroll state. With an offset of 100 and a maximum of 2000 there
  // is room in both directions, so no case below runs into a limit.
  auto& s = drive::hand_scroll(rt, drive::nodes(rt)[list].id.value);
  s.offset_y = 100;
  s.max_y = 2000;
  namespace act = quarl::runtime::a11y_actions::act;
  drive::log_input(rt);
  // An element with scroll state gets a target position and one without gets a number of steps.
  // From offset 100, a page down asks for 370, which is 270 of the list's 300 points, and a line
  // up asks for 60, which is 40 less. The field has no scroll state, so its step of 2 is passed on
  // as it is.
  struct Case {
    const char* what;
    quarl::runtime::a11y_actions::A11yAct act;
    std::string key;
    std::optional<std::array<float, 2>> scroll_to;
    std::optional<std::int32_t> page;
  } cases[] = {
      {"page down", act::ScrollByUnits{1, 0, 1}, "list", std::array<float, 2>{0, 370}, {}},
      {"line up", act::ScrollByUnits{0, 0, -1}, "list", std::array<float, 2>{0, 60}, {}},
      {"line step without scroll state", act::ScrollByUnits{0, 0, 2}, "field", {}, 2},
      {"to point", act::ScrollToPoint{5, 6}, "list", std::array<float, 2>{5, 6}, {}},
  };
  for (const Case& c : cases) {
    // The frame's transaction collects requests from all the actions, so both lists are emptied to
    // let the size checks count one case alone.
    frame.scrolls.clear();
    frame.page_scrolls.clear();
    EXPECT_TRUE(run(kind::A11y{c.key, c.act})) << c.what;
    if (c.scroll_to) {
      ASSERT_EQ(frame.scrolls.size(), 1u) << c.what;
      EXPECT_EQ(frame.scrolls[0].x, (*c.scroll_to)[0]) << c.what;
      EXPECT_EQ(frame.scrolls[0].y, (*c.scroll_to)[1]) << c.what;
    }
    if (c.page) {
      ASSERT_EQ(frame.page_scrolls.size(), 1u) << c.what;
      EXPECT_EQ(frame.page_scrolls[0].second, *c.page) << c.what;
    }
  }
  // An unknown element gets neither a scroll nor a page request. The action is unhandled.
  EXPECT_FALSE(run(kind::A11y{"gone", act::ScrollByUnits{1, 0, 1}}));

  // Focus with a link: the ring shown and the link focused.
  EXPECT_TRUE(run(kind::A11y{"list", act::Focus{3}}));
  // Focus that comes from an assistive tool shows the ring, and the number given with it is kept
  // as the focused link.
  EXPECT_TRUE(drive::input(rt).focus_ring);
  EXPECT_EQ(drive::input(rt).focused_link, 3u);
  // Step: a missing handler is unhandled; a present one gets the step.
  EXPECT_FALSE(run(kind::A11y{"list", act::Step{-1}}));
  // The step handler sits with the element's accessibility settings and not among its pointer and
  // key handlers, so it is set through the node's cold data.
  drive::hand_node(rt, list).cold.make_mut().a11y.on_step =
      quarl::el::Closure<void(States&, std::int32_t, Tx&)>::make(
          [](States& st, std::int32_t step, Tx&) {
            app(st).calls.push_back("step " + std::to_string(step));
          });
  EXPECT_TRUE(run(kind::A11y{"list", act::Step{1}}));
  // Set value focuses the field and replaces the whole text; replace-selected only the selection.
  EXPECT_TRUE(run(kind::A11y{"field", act::SetValue{"new"}}));
  EXPECT_EQ(drive::focus(rt), "field");
  EXPECT_EQ(model().text.view(), "new");
  // Selects the "n" of "new", so that the replacement by "N" gives "New". SetValue needed no
  // selection because it replaces everything.
  EXPECT_TRUE(run(kind::A11y{"field", act::SetSelection{0, 1}}));
  EXPECT_TRUE(run(kind::A11y{"field", act::ReplaceSelected{"N"}}));
  EXPECT_EQ(model().text.view(), "New");
  EXPECT_EQ(state().calls, (std::vector<std::string>{"step 1"}));
  // Scroll acts and the step without a handler write no line. The three edits are logged alike,
  // with the field's key and without the text that was set or replaced.
  EXPECT_EQ(drive::tooling(rt).event_log,
            (std::vector<std::string>{"a11y focus list", "a11y step list 1", "a11y edit field",
                                      "a11y edit field", "a11y edit field"}));
}

// ---- Outside data and secrets ----

TEST_F(Field, MalformedOutsideDataNeverCrashesDispatch) {
  // The lengths are given where a string holds a NUL or ends in odd bytes, since the constructor
  // would otherwise stop at the first NUL. The set covers broken sequences, NULs, nothing at all,
  // 200000 lead bytes with no continuation, and a lead byte UTF-8 does not allow.
  const std::string inputs[] = {std::string("\xC3\x28\xA0\xA1", 4), std::string("a\0b\0", 4), "",
                                std::string(200000, '\xE2'),
                                std::string("ok\xF8\x88\x80\x80\x80", 7)};
  quarl::runtime::set_focus(rt, "field", false);
  drive::hand_node(rt, field).input->single_line = true;
  // The answers of the actions are ignored on purpose. What counts is that each returns and that
  // the model still holds valid UTF-8 after all of them.
  for (const std::string& in : inputs) {
    run(kind::Paste{{in, in}, std::nullopt});
    // The composition's cursor starts 9 bytes past the end of its text and ends at 0, so it is out
    // of range and reversed at once.
    run(kind::Ime{quarl::edit::ime::Preedit{
        quarl::SecretString(in), std::pair<std::size_t, std::size_t>(in.size() + 9, 0)}});
    run(kind::Ime{quarl::edit::ime::Commit{quarl::SecretString(in)}});
    // Nobody waits for read 77, so this answer has no callback to go to.
    run(kind::ClipboardData{{in, in}, 77});
    // Not-a-number compares false with everything, so a position like this must not be taken to
    // lie inside any element.
    run(kind::FileDrag{{{in, in},
                        std::array<float, 2>{NAN, INFINITY},
                        quarl::runtime::drop_dispatch::FilePhase::Drop}});
    run(kind::A11y{"field", quarl::runtime::a11y_actions::act::SetValue{in}});
    // The start lies far beyond any text here and after the end, so both the range and the order
    // of the two have to be put right before the selection is used.
    run(kind::A11y{"field", quarl::runtime::a11y_actions::act::SetSelection{4000000000u, 7}});
    EXPECT_TRUE(oculet::text::valid_utf8(model().text.view()));
    EXPECT_EQ(model().text.view().find('\0'),
              std::string_view::npos);  // a single-line field drops NUL
  }
}

// Every wipe's address, taken while the bytes are still zero.
std::vector<const void*>* g_wiped = nullptr;
// The observer is a plain function and cannot capture, so it finds the list through g_wiped. It
// notes the address and leaves the bytes alone. The null check covers wipes that happen while no
// test is collecting.
void note_wipe(const void* data, std::size_t) {
  if (g_wiped) g_wiped->push_back(data);
}

TEST_F(Field, SecretsAreWipedOnEveryPathAndNeverLogged) {
  // g_wiped points at this local list, so the observer and the pointer are both reset before the
  // test returns. An ASSERT added in between could return early and leave the pointer dangling.
  std::vector<const void*> wiped;
  g_wiped = &wiped;
  quarl::set_wipe_observer(note_wipe);
  drive::log_input(rt);
  drive::trace(rt);
  const std::string secret = "correct horse battery staple";  // longer than any inline buffer
  // Compares addresses only and never reads through them, because the memory may be released by
  // the time this is asked.
  auto wiped_at = [&](const void* p) {
    return std::find(wiped.begin(), wiped.end(), p) != wiped.end();
  };

  // A key held back by the gate (a repeat of Return after the focus moved) and a routed one: both
  // are released, their text wiped.
  quarl::runtime::set_focus(rt, "field", false);
  KeyEvent enter = key_event(Key::Kind::Named, "Enter");
  // The gate sees Enter go down while the field has the focus and lets it through. The focus then
  // moves to the root, and the repeat of the same key that follows is not routed.
  EXPECT_FALSE(quarl::runtime::held_gate(drive::of(rt).input(), std::nullopt, &enter, false));
  quarl::runtime::set_focus(rt, "root", false);
  // Empties the list so that the next check counts only this action's wipes. The address is not
  // compared here, as it is below for the long text.
  wiped.clear();
  EXPECT_FALSE(run(kind::Key{key_event(Key::Kind::Named, "Enter"), true, false}));
  EXPECT_FALSE(wiped.empty());
  {
    kind::Key k{key_event(Key::Kind::Character, secret), false, false};
    // Taken before the move. The text is too long for an inline buffer, so its bytes stay in the
    // same heap block when the action is moved into the runtime, and the address can be found
    // again.
    const void* bytes = k.event.key.text.data();
    // The result does not matter: nothing at the root takes this key. An unhandled key must have
    // its text wiped just as a handled one.
    run(std::move(k));
    EXPECT_TRUE(wiped_at(bytes));
  }
  // Composition text.
  quarl::runtime::set_focus(rt, "field", false);
  {
    kind::Ime ime{quarl::edit::ime::Preedit{quarl::SecretString(secret), std::nullopt}};
    const void* bytes = std::get<quarl::edit::ime::Preedit>(ime.ime).text.data();
    EXPECT_TRUE(run(std::move(ime)));
    EXPECT_TRUE(wiped_at(bytes));
  }
  // The committed text goes too (the composition it ends is released unwiped: a secure input
  // holds none).
  wiped.clear();
  {
    kind::Ime commit{quarl::edit::ime::Commit{quarl::SecretString(secret)}};
    const void* bytes = std::get<quarl::edit::ime::Commit>(commit.ime).text.data();
    EXPECT_TRUE(run(std::move(commit)));
    EXPECT_TRUE(wiped_at(bytes));
  }
  // The composition did not count as a change and the commit did, so the handler has run once in
  // this test so far.
  EXPECT_EQ(changes, 1);

  // Text pasted into a secure input.
  drive::hand_node(rt, field).input->edit.secure = true;
  // Declared outside the block because the wipe is checked after it, when the paste object is gone
  // too.
  const void* pasted = nullptr;
  {
    kind::Paste paste{{secret, std::nullopt}, std::nullopt};
    pasted = paste.content.text.data();
    EXPECT_TRUE(run(std::move(paste)));
    EXPECT_TRUE(model().secure);
  }
  EXPECT_TRUE(wiped_at(pasted));
  quarl::set_wipe_observer(nullptr);
  g_wiped = nullptr;
  // Looks for one word of the secret in every line. The check after the loop makes sure the paste
  // was logged at all, so that an empty log cannot pass.
  for (const std::string& line : drive::tooling(rt).event_log)
    EXPECT_EQ(line.find("horse"), std::string::npos) << line;
  EXPECT_NE(std::find(drive::tooling(rt).event_log.begin(), drive::tooling(rt).event_log.end(),
                      "paste field"),
            drive::tooling(rt).event_log.end());
}

// ---- Every variant against element "k": present, gone, exiting, without the handler ----

namespace act = quarl::runtime::a11y_actions::act;

// The values double as indexes into Row::expect, so the order here and the order of the four texts
// in each row belong together.
enum Column { kPresent, kGone, kExiting, kNoHandler };

// One runtime: the window frame as node 0 and, unless gone, "k" as node 1 (the application root).
struct Cell {
  // A new runtime for every cell keeps focus, log and requests of one case out of the next. As in
  // the fixture, rt refers into t and must come after it.
  quarl_tests::NodeTree t;
  quarl::runtime::WindowState& rt = t.rt;
  std::optional<std::uint32_t> k;
  // True for the present and the exiting column. Setups that do not need the element, such as a
  // pending clipboard read, test this flag alone and not k.
  bool handler = false;
  Tx frame;

  explicit Cell(Column c) : handler(c == kPresent || c == kExiting) {
    drive::app_state(rt, quarl::runtime::AppState::of(App{}));
    drive::log_input(rt);
    // The frame takes index 0, so "k" becomes index 1 and is the application root. That is why
    // window-wide actions such as WindowFocus reach its handlers.
    t.add(std::nullopt, "quarl-frame", {0, 0, 400, 300});
    if (c != kGone) k = t.add(0, "k", {10, 10, 100, 50});
  }
  // The handlers of "k" when it exists and the column has them.
  hs::Handlers* handlers() {
    // Null when the element is gone or its column has no handlers. The setups test the result
    // first, and so one setup serves all four columns.
    return k && handler ? &drive::hand_node(rt, *k).handlers.make_mut() : nullptr;
  }
  // Lets a row fill in the focus settings while this does the check and the attaching. In the
  // columns without a handler, fill is not called.
  void focus_spec(const std::function<void(quarl::el::focus::FocusSpec&)>& fill) {
    if (!k || !handler) return;
    quarl::el::focus::FocusSpec spec;
    fill(spec);
    drive::hand_node(rt, *k).focus = quarl::make_rc<quarl::el::focus::FocusSpec>(std::move(spec));
  }
  // A text input on "k" whose change handler asks for a wake_soon.
  void input() {
    if (!k || !handler) return;
    quarl::el::InputSpec spec;
    spec.on_edit = quarl::el::Closure<quarl::edit::TextEdit&(States&)>::make(
        [](States& st) -> quarl::edit::TextEdit& { return app(st).model; });
    // The wake request makes the change handler visible in the result. A row that reads "wake" has
    // changed the text, and InputClick's "true snap" shows that a click alone has not.
    spec.on_change = hs::Press::make([](States&, Tx& tx) { tx.wake_after(1.0); });
    drive::hand_node(rt, *k).input.emplace(std::move(spec));
  }
  // To be called after the row's setup, because the handlers have to be on the node before it
  // starts to leave. The assertion confirms that the runtime sees the subtree as exiting, without
  // which the column would test a present element.
  void leave() {
    if (!k) return;
    drive::hand_scene(rt).remove(drive::nodes(rt)[*k].id);
    drive::new_node_generation(rt);
    ASSERT_TRUE(quarl::runtime::subtree_exiting(drive::motion(rt), drive::layout(rt), *k));
  }

  // "result[ request...][ / line | line]".
  std::string run(Action a) {
    // The cell's transaction starts out empty, so whatever is found in it afterwards was asked for
    // by this one action or by what the setup caused.
    const bool result = quarl::runtime::run_action(rt, std::move(a), frame);
    std::string out = result ? "true" : "false";
    auto note = [&](bool on, const char* what) {
      if (on) out += std::string(" ") + what;
    };
    // The words come in this fixed order and not in the order of the requests. The expected texts
    // in the table have to follow it, as in "true snap instant popup".
    note(!frame.wakes.empty(), "wake");
    note(frame.snap, "snap");
    note(frame.instant, "instant");
    note(!frame.popups.empty(), "popup");
    note(!frame.scrolls.empty(), "scroll");
    note(!frame.page_scrolls.empty(), "page");
    note(!frame.reveals.empty(), "reveal");
    note(frame.clipboard_write.has_value(), "copy");
    note(frame.select.has_value(), "select");
    note(frame.drop_position.has_value(), "drop-position");
    for (std::size_t i = 0; i < drive::tooling(rt).event_log.size(); ++i)
      out += (i ? " | " : " / ") + drive::tooling(rt).event_log[i];
    return out;
  }
};

// A handler of each shape that asks for a wake_soon.
auto wake_soon = [](States&, Tx& tx) { tx.wake_after(1.0); };
// The same request for the other handler shapes. A wake in the result means that the handler ran
// and that its transaction was merged into the frame's.
auto wake_flag = [](States&, bool, Tx& tx) { tx.wake_after(1.0); };
auto wake_position = [](States&, std::array<float, 4>, Tx& tx) { tx.wake_after(1.0); };
auto wake_rect = [](States&, quarl::Rect, Tx& tx) { tx.wake_after(1.0); };

// One action with its setup and four expected texts. The action is made by a function because
// running it uses it up, and each column needs a fresh one.
struct Row {
  const char* variant;
  std::function<void(Cell&)> setup;
  std::function<Action()> action;
  std::array<const char*, 4> expect;  // present, gone, exiting, without the handler
};

TEST(ActionTable, EveryVariantPresentGoneExitingAndWithoutItsHandler) {
  using quarl::runtime::physical_dispatch::Observation;
  // Puts an empty set of reports on the element and returns it for the row to fill in, or null in
  // the columns without a handler.
  auto reports = [](Cell& c) -> hs::Reports* {
    hs::Handlers* h = c.handlers();
    return h ? &h->reports.emplace(hs::Reports{}) : nullptr;
  };
  auto gestures = [](Cell& c) -> hs::Gestures* {
    hs::Handlers* h = c.handlers();
    return h ? &h->gestures.emplace(hs::Gestures{}) : nullptr;
  };
  // Gives "k" the text "see docs" with a link on bytes 4 to 8, which are "docs". Only one of the
  // two link handlers is set, so a Link action cannot be answered by the secondary one or the
  // other way round.
  auto text_link = [](Cell& c, bool secondary) {
    if (!c.k || !c.handler) return;
    quarl::el::text_spec::TextSpec spec("see docs");
    spec.links.push_back({"https://example.org/docs", 4, 8, "link"});
    if (secondary) {
      spec.on_link_secondary =
          quarl::el::Closure<void(States&, std::string_view, std::array<float, 2>, Tx&)>::make(
              [](States&, std::string_view, std::array<float, 2>, Tx& tx) { tx.wake_after(1.0); });
    } else {
      spec.on_link = quarl::el::Closure<void(States&, std::string_view, Tx&)>::make(
          [](States&, std::string_view, Tx& tx) { tx.wake_after(1.0); });
    }
    drive::hand_node(c.rt, *c.k).text.emplace(std::move(spec));
  };
  auto drag = [](quarl::el::Phase phase) {
    quarl::el::Drag d;
    d.phase = phase;
    return d;
  };
  // The focus is set by key, in the gone column too. Rows that use it therefore also show what
  // happens when the focused key has no element behind it.
  auto focus_k = [](Cell& c) { quarl::runtime::set_focus(c.rt, "k", false); };

  // The rows stand in the order of the Action variant's alternatives. The assertion on
  // probe.index() in the loop below depends on it.
  const Row rows[] = {
      {"WindowFocus",
       [](Cell& c) {
         if (auto* h = c.handlers()) h->on_window_focus = hs::FlagFn::make(wake_flag);
       },
       [] { return kind::WindowFocus{true}; },
       // The application root is found by its index, exiting or not.
       {"true wake", "false", "true wake", "false"}},
      {"Physical",
       [&](Cell& c) {
         // The physical key goes to the focused element, so the focus is set in every column. The
         // "false" entries then come from the missing or exiting handler and not from a missing
         // focus.
         focus_k(c);
         c.focus_spec([](auto& f) {
           f.on_physical =
               quarl::el::Closure<bool(States&, const std::array<std::uint8_t, 16>&, Tx&)>::make(
                   [](States&, const std::array<std::uint8_t, 16>&, Tx& tx) {
                     tx.wake_after(1.0);
                     return true;
                   });
         });
       },
       [] {
         return kind::Physical{std::nullopt, Observation::make(Observation::kPress, 30, false)};
       },
       {"true wake", "false", "false", "false"}},
      {"Focus", [](Cell&) {}, [] { return kind::Focus{"k"}; }, {"true", "true", "true", "true"}},
      {"FocusRequest",
       [](Cell&) {},
       [] { return kind::FocusRequest{"k"}; },
       {"true snap", "true snap", "true snap", "true snap"}},
      {"Dismiss",
       [](Cell& c) {
         if (auto* h = c.handlers()) {
           // Handler and mode are set together: the mode makes the element a scope that can be
           // dismissed and the handler is what the action calls.
           h->dismiss = hs::Press::make(wake_soon);
           h->dismiss_mode = 0;
         }
       },
       [] { return kind::Dismiss{"k"}; },
       {"true wake", "false", "false", "false"}},
      {"PointerMoveLocal",
       [](Cell& c) {
         if (auto* h = c.handlers()) h->on_pointer_move_local = hs::PositionFn::make(wake_position);
       },
       [] {
         return kind::PointerMoveLocal{"k", {1, 2, 3, 4}};
       },
       {"true wake", "false", "false", "false"}},
      {"Hover",
       [](Cell& c) {
         if (auto* h = c.handlers()) h->on_hover = hs::Press::make(wake_soon);
       },
       [] { return kind::Hover{"k"}; },
       {"true wake", "false", "false", "false"}},
      {"HoverChange",
       [](Cell& c) {
         if (auto* h = c.handlers()) h->on_hover_change = hs::FlagFn::make(wake_flag);
       },
       [] {
         // The false makes this the end of a hover. An element that saw the pointer enter has to
         // be told that it left, even while it is on its way out.
         return kind::HoverChange{"k", false};
       },
       // A hover end finds the exiting element's handler by its key.
       {"true wake", "false", "true wake", "false"}},
      {"SelectionChange",
       [](Cell& c) {
         if (auto* h = c.handlers())
           h->on_selection_change =
               hs::SelectionFn::make([](States&, auto, Tx& tx) { tx.wake_after(1.0); });
       },
       [] {
         return kind::SelectionChange{"k", std::nullopt, 0};
       },
       {"true wake", "false", "false", "false"}},
      // Reports without a transaction cannot ask for anything.
      {"ScrollEnd",
       [&](Cell& c) {
         // This handler receives no transaction, so the row can show only "true". The same holds
         // for the other reports whose expected text has no wake.
         if (auto* r = reports(c))
           r->on_scroll_end = decltype(r->on_scroll_end)::make([](States&, bool) {});
       },
       [] {
         return kind::ScrollEnd{"k", true};
       },
       {"true", "false", "false", "false"}},
      {"ScrollRemaining",
       [&](Cell& c) {
         if (auto* r = reports(c))
           r->on_scroll_remaining = decltype(r->on_scroll_remaining)::make([](States&, bool) {});
       },
       [] {
         return kind::ScrollRemaining{"k", true};
       },
       {"true", "false", "false", "false"}},
      {"VisibleRows",
       [&](Cell& c) {
         if (auto* r = reports(c))
           r->on_visible_rows =
               decltype(r->on_visible_rows)::make([](States&, std::uint64_t, std::uint64_t) {});
       },
       [] {
         return kind::VisibleRows{"k", 1, 2};
       },
       {"true", "false", "false", "false"}},
      {"LayoutTx",
       [&](Cell& c) {
         if (auto* r = reports(c)) r->on_layout_tx = decltype(r->on_layout_tx)::make(wake_rect);
       },
       [] {
         return kind::LayoutTx{"k", {1, 2, 3, 4}};
       },
       {"true wake", "false", "false", "false"}},
      {"Layout",
       [&](Cell& c) {
         if (auto* r = reports(c))
           r->on_layout = decltype(r->on_layout)::make([](States&, quarl::Rect) {});
       },
       [] {
         return kind::Layout{"k", {1, 2, 3, 4}};
       },
       {"true", "false", "false", "false"}},
      {"DrawnLayout",
       [&](Cell& c) {
         if (auto* r = reports(c))
           r->on_drawn_layout_tx = decltype(r->on_drawn_layout_tx)::make(wake_rect);
       },
       [] {
         return kind::DrawnLayout{"k", {1, 2, 3, 4}};
       },
       {"true wake", "false", "false", "false"}},
      {"Visible",
       [&](Cell& c) {
         if (auto* r = reports(c)) r->on_visible = decltype(r->on_visible)::make(wake_flag);
       },
       [] {
         return kind::Visible{"k", true};
       },
       {"true wake", "false", "false", "false"}},
      {"Press",
       [](Cell& c) {
         if (auto* h = c.handlers()) h->on_press = hs::Press::make(wake_soon);
       },
       [] { return kind::Press{"k"}; },
       {"true wake / press k", "false", "false", "false"}},
      {"DoublePress",
       [](Cell& c) {
         if (auto* h = c.handlers()) h->on_double_press = hs::Press::make(wake_soon);
       },
       [] { return kind::DoublePress{"k"}; },
       {"true wake / double press k", "false", "false", "false"}},
      {"Link",
       [&](Cell& c) { text_link(c, false); },
       [] {
         return kind::Link{"k", 0};
       },
       {"true wake / link k https://example.org/docs", "false", "false", "false"}},
      {"LinkSecondary",
       [&](Cell& c) { text_link(c, true); },
       [] {
         return kind::LinkSecondary{"k", 0, 5, 6};
       },
       {"true wake / link secondary k https://example.org/docs", "false", "false", "false"}},
      {"SecondaryPress",
       [](Cell& c) {
         if (auto* h = c.handlers()) h->on_secondary_press = hs::PositionFn::make(wake_position);
       },
       [] {
         return kind::SecondaryPress{"k", {1, 2, 3, 4}};
       },
       {"true wake / secondary press k", "false", "false", "false"}},
      {"Drag",
       [](Cell& c) {
         if (auto* h = c.handlers())
           h->on_drag =
               hs::DragFn::make([](States&, quarl::el::Drag&, Tx& tx) { tx.wake_after(1.0); });
       },
       [&] {
         return kind::Drag{"k", drag(quarl::el::Phase::Down), 0};
       },
       {"true wake / drag Down k", "false", "false", "false"}},
      {"PressRepeat",
       [](Cell& c) {
         if (auto* h = c.handlers())
           h->on_drag =
               hs::DragFn::make([](States&, quarl::el::Drag&, Tx& tx) { tx.wake_after(1.0); });
       },
       [&] {
         // Arrives as a Move, which explains the snap that the Down of the Drag row lacks. Moves
         // are not logged either, so no line follows.
         return kind::PressRepeat{"k", drag(quarl::el::Phase::Move), 0};
       },
       {"true wake snap", "false", "false", "false"}},
      {"DragStart",
       [](Cell& c) {
         if (auto* h = c.handlers()) h->on_drag_start = hs::Press::make(wake_soon);
       },
       [] { return kind::DragStart{"k"}; },
       {"true wake", "false", "false", "false"}},
      {"DragEnd",
       [](Cell& c) {
         if (auto* h = c.handlers())
           h->on_drag_end = hs::DragEndFn::make(
               [](States&, quarl::drag_out::DragOutcome, Tx& tx) { tx.wake_after(1.0); });
       },
       [] {
         return kind::DragEnd{"k", quarl::drag_out::DragOutcome::Cancelled};
       },
       // Logged first, whether or not the element is there.
       {"true wake / drag-end Cancelled k", "false / drag-end Cancelled k",
        "false / drag-end Cancelled k", "false / drag-end Cancelled k"}},
      {"FileDrag",
       [](Cell& c) {
         if (auto* h = c.handlers()) {
           quarl::el::drop::DropSpec spec;
           spec.on_drop = decltype(spec.on_drop)::make(
               [](States&, const std::vector<std::string>&, Tx& tx) { tx.wake_after(1.0); });
           h->drop.emplace(std::move(spec));
         }
         // The zone is registered even when the element has no drop handlers. The last column then
         // proves that a zone without a handler refuses the files, and not merely that no zone was
         // found.
         if (c.k) c.t.drop_zone(*c.k);
       },
       [] {
         // The point 20, 20 lies inside "k", which covers 10 to 110 across and 10 to 60 down.
         return kind::FileDrag{{{"a.png"},
                                std::array<float, 2>{20, 20},
                                quarl::runtime::drop_dispatch::FilePhase::Drop}};
       },
       // An exiting element is no drop target.
       {"true wake / drop-files:1:k", "false", "false", "false"}},
      {"Key",
       [&](Cell& c) {
         focus_k(c);
         c.focus_spec([](auto& f) {
           // Both the flag and the handler are needed for this row: the key is routed by focus and
           // then offered to the focused element's on_key.
           f.focusable = true;
           f.on_key = decltype(f.on_key)::make([](States&, const KeyEvent&, Tx& tx) {
             tx.wake_after(1.0);
             return true;
           });
         });
       },
       [] {
         return kind::Key{key_event(Key::Kind::Character, "a"), false, false};
       },
       // Routing ran and nobody took the key: false, nothing asked.
       {"true wake", "false", "false", "false"}},
      {"KeyUp",
       [&](Cell& c) {
         focus_k(c);
         c.focus_spec([](auto& f) {
           f.on_key_up = decltype(f.on_key_up)::make([](States&, const KeyEvent&, Tx& tx) {
             tx.wake_after(1.0);
             return true;
           });
         });
       },
       [] { return kind::KeyUp{key_event(Key::Kind::Character, "a")}; },
       {"true wake / key-up Text(\"a\")", "false", "false", "false"}},
      {"Wheel",
       [&](Cell& c) {
         if (auto* g = gestures(c)) {
           g->on_wheel = hs::WheelFn::make([](States&, const hs::WheelEvent&, Tx& tx) {
             tx.wake_after(1.0);
             return true;
           });
         }
       },
       [] {
         // There is no scroller in these cells, so without a wheel handler the event has nowhere
         // to go and no scroll request appears.
         return kind::Wheel{{"k"}, {{0, 5}, {20, 20}}, 1};
       },
       {"true wake", "false", "false", "false"}},
      {"Gesture",
       [&](Cell& c) {
         if (auto* g = gestures(c)) {
           g->on_magnify = hs::GestureFn::make([](States&, const hs::GestureEvent&, Tx& tx) {
             tx.wake_after(1.0);
             return true;
           });
         }
       },
       [] { return kind::Gesture{{"k"}, 0, 1.5f, 20, 20, 1}; },
       {"true wake", "false", "false", "false"}},
      {"Ime",
       [&](Cell& c) {
         focus_k(c);
         c.input();
       },
       [] { return kind::Ime{quarl::edit::ime::Commit{quarl::SecretString("x")}}; },
       {"true wake snap", "false", "false", "false"}},
      {"Paste",
       [&](Cell& c) {
         focus_k(c);
         c.input();
       },
       [] {
         return kind::Paste{{"x", std::nullopt}, std::nullopt};
       },
       {"true wake snap / paste field", "false", "false", "false"}},
      // The pending read and the dialog's callback are the handlers; no element holds them.
      {"ClipboardData",
       [](Cell& c) {
         // The callback waits in the runtime and not on an element. That is why the exiting column
         // still answers true while the two columns without a handler do not.
         if (c.handler)
           drive::await_clipboard(c.rt, 4,
                                  [](States&, const quarl::clipboard::ClipboardContent&, Tx&) {});
       },
       [] {
         return kind::ClipboardData{{"x", std::nullopt}, 4};
       },
       {"true", "false", "true", "false"}},
      {"FileDialogResult",
       [](Cell& c) {
         if (c.handler)
           drive::await_file_dialog(
               c.rt, 7, [](States&, quarl::file_dialog::Result, Tx& tx) { tx.wake_after(1.0); });
       },
       [] {
         // The answer carries a path, but the line says only that it was one. The number 7 has to
         // match the pending dialog for the callback to run.
         return kind::FileDialogResult{std::optional<std::string>("/tmp/f"), 7};
       },
       {"true wake / file-dialog:answer:path", "false", "true wake / file-dialog:answer:path",
        "false"}},
      {"InputClick",
       [](Cell& c) { c.input(); },
       [] {
         return kind::InputClick{"k", 5, 5};
       },
       {"true snap", "false", "false", "false"}},
      {"FieldMenu",
       [](Cell& c) { c.input(); },
       [] {
         // Opening the menu asks for a popup and, with it, for snap and instant. The change
         // handler is not called, as the missing wake shows.
         return kind::FieldMenu{"k", 20, 20, std::nullopt};
       },
       {"true snap instant popup / field menu k", "false", "false", "false"}},
      {"Blur",
       [&](Cell& c) { focus_k(c); },
       [] { return kind::Blur{}; },
       {"true", "true", "true", "true"}},
      {"A11y",
       [](Cell& c) {
         if (c.k && c.handler) {
           drive::hand_node(c.rt, *c.k).cold.make_mut().a11y.on_step =
               quarl::el::Closure<void(States&, std::int32_t, Tx&)>::make(
                   [](States&, std::int32_t, Tx& tx) { tx.wake_after(1.0); });
         }
       },
       [] {
         return kind::A11y{"k", act::Step{1}};
       },
       {"true wake / a11y step k 1", "false", "false", "false"}},
  };
  // Stops the build when an action is added without a row, so a new alternative cannot be left out
  // of the table unnoticed.
  static_assert(sizeof(rows) / sizeof(rows[0]) == std::variant_size_v<Action>);

  for (std::size_t v = 0; v < sizeof(rows) / sizeof(rows[0]); ++v) {
    const Row& row = rows[v];
    // Made only to read its index. Together with the count above, the match with v proves that
    // each alternative has exactly one row, and the assertion ends the test at the first row out
    // of place.
    Action probe = row.action();
    ASSERT_EQ(probe.index(), v) << row.variant << ": rows follow the declaration order";
    for (const Column column : {kPresent, kGone, kExiting, kNoHandler}) {
      Cell cell(column);
      row.setup(cell);
      // After the setup and before the action: the element has its handlers, focus and drop zone
      // and only then begins to leave.
      if (column == kExiting) cell.leave();
      EXPECT_EQ(cell.run(row.action()), row.expect[column]) << row.variant << " column " << column;
    }
  }
}

// The log and trace lines of the actions that write them, byte for byte.
TEST(ActionTable, EventLogLines) {
  // One cell shared by all the cases, in the column where "k" exists with handlers, so the pointer
  // dereferenced below is not null.
  Cell c(kPresent);
  quarl::runtime::WindowState& rt = c.rt;
  hs::Handlers& h = *c.handlers();
  h.on_press = hs::Press::make(wake_soon);
  h.on_double_press = hs::Press::make(wake_soon);
  h.on_secondary_press = hs::PositionFn::make(wake_position);
  h.on_drag = hs::DragFn::make([](States&, quarl::el::Drag&, Tx&) {});
  h.on_drag_end = hs::DragEndFn::make([](States&, quarl::drag_out::DragOutcome, Tx&) {});
  h.on_paste = quarl::runtime::PasteHandler::make(
      [](States&, const quarl::clipboard::content::ClipboardContent&, Tx&) { return true; });
  quarl::el::drop::DropSpec drop;
  drop.on_drop = decltype(drop.on_drop)::make([](States&, const std::vector<std::string>&, Tx&) {});
  drop.on_reject =
      decltype(drop.on_reject)::make([](States&, const std::vector<std::string>&, Tx&) {});
  // Accepts only pictures by their ending. Of "a.png", "b.png" and "c.exe" two are accepted and
  // one is rejected, which gives the counts in the two drop lines.
  drop.filter = quarl::el::Closure<bool(std::string_view)>::make(
      [](std::string_view p) { return p.ends_with(".png"); });
  h.drop.emplace(std::move(drop));
  c.t.drop_zone(*c.k);
  drive::hand_node(rt, *c.k).cold.make_mut().a11y.on_step =
      quarl::el::Closure<void(States&, std::int32_t, Tx&)>::make([](States&, std::int32_t, Tx&) {});
  drive::trace(rt);  // trace events go to the log too

  auto drag = [](quarl::el::Phase phase) {
    quarl::el::Drag d;
    d.phase = phase;
    return kind::Drag{"k", d, 0};
  };
  // The closures work on the shared cell, so their order counts. The submit case leaves "k"
  // focused with an input on it, and the field paste after it and the accessibility edit at the
  // end rely on that input.
  struct Case {
    std::function<void()> run;
    std::vector<std::string> lines;
  };
  const auto submit = [&] {
    quarl::runtime::set_focus(rt, "k", false);
    c.input();
    drive::hand_node(rt, *c.k).input->on_submit = hs::Press::make(wake_soon);
    // Nothing is typed or copied; the outcome only asks for a submit. The line is therefore
    // written by the submit itself.
    quarl::runtime::focused_edit(
        rt,
        [](quarl::edit::TextEdit&) {
          return quarl::edit::KeyOutcome{std::nullopt, false, true};
        },
        c.frame);
  };
  const Case cases[] = {
      {[&] { quarl::runtime::run_action(rt, kind::Press{"k"}, c.frame); }, {"press k"}},
      {[&] { quarl::runtime::run_action(rt, kind::DoublePress{"k"}, c.frame); },
       {"double press k"}},
      {[&] {
         quarl::runtime::run_action(rt, kind::SecondaryPress{"k", {}}, c.frame);
       },
       {"secondary press k"}},
      {[&] {
         // Three actions and two lines: the Move in the middle runs its handler without being
         // logged, or a long drag would fill the log.
         quarl::runtime::run_action(rt, drag(quarl::el::Phase::Down), c.frame);
         quarl::runtime::run_action(rt, drag(quarl::el::Phase::Move), c.frame);
         quarl::runtime::run_action(rt, drag(quarl::el::Phase::Up), c.frame);
       },
       {"drag Down k", "drag Up k"}},
      {[&] {
         quarl::runtime::run_action(rt, kind::DragEnd{"k", quarl::drag_out::DragOutcome::Cancelled},
                                    c.frame);
       },
       {"drag-end Cancelled k"}},
      {[&] {
         quarl::runtime::run_action(
             rt, kind::DragEnd{"gone", quarl::drag_out::DragOutcome::Cancelled}, c.frame);
       },
       {"drag-end Cancelled gone"}},
      {[&] {
         quarl::runtime::run_action(
             rt,
             kind::FileDrag{{{"a.png", "b.png", "c.exe"},
                             std::array<float, 2>{20, 20},
                             quarl::runtime::drop_dispatch::FilePhase::Drop}},
             c.frame);
       },
       {"drop-files:2:k", "drop-rejected:1:k"}},
      {submit, {"submit k"}},
      {[&] {
         // Works because the submit case before it focused "k" and gave it an input. Moved ahead
         // of that case, the paste would go to the window and log the other line.
         quarl::runtime::run_action(rt, kind::Paste{{"x", std::nullopt}, std::nullopt}, c.frame);
       },
       {"paste field"}},
      {[&] {
         // With the focus cleared the same paste passes by the input and reaches on_paste of "k",
         // which answers for the window because "k" is the application root.
         quarl::runtime::set_focus(rt, std::nullopt, false);
         quarl::runtime::run_action(rt, kind::Paste{{"x", std::nullopt}, std::nullopt}, c.frame);
       },
       {"paste window"}},
      {[&] {
         quarl::runtime::run_action(rt, kind::A11y{"k", act::Focus{std::nullopt}}, c.frame);
       },
       {"a11y focus k"}},
      {[&] {
         quarl::runtime::run_action(rt, kind::A11y{"k", act::Step{1}}, c.frame);
       },
       {"a11y step k 1"}},
      {[&] {
         // Edits through the input set up by the submit case. The line names the element and
         // leaves out the "y" that was inserted.
         quarl::runtime::run_action(rt, kind::A11y{"k", act::ReplaceSelected{"y"}}, c.frame);
       },
       {"a11y edit k"}},
  };
  for (const Case& cs : cases) {
    // Cleared before each case, so the whole log is compared and an extra line fails the case just
    // as a missing one does.
    drive::clear_event_log(rt);
    cs.run();
    EXPECT_EQ(drive::tooling(rt).event_log, cs.lines);
  }
}

}  // namespace
