/*
 * Starts child processes with posix_spawn, feeds or captures their standard streams, and waits for
 * them. A Command collects settings; spawn turns them into an environment, an argument vector and
 * a list of file actions, and hands the pid and the parent's pipe ends to a Child. The Child owns
 * those descriptors and remembers whether the process has been reaped, which decides if its pid
 * may still be used. The output and status methods are built on spawn followed by a wait.
 */
#include "common/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "common/text.h"

extern char** environ;

namespace oculet::process {

namespace {

// Each Tool value needs a row here, because entry dereferences its search result without comparing
// it to the end.
constexpr ToolEntry kTools[] = {
    {Tool::launchctl, "launchctl", "/bin/launchctl"},
    {Tool::open, "open", "/usr/bin/open"},
    {Tool::xcrun, "xcrun", "xcrun"},
    {Tool::plutil, "plutil", "plutil"},
    {Tool::ps, "ps", "/bin/ps"},
    {Tool::pgrep, "pgrep", "pgrep"},
    {Tool::tar, "tar", "/usr/bin/tar"},
    {Tool::xattr, "xattr", "/usr/bin/xattr"},
    {Tool::ditto, "ditto", "ditto"},
    {Tool::codesign, "codesign", "codesign"},
    {Tool::curl, "curl", "curl"},
    {Tool::sw_vers, "sw_vers", "sw_vers"},
    {Tool::kill, "kill", "/bin/kill"},
    {Tool::adb, "adb", "adb"},
    {Tool::aapt2, "aapt2", "aapt2"},
    {Tool::aapt, "aapt", "aapt"},
    {Tool::ffmpeg, "ffmpeg", "ffmpeg"},
    {Tool::defaults, "defaults", "/usr/bin/defaults"},
    {Tool::pbcopy, "pbcopy", "/usr/bin/pbcopy"},
    {Tool::xdg_open, "xdg-open", "xdg-open"},
};

const ToolEntry& entry(Tool tool) {
  return *std::find_if(std::begin(kTools), std::end(kTools),
                       [&](const ToolEntry& e) { return e.tool == tool; });
}

// Reads errno, so call it straight after the failing call, before anything else can change it.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Resetting to -1 makes a second close do nothing; otherwise it could hit an unrelated descriptor
// that has since been given the same number.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Both ends close on exec; the child's end is put in place by a dup2 action.
std::expected<std::pair<int, int>, std::error_code> make_pipe() {
  int fds[2];
  // pipe2 sets the flag as it makes the pipe, so a spawn on another thread has no moment in which
  // to inherit these ends.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
  return std::pair{fds[0], fds[1]};
}

// Ties the two posix_spawn objects to a scope, so that every return from spawn destroys them.
// Copying is off because each must be destroyed once.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

}  // namespace

std::span<const ToolEntry> tools() { return kTools; }

std::string_view tool_name(Tool tool) { return entry(tool).name; }

std::string tool_program(Tool tool) {
#ifdef __APPLE__
  return std::string(entry(tool).platform_path);
#else
  return std::string(entry(tool).name);
#endif
}

// A child ended by a signal has no exit code and is not a success. On Linux a raw status of 768 is
// exit code 3, and a raw 9 is signal 9.
bool ExitStatus::success() const { return WIFEXITED(raw_) && WEXITSTATUS(raw_) == 0; }

std::optional<int> ExitStatus::code() const {
  if (WIFEXITED(raw_)) return WEXITSTATUS(raw_);
  return std::nullopt;
}

std::optional<int> ExitStatus::signal() const {
  if (WIFSIGNALED(raw_)) return WTERMSIG(raw_);
  return std::nullopt;
}

std::string ExitStatus::text() const { return text::exit_status(raw_); }

std::string RunError::message() const { return text::os_error(code.value()); }

// Child

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(other.reaped_),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The pipe ends held until now are closed first, or they would leak; the process they belonged
    // to is neither killed nor waited for.
    close_all();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = other.reaped_;
    in_ = std::exchange(other.in_, -1);
    out_ = std::exchange(other.out_, -1);
    err_ = std::exchange(other.err_, -1);
  }
  return *this;
}

