#include "cli.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>

#include "android.h"
#include "common/process.h"
#include "common/text.h"
#include "hub.h"
#include "mcp.h"
#include "proxy.h"
#include "update.h"

namespace oculet_mcp::cli {

namespace json = oculet::json;
namespace text = oculet::text;
namespace process = oculet::process;

namespace {

constexpr std::string_view kUsage =
    "usage:\n"
    "  oculet-mcp              MCP server for your agent (stdio); starts the hub if needed\n"
    "  oculet-mcp daemon       run the hub (what the LaunchAgent runs)\n"
    "  oculet-mcp status       show the hub and the apps connected to it\n"
    "  oculet-mcp install      run the hub as a LaunchAgent, so it's always up\n"
    "  oculet-mcp uninstall    remove the LaunchAgent\n"
    "  oculet-mcp update       install the latest Oculet release and restart the hub on it\n"
    "                            (--check: only say whether there's one; --keep-hub: don't "
    "restart the hub)\n"
    "  oculet-mcp --version";

std::string shown(const fs::path& p) { return text::lossy(p.native()); }

void print_out(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

// 0 after success; after a failure the text goes to standard error and the status is 1.
int finish(const std::expected<void, std::string>& outcome) {
  if (outcome) return 0;
  std::string line = fmt::format("oculet-mcp: {}\n", outcome.error());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 1;
}

std::expected<fs::path, std::string> program_path() {
  std::error_code ec;
  fs::path p = fs::canonical("/proc/self/exe", ec);
  if (ec) return std::unexpected("can't find this binary: " + text::os_error(ec.value()));
  return p;
}

std::expected<void, std::string> create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec)
    return std::unexpected(
        fmt::format("can't create {}: {}", shown(dir), text::os_error(ec.value())));
  return {};
}

std::expected<void, std::string> write_file(const fs::path& path, std::string_view contents) {
  auto fail = [&](int err) {
    return std::unexpected(fmt::format("can't write {}: {}", shown(path), text::os_error(err)));
  };
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errno);
  while (!contents.empty()) {
    ssize_t n = ::write(fd, contents.data(), contents.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(err);
    }
    contents.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return fail(errno);
  return {};
}

// Unloads a loaded agent of this label; whatever happens is ignored.
void bootout() {
  process::Command c(process::Tool::launchctl);
  c.args({"bootout", service_target()});
  (void)c.status();
}

std::string json_text(const json::Value* v) { return v ? json::dump(*v) : "null"; }

std::string_view string_member(const json::Value& v, std::string_view key) {
  return v[key].string_or("");
}

}  // namespace

std::string_view usage() { return kUsage; }

std::string_view version_line() { return hub::kHubName; }

std::optional<std::uint64_t> parse_seconds(std::string_view s) { return text::parse_u64(s); }

std::expected<std::optional<std::uint64_t>, std::string> daemon_idle_limit(
    std::span<const std::string> args, const char* env) {
  std::optional<std::uint64_t> limit;
  if (env) limit = parse_seconds(env);
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (args[i] != "--idle-exit") {
      return std::unexpected(fmt::format("unknown option {}\n{}", args[i], kUsage));
    }
    std::optional<std::uint64_t> value;
    if (i + 1 < args.size()) value = parse_seconds(args[i + 1]);
    if (!value) return std::unexpected(std::string("--idle-exit needs a number of seconds"));
    limit = value;
  }
  if (limit == 0u) limit.reset();
  return limit;
}

// The pipe a starter named in hub::kReadyVariable, taken out of the environment so that nothing
// the hub runs inherits the name; -1 when there is none or it does not name a pipe.
int ready_pipe() {
  const char* named = std::getenv(hub::kReadyVariable);
  if (!named) return -1;
  auto fd = text::parse_u64(named);
  ::unsetenv(hub::kReadyVariable);
  struct stat st;
  if (!fd || *fd > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ||
      ::fstat(static_cast<int>(*fd), &st) != 0 || !S_ISFIFO(st.st_mode))
    return -1;
  return static_cast<int>(*fd);
}

std::expected<void, std::string> daemon(std::span<const std::string> args, const env::Env& env) {
  int ready = ready_pipe();
  auto limit = daemon_idle_limit(args, std::getenv("OCULET_MCP_IDLE_EXIT"));
  if (!limit) return std::unexpected(limit.error());
  return hub::run_daemon(
      *limit, mcp::serve_hub_session, env,
      [&env](const hub::HubHandle& hub) {
        return android::keep_reversed(hub->apps_socket_path(), env.reverse_period);
      },
      ready);
}

