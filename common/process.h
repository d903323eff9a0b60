// Child processes: an argument vector (never a shell), environment changes, standard streams,
// a new session, waiting with or without a deadline, and the one table of platform tools.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace oculet::process {

// Every command-line tool of the platform that the programs run. Each is started through
// `Command(Tool)`, never by a name or path written elsewhere.
enum class Tool {
  launchctl,
  open,
  xcrun,
  plutil,
  ps,
  pgrep,
  tar,
  xattr,
  ditto,
  codesign,
  curl,
  sw_vers,
  kill,
  adb,
  aapt2,
  aapt,
  ffmpeg,
  defaults,
  pbcopy,
  xdg_open,
};

struct ToolEntry {
  Tool tool;
  // The tool's own name.
  std::string_view name;
  // Where the platform keeps it, or the bare name when it is found through PATH there.
  std::string_view platform_path;
};

std::span<const ToolEntry> tools();
std::string_view tool_name(Tool tool);
// What to start for `tool`. On Linux every tool is found through PATH by its name, so tests can
// put stand-ins first on PATH.
std::string tool_program(Tool tool);

// A child's standard stream.
class Stdio {
 public:
  static Stdio inherit() { return Stdio(Kind::inherit, -1); }
  static Stdio null() { return Stdio(Kind::null, -1); }
  static Stdio piped() { return Stdio(Kind::piped, -1); }
  // The caller's open descriptor; it stays the caller's and must stay open until spawn returns.
  static Stdio fd(int fd) { return Stdio(Kind::fd, fd); }

  enum class Kind { inherit, null, piped, fd };
  Kind kind() const { return kind_; }
  int descriptor() const { return fd_; }

 private:
  Stdio(Kind kind, int fd) : kind_(kind), fd_(fd) {}
  Kind kind_;
  int fd_;
};

// How a child ended (a wait status).
class ExitStatus {
 public:
  explicit ExitStatus(int raw) : raw_(raw) {}
  bool success() const;
  // The exit code, when the child exited.
  std::optional<int> code() const;
  // The signal that ended it, when one did.
  std::optional<int> signal() const;
  int raw() const { return raw_; }
  // "exit status: 3", "signal: 9 (SIGKILL)".
  std::string text() const;

 private:
  int raw_;
};

struct Output {
  ExitStatus status{0};
  std::string out;
  std::string err;
  // The deadline passed: the child was killed, and `status` says so.
  bool timed_out = false;
};

using Clock = std::chrono::steady_clock;

// A started child. Dropping it closes the caller's pipe ends but neither kills nor waits for the
// child: whoever spawns it waits for it (on a thread of its own when it should run on).
class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // The caller's ends of piped streams; -1 when the stream is not piped or was closed.
  int stdin_fd() const { return in_; }
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }
  // Closes the child's standard input pipe, so it reads the end of input.
  void close_stdin();

  std::expected<ExitStatus, std::error_code> wait();
  // Empty while the child runs.
  std::expected<std::optional<ExitStatus>, std::error_code> try_wait();
  // Fails with ESRCH once the child has been waited for.
  std::error_code kill(int signal);
  // Reads piped standard output and error to their ends, then waits. At `deadline` the child is
  // killed and waited for, and the output says it timed out.
  std::expected<Output, std::error_code> wait_with_output(
      std::optional<Clock::time_point> deadline = std::nullopt);

 private:
  friend class Command;
  Child(pid_t pid, int in, int out, int err) : pid_(pid), in_(in), out_(out), err_(err) {}
  void close_all();

  pid_t pid_ = -1;
  bool reaped_ = false;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// Why a run failed: the child could not be started, or waiting for it failed.
struct RunError {
  enum class Stage { start, wait };
  Stage stage;
  std::error_code code;
  // The system's description ("No such file or directory").
  std::string message() const;
};

class Command {
 public:
  // A path, or a name found through PATH.
  explicit Command(std::string program);
  explicit Command(Tool tool);

  Command& arg(std::string a);
  Command& args(std::initializer_list<std::string_view> list);
  Command& args(std::span<const std::string> list);
  // Sets a variable in the child's environment (on top of this process's, unless cleared).
  Command& env(std::string name, std::string value);
  Command& env_remove(std::string name);
  Command& env_clear();
  Command& cwd(std::string dir);
  Command& stdin_(Stdio s);
  Command& stdout_(Stdio s);
  Command& stderr_(Stdio s);
  // The child calls setsid before the program starts; a failing setsid fails the start.
  Command& new_session(bool on = true);

  const std::string& program() const { return program_; }
  const std::vector<std::string>& arguments() const { return args_; }

  // Streams not set are inherited.
  std::expected<Child, std::error_code> spawn() const;
  // Runs to the end with standard output and error captured and standard input on the null
  // device unless set; see Child::wait_with_output for the deadline.
  std::expected<Output, RunError> output(
      std::optional<Clock::time_point> deadline = std::nullopt) const;
  // Runs to the end; streams not set are inherited.
  std::expected<ExitStatus, RunError> status() const;

 private:
  std::string program_;
  std::vector<std::string> args_;
  // In order; an empty optional removes the variable.
  std::vector<std::pair<std::string, std::optional<std::string>>> env_;
  bool env_clear_ = false;
  std::optional<std::string> cwd_;
  std::optional<Stdio> in_, out_, err_;
  bool new_session_ = false;
};

}  // namespace oculet::process
