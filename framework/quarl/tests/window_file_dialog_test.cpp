// File dialogs: the pending dialog's JSON, a headless app's dialogs answered as a script answers
// them (path, cancel, the refusals), the presenter's running dialog from another thread, and on
// screen the fixed answer of this build reaching the callback.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "apps/desk_demo/desk_demo.h"
#include "common/json.h"
#include "el/el.h"
#include "el/tx.h"
#include "file_dialog/file_dialog.h"
#include "file_dialog/presenter.h"
#include "headless/desktop/displays.h"
#include "headless/desktop/window.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/native.h"
#include "quarl_test/window/fake_window_layer.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/state/action.h"
#include "runtime/state/window.h"
#include "window/declared.h"
#include "window/host.h"
#include "windows/erased.h"

namespace window_file_dialog_test {

namespace json = oculet::json;
namespace fd = quarl::file_dialog;
namespace dw = quarl::desktop::window;
using quarl::el::tx::Tx;

// The id 1 and the false are placeholders for the test; neither appears in the JSON.
std::string pending_json(fd::FileDialogKind kind, fd::FileDialogOptions options) {
  return json::dump(fd::Pending{std::move(options), 1, false, kind}.to_json());
}

// The keys come out in alphabetical order, within each filter as well. Only the directory and the
// file name are left out when unset; an empty filter list stays as [] and an empty title as "".
TEST(FileDialogPending, JsonKeepsItsKeysInOrderAndLeavesOutWhatIsUnset) {
  EXPECT_EQ(pending_json(fd::FileDialogKind::Save, {.title = "Export"}),
            R"({"filters":[],"kind":"save","title":"Export"})");
  EXPECT_EQ(
      pending_json(fd::FileDialogKind::Folder,
                   {.title = "Pick", .filters = {{"Images", {"png", "jpg"}}, {"Text", {"txt"}}}}),
      R"({"filters":[{"extensions":["png","jpg"],"name":"Images"},)"
      R"({"extensions":["txt"],"name":"Text"}],"kind":"folder","title":"Pick"})");
  EXPECT_EQ(pending_json(fd::FileDialogKind::Save, {.title = "Save", .file_name = "notes.txt"}),
            R"({"fileName":"notes.txt","filters":[],"kind":"save","title":"Save"})");
  // A directory is a path of any bytes: the bytes that are not UTF-8 show as U+FFFD.
  EXPECT_EQ(
      pending_json(fd::FileDialogKind::Open, {.title = "", .directory = "/tmp/a\xff"}),
      "{\"directory\":\"/tmp/a\xEF\xBF\xBD\",\"filters\":[],\"kind\":\"open\",\"title\":\"\"}");
}

// What a dialog's callback saw: "path <p>", "cancel" or "error <text>".
using Seen = std::shared_ptr<std::vector<std::string>>;

// The result has three outcomes: an error, a value holding no path, which is a cancel, and a path.
// The callback captures the shared list by value, so it can run long after the caller has
// returned.
fd::Call dialog_call(fd::FileDialogKind kind, std::string title, Seen seen) {
  return fd::Call(fd::Request{
      kind, {.title = std::move(title)}, [seen](quarl::states::States&, fd::Result r, Tx&) {
        seen->push_back(!r ? "error " + r.error().message : *r ? "path " + **r : "cancel");
      }});
}

quarl::desktop::displays::VirtualDesktop one_display() {
  const json::Value script =
      *json::parse(R"({"displays": [{"frame": [0, 0, 1280, 800], "id": 1, "primary": true}]})");
  return *quarl::desktop::displays::VirtualDesktop::from_script_sized(&script, std::nullopt, 2);
}

// A headless desk_demo window on the virtual desktop, as a script drives it.
struct HeadlessDialogs : testing::Test {
  // Declared before the window, so it is destroyed after it and outlives the window started on it.
  quarl::desktop::displays::VirtualDesktop desk = one_display();
  std::unique_ptr<dw::Window> w;
  Seen seen = std::make_shared<std::vector<std::string>>();

