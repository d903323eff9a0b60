#include "inject.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "common/text.h"
#include "hub.h"
#include "tool_run.h"

namespace oculet_mcp::inject {
namespace {

namespace process = oculet::process;
namespace text = oculet::text;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kHelloWait = 10s;
constexpr auto kHelloPoll = 150ms;
constexpr std::size_t kListedProcesses = 10;

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<fs::path> executable_dir() {
  std::error_code ec;
  fs::path exe = fs::canonical("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
}

// A folder only its owner, this user, can change.
bool trusted_dir(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The harness build folder of a checkout: the one OCULET_MCP_HARNESS names, else, in a development
// build, the build's own.
std::optional<fs::path> development_dir() {
  if (const char* harness = std::getenv("OCULET_MCP_HARNESS")) {
    return fs::path(harness) / "build/release/inject";
  }
#ifdef OCULET_DEVELOPMENT_HARNESS_DIR
  fs::path dir = OCULET_DEVELOPMENT_HARNESS_DIR;
  if (trusted_dir(dir)) return dir;
#endif
  return std::nullopt;
}

std::optional<fs::path> unpacked_archive(const fs::path& relative) {
  auto exe_dir = executable_dir();
  const char* home = std::getenv("HOME");
  if (!exe_dir || !home) return std::nullopt;
  fs::path archive = (*exe_dir / "../Resources/simulator-inject.tar.gz").lexically_normal();
  std::error_code ec;
  auto size = fs::file_size(archive, ec);
  if (ec) return std::nullopt;
  struct stat st {};
  if (::stat(archive.c_str(), &st) != 0) return std::nullopt;
  fs::path cache = fs::path(home) / "Library/Caches/oculet-mcp";
  std::string name = fmt::format("inject-{}-{}", size, static_cast<long long>(st.st_mtime));
  fs::path target = cache / name;
  bool have = fs::is_directory(target, ec);
  if (!have) {
    fs::create_directories(cache, ec);
    if (ec) return std::nullopt;
    fs::path temp = cache / fmt::format(".inject-{}", ::getpid());
    fs::remove_all(temp, ec);
    if (!fs::create_directory(temp, ec) || ec) return std::nullopt;
    process::Command tar(process::Tool::tar);
    tar.args({"-xzf", archive.native(), "-C", temp.native()});
    tar.stdout_(process::Stdio::null()).stderr_(process::Stdio::null());
    auto unpacked = tool_run::within(tar, "tar");
    process::Command xattr(process::Tool::xattr);
    xattr.args({"-rd", "com.apple.quarantine", temp.native()});
    xattr.stdout_(process::Stdio::null()).stderr_(process::Stdio::null());
    (void)tool_run::within(xattr, "xattr");
    bool renamed = false;
    if (unpacked && unpacked->status.success()) {
      fs::rename(temp, target, ec);
      renamed = !ec;
    }
    if (renamed) {
      for (const auto& entry : fs::directory_iterator(cache, ec)) {
        std::string entry_name = entry.path().filename().string();
        if (entry_name.starts_with("inject-") && entry_name != name) {
          std::error_code ignored;
          fs::remove_all(entry.path(), ignored);
        }
      }
    } else {
      fs::remove_all(temp, ec);
    }
    have = fs::is_directory(target, ec);
  }
  if (!have) return std::nullopt;
  return target / relative;
}

// The regular-expression characters pgrep would read as a pattern, escaped.
std::string literal_pattern(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string process_line(std::uint32_t pid) {
  return fmt::format("  {} {}", pid, process_path(pid).value_or(""));
}

std::string_view trim(std::string_view s) { return text::trim(s); }

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace

std::string c_string_body(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::expected<fs::path, std::string> dylib(apple::Family family) {
  fs::path relative = fs::path(family.harness_folder()) / kLoader.library;
  std::vector<fs::path> candidates;
  if (const char* dir = std::getenv("OCULET_MCP_INJECT_DIR")) candidates.push_back(dir / relative);
  if (auto exe_dir = executable_dir()) {
    candidates.push_back((*exe_dir / "../share/oculet-mcp").lexically_normal() / relative);
    candidates.push_back(*exe_dir / relative);
  }
  if (auto dev = development_dir()) candidates.push_back(*dev / relative);
  for (const fs::path& c : candidates) {
    if (is_file(c)) return c;
  }
  if (auto unpacked = unpacked_archive(relative); unpacked && is_file(*unpacked)) return *unpacked;
  return fail(fmt::format(
      "{} for {} isn't built. {} in the oculet-mcp repo, or set OCULET_MCP_INJECT_DIR to a "
      "directory holding {}",
      kLoader.library, family.harness_folder(), kLoader.build_advice, relative.string()));
}

std::expected<void, std::string> add_preload(Pairs& pairs, apple::Family family) {
  auto library = dylib(family);
  if (!library) return std::unexpected(std::move(library.error()));
  auto it = std::ranges::find_if(pairs, [](const auto& p) { return p.first == kLoader.variable; });
  if (it != pairs.end()) {
    it->second += ":" + library->string();
  } else {
    pairs.emplace_back(std::string(kLoader.variable), library->string());
  }
  return {};
}

std::optional<std::string> process_path(std::uint32_t pid) {
  process::Command ps(process::Tool::ps);
  ps.args({"-o", "comm=", "-p", std::to_string(pid)});
  auto out = tool_run::within(ps, "ps");
  if (!out) return std::nullopt;
  std::string path(trim(text::lossy(out->out)));
  if (path.empty()) return std::nullopt;
  return path;
}

apple::Family platform_of(std::uint32_t pid) {
  auto path = process_path(pid);
  if (!path || path->find("/CoreSimulator/Devices/") == std::string::npos) {
    return apple::Family::macos;
  }
  for (fs::path p = fs::path(*path); p.has_relative_path(); p = p.parent_path()) {
    if (p.extension() == ".app") return apple::Family::of_app(p);
    if (p == p.parent_path()) break;
  }
  return apple::Family::ios;
}

std::vector<std::uint32_t> find_pid(std::string_view name, const std::vector<std::string>& flags) {
  process::Command pgrep(process::Tool::pgrep);
  pgrep.args(flags).arg("--").arg(literal_pattern(name));
  std::vector<std::uint32_t> pids;
  auto out = tool_run::within(pgrep, "pgrep");
  if (!out) return pids;
  for (std::string_view line : lines_of(out->out)) {
    line = trim(line);
    if (line.empty() || line.size() > 10) continue;
    std::uint64_t value = 0;
    bool digits = true;
    for (char c : line) {
      if (c < '0' || c > '9')
        digits = false;
      else
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (digits && value <= UINT32_MAX) pids.push_back(static_cast<std::uint32_t>(value));
  }
  return pids;
}

std::expected<std::string, std::string> run_with_timeout(const process::Command& command,
                                                         std::chrono::milliseconds deadline) {
  process::Command c = command;
  c.stdin_(process::Stdio::null());
  auto out = c.output(process::Clock::now() + deadline);
  if (!out) {
    if (out.error().stage == process::RunError::Stage::start) {
      return fail(fmt::format("can't run lldb (install the Xcode command line tools): {}",
                              out.error().message()));
    }
    return fail(out.error().message());
  }
  if (out->timed_out) {
    return fail(fmt::format(
        "lldb didn't finish within {} s. macOS may be waiting for you to approve debugging (run "
        "`DevToolsSecurity -enable` once to stop the prompts)",
        tool_run::whole_seconds(deadline)));
  }
  return out->out + out->err;
}

std::string explain_failure(std::uint32_t pid, std::string_view transcript) {
  std::string detail;
  std::vector<std::string_view> lines = lines_of(transcript);
  for (std::string_view line : lines) {
    if (trim(line).starts_with("error:")) {
      detail = trim(line);
      break;
    }
  }
  if (detail.empty()) {
    std::string_view rest = transcript;
    if (rest.ends_with('\n')) rest.remove_suffix(1);
    if (rest.ends_with('\r')) rest.remove_suffix(1);
    auto nl = rest.rfind('\n');
    detail = trim(nl == std::string_view::npos ? rest : rest.substr(nl + 1));
  }
  std::string low = oculet::text::ascii_lower(transcript);
  auto has = [&](std::string_view s) { return low.find(s) != std::string::npos; };
  if (has("attach failed") || has("not allowed") || has("operation not permitted")) {
    return fmt::format(
        "macOS wouldn't let lldb attach to pid {} ({}). Attaching needs a debuggable process: a "
        "Debug build with the get-task-allow entitlement (Xcode's default for Debug), not a "
        "system, App Store or notarized release app, and developer tools enabled "
        "(`DevToolsSecurity -enable`). For apps you build, embedding Oculet or launch {{inject: "
        "true}} avoids lldb.",
        pid, detail);
  }
  if (has("library validation") || has("not valid for use in process") || has("code signature")) {
    return fmt::format(
        "pid {} refused the harness library ({}): its Hardened Runtime library validation only "
        "loads libraries signed by the same team. Turn Hardened Runtime off for Debug "
        "(ENABLE_HARDENED_RUNTIME = NO), or embed Oculet instead.",
        pid, detail);
  }
  return fmt::format("couldn't load the harness into pid {}: {}", pid, detail);
}

std::expected<std::string, std::string> attach(targets::Targets& registry,
                                               const json::Value& arguments) {
  std::uint32_t pid = 0;
  if (auto given = arguments["pid"].as_uint()) {
    if (*given > UINT32_MAX) return fail("pid is out of range");
    pid = static_cast<std::uint32_t>(*given);
  } else {
    const std::string* app = arguments["app"].as_string();
    std::string name(app ? trim(*app) : std::string_view());
    if (name.empty()) return fail("attach needs pid or app (a process name)");
    std::vector<std::uint32_t> pids = find_pid(name, {"-x"});
    if (pids.empty()) {
      pids = find_pid(name, {"-if"});
      std::erase(pids, static_cast<std::uint32_t>(::getpid()));
    }
    if (pids.empty()) {
      return fail(
          fmt::format("no running process named {}; pass its pid instead", text::quoted(name)));
    }
    if (pids.size() > 1) {
      std::vector<std::string> listed;
      for (std::size_t i = 0; i < pids.size() && i < kListedProcesses; ++i) {
        listed.push_back(process_line(pids[i]));
      }
      return fail(fmt::format("several processes match {}; pass pid:\n{}", text::quoted(name),
                              fmt::join(listed, "\n")));
    }
    pid = pids.front();
  }
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX) ||
      (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
    return fail(fmt::format("no process with pid {}", pid));
  }
  for (const targets::Target& t : registry.list()) {
    if (t.pid == pid) {
      registry.set_active(t.id);
      return fmt::format("pid {} already runs the harness; now active: {} via {}", pid, t.summary(),
                         t.reach);
    }
  }
  apple::Family family = platform_of(pid);
  auto library = dylib(family);
  if (!library) return fail(std::move(library.error()));
  std::chrono::milliseconds deadline(family.simulator() ? 120000 : 60000);
  if (auto ms = arguments["timeout_ms"].as_uint()) {
    deadline = std::chrono::milliseconds(std::min<std::uint64_t>(*ms, 1'000'000'000'000));
  }
  std::set<std::string, std::less<>> known;
  for (const auto& t : registry.list()) known.insert(t.id);

  process::Command lldb(process::Tool::xcrun);
  lldb.args({"lldb", "--batch", "--no-lldbinit"});
  if (auto platform = family.debugger_platform()) {
    lldb.arg("-o").arg(fmt::format("platform select {}", *platform));
  }
  lldb.arg("-o").arg(fmt::format("process attach --pid {}", pid));
  lldb.arg("-o").arg(fmt::format("expr -l c -- (void *)dlopen(\"{}\", {})",
                                 c_string_body(library->string()), kLoader.dlopen_mode));
  lldb.args({"-o", "expr -l c -- (char *)dlerror()", "-o", "process detach"});
  auto transcript = run_with_timeout(lldb, deadline);
  if (!transcript) return fail(std::move(transcript.error()));

  std::vector<std::string_view> lines = lines_of(*transcript);
  auto handle_line = std::ranges::find_if(
      lines, [](std::string_view l) { return l.find("(void *) $0 = ") != std::string_view::npos; });
  if (handle_line == lines.end()) return fail(explain_failure(pid, *transcript));
  std::string_view handle = handle_line->substr(handle_line->rfind("= ") + 2);
  handle = trim(handle);
  while (handle.starts_with("0x")) handle.remove_prefix(2);
  while (handle.starts_with("0")) handle.remove_prefix(1);
  if (handle.empty()) {
    std::string error = "dlopen returned NULL";
    auto error_line = std::ranges::find_if(lines, [](std::string_view l) {
      return l.find("(char *) $1 = ") != std::string_view::npos;
    });
    if (error_line != lines.end()) {
      if (auto quote = error_line->find('"'); quote != std::string_view::npos) {
        std::string_view said = error_line->substr(quote + 1);
        while (said.ends_with('"')) said.remove_suffix(1);
        error = said;
      }
    }
    return fail(explain_failure(pid, fmt::format("error: {}", error)));
  }

  targets::ListWatch watch(registry);
  auto start = Clock::now();
  for (;;) {
    for (const targets::Target& t : registry.list()) {
      if (known.contains(t.id) || t.pid != pid) continue;
      registry.set_active(t.id);
      std::string kind = family == apple::Family::macos
                             ? std::string("macOS app")
                             : fmt::format("{} Simulator app", family.display_name());
      return fmt::format(
          "loaded the harness into pid {} ({}) with lldb and detached; the app keeps running.\n"
          "now active: {} via {}. Next: inspect.",
          pid, kind, t.summary(), t.reach);
    }
    auto left =
        kHelloWait - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (left.count() <= 0) break;
    // The next pass starts when an app comes or goes.
    watch.wait(watch.watching() ? left : std::min<std::chrono::milliseconds>(left, kHelloPoll));
  }
  fs::path socket =
      registry.hub() ? registry.hub()->socket_path() : hub::default_dir() / "hub.sock";
  return fail(fmt::format(
      "the harness loaded into pid {} but never connected to the hub at {}; check the app's log "
      "for [Oculet] lines",
      pid, socket.string()));
}

}  // namespace oculet_mcp::inject
