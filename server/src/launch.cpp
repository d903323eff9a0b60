#include "launch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "android.h"
#include "apple.h"
#include "common/text.h"
#include "hub.h"
#include "inject.h"
#include "link.h"
#include "link_backend.h"
#include "quarl.h"
#include "temp.h"
#include "tool_run.h"

namespace oculet_mcp::launch {
namespace {

namespace process = oculet::process;
namespace text = oculet::text;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kTargetPoll = 150ms;
constexpr auto kWindowPoll = 100ms;
constexpr Deadline kDefaultTimeout{30000};
constexpr Deadline kSimulatorMinimum{60000};
constexpr std::size_t kLogLines = 20;
constexpr std::size_t kLogTail = 64 * 1024;

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

std::string timeout_text(Deadline deadline) {
  return fmt::format(
      "the app started but its harness didn't connect to the hub within {} ms. Make sure it is a "
      "Debug build that calls Oculet.start() early, or raise timeout_ms.",
      deadline.count());
}

// The last lines of a log, a carriage return before a break dropped.
std::string last_lines(const std::string& log, std::size_t count) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<long>(count));
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The end of a log that may have grown large: its last `limit` bytes from a line's start.
std::string read_tail(const fs::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  auto size = static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg()));
  std::size_t start = size > limit ? size - limit : 0;
  in.seekg(static_cast<std::streamoff>(start));
  std::string tail(std::istreambuf_iterator<char>(in), {});
  if (start > 0) {
    auto nl = tail.find('\n');
    tail.erase(0, nl == std::string::npos ? tail.size() : nl + 1);
  }
  return tail;
}

struct Arguments {
  fs::path path;
  std::vector<std::string> args;
  Pairs env;
  Deadline timeout{kDefaultTimeout};
  std::optional<std::string> device;
  // A headless Quarl start, and the window it shows.
  bool quarl = false;
  std::optional<std::string> window;
};

std::expected<Arguments, std::string> read_arguments(const json::Value& a) {
  Arguments out;
  const std::string* path = a["path"].as_string();
  if (!path) return fail("launch needs a path");
  out.path = expand(*path);
  std::error_code ec;
  if (!fs::exists(fs::status(out.path, ec))) {
    return fail(fmt::format("{} does not exist", out.path.string()));
  }
  const json::Value& args = a["args"];
  if (!args.is_null()) {
    const json::Array* list = args.as_array();
    if (!list) return fail("args must be an array of strings");
    for (const json::Value& v : *list) {
      const std::string* s = v.as_string();
      if (!s) return fail("args must be an array of strings");
      out.args.push_back(*s);
    }
  }
  const json::Value& env = a["env"];
  if (!env.is_null()) {
    const json::Object* members = env.as_object();
    if (!members) return fail("env must be an object of strings");
    for (const auto& [name, value] : *members) {
      if (const std::string* s = value.as_string()) {
        out.env.emplace_back(name, *s);
      } else if (value.is_number()) {
        out.env.emplace_back(name, json::dump(value));
      } else if (auto b = value.as_bool()) {
        out.env.emplace_back(name, *b ? "true" : "false");
      } else {
        return fail(fmt::format("env.{} must be a string", name));
      }
    }
  }
  if (auto ms = a["timeout_ms"].as_uint()) {
    // Beyond some years a deadline means none; capped so clock arithmetic cannot overflow.
    out.timeout =
        Deadline(static_cast<Deadline::rep>(std::min<std::uint64_t>(*ms, 1'000'000'000'000)));
  }
  if (a["quarl"].as_bool() == true) {
    out.quarl = true;
    if (const std::string* window = a["window"].as_string()) out.window = *window;
    return out;
  }
  const json::Value& simulator = a["simulator"];
  if (simulator.is_null() || simulator.as_bool() == false) {
    // A Mac launch.
  } else if (simulator.as_bool() == true) {
    out.device = "booted";
  } else if (const std::string* s = simulator.as_string(); s && !text::trim(*s).empty()) {
    out.device = std::string(text::trim(*s));
  } else {
    return fail("simulator must be true or a device name or UDID");
  }
  return out;
}