  void SetUp() override {
    auto app = quarl::app::App<desk_demo::State>::make({"dialogs",
                                                        {300, 200},
                                                        std::nullopt,
                                                        [] { return desk_demo::State{}; },
                                                        desk_demo::main_view});
    auto member = dw::make<desk_demo::State>(std::move(app), "dialogs", {}, true, {}, true, 2, {});
    // Ownership passes from the base pointer to the typed one. The cast is unchecked and relies on
    // make having built a Window.
    w.reset(static_cast<dw::Window*>(member.release()));
    w->start(desk);
    frames();
  }
  void frames() {
    // The first step takes no time and later ones a sixtieth of a second. Because of the short
    // circuit, stale is asked only when advance reports nothing more to do. The cap of 240 steps,
    // just under four seconds of window time, ends a run that never settles.
    for (int i = 0; i < 240 && (w->advance(i == 0 ? 0 : 1.0 / 60) || w->stale()); ++i) {
    }
  }
  // A handler of the app asks for the dialogs, as a press would.
  void ask(std::vector<std::pair<fd::FileDialogKind, std::string>> dialogs) {
    // The lambda owns copies of the list and of the shared pointer, so it does not depend on when
    // the update runs.
    quarl::app::AppHandle<desk_demo::State>(w->shared())
        .update([dialogs, seen = seen](desk_demo::State&, Tx& tx) {
          for (const auto& [kind, title] : dialogs)
            tx.file_dialogs.push_back(dialog_call(kind, title, seen));
        });
    // The drain lets the window take up the requests, and the frames after it run callbacks whose
    // answers were queued. Both are done before a test looks at seen.
    w->drain(desk, 0);
    frames();
  }
  // Reads the dialog from the window's tree as a script would see it. An empty result means the
  // tree has no "fileDialog" key at all.
  std::optional<std::string> tree_dialog() const {
    const json::Value tree = *json::parse(w->tree(0, {}));
    const json::Value* found = tree.find("fileDialog");
    return found ? std::optional(json::dump(*found)) : std::nullopt;
  }
};

TEST_F(HeadlessDialogs, AScriptAnswersWithAPathOrACancelAndTheCallbackSeesIt) {
  EXPECT_EQ(w->resolve_file_dialog("/tmp/nothing").error().message, "no file dialog is open");
  EXPECT_FALSE(tree_dialog());

  // The second request while one is pending is refused at once; the first waits for the script.
  ask({{fd::FileDialogKind::Open, "Open"}, {fd::FileDialogKind::Save, "Second"}});
  EXPECT_EQ(*seen, (std::vector<std::string>{"error a file dialog is already open"}));
  EXPECT_TRUE(w->file_dialog_open());
  EXPECT_EQ(tree_dialog(), R"({"filters":[],"kind":"open","title":"Open"})");
  ASSERT_TRUE(w->resolve_file_dialog("/tmp/notes \xC3\xA9.txt"));
  EXPECT_EQ(seen->size(), 1u);  // queued for the next frame
  frames();
  EXPECT_EQ(seen->back(), "path /tmp/notes \xC3\xA9.txt");
  EXPECT_FALSE(w->file_dialog_open());
  EXPECT_FALSE(tree_dialog());

  ask({{fd::FileDialogKind::Folder, "Pick"}});
  // No path means the user cancelled, which reaches the callback as a result and not as an error.
  ASSERT_TRUE(w->resolve_file_dialog(std::nullopt));
  frames();
  EXPECT_EQ(seen->back(), "cancel");
  EXPECT_EQ(w->resolve_file_dialog(std::nullopt).error().message, "no file dialog is open");
  // The refused second request, the path and the cancel make three entries; resolving with no
  // dialog open returned an error to the script and called nothing back.
  EXPECT_EQ(seen->size(), 3u);
}

TEST_F(HeadlessDialogs, OverlaysAndHiddenWindowsAreRefused) {
  quarl_test::drive::overlay(quarl_test::drive::of(w->runtime()), true);
  ask({{fd::FileDialogKind::Open, "Open"}});
  // The refusal goes to the request's own callback and no dialog becomes pending, so a script has
  // nothing to resolve.
  EXPECT_EQ(*seen, (std::vector<std::string>{"error overlays cannot open file dialogs"}));
  EXPECT_FALSE(w->file_dialog_open());
  // Cleared again so that the next refusal can come only from the window being hidden.
  quarl_test::drive::overlay(quarl_test::drive::of(w->runtime()), false);

  dw::Answer out;
  w->request(quarl::app::window_request::Hide{}, out);
  ask({{fd::FileDialogKind::Save, "Save"}});
  EXPECT_EQ(seen->back(), "error cannot open a file dialog while the window is hidden");
  EXPECT_FALSE(w->file_dialog_open());
  EXPECT_EQ(seen->size(), 2u);
}

TEST(FileDialogPresenter, ARunningDialogAnswersOnceFromAnyThreadAndStopsWhenDropped) {
  quarl::runtime::WindowState rt;
  int wakes = 0;
  // Counts how often a finished dialog asks for the loop. The plain int is enough because the
  // finishing thread is joined before it is read.
  fd::Presenter presenter([&] { ++wakes; });
  EXPECT_FALSE(presenter.answer(rt)) << "nothing runs";
  EXPECT_TRUE(quarl_test::drive::queued_actions(rt).empty());

  // The id 4 has to match the one given to run below: that match is what lets the answer clear the
  // runtime's dialog.
  quarl_test::drive::showing_file_dialog(rt, fd::Pending{{}, 4, true, fd::FileDialogKind::Open});
  int stopped = 0;
  // Gives two halves: the running dialog, which the presenter takes over and may stop, and the
  // function that delivers its result.
  auto [running, finish] = fd::Running::started([&] { ++stopped; });
  presenter.run(4, std::move(running));
  EXPECT_FALSE(presenter.answer(rt)) << "not finished: the waker will bring the loop back";
  // The thread gets its own copy of finish, which leaves this one usable for the second, ignored
  // call.
  std::thread([finish = finish] { finish(std::optional<std::string>("/tmp/a")); }).join();
  EXPECT_EQ(wakes, 1);
  finish(std::nullopt);  // answered already: ignored
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(presenter.answer(rt));
  EXPECT_FALSE(presenter.running());
  EXPECT_FALSE(quarl_test::drive::file_dialog(rt))
      << "the runtime's dialog with the presenter's id is cleared";
  // The presenter calls no callback itself; it queues the result as an action under the dialog's
  // id, for the runtime to handle.
  ASSERT_EQ(quarl_test::drive::queued_actions(rt).size(), 1u);
  const auto* result = std::get_if<quarl::runtime::action::kind::FileDialogResult>(
      &quarl_test::drive::queued_actions(rt)[0].action);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->dialog_id, 4u);
  EXPECT_EQ(result->result, fd::Result(std::optional<std::string>("/tmp/a")));
  EXPECT_EQ(stopped, 0) << "a finished dialog is not cancelled";
  EXPECT_FALSE(presenter.answer(rt));

