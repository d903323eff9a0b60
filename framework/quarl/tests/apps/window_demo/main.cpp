// A Quarl application in a real window: a dark 400 x 300 window with a column holding a rounded
// button, a label and an image. With --png PATH it draws the same frame offscreen at the size
// --size WxH gives (points, scale 1) and writes it as a PNG instead of opening a window. On screen
// it prints "window_demo: first frame <X window>" once its first frame is presented. With --caption
// a 32-point title bar across the top drags the window, and the framework draws
// the window's buttons, and it prints "window_demo: view <W>x<H>" whenever the view sees a new
// window size. A press on the button changes the label to "Pressed"; a list of rows scrolls
// under it. --label TEXT starts the label with that text. With --remote a thread reads
// commands from standard input (hide, show, focus, place, close, quit, label TEXT, frame W H,
// frame-animated W H, zoom) and sends each
// through the application's handle, the window hides on close, and it prints "window_demo: label
// <TEXT>" whenever the view shows a new label, "window_demo: focus 1" or "0" when the window
// gains or loses the focus, "window_demo: scroll <Y>" for each offset the list comes to and the
// view's sizes as --caption does; --release-on-hide lets the window go when hidden. --second
// opens a second window of the same content beside the first. --rounded makes the window
// transparent and borderless with corners of radius 10. With --menu the button opens a pop-up menu
// (One, Two checked, a separator, Three disabled, Four) whose answer becomes the label, "picked
// <id>" or "picked nothing".
// --field puts a text field above the button and prints "window_demo: field <anchor> <caret>
// <text>" whenever its text or selection changes.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "edit/text_edit.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "el/tx.h"
#include "popup_menu/popup_menu.h"
#include "render/gpu/choice.h"
#include "render/offscreen.h"
#include "render/png.h"
#include "render/renderer.h"
#include "runtime/host_input.h"
#include "runtime/runtime.h"
#include "runtime/runtime_for.h"
#include "tokens/font.h"
#include "window/declared.h"
#include "window/event_loop.h"
#include "window/layer/sdl2.h"
#include "window/surface/frames.h"

// Lavapipe and the validation layer keep a little until the process exits, and SDL leaves
// D-Bus's buffers to the application.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvulkan_lvp.so\nleak:libVkLayer_khronos_validation\nleak:libdbus-1.so\n";
}

namespace {

using namespace quarl;

struct Demo {
  pixels::Pixels picture;
  bool caption = false;
  std::array<float, 2> viewed{0, 0};
  std::string label = "A label under the button";
  bool remote = false;
  bool menu = false;
  std::string shown;  // the label the view last showed
  std::optional<edit::TextEdit> field;
  std::string field_shown;  // the field's state the view last printed
};

struct Settings {
  bool caption = false;
  bool remote = false;
  bool release_on_hide = false;
  bool second = false;
  bool rounded = false;
  bool menu = false;
  bool field = false;
  std::optional<std::string> label;
};

constexpr float kTitleBar = 32;

// A 24 x 24 picture: four coloured quarters.
pixels::Pixels make_picture() {
  pixels::Pixels p;
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      const bool right = x >= 12, low = y >= 12;
      rgba.insert(rgba.end(), {std::uint8_t(right ? 230 : 40), std::uint8_t(low ? 200 : 60),
                               std::uint8_t(right != low ? 220 : 30), 255});
    }
  }
  p.set(24, 24, std::move(rgba));
  return p;
}