// Gone, or dead and not yet reaped (an app whose launcher left it to a parent that never reaps).
bool has_ended(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return true;
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
  std::string stat = read_file(fmt::format("/proc/{}/stat", pid));
  auto paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

// A descriptor that becomes readable when the process ends (-1 when the system gives none).
class ProcessEnd {
 public:
  explicit ProcessEnd(pid_t pid)
      : fd_(pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1) {}
  ~ProcessEnd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ProcessEnd(const ProcessEnd&) = delete;
  ProcessEnd& operator=(const ProcessEnd&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Children that outlive the launch that started them are reaped here when they end, so none stays
// a zombie of the hub. One thread waits on their process descriptors and on a wake event; the
// program owns it and joins it at exit, leaving children that still run to the system.
class Reaper {
 public:
  using Status = std::expected<process::ExitStatus, std::error_code>;
  using Ended = std::function<void(Status)>;

  static Reaper& instance() {
    static Reaper reaper;
    return reaper;
  }

  ~Reaper() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    if (wake_ >= 0) ::close(wake_);
  }
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;

  // `ended` is called on the reaper's thread with the child's status once it has ended.
  void adopt(process::Child child, Ended ended) {
    pid_t pid = child.pid();
    std::lock_guard lock(mutex_);
    children_.push_back({std::move(child), std::make_unique<ProcessEnd>(pid), std::move(ended)});
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    wake();
  }

 private:
  struct Adopted {
    process::Child child;
    std::unique_ptr<ProcessEnd> end;
    Ended ended;
  };

  Reaper() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  void wake() {
    if (wake_ < 0) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
  }

  void run() {
    std::vector<pollfd> fds;
    for (;;) {
      // Without a wake event or a child's descriptor the thread looks again every 100 ms.
      bool blind = wake_ < 0;
      fds.assign(1, pollfd{wake_, POLLIN, 0});
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        for (const Adopted& a : children_) {
          fds.push_back({a.end->fd(), POLLIN, 0});
          blind = blind || a.end->fd() < 0;
        }
      }
      ::poll(fds.data(), fds.size(), blind ? 100 : -1);
      std::uint64_t count = 0;
      if (wake_ >= 0) {
        [[maybe_unused]] auto n = ::read(wake_, &count, sizeof count);
      }
      std::vector<std::pair<Ended, Status>> done;
      {
        std::lock_guard lock(mutex_);
        for (auto it = children_.begin(); it != children_.end();) {
          auto status = it->child.try_wait();
          if (status && !*status) {
            ++it;
            continue;
          }
          done.emplace_back(std::move(it->ended),
                            status ? Status(**status) : std::unexpected(status.error()));
          it = children_.erase(it);
        }
      }
      for (auto& [ended, status] : done) ended(std::move(status));
    }
  }

  int wake_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::list<Adopted> children_;
  std::thread thread_;
};

}  // namespace

fs::path expand(std::string_view path) {
  const char* home = std::getenv("HOME");
  if (home && path.starts_with("~/")) return fs::path(home) / path.substr(2);
  return fs::path(path);
}

Pairs child_env(Pairs pairs, const fs::path& hub_dir) {
  bool named =
      std::ranges::any_of(pairs, [](const auto& p) { return p.first == "OCULET_MCP_DIR"; });
  if (std::getenv("OCULET_MCP_DIR") && !named)
    pairs.emplace_back("OCULET_MCP_DIR", hub_dir.string());
  return pairs;
}

std::expected<process::Output, std::string> output_within(const process::Command& command,
                                                          Deadline deadline,
                                                          std::string_view label) {
  return tool_run::within(command, label, deadline,
                          "; the Simulator may be stuck. Try again, or restart it (xcrun simctl "
                          "shutdown all).");
}

std::optional<std::string> bundle_id(const fs::path& app, bool flat) {
  return apple::plist_string(app / (flat ? "Info.plist" : "Contents/Info.plist"),
                             "CFBundleIdentifier");
}

bool same_app(const targets::Target& target, std::string_view app_id) {
  if (!target.app_id) return false;
  return *target.app_id == app_id || hub::sanitize(*target.app_id) == hub::sanitize(app_id);
}

LaunchResult wait_for_target(const targets::Targets& registry, const Ids& known, Deadline deadline,
                             const std::function<bool(const targets::Target&)>& matches,
                             const std::function<std::optional<std::string>()>& check, int ended) {
  targets::ListWatch watch(registry);
  auto start = Clock::now();
  for (;;) {
    for (targets::Target& t : registry.list()) {
      if (!known.contains(t.id) && matches(t)) return Launched{std::move(t), "", {}};
    }
    if (check) {
      if (auto failure = check()) return fail(std::move(*failure));
    }
    auto left = deadline - std::chrono::duration_cast<Deadline>(Clock::now() - start);
    if (left.count() <= 0) return fail(timeout_text(deadline));
    // The next pass starts when an app comes or goes, or the process that `ended` watches ends
    // (the first time); checks that cannot be woken so are made every pass interval.
    if (!watch.watching() || (check && ended < 0)) left = std::min<Deadline>(left, kTargetPoll);
    if (watch.wait(left, ended) == targets::ListWatch::Woke::also) ended = -1;
  }
}