Child::~Child() { close_all(); }

void Child::close_all() {
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
}

void Child::close_stdin() { close_fd(in_); }

// The process can be reaped once, so later calls give ECHILD instead of asking the kernel about a
// pid that may have been reused. Interrupted waits are retried.
std::expected<ExitStatus, std::error_code> Child::wait() {
  if (reaped_) return std::unexpected(std::error_code(ECHILD, std::generic_category()));
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  reaped_ = true;
  return ExitStatus(status);
}

// There are three outcomes: an error, an empty optional while the child runs, and a status, which
// also marks the child as reaped.
std::expected<std::optional<ExitStatus>, std::error_code> Child::try_wait() {
  if (reaped_) return std::unexpected(std::error_code(ECHILD, std::generic_category()));
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(last_error());
  if (r == 0) return std::optional<ExitStatus>{};
  reaped_ = true;
  return std::optional<ExitStatus>{ExitStatus(status)};
}

// The pid must also be positive, since kill reads zero and negative numbers as groups of
// processes; a moved-from Child holds -1.
std::error_code Child::kill(int signal) {
  // A reaped pid may already belong to another process.
  if (reaped_ || pid_ <= 0) return {ESRCH, std::generic_category()};
  if (::kill(pid_, signal) != 0) return last_error();
  return {};
}

std::expected<Output, std::error_code> Child::wait_with_output(
    std::optional<Clock::time_point> deadline) {
  // A child that reads its input to the end, such as cat, would otherwise never finish.
  close_stdin();
  Output output;
  auto remaining_ms = [&]() -> int {
    // A negative timeout lets poll wait without limit.
    if (!deadline) return -1;
    // Rounds up, so that 0.4 ms left becomes 1 and not a zero timeout with time still remaining.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1'000'000));
  };
  auto expire = [&]() -> std::expected<Output, std::error_code> {
    kill(SIGKILL);
    // SIGKILL only ends the process; this wait collects its status, so no zombie stays behind.
    auto status = wait();
    if (!status) return std::unexpected(status.error());
    close_all();
    output.status = *status;
    output.timed_out = true;
    // output belongs to the enclosing function and is captured by reference, so it would be copied
    // without the explicit move.
    return std::move(output);
  };

  char buf[16384];
  // Both streams are watched together: reading one to its end first could leave the child blocked
  // on a full pipe for the other. A stream ends once every holder of its write end has closed it,
  // so a grandchild that inherited it can keep this loop going after the child exits.
  while (out_ >= 0 || err_ >= 0) {
    pollfd fds[2];
    int* owners[2];
    nfds_t n = 0;
    for (int* fd : {&out_, &err_}) {
      if (*fd < 0) continue;
      fds[n] = {*fd, POLLIN, 0};
      // Points at the member itself, so closing through it sets out_ or err_ to -1 and drops that
      // stream from the next round.
      owners[n++] = fd;
    }
    int ready = ::poll(fds, n, remaining_ms());
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (ready == 0) return expire();
    for (nfds_t i = 0; i < n; ++i) {
      // Any event leads to a read, not only POLLIN, because a closed pipe may report just a
      // hangup; the read then returns 0.
      if (fds[i].revents == 0) continue;
      std::string& sink = owners[i] == &out_ ? output.out : output.err;
      ssize_t got = ::read(*owners[i], buf, sizeof buf);
      if (got > 0) {
        sink.append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // End of stream, or a read error: what was read is kept.
        close_fd(*owners[i]);
      }
    }
  }
  if (!deadline) {
    auto status = wait();
    if (!status) return std::unexpected(status.error());
    output.status = *status;
    return output;
  }
  // The streams have ended; the child may still run until the deadline.
  for (;;) {
    auto status = try_wait();
    if (!status) return std::unexpected(status.error());
    if (*status) {
      output.status = **status;
      return output;
    }
    if (Clock::now() >= *deadline) return expire();
    ::usleep(static_cast<useconds_t>(std::min(remaining_ms(), 10)) * 1000);
  }
}

