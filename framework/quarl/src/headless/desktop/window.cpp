/*
 * Drives one window of the virtual desktop by turning desktop calls into runtime events and
 * transactions. Input goes through a short-lived adapter into the runtime, while requests from the
 * application wait in the shared state until drain() applies them in a fixed order and answers
 * whether to raise and focus the window. Visibility is held in three places, the window's own
 * flag, the runtime and the shared atomic, and the constructor, show() and hide() change them
 * together. A render function has to be installed before the first render().
 */
#include "headless/desktop/window.h"

#include <algorithm>
#include <atomic>
#include <type_traits>

#include "el/handler_set.h"
#include "erased_state/states.h"
#include "headless/frame_trace.h"
#include "headless/input.h"
#include "headless/tree.h"
#include "popup_menu/popup_menu.h"
#include "popup_menu/presenter.h"
#include "quarl_base/fatal.h"
#include "runtime/host_input.h"
#include "shortcuts/parse.h"

namespace quarl::desktop::window {
namespace {

namespace json = oculet::json;

// The runtime's input entries as a desktop window reaches them.
class RuntimeCalls final : public input::Calls {
 public:
  explicit RuntimeCalls(runtime::Runtime& rt) : rt_(rt) {}

  void window_focus(bool focused) override { rt_.handle(runtime::event::Focus{focused}); }
  void observe_mods(const edit::keys::KeyEvent&) override {}
  // True only when this very call moved press_cancelled from false to true. With the flag already
  // set, the event is still sent but the answer is false.
  bool cancel_drag() override {
    const bool before = rt_.status().press_cancelled;
    rt_.handle(runtime::event::CancelDrag{});
    return !before && rt_.status().press_cancelled;
  }
  void queue_physical(const event::Physical&) override {}
  void move_pointer(input::Point at) override {
    rt_.handle(runtime::event::PointerMove{at[0], at[1], true});
  }
  void pointer_down(input::Point at) override { rt_.handle(runtime::event::Press{at[0], at[1]}); }
  void release_capture(input::Point at) override {
    rt_.handle(runtime::event::ReleaseCapture{at[0], at[1]});
  }
  bool other_button_captures() override { return rt_.status().other_button_pressed; }
  void set_pointer(input::Point at) override { rt_.set({.pointer = at}); }
  void secondary_down(input::Point at) override {
    rt_.handle(runtime::event::Press{at[0], at[1], runtime::Button::Secondary});
  }
  void secondary_up(input::Point at) override {
    rt_.handle(runtime::event::Release{at[0], at[1], runtime::Button::Secondary});
  }
  void queue_key(const edit::keys::KeyEvent& key) override {
    rt_.handle(runtime::event::Key{key, false});
  }
  void queue_repeated_key(const edit::keys::KeyEvent& key) override {
    rt_.handle(runtime::event::KeyRepeat{key});
  }
  void paste(clipboard::content::ClipboardContent content) override {
    rt_.handle(runtime::event::Paste{std::move(content)});
  }
  bool has_scroll_container() override { return rt_.has_scroller(); }
  void wheel(input::Point at, float dy) override {
    rt_.handle(runtime::event::WheelStep{at[0], at[1], dy});
  }
  void wheel_event(input::Point at, float dx, float dy) override {
    el::handler_set::WheelEvent e;
    e.delta = {dx, dy};
    e.point = at;
    rt_.handle(runtime::event::Wheel{e});
  }
  void fling_xy(input::Point at, float vx, float vy) override {
    rt_.handle(runtime::event::FlingXY{at[0], at[1], vx, vy});
  }
  void fling(input::Point at, float vy) override {
    rt_.handle(runtime::event::Fling{at[0], at[1], vy});
  }
  void drag_files(const std::vector<std::string>& paths, input::Point at) override {
    rt_.handle(runtime::event::FileDrag{paths, at});
  }
  void drop_files(const std::vector<std::string>& paths, input::Point at) override {
    rt_.handle(runtime::event::FileDrop{paths, at});
  }
  void drag_files_leave() override { rt_.handle(runtime::event::FileDragLeave{}); }
  void canvas_input(const event::Event& e, input::Point at) override {
    // Events other than Canvas, and Canvas events without a kind, are dropped here without
    // reaching the runtime.
    if (const auto* canvas = std::get_if<event::Canvas>(&e); canvas && canvas->kind)
      tooling::canvas_input(rt_, *canvas->kind, at);
  }