LaunchResult launch_mac_app(targets::Targets& registry, const fs::path& app,
                            const std::vector<std::string>& args, const Pairs& env,
                            Deadline deadline, const Ids& known) {
  std::optional<std::string> id = bundle_id(app, false);
  auto nanos = std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
  std::optional<fs::path> log =
      temp::new_private_file(fmt::format("oculet-mcp-launch-{}-{}.log", ::getpid(), nanos));
  auto remove_log = [&] {
    std::error_code ec;
    if (log) fs::remove(*log, ec);
  };
  // Without a log of our own the app's output goes nowhere rather than to a guessable file.
  std::string log_path = log ? log->string() : "/dev/null";

  process::Command open(process::Tool::open);
  open.args({"-n", "-g", "--stderr", log_path, "--stdout", log_path});
  for (const auto& [name, value] : env) open.arg("--env").arg(name + "=" + value);
  open.arg(app.string());
  if (!args.empty()) open.arg("--args").args(args);
  auto out = tool_run::within(open, "open", deadline);
  if (!out) {
    remove_log();
    return fail(std::move(out.error()));
  }
  if (!out->status.success()) {
    remove_log();
    return fail(
        fmt::format("open failed ({}): {}", out->status.text(), text::trim(text::lossy(out->err))));
  }
  auto found = wait_for_target(
      registry, known, deadline, [&](const targets::Target& t) { return !id || same_app(t, *id); },
      nullptr);
  std::string kept = log ? last_lines(read_tail(*log, kLogTail), kLogLines) : "";
  remove_log();
  if (!found && !text::trim(kept).empty()) {
    return fail(fmt::format("{}\napp output:\n{}", found.error(), kept));
  }
  return found;
}

LaunchResult launch_executable(targets::Targets& registry, const fs::path& path,
                               const std::vector<std::string>& args, const Pairs& env,
                               Deadline deadline, const Ids& known) {
  process::Command c(path.string());
  c.args(args);
  for (const auto& [name, value] : env) c.env(name, value);
  c.stdin_(process::Stdio::null())
      .stdout_(process::Stdio::null())
      .stderr_(process::Stdio::null())
      .new_session();
  auto child = c.spawn();
  if (!child) {
    return fail(fmt::format("could not start {}: {}", path.string(), child.error().message()));
  }
  pid_t pid = child->pid();

  struct Ended {
    std::mutex mutex;
    std::condition_variable posted;
    std::optional<Reaper::Status> status;
  };
  auto ended = std::make_shared<Ended>();
  ProcessEnd end(pid);
  // The child stays the hub's until it ends; the reaper reaps it then.
  Reaper::instance().adopt(std::move(*child), [ended](Reaper::Status status) {
    {
      std::lock_guard lock(ended->mutex);
      ended->status = std::move(status);
    }
    ended->posted.notify_all();
  });

  auto result = wait_for_target(
      registry, known, deadline,
      [&](const targets::Target& t) { return t.pid && *t.pid == static_cast<std::uint32_t>(pid); },
      [&]() -> std::optional<std::string> {
        std::unique_lock lock(ended->mutex);
        // Once the child has ended its status is on its way from the reaper.
        if (end.fd() >= 0 && ::poll(std::array{pollfd{end.fd(), POLLIN, 0}}.data(), 1, 0) > 0) {
          ended->posted.wait(lock, [&] { return ended->status.has_value(); });
        }
        if (!ended->status) return std::nullopt;
        if (!*ended->status) {
          return fmt::format("lost track of {}: {}", path.string(),
                             ended->status->error().message());
        }
        const process::ExitStatus& s = **ended->status;
        if (s.code() == 0) {
          return fmt::format(
              "{} exited (status 0) before its harness answered; does it call "
              "Oculet.start()?",
              path.string());
        }
        return fmt::format("{} exited with {} before its harness answered", path.string(),
                           s.text());
      },
      end.fd());
  if (result) {
    result->extra = fmt::format("(pid {})", pid);
    // The harness may answer and the process end at once (a program with nothing to show).
    result->ended = [ended, path]() -> std::optional<std::string> {
      std::lock_guard lock(ended->mutex);
      if (!ended->status) return std::nullopt;
      if (!*ended->status) {
        return fmt::format("lost track of {}: {}", path.string(), ended->status->error().message());
      }
      return fmt::format("{} exited with {} after its harness connected, before it showed a window",
                         path.string(), (*ended->status)->text());
    };
  }
  return result;
}