// Command

Command::Command(std::string program) : program_(std::move(program)) {}

Command::Command(Tool tool) : program_(tool_program(tool)) {}

Command& Command::arg(std::string a) {
  args_.push_back(std::move(a));
  return *this;
}

Command& Command::args(std::initializer_list<std::string_view> list) {
  for (auto a : list) args_.emplace_back(a);
  return *this;
}

Command& Command::args(std::span<const std::string> list) {
  args_.insert(args_.end(), list.begin(), list.end());
  return *this;
}

Command& Command::env(std::string name, std::string value) {
  env_.emplace_back(std::move(name), std::move(value));
  return *this;
}

// Kept as an entry in the same list as env, so for one name the later call wins.
Command& Command::env_remove(std::string name) {
  env_.emplace_back(std::move(name), std::nullopt);
  return *this;
}

// Also drops the changes recorded so far; only env calls made after this one reach the child.
Command& Command::env_clear() {
  env_clear_ = true;
  env_.clear();
  return *this;
}

Command& Command::cwd(std::string dir) {
  cwd_ = std::move(dir);
  return *this;
}

Command& Command::stdin_(Stdio s) {
  in_ = s;
  return *this;
}

Command& Command::stdout_(Stdio s) {
  out_ = s;
  return *this;
}

Command& Command::stderr_(Stdio s) {
  err_ = s;
  return *this;
}

Command& Command::new_session(bool on) {
  new_session_ = on;
  return *this;
}