 private:
  runtime::Runtime& rt_;
};

// Null until install_render() runs; render() checks it before calling. It is shared by all windows
// of the process.
RenderFn installed_render = nullptr;

}  // namespace

void install_render(RenderFn render) { installed_render = render; }

Window::Window(Made made)
    : rt_(std::move(made.runtime)),
      shared_(std::move(made.shared)),
      key_(std::move(made.key)),
      options_(made.options),
      flags_(made.flags),
      settings_(made.settings),
      top_level_(made.top_level),
      on_close_(std::move(made.on_close)),
      on_reopen_(std::move(made.on_reopen)),
      drawer_(std::move(made.drawer)) {
  // The condition groups as (transparent or borderless), so either option alone gives square
  // corners.
  radius_ = options_.transparent || options_.borderless ? 0 : 10;
  visible_ = options_.visible && flags_.open_at_start;
  // The pointer aims at the menu hub inside the shared state but shares ownership of the whole
  // object, so the hub cannot be freed while the pointer is held.
  menus_ =
      native_menu::Guard::attach(std::shared_ptr<native_menu::Hub>(shared_, &shared_->menu), true);
  shortcuts_ = shortcuts::service::Guard::attach(
      shared_, [] {}, true);
  rt_->set_visible(visible_);
  shared_->window_visible.store(visible_);
  // Until start() or a placement runs, the window sits at the origin with the runtime's own
  // viewport size. start() reads that size back as the default when the options give none.
  frame_ = {0, 0, rt_->status().viewport[0], rt_->status().viewport[1]};
}

void Window::follow_frame() {
  // Passes the current scale back unchanged, so only the size and origin follow the frame. Call it
  // after changing the frame's size, or the runtime keeps laying out for the old one.
  rt_->set_viewport(frame_.w, frame_.h, rt_->status().scale);
  rt_->set_window_origin(frame_.x, frame_.y);
}

void Window::start(const displays::VirtualDesktop& desktop) {
  const displays::VirtualDisplay& d = desktop.display_at(options_.position);
  std::array<float, 2> size{frame_.w, frame_.h};
  // The option's size is divided by the scale of the display the window opens on: 1600 by 1200 at
  // scale 2 becomes 800 by 600 in the frame.
  if (options_.size)
    size = {static_cast<float>((*options_.size)[0] / d.scale),
            static_cast<float>((*options_.size)[1] / d.scale)};
  frame_ = desktop.open_at(options_.position, size[0], size[1]);
  follow_frame();
}

void Window::place(const displays::VirtualDesktop& desktop, const windows::PlaceRequest& request,
                   double t) {
  // The desktop gets the current size and returns a whole frame, so a placement may change the
  // size as well as the origin.
  const auto [id, frame] = desktop.place(request, frame_.w, frame_.h);
  json::Value record = json::Object{
      {"display", id},
      {"frame", json::Array{frame.x, frame.y, frame.w, frame.h}},
      {"t", t},
      {"window", key_},
  };
  const std::string line = "quarl-placed " + json::dump(record) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Standard output is usually block buffered when it is a pipe, so without the flush a waiting
  // reader might not see the record. The record is moved into placed_ only after it has been
  // printed.
  std::fflush(stdout);
  placed_ = std::move(record);
  frame_ = frame;
  follow_frame();
}

void Window::show() {
  if (visible_) return;
  if (!settings_.focus_on_show) rt_->invalidate({.caret = true});
  visible_ = true;
  rt_->set_visible(true);
  shared_->window_visible.store(true);
}

void Window::settle_popups() { popup_menu::Presenter().cancel(*rt_); }

void Window::hide() {
  // fetch_add returns the old value, so adding one gives this hide's own number: with the counter
  // at 4 the stamp is 5. Later hides get larger stamps, which lets windows sharing the counter be
  // ordered by their last hide.
  hidden_at_ = platform::reopen::HIDES.fetch_add(1) + 1;
  // Popups, the file dialog and the pointer are settled while the window still counts as visible;
  // the three visibility flags drop only afterwards.
  settle_popups();
  rt_->answer_file_dialog(runtime::file_answer::Forgotten{});
  rt_->handle(runtime::event::CancelPointer{});
  visible_ = false;
  rt_->set_visible(false);
  shared_->window_visible.store(false);
}

void Window::in_transaction(const std::function<void(el::tx::Tx&)>& body) {
  rt_->in_transaction([&](runtime::AppState&, el::tx::Tx& tx) { body(tx); });
}

void Window::close() {
  // A window that hides on close and is already hidden has nothing left to do. Returning here also
  // keeps the close hook from running again for it.
  if (!visible_ && flags_.hide_on_close) return;
  if (on_close_) rt_->in_transaction(on_close_);
  if (visible_) hide();
  // Such a window stays alive: closed_ remains false, so a later Show or Open can bring it back.
  if (flags_.hide_on_close) return;
  // A window that was already hidden skipped hide() above, so its popup and file dialog are
  // settled here as well.
  settle_popups();
  rt_->answer_file_dialog(runtime::file_answer::Forgotten{});
  closed_ = true;
}

// Show raises and takes focus as the settings say, Open raises and focuses regardless, and Hide
// leaves `out` as it was. Any other request closes the window. Once closed, Show and Open do
// nothing and `out` keeps its earlier value.
void Window::request(const app::WindowRequest& request, Answer& out) {
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, app::window_request::Show>) {
          if (closed_) return;
          show();
          out = {true, settings_.focus_on_show};
        } else if constexpr (std::is_same_v<R, app::window_request::Open>) {
          if (closed_) return;
          show();
          out = {true, true};
        } else if constexpr (std::is_same_v<R, app::window_request::Hide>) {
          if (visible_) hide();
        } else {
          close();
        }
      },
      request);
}