el::El view(Demo& demo, const runtime::ViewContext& cx) {
  using el::El;
  El image = El().size(24, 24);
  image.paint_mut().visual.make_mut().image = demo.picture;
  if (demo.remote && demo.shown != demo.label) {
    demo.shown = demo.label;
    std::printf("window_demo: label %s\n", demo.label.c_str());
    std::fflush(stdout);
  }
  El column;
  column.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  if (demo.caption || demo.remote) {
    // Tells a test the size the window's elements were last laid out at.
    if (std::exchange(demo.viewed, cx.viewport) != cx.viewport) {
      std::printf("window_demo: view %gx%g\n", double(cx.viewport[0]), double(cx.viewport[1]));
      std::fflush(stdout);
    }
  }
  // Across the window's top edge, under the framework's buttons.
  if (demo.caption)
    column = std::move(column).child(
        El().key("title").h(kTitleBar).pin(0, 0, 0, std::nullopt).titlebar_region());
  if (demo.remote) {
    // Tells a test each time the window gains or loses the keyboard focus.
    column.handlers_mut().make_mut().on_window_focus =
        el::handler_set::FlagFn::make([](states::States&, bool focused, el::tx::Tx&) {
          std::printf("window_demo: focus %d\n", focused ? 1 : 0);
          std::fflush(stdout);
        });
  }
  // Rows to scroll through; with --remote the list tells each offset it comes to.
  El list;
  list.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  list = std::move(list).key("list").size(200, 80).clip_rounded(6);
  list.extras_mut().scroll = 0;
  for (int i = 0; i < 20; ++i) {
    const float shade = i % 2 ? 0.16f : 0.22f;
    list = std::move(list).child(
        El().key("row" + std::to_string(i)).h(20).fill({shade, shade + 0.02f, shade + 0.06f, 1}));
  }
  if (demo.remote)
    list = std::move(list).on_scroll_position([](const el::scroll::Position& p) {
      std::printf("window_demo: scroll %g\n", p.offset[1]);
      std::fflush(stdout);
    });
  if (demo.field) {
    const edit::TextEdit& f = *demo.field;
    std::string state = std::to_string(f.anchor) + " " + std::to_string(f.caret) + " ";
    state += f.text.view();
    if (std::exchange(demo.field_shown, state) != state) {
      std::printf("window_demo: field %s\n", state.c_str());
      std::fflush(stdout);
    }
    column =
        std::move(column).child(el::text_input(f, tok::Font{})
                                    .key("field")
                                    .single_line()
                                    .w(200)
                                    .on_edit([](Demo& d) -> edit::TextEdit& { return *d.field; }));
  }
  return std::move(column)
      .key("root")
      .fill({0.08f, 0.09f, 0.11f, 1})
      .padding(24)
      .gap(16)
      .child(El().key("button")
                 .on_press_tx([](Demo& d, el::tx::Tx& tx) {
                   if (!d.menu) {
                     d.label = "Pressed";
                     return;
                   }
                   popup_menu::PopupItem two("two", "Two"), three("three", "Three");
                   two.checked = true;
                   three.enabled = false;
                   tx.popup_menu<Demo>(
                       popup_menu::PopupMenu()
                           .item({"one", "One"})
                           .item(std::move(two))
                           .separator()
                           .item(std::move(three))
                           .item({"four", "Four"}),
                       "button", [](Demo& s, const std::optional<std::string>& id, el::tx::Tx&) {
                         s.label = "picked " + id.value_or("nothing");
                       });
                 })
                 .size(140, 36)
                 .rounded(10)
                 .fill({0.2f, 0.45f, 0.9f, 1})
                 .child(el::text("Press").color({1, 1, 1, 1})))
      .child(el::text(demo.label).key("label").color({0.85f, 0.86f, 0.9f, 1}))
      .child(std::move(image).key("image"))
      .child(std::move(list));
}

Demo make_demo(const Settings& settings) {
  Demo demo{make_picture(), settings.caption};
  if (settings.label) demo.label = *settings.label;
  demo.remote = settings.remote;
  demo.menu = settings.menu;
  if (settings.field) demo.field.emplace();
  return demo;
}

app::App<Demo> demo_app(const Settings& settings) {
  app::Definition<Demo> def;
  def.name = "window_demo";
  def.size = {400, 300};
  def.fallback_min = std::array<float, 2>{200, 150};
  def.init = [settings] { return make_demo(settings); };
  def.view = view;
  windows::WindowOptions options;
  platform::macos::MacWindowOptions mac;
  if (settings.rounded) {
    options.transparent = true;
    options.borderless = true;
    mac.corner_radius = 10;
  }
  app::App<Demo> app =
      app::App<Demo>::make(std::move(def))
          .options(options)
          .mac(mac)
          .flags({.hide_on_close = settings.remote, .release_on_hide = settings.release_on_hide});
  if (!settings.caption) return app;
  return std::move(app).titlebar({titlebar::TitleBar::Kind::Standard, {}, kTitleBar});
}

// Standard input's commands, each through the handle as another thread would send it.
void serve_commands(app::AppHandle<Demo> handle) {
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "hide") {
      handle.hide();
    } else if (line == "show") {
      handle.show();
    } else if (line == "focus") {
      handle.focus();
    } else if (line == "place") {
      handle.place(
          windows::PlaceRequest::make(windows::screen::Main{}, windows::anchor::TopCentre{}));
    } else if (line == "close") {
      handle.request([](app::Requests& r) { r.window = app::window_request::Close{}; });
    } else if (line == "quit") {
      handle.request([](app::Requests& r) { r.quit = true; });
    } else if (line.starts_with("frame ") || line.starts_with("frame-animated ")) {
      float w = 0, h = 0;
      const bool animate = line.starts_with("frame-animated ");
      if (std::sscanf(line.c_str() + line.find(' '), "%f %f", &w, &h) != 2) continue;
      handle.update([w, h, animate](Demo&, el::tx::Tx& tx) {
        tx.window_frame = el::tx::WindowFrame{
            .kind = el::tx::FrameRequestKind::Full, .frame = {0, 0, w, h}, .animate = animate};
      });
    } else if (line == "zoom") {
      handle.update([](Demo&, el::tx::Tx& tx) { tx.toggle_maximized = true; });
    } else if (line.starts_with("label ")) {
      handle.update([text = line.substr(6)](Demo& d, el::tx::Tx&) { d.label = text; });
    } else {
      std::fprintf(stderr, "window_demo: unknown command %s\n", line.c_str());
    }
  }
}