  // Stopping cancels a dialog that runs, once.
  presenter.run(5, fd::Running::started([&] { ++stopped; }).first);
  presenter.stop();
  presenter.stop();
  EXPECT_EQ(stopped, 1);
  // A stopped dialog leaves no answer to collect.
  EXPECT_FALSE(presenter.answer(rt));
}

struct Files {
  // Shared, so the copy the test takes from the app state and the one inside the callback name the
  // same list.
  Seen seen = std::make_shared<std::vector<std::string>>();
};

TEST(FileDialogOnScreen, EveryDialogAnswersWithTheFixedErrorInTheTurnItIsShown) {
  using namespace quarl;
  quarl_test::NativeScope native;
  quarl_test::FakeWindowLayer layer;
  std::vector<std::unique_ptr<overlay::PendingOverlay>> overlays;
  window::StartContext context{
      layer.proxy(), std::make_shared<std::weak_ptr<render::Gpu>>(), overlays, 0, false, true};
  app::Definition<Files> def;
  def.name = "Files";
  def.size = {400, 300};
  def.init = [] { return Files{}; };
  def.view = [](Files&, const runtime::ViewContext&) { return el::El(); };
  auto spec = windows::WindowSpec<Files>::from_app("main", app::App<Files>::make(std::move(def)));
  std::unique_ptr<window::AnyHost> any =
      window::start<Files>(std::move(spec), std::nullopt, true, {}, context);
  auto* host = dynamic_cast<window::Host*>(any.get());
  ASSERT_TRUE(host);
  host->resumed(layer);
  ASSERT_TRUE(host->visible());
  // Drops what was queued while the window opened, before the dialog is asked for.
  quarl_test::drive::drop_actions(quarl_test::drive::of(*host->runtime));
  const Seen seen = quarl_test::drive::app<Files>(quarl_test::drive::of(*host->runtime)).seen;

  app::AppHandle<Files>(host->shared).update([](Files& f, el::tx::Tx& tx) {
    tx.file_dialogs.push_back(dialog_call(file_dialog::FileDialogKind::Save, "Export", f.seen));
  });
  // The drain's shell shows the dialog the update asked for.
  const int redraws = layer.windows[0]->redraws;
  // One drain runs the update, shows the dialog and takes its answer, so afterwards neither the
  // runtime nor the presenter has a dialog left. The answer is only queued at that point.
  host->drain(layer, true);
  EXPECT_FALSE(quarl_test::drive::file_dialog(quarl_test::drive::of(*host->runtime)));
  EXPECT_FALSE(host->file_dialogs.running());
  EXPECT_GT(layer.windows[0]->redraws, redraws) << "the answer asks for the frame that runs it";
  // Runs the frame that delivers the queued answer to the callback; the list is read only after
  // it.
  quarl::runtime::frame_split(quarl_test::drive::of(*host->runtime), 0, 0);
  EXPECT_EQ(*seen, (std::vector<std::string>{"error " + std::string(file_dialog::NO_DIALOGS)}));
}

}  // namespace window_file_dialog_test
