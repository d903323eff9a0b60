// A Quarl application for the tooling's tests, run as a child process. Its windows are "main"
// and "aux", its scenes "empty" and "full". Leftover arguments steer it:
//   no-windows        the factory returns no window
//   duplicate-window  the factory returns a second window keyed "main"
//   aux-args          "aux" carries an argument list of its own: --tree aux.json aux-extra
//   print-extra       a headless window prints the application's leftover arguments
//   transparent       "main" is a transparent window
//   chords            "main" registers the global shortcut cmd+shift+k, whose runs a label
//                     "shortcut" counts
//   clipped-rows      "main" is a rounded scrolling list of filled rows under a box "above"
//   growing           "main" is a 24-point button "more" whose presses each add a 30-point row
//                     "row0", "row1", ... below it
//   take=PATH         scene "recording" records a voice-like fake take into PATH, whose
//                     microphone goes away at 2.0 s
//   media=PATH        the video that scene "video" plays, looping
//   audio=PATH        the sound that scene "video" plays with it, looping
//   no-read           scene "scrolling"'s rows read nothing
// With QUARL_TESTAPP_REPORT=1 headless windows print "headless KEY" and the arguments they were
// given that differ from the defaults, one per line; otherwise they run headless.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/drawer.h"
#include "common/text.h"
#include "el/el.h"
#include "entry/entry.h"
#include "frame/encoded.h"
#include "headless/runner/run.h"
#include "platform/scroll_bars.h"
#include "quarl_testapp_view.h"
#include "render/renderer.h"
#include "text/text_system.h"
#include "tooling/headless.h"
#include "video/video.h"
#include "window/declared.h"
#include "window/surface/frames.h"

// Lavapipe loses the compiled variants of pipelines first drawn after frame 0 (a cycle of its own
// blocks and LLVM's), as the key-cast overlay's are.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvulkan_lvp.so\n"; }

namespace {

using namespace quarl;

using quarl_testapp::start_virtual_rows;
using quarl_testapp::TestApp;

void start_recording(TestApp& a) {
  a.scene = "recording";
  for (const std::string& e : tooling::extra_args()) {
    if (!e.starts_with("take=")) continue;
    a.recorder = recorder::Shared::create();
    const auto follow =
        video::playback_enabled() ? recorder::Follow::WallClock : recorder::Follow::VirtualClock;
    (void)a.recorder->start_fake({recorder::fake::Voice{}, 48000, e.substr(5), 2.0}, follow);
  }
}

// Scene "video": the files of the leftover arguments media=PATH and audio=PATH, playing and
// looping.
void play_media(TestApp& a) {
  a.scene = "video";
  for (const std::string& e : tooling::extra_args()) {
    const bool audio = e.starts_with("audio=");
    if (!audio && !e.starts_with("media=")) continue;
    auto video = video::Shared::create(video::Path{e.substr(6)}, {}, audio);
    video->set_looping(true);
    video->play();
    (audio ? a.audio : a.video).emplace().set_video(std::move(video));
  }
}

// Scene "scrolling": with the leftover argument no-read its rows read nothing.
void start_scrolling(TestApp& a) {
  a.scene = "scrolling";
  for (const std::string& e : tooling::extra_args())
    if (e == "no-read") a.rows_read = false;
}

app::App<TestApp> make_app(std::string name) {
  app::Definition<TestApp> def;
  def.name = std::move(name);
  def.size = {320, 240};
  def.view = quarl_testapp::view;
  app::App<TestApp> app = app::App<TestApp>::make(std::move(def))
                              .scenes({{"empty", [](TestApp& a) { a.scene = "empty"; }},
                                       {"full", [](TestApp& a) { a.scene = "full"; }},
                                       {"animating", [](TestApp& a) { a.scene = "animating"; }},
                                       {"recording", start_recording},
                                       {"video", play_media},
                                       {"pop-in", [](TestApp& a) { a.scene = "pop-in"; }},
                                       {"jump", [](TestApp& a) { a.scene = "jump"; }},
                                       {"dip", [](TestApp& a) { a.scene = "dip"; }},
                                       {"swap", [](TestApp& a) { a.scene = "swap"; }},
                                       {"drift", [](TestApp& a) { a.scene = "drift"; }},
                                       {"dup", [](TestApp& a) { a.scene = "dup"; }},
                                       {"kicks", [](TestApp& a) { a.scene = "kicks"; }},
                                       {"scrolling", start_scrolling},
                                       {"colour", [](TestApp& a) { a.scene = "colour"; }},
                                       {"order", [](TestApp& a) { a.scene = "order"; }},
                                       {"notes", [](TestApp& a) { a.scene = "notes"; }},
                                       {"rich", quarl_testapp::rich::start<TestApp>},
                                       {"virtual-rows", start_virtual_rows<TestApp>}});
  app.definition().init = [handle = app.handle()] {
    TestApp a{"empty"};
    a.place = [handle](int n) mutable {
      using namespace windows;
      handle.place(PlaceRequest::make(
          screen::Main{},
          anchor::Edge{n % 2 == 0 ? HAlign::Start : HAlign::End, VSide::Top, 10, 20}));
    };
    return a;
  };
  return app;
}

// Clears each frame to red through the window's renderer, with nothing of the runtime's drawn;
// always animating, and counting its frames for the run's summary.
class RedDrawer final : public app::Drawer {
 public:
  gpu::Features features() const override { return {}; }
  void draw(const app::DrawContext& c) override {
    c.renderer.prepare(c.device, c.queue, c.runtime.text().glyph_atlas(), {}, c.size[0], c.size[1]);
    c.renderer.draw(c.encoder, c.target, c.format, {1, 0, 0, 1});
    ++frames_;
  }
  bool animating() const override { return true; }
  std::optional<std::string> summary() const override {
    return fmt::format("testapp drawer: {} frames drawn", frames_);
  }