std::optional<std::uint32_t> launched_pid(std::string_view said) {
  auto colon = said.rfind(':');
  std::string_view number =
      text::trim(colon == std::string_view::npos ? said : said.substr(colon + 1));
  if (number.empty() || number.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::expected<std::string, std::string> simctl(const std::vector<std::string>& args) {
  std::string_view first = args.empty() ? std::string_view() : std::string_view(args.front());
  Deadline deadline = first == "boot" || first == "bootstatus" ? Deadline(300000)
                      : first == "install"                     ? Deadline(180000)
                                                               : Deadline(60000);
  process::Command c(process::Tool::xcrun);
  c.arg("simctl").args(args);
  auto out = output_within(c, deadline, fmt::format("simctl {}", first));
  if (!out) return fail(std::move(out.error()));
  if (!out->status.success()) {
    return fail(fmt::format("simctl {} failed: {}", first, text::trim(text::lossy(out->err))));
  }
  return text::lossy(out->out);
}

LaunchResult launch_simulator(targets::Targets& registry, const fs::path& app,
                              const std::vector<std::string>& args, const Pairs& env,
                              std::string_view device, Deadline deadline, const Ids& known) {
  std::optional<std::string> id = bundle_id(app, true);
  if (!id) {
    return fail(fmt::format("{} has no CFBundleIdentifier in Info.plist; is it an iOS .app?",
                            app.string()));
  }
  apple::Family family = apple::Family::of_app(app);
  if (family == apple::Family::macos) {
    return fail(fmt::format("{} is a macOS app; launch it without simulator", app.string()));
  }
  auto listing = simctl({"list", "devices", "available", "-j"});
  if (!listing) return fail(std::move(listing.error()));
  auto parsed = json::parse(*listing);
  if (!parsed) return fail(fmt::format("bad simctl output: {}", parsed.error().to_string()));

  struct Candidate {
    std::string udid, name, state;
  };
  std::vector<Candidate> candidates;
  if (const json::Object* runtimes = (*parsed)["devices"].as_object()) {
    for (const auto& [runtime, devices] : *runtimes) {
      const json::Array* list = devices.as_array();
      if (!list || !apple::Family::runtime_matches(family, runtime)) continue;
      for (const json::Value& d : *list) {
        candidates.push_back({std::string(d["udid"].string_or("")),
                              std::string(d["name"].string_or("")),
                              std::string(d["state"].string_or(""))});
      }
    }
  }
  const Candidate* chosen = nullptr;
  auto first = [&](auto rule) -> const Candidate* {
    auto it = std::ranges::find_if(candidates, rule);
    return it == candidates.end() ? nullptr : &*it;
  };
  if (device == "booted") {
    chosen = first([](const Candidate& c) { return c.state == "Booted"; });
    if (!chosen) {
      std::vector<std::string> names;
      for (const auto& c : candidates) names.push_back(c.name);
      return fail(fmt::format(
          "no {} Simulator is booted. Pass simulator: \"<device name>\" to boot one; available: {}",
          family.display_name(), fmt::join(names, ", ")));
    }
  } else {
    std::string wanted = oculet::text::ascii_lower(device);
    chosen = first([&](const Candidate& c) { return oculet::text::ascii_lower(c.udid) == wanted; });
    if (!chosen) {
      chosen = first([&](const Candidate& c) { return c.name == device && c.state == "Booted"; });
    }
    if (!chosen) chosen = first([&](const Candidate& c) { return c.name == device; });
    if (!chosen) {
      return fail(fmt::format("no {} Simulator named {}; run xcrun simctl list devices",
                              family.display_name(), text::quoted(device)));
    }
  }
  Candidate dev = *chosen;
  if (dev.state != "Booted") {
    if (auto r = simctl({"boot", dev.udid}); !r) return fail(std::move(r.error()));
    if (auto r = simctl({"bootstatus", dev.udid, "-b"}); !r) return fail(std::move(r.error()));
  }
  if (auto r = simctl({"install", dev.udid, app.string()}); !r) return fail(std::move(r.error()));

  process::Command start(process::Tool::xcrun);
  start.args({"simctl", "launch", "--terminate-running-process", dev.udid, *id}).args(args);
  for (const auto& [name, value] : env) start.env("SIMCTL_CHILD_" + name, value);
  auto out = output_within(start, Deadline(120000), "simctl launch");
  if (!out) return fail(std::move(out.error()));
  if (!out->status.success()) {
    return fail(fmt::format("simctl launch failed: {}", text::trim(text::lossy(out->err))));
  }
  std::optional<std::uint32_t> pid = launched_pid(text::lossy(out->out));
  ProcessEnd app_end(pid && *pid <= static_cast<std::uint32_t>(INT32_MAX) ? static_cast<pid_t>(*pid)
                                                                          : 0);
  auto found = wait_for_target(
      registry, known, deadline,
      [&](const targets::Target& t) {
        if (pid) return t.pid == pid;
        return same_app(t, *id);
      },
      [&]() -> std::optional<std::string> {
        if (!pid || !has_ended(*pid)) return std::nullopt;
        return fmt::format("{} (pid {}) exited on {} before its harness answered", *id, *pid,
                           dev.name);
      },
      app_end.fd());
  if (found) found->extra = fmt::format("on {} ({})", dev.name, dev.udid);
  return found;
}

bool wait_for_window(targets::Targets& registry, const targets::Target& target) {
  return wait_for_window(registry, target, {}).value_or(false);
}

std::expected<bool, std::string> wait_for_window(
    targets::Targets& registry, const targets::Target& target,
    const std::function<std::optional<std::string>()>& ended) {
  const auto limit = registry.hub() ? registry.hub()->env().window_wait : timing::kLaunchWindowWait;
  auto start = Clock::now();
  for (;;) {
    if (ended) {
      if (auto gone = ended()) return fail(std::move(*gone));
    }
    bool shown = false;
    if (target.link) {
      hub::LinkBackend backend(target.link);
      auto windows = backend.windows();
      shown = windows && !windows->empty();
    } else if (target.session) {
      auto all = registry.list();
      bool held = std::ranges::any_of(
          all, [&](const targets::Target& t) { return t.session == target.session; });
      if (held) {
        auto windows = registry.session(*target.session).backend->windows();
        shown = windows && !windows->empty();
      }
    }
    if (shown) return true;
    auto now = Clock::now();
    if (now - start >= limit) return false;
    // A change of the app's interface (a window shown, say) starts the next pass at once; a link
    // that closed, or a session, waits out the pass interval.
    if (!target.link || !target.link->wait_change(kWindowPoll)) {
      std::this_thread::sleep_until(now + kWindowPoll);
    }
  }
}

std::expected<std::string, std::string> launch(targets::Targets& registry,
                                               const json::Value& arguments) {
  // A started app becomes the active target; the text names what was launched.
  auto finish = [&](const Launched& launched,
                    std::string_view what) -> std::expected<std::string, std::string> {
    const targets::Target& target = launched.target;
    // An app that is gone does not become the active target.
    auto window = wait_for_window(registry, target, launched.ended);
    if (!window) return fail(std::move(window.error()));
    registry.set_active(target.id);
    return fmt::format("launched {} {}\nnow active: {} via {}.{} Next: inspect to see its UI.",
                       what, launched.extra, target.summary(), target.reach,
                       *window ? "" : " It has no window on screen yet.");
  };
  if (android::wants(arguments)) {
    std::optional<fs::path> apk;
    if (const std::string* path = arguments["path"].as_string()) apk = expand(*path);
    fs::path socket =
        registry.hub() ? registry.hub()->apps_socket_path() : hub::default_dir() / "android.sock";
    auto started = android::launch(registry, arguments, apk, socket);
    if (!started) return fail(std::move(started.error()));
    const targets::Target& target = started->target;
    return finish(Launched{target, started->extra, {}},
                  target.app_id ? *target.app_id : target.name);
  }
  auto a = read_arguments(arguments);
  if (!a) return fail(std::move(a.error()));
  if (a->quarl) {
    return quarl::start(registry, a->path, std::move(a->args), std::move(a->env),
                        {.window = std::move(a->window)});
  }
  fs::path hub_dir = registry.hub() ? registry.hub()->directory() : hub::default_dir();
  Pairs env = child_env(a->env, hub_dir);
  if (arguments["inject"].as_bool() == true) {
    apple::Family family =
        a->device ? apple::Family::of_app(a->path) : apple::Family(apple::Family::macos);
    if (auto added = inject::add_preload(env, family); !added)
      return fail(std::move(added.error()));
  }
  Ids known;
  for (const auto& t : registry.list()) known.insert(t.id);

  std::error_code ec;
  LaunchResult started =
      a->device ? launch_simulator(registry, a->path, a->args, env, *a->device,
                                   std::max(a->timeout, kSimulatorMinimum), known)
      : a->path.extension() == ".app" && fs::is_directory(a->path, ec)
          ? launch_mac_app(registry, a->path, a->args, env, a->timeout, known)
          : launch_executable(registry, a->path, a->args, env, a->timeout, known);
  if (!started) return fail(std::move(started.error()));

  return finish(*started, a->path.string());
}

}  // namespace oculet_mcp::launch
