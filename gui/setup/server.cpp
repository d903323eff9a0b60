#include "setup/server.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

#include "common/process.h"
#include "common/text.h"
#include "hub.h"
#include "launch_agent.h"
#include "setup/files.h"

extern char** environ;

namespace oculet_mcp_gui::setup {

namespace process = oculet::process;
namespace text = oculet::text;

namespace {

std::string launchctl() { return process::tool_program(process::Tool::launchctl); }

// The real user id on the "Uid:" line of /proc/<pid>/status.
std::optional<std::uint32_t> real_uid_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Uid:")) continue;
    std::string_view rest(line);
    rest.remove_prefix(4);
    while (!rest.empty() && (rest.front() == '\t' || rest.front() == ' ')) rest.remove_prefix(1);
    auto value = text::parse_u64(rest.substr(0, rest.find_first_of("\t ")));
    if (!value || *value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
  }
  return std::nullopt;
}

// Whether /proc/<pid>/exe names a program called oculet-mcp (one replaced on disk by an update
// reads " (deleted)" after its path).
bool runs_server(pid_t pid) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return false;
  std::string name = exe.filename().native();
  if (name.ends_with(" (deleted)")) name.resize(name.size() - 10);
  return name == kServerName;
}

}  // namespace

std::optional<fs::path> own_executable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

std::optional<fs::path> server_binary(const Env& env) {
  std::vector<fs::path> candidates;
  if (const char* bin = std::getenv("OCULET_MCP_BIN"); bin && *bin) candidates.emplace_back(bin);
  if (auto exe = env.executable(); exe && exe->has_parent_path()) {
    candidates.push_back(exe->parent_path() / kServerName);
  }
  for (const fs::path& dir : path_folders()) candidates.push_back(dir / kServerName);
  if (auto h = home()) {
    candidates.push_back(*h / ".local/bin" / kServerName);
    candidates.push_back(fs::path("/opt/homebrew/bin") / kServerName);
    candidates.push_back(fs::path("/usr/local/bin") / kServerName);
  }
  return first_file(candidates);
}

std::string server_path(const Env& env) {
  if (auto found = server_binary(env)) return shown(*found);
  return std::string(kFallbackServerPath);
}

bool in_app_bundle(const Env& env) {
  auto exe = env.executable();
  return exe && exe->native().find(".app/Contents/MacOS/") != std::string::npos;
}

std::string hub_socket() {
  return shown(oculet_mcp::hub::socket_path(oculet_mcp::hub::default_dir()));
}

Pidfd::~Pidfd() {
  if (fd_ >= 0) ::close(fd_);
}

bool Pidfd::wait_gone(std::chrono::steady_clock::time_point deadline, const Env& env) const {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - env.now()).count();
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

std::optional<Pidfd> signal_hub(std::uint64_t pid) {
  if (pid == 0 || pid > static_cast<std::uint64_t>(INT_MAX)) return std::nullopt;
  auto id = static_cast<pid_t>(pid);
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, id, 0));
  if (fd < 0) return std::nullopt;
  Pidfd handle(fd);
  // Read after the descriptor was opened: should the process have ended since and its id been
  // reused, the signal below finds the descriptor's process gone and reaches no one.
  if (real_uid_of(id) != oculet_mcp::sys::uid() || !runs_server(id)) return std::nullopt;
  if (::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0) != 0) return std::nullopt;
  return handle;
}

std::expected<void, int> start_detached(const fs::path& program,
                                        const std::vector<std::string>& args) {
  // Everything the children use is made before the fork: between fork and exec they only make
  // calls that are safe in a copy of a process with threads.
  std::vector<std::string> strings{program.native()};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  char** envp = environ;
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return std::unexpected(errno);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(null_fd);
    return std::unexpected(err);
  }
  pid_t middle = ::fork();
  if (middle < 0) {
    int err = errno;
    ::close(null_fd);
    ::close(report[0]);
    ::close(report[1]);
    return std::unexpected(err);
  }
  if (middle == 0) {
    int err = 0;
    pid_t last = ::fork();
    if (last > 0) ::_exit(0);
    if (last < 0) {
      err = errno;
    } else if (::setsid() < 0) {
      err = errno;
    } else {
      for (int target = 0; target < 3; ++target) ::dup2(null_fd, target);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
      ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
      ::execve(argv[0], argv.data(), envp);
      err = errno;
    }
    (void)!::write(report[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(report[1]);
  ::close(null_fd);
  int status;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof err)) return std::unexpected(err);
  return {};
}

Outcome start_hub(const Env& env) {
  auto program = server_binary(env);
  if (!program) return std::unexpected("oculet-mcp isn't installed");
  if (auto plist = oculet_mcp::proxy::launch_agent_plist()) {
    if (run(launchctl(), {"kickstart", oculet_mcp::cli::service_target()})) {
      return "Started the hub";
    }
    if (run(launchctl(), {"bootstrap", oculet_mcp::cli::launchctl_domain(), plist->native()})) {
      return "Started the hub";
    }
  }
  if (auto started = start_detached(*program, {"daemon"}); !started) {
    return std::unexpected("can't start the hub: " + text::os_error(started.error()));
  }
  return "Started the hub";
}

Outcome restart_hub(std::uint64_t pid, const Env& env) {
  static constexpr const char* kRestarted = "Restarted the hub on the new version";
  if (oculet_mcp::proxy::launch_agent_plist()) {
    auto kicked = run(launchctl(), {"kickstart", "-k", oculet_mcp::cli::service_target()});
    if (!kicked) return kicked;
    return kRestarted;
  }
  // The new hub would refuse to start while the old one still answers.
  if (auto old = signal_hub(pid)) old->wait_gone(env.now() + kHubExitWait, env);
  auto started = start_hub(env);
  if (!started) return started;
  return kRestarted;
}

Outcome set_launch_agent(bool on, const Env& env) {
  auto program = server_binary(env);
  if (!program) return std::unexpected("oculet-mcp isn't installed");
  auto done = run(program->native(), {on ? "install" : "uninstall"});
  if (!done) return done;
  if (on) return "The hub now starts at login and restarts if it stops";
  return "The hub no longer starts at login";
}

}  // namespace oculet_mcp_gui::setup
