// URLs the desktop hands the application: buffered from the run loop's start until the first
// window listens, then each given to the earliest listener still alive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarl::open_url::incoming {

// Called with each URL; the window host's listener queues an update for its application.
using Listener = std::function<void(const std::string& url)>;

struct State {
  std::vector<std::pair<std::uint64_t, std::shared_ptr<const Listener>>> listeners;
  // Present while URLs are buffered.
  std::optional<std::vector<std::string>> pending;
  // Whether this module's handler is registered with the platform.
  bool installed = false;
  std::uint64_t next_id = 0;
};

// The platform seam: where the desktop's URL events are registered. On Linux no such events
// exist (a .desktop handler passes URLs on the command line), so the native form is a stand-in
// whose answers tests set.
class Glue {
 public:
  virtual ~Glue() = default;
  // Whether another component handles URL events already.
  virtual bool handler_exists() = 0;
  virtual bool install() = 0;
  virtual void remove() = 0;
};

class Native final : public Glue {
 public:
  bool handler_exists() override;
  // Main thread only: false elsewhere.
  bool install() override;
  void remove() override;

  // The stand-in's switches and record.
  struct Switches {
    bool another_handler = false;
    bool install_fails = false;
    int installs = 0, removes = 0;
  };
  static Switches& switches();
};

// Unregisters its listener when dropped.
class [[nodiscard]] Listening {
 public:
  explicit Listening(std::uint64_t id) : id_(id) {}
  Listening(Listening&& other) noexcept : id_(std::exchange(other.id_, std::nullopt)) {}
  Listening& operator=(Listening&&) = delete;
  ~Listening();

 private:
  std::optional<std::uint64_t> id_;
};

struct Inbox {
  // Gives the URL to the earliest listener, else buffers it while buffering, else drops it.
  static void receive(const std::string& url);
};

// Once, before the run loop starts: installs the handler and starts buffering, unless another
// component handles URL events.
void prepare();
// For each window started. None when the application has no URL handler (`deliver` empty) or the
// handler cannot be installed; the first listener receives every URL buffered so far.
std::optional<Listening> listen(Listener deliver);
// Once the windows of a start exist: buffering ends; without listeners the handler is removed.
void settle();

// The longest URL taken from the command line.
inline constexpr std::size_t MOST_ARGUMENT_BYTES = 64 * 1024;

// URLs handed to the process on its command line, as a desktop entry's %u does: each argument
// with a scheme is received, in order. One that is not UTF-8 or is longer than
// MOST_ARGUMENT_BYTES is refused with a line on standard error; the others still arrive.
void receive_arguments(const std::vector<std::string>& arguments);

}  // namespace quarl::open_url::incoming