 private:
  std::uint64_t frames_ = 0;
};

bool asked(const std::string& word) {
  for (const std::string& a : tooling::extra_args())
    if (a == word) return true;
  return false;
}

// The arguments that differ from their defaults, one "name value" line each.
std::string describe(const tooling::args::Args& a) {
  using oculet::text::number_text;
  std::string out;
  const auto line = [&](std::string_view name, const std::string& value) {
    out += fmt::format("{} {}\n", name, value);
  };
  const auto text = [&](std::string_view name, const std::optional<std::string>& v) {
    if (v) line(name, oculet::text::quoted(*v));
  };
  if (a.at) line("at", number_text(*a.at));
  text("at_mark", a.at_mark);
  if (a.start != 0) line("start", number_text(a.start));
  text("start_mark", a.start_mark);
  if (a.frames) line("frames", std::to_string(*a.frames));
  if (a.fps != 60) line("fps", number_text(a.fps));
  if (a.duration) {
    const double* s = std::get_if<double>(&*a.duration);
    line("duration", s ? number_text(*s) : "auto");
  }
  for (const auto& c : a.crops)
    line("crop", fmt::format("{},{},{},{}", number_text(c.x), number_text(c.y), number_text(c.w),
                             number_text(c.h)));
  text("crop_key", a.crop_key);
  for (float w : a.html_widths) line("html_width", number_text(w));
  text("snap", a.snap);
  text("scene", a.scene);
  text("theme", a.theme);
  text("script", a.script);
  text("out", a.out);
  text("tree", a.tree);
  text("trace", a.trace);
  text("strip", a.strip);
  text("window", a.window);
  text("video", a.video);
  text("variant", a.variant);
  text("html", a.html);
  text("html_template", a.html_template);
  if (a.playground)
    line("playground", a.playground->story ? oculet::text::quoted(*a.playground->story) : "-");
  if (a.scale) line("scale", number_text(*a.scale));
  if (a.size)
    line("size", fmt::format("{}x{}", number_text((*a.size)[0]), number_text((*a.size)[1])));
  if (a.every != 1) line("every", std::to_string(a.every));
  if (a.cols != 10) line("cols", std::to_string(a.cols));
  const std::pair<std::string_view, bool> flags[] = {{"native", a.native},
                                                     {"trace_all", a.trace_all},
                                                     {"list_scenes", a.list_scenes},
                                                     {"first_pixels", a.first_pixels},
                                                     {"chrome", a.chrome},
                                                     {"pointer", a.pointer},
                                                     {"whole_window", a.whole_window}};
  for (const auto& [name, on] : flags)
    if (on) line(name, "on");
  if (a.keys_theme != tooling::args::KeysTheme::Auto)
    line("keys_theme", std::to_string(int(a.keys_theme)));
  if (a.scroll_bars) line("scroll_bars", std::to_string(int(*a.scroll_bars)));
  if (a.keys) line("keys", std::to_string(int(*a.keys)));
  return out;
}

// What a headless window was handed: its key and the arguments it runs with.
void report(tooling::headless::Configured window) {
  std::string out = fmt::format("headless {}\n", window.key) + describe(window.args);
  if (asked("print-extra"))
    for (const std::string& e : tooling::extra_args()) out += fmt::format("extra {}\n", e);
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

// The run asks for a fault scene ("--scene NAME" among the arguments).
bool clocked_run = false;

bool asks_clocked_scene(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--scene" && quarl_testapp::clocked(args[i + 1])) return true;
  return false;
}

std::vector<windows::AnyWindowSpec> windows_for(std::vector<windows::Display>) {
  std::vector<windows::AnyWindowSpec> specs;
  if (asked("no-windows")) return specs;
  // Each frame report and present on stderr, as the application's hooks hear them.
  const auto report_frame = [](const frame::encoded::FrameEncoded& e) {
    const bool timed = e.started && e.prepare_ms && e.encode_ms && *e.encode_ms >= 0;
    std::fprintf(stderr, "testapp: frame report %llu %s %s\n",
                 static_cast<unsigned long long>(e.index), e.window ? e.window->c_str() : "-",
                 timed ? "timed" : "untimed");
  };
  const auto presented = [](runtime::Runtime& rt) {
    std::fprintf(stderr, "testapp: presented at %g\n", double{rt.status().viewport[0]});
  };
  const bool reports = asked("frame-reports");
  app::App<TestApp> base =
      reports ? make_app("main").frame_reports(report_frame) : make_app("main");
  // The fault scenes' clock: each present queues the next frame's number, which that frame's
  // drain applies; only those scenes take it, as a present hook keeps every run from resting.
  auto hook = [handle = base.handle(), reports, presented,
               frame = std::size_t{0}](runtime::Runtime& rt) mutable {
    if (reports) presented(rt);
    if (!clocked_run) return;
    handle.update_if([next = ++frame](TestApp& a, el::tx::Tx& tx) {
      a.frame = next;
      if (quarl_testapp::paint_scenes::is(a.scene))
        return quarl_testapp::paint_scenes::changes_at(a.scene, next, tx);
      if (!quarl_testapp::changes_at(a.scene, next)) return false;
      tx.snap = true;
      return true;
    });
  };
  app::App<TestApp> main_app =
      reports || clocked_run ? std::move(base).on_present(std::move(hook)) : std::move(base);
  // The scroll-bar show mode the view is built under, as the text of an element "bars".
  if (asked("scroll-bars-label"))
    main_app.definition().view = [](TestApp& a, const runtime::ViewContext& c) {
      const platform::scroll_bars::ViewScope bars = platform::scroll_bars::view_scope();
      return quarl_testapp::view(a, c).child(
          el::text(fmt::format("show {}", bars ? int{bars->first.show_mode} : -1)).key("bars"));
    };
  if (asked("chords")) {
    main_app.shared()->shortcuts.declare(
        "cmd+shift+k",
        std::make_shared<const std::function<void(runtime::AppState&, el::tx::Tx&)>>(
            [](runtime::AppState& s, el::tx::Tx&) { ++s.as<TestApp>().shortcut_runs; }));
    main_app.definition().view = [](TestApp& a, const runtime::ViewContext& c) {
      return quarl_testapp::view(a, c).child(
          el::text(fmt::format("shortcut {}", a.shortcut_runs)).key("shortcut"));
    };
  }
  if (asked("clipped-rows")) main_app.definition().view = quarl_testapp::clipped_rows_view;
  if (asked("growing"))
    main_app.definition().view = [](TestApp& a, const runtime::ViewContext&) {
      el::El root = quarl_testapp::column().key("root").fill({0.1f, 0.1f, 0.12f, 1});
      root = std::move(root).child(
          el::El().key("more").size(64, 24).on_press([](TestApp& t) { ++t.presses; }));
      for (int i = 0; i < a.presses; ++i)
        root = std::move(root).child(el::El().key(fmt::format("row{}", i)).size(64, 30));
      return root;
    };
  app::WindowFlags flags;
  flags.fit_content = asked("fit-content");
  std::shared_ptr<app::Drawer> drawer;
  if (asked("drawer")) drawer = std::make_shared<RedDrawer>();
  auto main = windows::WindowSpec<TestApp>::from_app(
      "main", std::move(main_app).flags(flags).drawer(std::move(drawer)));
  if (asked("transparent")) main.options.transparent = true;
  specs.push_back(windows::erase(std::move(main)));
  app::App<TestApp> aux = asked("aux-args")
                              ? make_app("aux").args({"--tree", "aux.json", "aux-extra"})
                              : make_app("aux");
  specs.push_back(windows::erase(windows::WindowSpec<TestApp>::from_app("aux", std::move(aux))));
  if (asked("duplicate-window"))
    specs.push_back(
        windows::erase(windows::WindowSpec<TestApp>::from_app("main", make_app("main"))));
  return specs;
}

}  // namespace

int main(int argc, char** argv) {
  // Kept mapped after the loader lets them go, so that leak reports name their frames.
  for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
    ::dlopen(library, RTLD_NOW | RTLD_NODELETE);
  window::surface::install_frames();
  const char* reporting = std::getenv("QUARL_TESTAPP_REPORT");
  if (reporting && std::string_view(reporting) == "1")
    tooling::headless::set_runner(report);
  else
    tooling::headless::install_run();
  std::vector<std::string> args(argv + 1, argv + argc);
  clocked_run = asks_clocked_scene(args);
  tooling::started(tooling::try_run_windows_with_args(false, args, tooling::erase(windows_for)));
  return 0;
}
