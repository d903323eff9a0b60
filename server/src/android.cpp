#include "android.h"

#include <fmt/format.h>

#include <cstdlib>
#include <sstream>

#include "common/process.h"
#include "common/text.h"
#include "tool_run.h"

namespace oculet_mcp::android {
namespace {

namespace process = oculet::process;
namespace text = oculet::text;

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

bool regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

Search Search::from_environment() {
  return {variable("ANDROID_HOME"), variable("ANDROID_SDK_ROOT"), variable("HOME"),
          variable("PATH")};
}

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
  std::string said = text::lossy(out->out) + text::lossy(out->err);
  if (out->status.success()) return said;
  return std::unexpected(std::string(text::trim(said)));
}

std::vector<std::string> parse_devices(std::string_view output) {
  std::vector<std::string> serials;
  std::istringstream in{std::string(output)};
  bool listed = false;
  for (std::string line; std::getline(in, line);) {
    if (!listed) {
      listed = line.starts_with("List of devices");
      continue;
    }
    std::istringstream words(line);
    std::string serial, state;
    if (words >> serial >> state && state == "device") serials.push_back(std::move(serial));
  }
  return serials;
}

std::vector<std::string> devices(const fs::path& adb) {
  auto out = run_adb(adb, {"devices"});
  if (!out) return {};
  return parse_devices(*out);
}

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

std::optional<std::string> package_fault(std::string_view text) {
  if (is_package_name(text)) return std::nullopt;
  return fmt::format("{} isn't an Android package name", text::quoted(text));
}

}  // namespace oculet_mcp::android