Answer Window::drain(const displays::VirtualDesktop& desktop, double t) {
  Answer out;
  shortcuts_.drain();
  menus_.drain();
  app::DrainContext context{*rt_, menus_};
  app::Requests taken = shared_->drain(context);
  if (taken.position) {
    // Only the origin moves, so the runtime needs no new viewport. This comes before the
    // placement, so when both arrive together the placement's frame wins.
    const std::array<float, 2> at = desktop.to_points((*taken.position)[0], (*taken.position)[1]);
    frame_.x = at[0];
    frame_.y = at[1];
    rt_->set_window_origin(at[0], at[1]);
  }
  if (taken.place) place(desktop, *taken.place, t);
  if (taken.window) request(*taken.window, out);
  // Tested after the window request, against the resulting visibility. Show with a focus request
  // ends as raise and focus even if focus_on_show is off, while Hide with a focus request gives no
  // focus.
  if (taken.focus && visible_) out = {true, true};
  // Closing, or settling a popup or dialog, may lead the application to ask for another close. The
  // loop repeats only while a Close is waiting, and the pass limit stops an application that asks
  // again each time.
  for (int pass = 0; pass < kDrainPasses; ++pass) {
    // A quit request has no effect on the desktop.
    const bool close_asked =
        rt_->take_requests({.window = true}).window == el::tx::WindowRequest::Close;
    if (close_asked) close();
    if (visible_) rt_->open_popup_headless();
    // A hidden window cannot show a popup or dialog, so both are answered here instead of leaving
    // the application waiting.
    if (!visible_) {
      settle_popups();
      rt_->answer_file_dialog(runtime::file_answer::Failed{
          "cannot open a file dialog while the window is hidden", true});
    }
    if (rt_->waiting().window != el::tx::WindowRequest::Close) break;
  }
  return out;
}