// Leaves the Command unchanged, so it can be spawned again. On each failure path the pipe ends
// opened so far are closed.
std::expected<Child, std::error_code> Command::spawn() const {
  // Everything the child needs is built here, before the spawn.
  std::vector<std::string> env_strings;
  {
    std::map<std::string, std::string, std::less<>> vars;
    std::vector<std::string> order;
    if (!env_clear_) {
      for (char** e = environ; e && *e; ++e) {
        std::string_view kv(*e);
        // Splits at the first equals sign, so A=b=c is the name A with the value b=c.
        auto eq = kv.find('=');
        if (eq == std::string_view::npos) continue;
        std::string name(kv.substr(0, eq));
        // If the environment lists a name twice, the first entry is kept.
        if (vars.emplace(name, std::string(kv.substr(eq + 1))).second) order.push_back(name);
      }
    }
    for (const auto& [name, value] : env_) {
      if (value) {
        if (vars.insert_or_assign(name, *value).second) order.push_back(name);
      } else {
        vars.erase(name);
      }
    }
    for (const auto& name : order) {
      // A name removed and set again sits twice in `order`; it is written once.
      if (auto it = vars.find(name); it != vars.end()) {
        env_strings.push_back(name + "=" + it->second);
        vars.erase(it);
      }
    }
  }
  // These pointers lead into env_strings, which must not grow or change from here until the spawn
  // returns; argv depends on argv_strings in the same way.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings;
  argv_strings.push_back(program_);
  argv_strings.insert(argv_strings.end(), args_.begin(), args_.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  // Parent ends of pipes, and child ends to close once the child has them.
  int parent_ends[3] = {-1, -1, -1};
  int child_ends[3] = {-1, -1, -1};
  auto cleanup = [&] {
    for (int& fd : parent_ends) close_fd(fd);
    for (int& fd : child_ends) close_fd(fd);
  };
  const std::optional<Stdio>* streams[3] = {&in_, &out_, &err_};
  for (int target = 0; target < 3; ++target) {
    Stdio s = streams[target]->value_or(Stdio::inherit());
    int rc = 0;
    switch (s.kind()) {
      case Stdio::Kind::inherit:
        break;
      case Stdio::Kind::null:
        // Opened for reading and writing, so one action serves input and output alike.
        rc = posix_spawn_file_actions_addopen(&setup.actions_, target, "/dev/null", O_RDWR, 0);
        break;
      case Stdio::Kind::piped: {
        auto p = make_pipe();
        if (!p) {
          cleanup();
          return std::unexpected(p.error());
        }
        auto [read_end, write_end] = *p;
        // Directions are seen from the child: it reads from stream 0, so the parent keeps that
        // pipe's write end, and for 1 and 2 the parent keeps the read end.
        parent_ends[target] = target == 0 ? write_end : read_end;
        child_ends[target] = target == 0 ? read_end : write_end;
        // The copy made by dup2 does not carry close-on-exec, so it stays open in the new program
        // while the original end closes.
        rc = posix_spawn_file_actions_adddup2(&setup.actions_, child_ends[target], target);
        break;
      }
      case Stdio::Kind::fd:
        rc = posix_spawn_file_actions_adddup2(&setup.actions_, s.descriptor(), target);
        break;
    }
    if (rc != 0) {
      cleanup();
      return std::unexpected(std::error_code(rc, std::generic_category()));
    }
  }
  // Descriptors this process opened without close-on-exec stay out of the child.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions_, 3);
  // File actions run in the order they were added, before the program starts. The closing of 3 and
  // up must therefore come after the dup2 actions that still need those descriptors.
  if (cwd_) posix_spawn_file_actions_addchdir_np(&setup.actions_, cwd_->c_str());

  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (new_session_) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&setup.attr_, flags);
  sigset_t empty;
  sigemptyset(&empty);
  // The signal mask is inherited through exec; an empty one keeps signals blocked in the calling
  // thread from staying blocked in the child.
  posix_spawnattr_setsigmask(&setup.attr_, &empty);
  // The programs ignore SIGPIPE themselves; their children get the default back.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attr_, &defaults);

  pid_t pid = -1;
  // A program containing a slash is used as a path, anything else is searched for. On glibc the
  // search uses this process's PATH, so a PATH set through env does not affect it.
  int rc = program_.find('/') == std::string::npos
               ? posix_spawnp(&pid, program_.c_str(), &setup.actions_, &setup.attr_, argv.data(),
                              envp.data())
               : posix_spawn(&pid, program_.c_str(), &setup.actions_, &setup.attr_, argv.data(),
                             envp.data());
  // The parent must drop its copies of the child's ends, or reads from the output pipes would
  // never reach the end of the stream.
  for (int& fd : child_ends) close_fd(fd);
  if (rc != 0) {
    cleanup();
    return std::unexpected(std::error_code(rc, std::generic_category()));
  }
  return Child(pid, parent_ends[0], parent_ends[1], parent_ends[2]);
}

std::expected<Output, RunError> Command::output(std::optional<Clock::time_point> deadline) const {
  // Works on a copy, so the forced stream settings do not stick to this Command. Output and error
  // are piped even if they were set otherwise; standard input keeps a setting when it has one.
  Command c = *this;
  if (!c.in_) c.in_ = Stdio::null();
  c.out_ = Stdio::piped();
  c.err_ = Stdio::piped();
  auto child = c.spawn();
  // The stage tells the caller whether a process was ever started: start means none was, wait
  // means one was but its result could not be collected.
  if (!child) return std::unexpected(RunError{RunError::Stage::start, child.error()});
  auto out = child->wait_with_output(deadline);
  if (!out) return std::unexpected(RunError{RunError::Stage::wait, out.error()});
  return std::move(*out);
}

std::expected<ExitStatus, RunError> Command::status() const {
  auto child = spawn();
  if (!child) return std::unexpected(RunError{RunError::Stage::start, child.error()});
  auto status = child->wait();
  if (!status) return std::unexpected(RunError{RunError::Stage::wait, status.error()});
  return *status;
}

}  // namespace oculet::process