std::string status_report(const fs::path& socket, bool agent_installed,
                          const std::expected<json::Value, hub::ReachError>& status) {
  std::string_view agent = agent_installed ? "installed" : "not installed";
  if (!status && status.error().refused) {
    return fmt::format("hub: refused: {}\nLaunchAgent: {}\n", status.error().message, agent);
  }
  if (!status) {
    return fmt::format("hub: not running (socket {})\nLaunchAgent: {}\n", shown(socket), agent);
  }
  const json::Value& s = *status;
  std::string out;
  auto put = [&](const std::string& line) {
    out += line;
    out += '\n';
  };
  put(fmt::format("hub: {} (pid {}) on {}", s["hub"].string_or("?"), json_text(s.find("pid")),
                  shown(socket)));
  put(fmt::format("LaunchAgent: {}", agent));
  put(fmt::format("agent sessions: {}", json_text(s.find("sessions"))));
  const json::Array* apps = s["apps"].as_array();
  if (!apps || apps->empty()) {
    put("apps: none connected");
  } else {
    for (const auto& app : *apps) {
      put(fmt::format("  {}  \"{}\"  {}{}", string_member(app, "target"),
                      string_member(app, "name"), string_member(app, "platform"),
                      app["simulator"].as_bool() == true ? " (simulator)" : ""));
    }
  }
  return out;
}

int status() {
  fs::path dir = hub::default_dir();
  auto answer = hub::query_status(dir);
  print_out(status_report(dir / "hub.sock", proxy::launch_agent_plist().has_value(), answer));
  return !answer && answer.error().refused ? 1 : 0;
}

std::expected<void, std::string> install() {
  auto program = program_path();
  if (!program) return std::unexpected(program.error());
  auto log = launch_agent_log_path();
  if (!log) return std::unexpected(log.error());
  if (auto made = create_dirs(log->parent_path()); !made) return made;
  std::string plist = launch_agent_plist_text(program->native(), log->native());
  auto path = launch_agent_path();
  if (!path) return std::unexpected(path.error());
  if (auto made = create_dirs(path->parent_path()); !made) return made;
  bootout();
  if (auto written = write_file(*path, plist); !written) return written;

  process::Command bootstrap(process::Tool::launchctl);
  bootstrap.args({"bootstrap", launchctl_domain(), path->native()});
  auto out = bootstrap.output();
  if (!out) return std::unexpected("can't run launchctl: " + out.error().message());
  if (!out->status.success()) {
    return std::unexpected(
        fmt::format("launchctl bootstrap failed: {}", text::trim(text::lossy(out->err))));
  }
  print_out(fmt::format("installed {} (runs {} daemon)\nlogs: {}\n", shown(*path), shown(*program),
                        shown(*log)));
  return {};
}

std::expected<void, std::string> uninstall() {
  auto path = launch_agent_path();
  if (!path) return std::unexpected(path.error());
  bootout();
  struct stat st;
  if (::lstat(path->c_str(), &st) != 0) {
    print_out("the LaunchAgent wasn't installed\n");
    return {};
  }
  if (::unlink(path->c_str()) != 0) {
    return std::unexpected(fmt::format("can't remove {}: {}", shown(*path), text::os_error(errno)));
  }
  print_out(fmt::format("removed {}\n", shown(*path)));
  return {};
}

int dispatch_command(std::span<const std::string> args, const env::Env& env) {
  if (args.empty()) {
    proxy::run(env);
    return 0;
  }
  const std::string& command = args[0];
  std::span<const std::string> rest = args.subspan(1);
  if (command == "daemon") return finish(daemon(rest, env));
  if (command == "status") return status();
  if (command == "install") return finish(install());
  if (command == "uninstall") return finish(uninstall());
  if (command == "update") {
    return finish(update::run(rest, kUsage));
  }
  if (command == "-h" || command == "help" || command == "--help") {
    print_out(fmt::format("{}\n", kUsage));
    return 0;
  }
  if (command == "-V" || command == "--version") {
    print_out(fmt::format("{}\n", version_line()));
    return 0;
  }
  return finish(
      std::unexpected(fmt::format("unknown command {}\n{}", text::quoted(command), kUsage)));
}

}  // namespace oculet_mcp::cli
