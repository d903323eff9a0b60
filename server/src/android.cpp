/*
 * Finds adb, maps attached Android devices to the local socket with adb reverse, and starts apps
 * on them. A launch settles the device, the mapping and the package name in that order, installs
 * the APK if there is one, starts the app, and then polls the registry until a new target with
 * that package appears. The same mapping step also runs periodically on a background thread for as
 * long as its handle is held. Failures travel back as message text in std::expected.
 */
#include "android.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "common/process.h"
#include "common/text.h"
#include "tool_run.h"

namespace oculet_mcp::android {
namespace {

namespace process = oculet::process;
namespace text = oculet::text;
namespace json = oculet::json;

std::optional<std::string> variable(const char* name) {
  // The value is copied because a later change to the environment may invalidate the pointer
  // getenv returns.
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

bool regular_file(const fs::path& path) {
  // The error_code overload turns a missing or unreadable path into false instead of an exception;
  // symbolic links are followed.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

std::string local_end(const fs::path& socket) { return "localfilesystem:" + socket.string(); }

// The reverse loop's thread and what wakes it to stop.
class ReverseLoop {
 public:
  ReverseLoop(fs::path socket, std::chrono::milliseconds period)
      : socket_(std::move(socket)), period_(period) {
    // Started in the body, when the members that run() uses are all constructed.
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  // The thread member joins after this body, so destruction waits for a round in progress,
  // including its adb calls.
  ~ReverseLoop() {
    thread_.request_stop();
    wake_.notify_all();
  }

 private:
  void run(std::stop_token stop) {
    std::vector<std::string> mapped;
    while (!stop.stop_requested()) {
      reverse_round(socket_, mapped);
      std::unique_lock lock(mutex_);
      // The predicate is always false, so only the period or a stop request ends the wait. Passing
      // the stop token means a request made between the loop's check and this wait isn't missed.
      wake_.wait_for(lock, stop, period_, [] { return false; });
    }
  }

  fs::path socket_;
  const std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;  // last: it stops and joins before the rest goes
};

// aapt2, then aapt, of every build-tools version from the newest name down, until one names the
// package.
std::expected<std::string, std::string> package_of_apk(const fs::path& apk) {
  constexpr std::string_view kUnread =
      "can't read the APK's package name (no aapt2 in the SDK's build-tools); pass package as well";
  for (const fs::path& folder : build_tools_folders(Search::from_environment())) {
    std::error_code ec;
    std::vector<fs::path> versions;
    // With the error code, a folder that doesn't exist gives an empty range, and the search goes
    // on to the next one.
    for (const auto& entry : fs::directory_iterator(folder, ec)) versions.push_back(entry.path());
    // Names compare as text, descending: 35.0.0 is tried before 34.0.0.
    std::ranges::sort(versions, [](const fs::path& a, const fs::path& b) {
      return a.filename().string() > b.filename().string();
    });
    for (const fs::path& version : versions) {
      for (process::Tool tool : {process::Tool::aapt2, process::Tool::aapt}) {
        fs::path program = version / process::tool_name(tool);
        if (!regular_file(program)) continue;
        process::Command dump(program.string());
        dump.args({"dump", "badging", apk.string()});
        std::string label(process::tool_name(tool));
        auto out = tool_run::within(dump, label, kToolLimit);
        if (!out) {
          // A tool that can't be run to its end stops the whole search; one that finishes without
          // naming a package lets the next be tried. The timeout is recognised by its wording, so
          // this text must stay in step with the message tool_run produces, or timeouts would be
          // reported as an unreadable name.
          if (out.error().find(" didn't finish within ") != std::string::npos) {
            return fail(std::move(out.error()));
          }
          return fail(std::string(kUnread));
        }
        if (auto package = parse_badging(text::lossy(out->out))) return *package;
      }
    }
  }
  return fail(std::string(kUnread));
}

}  // namespace

Search Search::from_environment() {
  return {variable("ANDROID_HOME"), variable("ANDROID_SDK_ROOT"), variable("HOME"),
          variable("PATH")};
}

// Lists places in order of preference without checking that they exist: the two SDK variables, the
// usual SDK folders under the home directory, then each PATH entry. adb() takes the first that is
// a regular file.
std::vector<fs::path> adb_candidates(const Search& search) {
  const fs::path tool = process::tool_name(process::Tool::adb);
  std::vector<fs::path> out;
  if (search.android_home) out.push_back(fs::path(*search.android_home) / "platform-tools" / tool);
  if (search.sdk_root) out.push_back(fs::path(*search.sdk_root) / "platform-tools" / tool);
  if (search.home) {
    fs::path home(*search.home);
    for (const char* sdk : {"Library/Android/sdk", "Android/Sdk", ".android"}) {
      out.push_back(home / sdk / "platform-tools" / tool);
    }
  }
  if (search.path) {
    std::string_view rest = *search.path;
    for (;;) {
      std::size_t colon = rest.find(':');
      // At the last entry colon is npos, and substr then takes all that is left. "/a:/b" gives
      // /a/adb, then /b/adb.
      out.push_back(fs::path(rest.substr(0, colon)) / tool);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return out;
}

std::optional<fs::path> adb(const Search& search) {
  for (fs::path& candidate : adb_candidates(search)) {
    if (regular_file(candidate)) return std::move(candidate);
  }
  return std::nullopt;
}

std::expected<std::string, std::string> run_adb(const fs::path& adb,
                                                const std::vector<std::string>& args,
                                                std::chrono::milliseconds limit) {
  process::Command command(adb.string());
  command.args(args);
  auto out = tool_run::within(command, "adb", limit, "", "can't run");
  if (!out) return std::unexpected(std::move(out.error()));
  // Both streams are joined, standard error last, so a message is found whichever one adb wrote it
  // to. Success returns the text untouched for line parsers; a failing exit returns it trimmed as
  // the error.
  std::string said = text::lossy(out->out) + text::lossy(out->err);
  if (out->status.success()) return said;
  return std::unexpected(std::string(text::trim(said)));
}

std::vector<std::string> parse_devices(std::string_view output) {
  std::vector<std::string> serials;
  std::istringstream in{std::string(output)};
  bool listed = false;
  for (std::string line; std::getline(in, line);) {
    // Whatever precedes the heading is skipped, so notices printed before it aren't read as
    // serials.
    if (!listed) {
      listed = line.starts_with("List of devices");
      continue;
    }
    std::istringstream words(line);
    std::string serial, state;
    // Only the state "device" counts: "emulator-5554 device" is kept, while "offline" and
    // "unauthorized" entries and blank lines are dropped.
    if (words >> serial >> state && state == "device") serials.push_back(std::move(serial));
  }
  return serials;
}

std::vector<std::string> devices(const fs::path& adb) {
  auto out = run_adb(adb, {"devices"});
  // A failed adb call looks the same to callers as no devices attached.
  if (!out) return {};
  return parse_devices(*out);
}

// Each dot-separated word must begin with a letter. word_start is true at the start and after a
// dot, which rejects empty text, a leading or trailing dot and two dots in a row: "com.a1" passes,
// "com.1a" and "com." don't. The allowed characters also keep the name a single plain word when
// adb passes it to the device's shell.
bool is_package_name(std::string_view text) {
  bool word_start = true;
  for (char c : text) {
    if (word_start) {
      if (!ascii_letter(c)) return false;
      word_start = false;
    } else if (c == '.') {
      word_start = true;
    } else if (!ascii_letter(c) && !(c >= '0' && c <= '9') && c != '_') {
      return false;
    }
  }
  return !word_start;
}

// The sense is inverted: a value is the error message, and nullopt means the name is well formed.
std::optional<std::string> package_fault(std::string_view text) {
  if (is_package_name(text)) return std::nullopt;
  return fmt::format("{} isn't an Android package name", text::quoted(text));
}

std::expected<void, std::string> ensure_reverse(const fs::path& adb, std::string_view serial,
                                                const fs::path& socket) {
  std::string local = local_end(socket);
  // If listing fails, the empty text matches nothing and the mapping is attempted anyway, so any
  // error reported is that of the real attempt.
  std::string listed = run_adb(adb, {"-s", std::string(serial), "reverse", "--list"}).value_or("");
  std::istringstream lines(listed);
  for (std::string line; std::getline(lines, line);) {
    // The local end must end where the path ends: a longer path is another socket.
    std::size_t at = line.find(local);
    // For the path /tmp/a, a line with /tmp/a.sock is rejected because a dot follows the match.
    // The cast is needed because isspace is undefined for negative char values.
    bool whole = at != std::string::npos &&
                 (at + local.size() == line.size() ||
                  std::isspace(static_cast<unsigned char>(line[at + local.size()])));
    // Both ends must stand on one line; the socket mapped under another remote end doesn't count.
    if (whole && line.find(kRemote) != std::string::npos) return {};
  }
  auto added = run_adb(adb, {"-s", std::string(serial), "reverse", std::string(kRemote), local});
  if (!added) return fail(std::move(added.error()));
  return {};
}

void reverse_round(const fs::path& socket, std::vector<std::string>& mapped) {
  // adb is looked up anew in each round, so one installed while the loop runs gets used.
  auto found = adb();
  if (!found) return;
  std::vector<std::string> listed = devices(*found);
  std::set<std::string> attached(listed.begin(), listed.end());
  for (const std::string& serial : attached) {
    // Every attached device is checked each round, even one already in mapped, so a mapping that
    // has been lost is made again. The mapped list only limits the log to one line per device.
    if (!ensure_reverse(*found, serial, socket)) continue;
    if (std::ranges::find(mapped, serial) != mapped.end()) continue;
    mapped.push_back(serial);
    fmt::print(stderr, "oculet-mcp hub: mapped Android device {}\n", serial);
    std::fflush(stderr);
  }
  // Forgetting detached devices makes one that comes back be logged again.
  std::erase_if(mapped, [&](const std::string& serial) { return !attached.contains(serial); });
}

std::expected<std::shared_ptr<void>, std::string> keep_reversed(const fs::path& socket,
                                                                std::chrono::milliseconds period) {
  try {
    // The caller gets an opaque handle: releasing its last copy runs ~ReverseLoop and stops the
    // thread. The jthread constructor throws system_error when no thread can be started.
    return std::make_shared<ReverseLoop>(socket, period);
  } catch (const std::system_error&) {
    return fail("failed to spawn thread");
  }
}

bool wants(const json::Value& arguments) {
  // Any one sign is enough, so "android": false doesn't overrule a package or an .apk path.
  if (arguments["android"].as_bool() == true || arguments["package"].is_string()) return true;
  const std::string* path = arguments["path"].as_string();
  return path && path->ends_with(".apk");
}

std::optional<std::string> parse_badging(std::string_view badging) {
  std::istringstream lines{std::string(badging)};
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("package:")) continue;
    std::size_t name = line.find("name='");
    if (name == std::string::npos) return std::nullopt;
    // Skips the six characters of name=' to reach the value. In "package: name='com.example.app'"
    // name is 9, start is 15 and end is 30, which yields the 15 characters between the quotes.
    std::size_t start = name + 6, end = line.find('\'', start);
    if (end == std::string::npos) return std::nullopt;
    return line.substr(start, end - start);
  }
  return std::nullopt;
}

std::vector<fs::path> build_tools_folders(const Search& search) {
  std::vector<fs::path> out;
  if (search.android_home) out.push_back(fs::path(*search.android_home) / "build-tools");
  if (search.sdk_root) out.push_back(fs::path(*search.sdk_root) / "build-tools");
  if (search.home) {
    for (const char* sdk : {"Library/Android/sdk", "Android/Sdk", ".android"}) {
      out.push_back(fs::path(*search.home) / sdk / "build-tools");
    }
  }
  return out;
}

std::expected<Launched, std::string> launch(targets::Targets& registry,
                                            const json::Value& arguments,
                                            const std::optional<fs::path>& apk,
                                            const fs::path& socket) {
  const std::string* given_package = arguments["package"].as_string();
  if (given_package) {
    if (auto fault = package_fault(*given_package)) return fail(std::move(*fault));
  }
  auto found = adb();
  if (!found) {
    return fail(
        "adb isn't installed. Install Android Studio or the SDK platform-tools, or set "
        "ANDROID_HOME.");
  }
  std::vector<std::string> serials = devices(*found);
  std::string serial;
  if (const std::string* wanted = arguments["device"].as_string()) {
    if (std::ranges::find(serials, *wanted) == serials.end()) {
      return fail(fmt::format(
          "no Android device {}; adb sees: {}", text::quoted(*wanted),
          serials.empty() ? std::string("nothing") : fmt::format("{}", fmt::join(serials, ", "))));
    }
    serial = *wanted;
  } else if (serials.empty()) {
    return fail(
        "no Android device or emulator. Start an emulator, or connect a phone with USB "
        "debugging on.");
  } else {
    serial = serials.front();
  }
  // The mapping must be in place before the app starts, since its harness connects through it.
  if (auto mapped = ensure_reverse(*found, serial, socket); !mapped) {
    return fail(fmt::format("adb reverse failed on {}: {}", serial, mapped.error()));
  }

  std::string package;
  if (given_package) {
    package = *given_package;
  } else if (!apk) {
    return fail("launch for Android needs path (an .apk) or package");
  } else {
    auto read = package_of_apk(*apk);
    if (!read) return fail(std::move(read.error()));
    // A name read from the APK gets the same check as a given one, because it too ends up in shell
    // commands on the device.
    if (auto fault = package_fault(*read)) return fail(std::move(*fault));
    package = std::move(*read);
  }
  if (apk) {
    if (!regular_file(*apk)) return fail(fmt::format("{} does not exist", apk->string()));
    auto installed =
        run_adb(*found, {"-s", serial, "install", "-r", "-t", apk->string()}, kInstallLimit);
    if (!installed) return fail(fmt::format("adb install failed: {}", installed.error()));
  }

  // Taken before the app is started, so that a target listed from an earlier run isn't mistaken
  // for this launch.
  std::set<std::string, std::less<>> known;
  for (const targets::Target& t : registry.list()) known.insert(t.id);
  (void)run_adb(*found, {"-s", serial, "shell", "am", "force-stop", package});
  // One monkey event in the launcher category opens the app without knowing its activity's name.
  // The result of the force-stop before it is ignored; only this start decides.
  auto started = run_adb(*found, {"-s", serial, "shell", "monkey", "-p", package, "-c",
                                  "android.intent.category.LAUNCHER", "1"});
  if (!started) return fail(fmt::format("couldn't start {}: {}", package, started.error()));

  // A missing or negative timeout_ms leaves 60 seconds. Zero is allowed and still gets one look at
  // the registry, because the deadline is tested after the list.
  std::int64_t limit = 60000;
  if (auto ms = arguments["timeout_ms"].as_int(); ms && *ms >= 0) limit = *ms;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
  for (;;) {
    for (targets::Target& t : registry.list()) {
      if (!known.contains(t.id) && t.platform == "android" && t.app_id == package) {
        return Launched{std::move(t), fmt::format("on Android device {}", serial)};
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return fail(fmt::format(
      "{} started on {} but its harness didn't connect within {} ms. Make sure it's a debug build "
      "with oculet as a debugImplementation dependency.",
      package, serial, limit));
}

}  // namespace oculet_mcp::android
