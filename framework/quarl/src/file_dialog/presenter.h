// The presenter of a window's file dialogs: it runs the dialog shown over the window and hands its
// answer back to the runtime. Native dialogs are not part of this build: every dialog shown
// answers at once with NO_DIALOGS.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "file_dialog/pending.h"

namespace quarl::runtime {
struct WindowState;
class Runtime;
}  // namespace quarl::runtime

namespace quarl::window::layer {
class Window;
}  // namespace quarl::window::layer

namespace quarl::file_dialog {

inline constexpr std::string_view NO_DIALOGS =
    "file dialogs need Quarl's native-file-dialog feature";

// Wakes the window's event loop; callable from any thread.
class Wake {
 public:
  Wake() = default;
  explicit Wake(std::shared_ptr<const std::function<void()>> wake) : wake_(std::move(wake)) {}
  void operator()() const {
    if (wake_ && *wake_) (*wake_)();
  }
  explicit operator bool() const { return wake_ && *wake_; }

 private:
  std::shared_ptr<const std::function<void()>> wake_;
};

// A dialog's answer to come. The dialog finishes it from any thread; the window's loop polls it.
// Dropping it before it finished cancels the dialog.
class Running {
  struct Shared {
    std::mutex lock;
    std::optional<Result> result;
    Wake wake;
    std::function<void()> on_stop;  // cancels the dialog; runs once, unless it finished
  };

 public:
  // What the dialog's side holds to give its answer.
  class Finish {
   public:
    void operator()(Result result) const;

   private:
    friend class Running;
    explicit Finish(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
  };

  static Running ready(Result result);
  static std::pair<Running, Finish> started(std::function<void()> on_stop = {});

  Running(Running&&) noexcept = default;
  Running& operator=(Running&& other) noexcept;
  ~Running();

  // The answer once it is there; until then `wake` is called when it comes.
  std::optional<Result> poll(const Wake& wake);

 private:
  explicit Running(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void cancel();
  std::shared_ptr<Shared> shared_;
};

// Shows a dialog over the window. Here it always finishes at once with NO_DIALOGS.
Running show_over(FileDialogKind kind, FileDialogOptions options,
                  const window::layer::Window* window);

class Presenter {
 public:
  Presenter() = default;
  // With the window host's wake callback.
  explicit Presenter(std::function<void()> wake)
      : wake_(std::make_shared<const std::function<void()>>(std::move(wake))) {}
  Presenter(Presenter&&) noexcept = default;
  Presenter& operator=(Presenter&&) noexcept = default;
  ~Presenter() { stop(); }

  // Runs `dialog` as the answer to the runtime's dialog `id`.
  void run(std::uint64_t id, Running dialog) {
    id_ = id;
    running_.emplace(std::move(dialog));
  }
  bool running() const { return running_.has_value(); }
  bool connected() const { return bool(wake_); }

  // Hands a finished dialog's answer to the runtime as a file-dialog result; false when none is
  // there (a dialog still running wakes the loop when it finishes).
  bool answer(runtime::WindowState& rt);
  bool answer(runtime::Runtime& rt);
  // Drops the running dialog, cancelling it.
  void stop() { running_.reset(); }

 private:
  Wake wake_;
  std::uint64_t id_ = 0;
  std::optional<Running> running_;
};

}  // namespace quarl::file_dialog