std::optional<std::array<float, 2>> parse_size(const std::string& text) {
  float w = 0, h = 0;
  if (std::sscanf(text.c_str(), "%fx%f", &w, &h) != 2 || !(w > 0) || !(h > 0)) return std::nullopt;
  return std::array<float, 2>{w, h};
}

// The frame the window shows once it settles, drawn offscreen.
int write_offscreen(const std::string& path, std::array<float, 2> size, const Settings& settings) {
  Demo demo = make_demo(settings);
  demo.remote = false;
  std::unique_ptr<runtime::Runtime> made = runtime::runtime_for(
      std::move(demo), view,
      runtime::WindowFor{std::nullopt, "window_demo", size[0], size[1], 1, {}}, [] {});
  made->set({.clock_start = std::chrono::steady_clock::now()});
  made->set_visible(true);
  for (int i = 0; i < 600 && made->frame(1.0 / 120); ++i) {
  }
  auto instance = render::Gpu::instance_for({});
  auto gpu = render::Gpu::try_for(instance, nullptr, {}, false);
  if (!gpu) {
    std::fprintf(stderr, "window_demo: %s\n", gpu.error().c_str());
    return 1;
  }
  const auto width = std::uint32_t(size[0]), height = std::uint32_t(size[1]);
  // Refused before the GPU makes anything.
  if (auto beyond = render::Offscreen::beyond_limits(*gpu->device, width, height,
                                                     gpu::TextureFormat::Rgba8Unorm)) {
    std::fprintf(stderr, "window_demo: --size %ux%u: %s\n", width, height, beyond->c_str());
    return 2;
  }
  render::Renderer renderer(gpu->device, gpu::TextureFormat::Rgba8Unorm);
  const std::vector<std::uint8_t> rgba =
      window::surface::render_offscreen(*made, renderer, gpu->device, width, height);
  if (auto written = render::write_png(path, width, height, rgba); !written) {
    std::fprintf(stderr, "window_demo: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Kept mapped after the loader lets them go, so that leak reports name their frames.
  for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
    ::dlopen(library, RTLD_NOW | RTLD_NODELETE);
  std::optional<std::string> png;
  std::array<float, 2> size{400, 300};
  Settings settings;
  for (int i = 1; i < argc; i += 2) {
    const std::string flag = argv[i];
    bool* set = flag == "--caption"           ? &settings.caption
                : flag == "--remote"          ? &settings.remote
                : flag == "--release-on-hide" ? &settings.release_on_hide
                : flag == "--second"          ? &settings.second
                : flag == "--rounded"         ? &settings.rounded
                : flag == "--menu"            ? &settings.menu
                : flag == "--field"           ? &settings.field
                                              : nullptr;
    if (set) {
      *set = true;
      --i;
      continue;
    }
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (flag == "--png" && i + 1 < argc) {
      png = value;
    } else if (flag == "--size" && parse_size(value)) {
      size = *parse_size(value);
    } else if (flag == "--label" && i + 1 < argc) {
      settings.label = value;
    } else {
      std::fprintf(stderr,
                   "usage: window_demo [--png PATH] [--size WxH] [--caption] [--label TEXT] "
                   "[--remote] [--release-on-hide] [--second] [--rounded] [--menu] [--field]\n");
      return 2;
    }
  }
  if (png) return write_offscreen(*png, size, settings);

  window::surface::install_frames();
  auto layer = window::layer::sdl2();
  const auto ran = window::event_loop::run_configured(
      *layer,
      [&settings](std::vector<windows::Display>) {
        std::vector<windows::AnyWindowSpec> specs;
        const auto first_frame = [](window::handle::WindowHandle& handle) {
          const std::int64_t number =
              handle.native()->window_number.load(std::memory_order_relaxed);
          std::printf("window_demo: first frame %lld\n", static_cast<long long>(number));
          std::fflush(stdout);
        };
        app::App<Demo> app = demo_app(settings).on_ready(first_frame);
        // Left running at the end: the process ends with the loop.
        if (settings.remote) std::thread(serve_commands, app.handle()).detach();
        specs.push_back(
            windows::erase(windows::WindowSpec<Demo>::from_app("main", std::move(app))));
        if (settings.second) {
          Settings plain = settings;
          plain.remote = false;
          specs.push_back(windows::erase(windows::WindowSpec<Demo>::from_app(
              "second", demo_app(plain).on_ready(first_frame))));
        }
        return specs;
      },
      {}, false);
  if (!ran) {
    std::fprintf(stderr, "window_demo: %s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}