bool Window::pending() {
  return shared_->window_pending() || rt_->waiting().window == el::tx::WindowRequest::Close;
}

void Window::input(std::array<float, 2> at, const event::Event& e) {
  RuntimeCalls calls(*rt_);
  input::deliver(calls, at, e);
}

void Window::leave() { rt_->handle(runtime::event::PointerLeft{}); }

std::expected<void, std::string> Window::shortcut(std::string_view chord) {
  const auto parsed = shortcuts::parse::Shortcut::from_str(chord);
  if (!parsed) return std::unexpected(parsed.error().display());
  if (auto fired = shared_->shortcuts.fire(*parsed); !fired)
    return std::unexpected(fired.error().display());
  return {};
}

// A closed window, or one set to skip reopening, is reported as not regular. A window of this
// desktop is never minimized.
platform::reopen::Candidate Window::reopen_candidate() const {
  return platform::reopen::Candidate{
      .hidden_stamp = hidden_at_,
      .regular = !closed_ && !settings_.skip_reopen,
      .shown = visible_,
      .minimized = false,
      .keeps_loop = top_level_,
  };
}

// False without a hook or after closing. Otherwise it is the hook's own answer, passed out of the
// transaction through the captured flag.
bool Window::reopen_hook(bool has_visible) {
  if (!on_reopen_ || closed_) return false;
  bool handled = false;
  rt_->in_transaction(
      [&](runtime::AppState& state, el::tx::Tx&) { handled = on_reopen_(state, has_visible); });
  return handled;
}

// Goes through the same path as an Open request, so a closed window returns the default answer and
// any other is shown, raised and focused.
Answer Window::reopen() {
  Answer out;
  request(app::window_request::Open{}, out);
  return out;
}

std::expected<void, std::string> Window::menu(std::string_view item) {
  auto done = native_menu::enqueue(std::shared_ptr<native_menu::Hub>(shared_, &shared_->menu), item,
                                   std::nullopt);
  if (!done) return std::unexpected(done.error().display());
  return {};
}

void Window::render(FrameTime time, const render::Gpu& gpu, const composite::Slot& slot,
                    std::uint32_t width, std::uint32_t height) {
  if (!installed_render)
    quarl::fatal("desktop window: rendered before the renderer's side was installed");
  // renderer_ goes by reference so that the renderer made at the first call is kept for later
  // frames. The drawer pointer is null when the application has none, and this window keeps its
  // ownership.
  installed_render(*rt_, renderer_, gpu, slot, width, height, drawer_.get(), time);
}

std::expected<void, std::string> Window::resolve_popup(std::optional<std::string> item) {
  if (auto done = rt_->resolve_popup(std::move(item)); !done)
    return std::unexpected(done.error().display());
  return {};
}

std::expected<void, file_dialog::FileDialogError> Window::resolve_file_dialog(
    std::optional<std::string> path) {
  return rt_->answer_file_dialog(runtime::file_answer::Chosen{std::move(path)});
}

void Window::trace(tooling::trace::Trace& trace, double t_ms, double cpu_ms) {
  trace.frame_timed(*rt_, {}, t_ms, cpu_ms);
}

std::string Window::tree(double t, const json::Object& extra) const {
  if (!placed_) return tooling::trace::tree_text(*rt_, t, true, extra);
  // Works on a copy so the caller's object stays as it was. A "placed" entry the caller supplied
  // is replaced by the last placement.
  json::Object with = extra;
  with.insert_or_assign("placed", *placed_);
  return tooling::trace::tree_text(*rt_, t, true, with);
}

}  // namespace quarl::desktop::window
