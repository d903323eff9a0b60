// Loading the harness into apps: into a running process through the debugger (the attach tool),
// or into an app about to start through the dynamic loader's insert variable.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apple.h"
#include "common/json.h"
#include "common/process.h"
#include "targets.h"

namespace oculet_mcp::inject {

namespace fs = std::filesystem;
namespace json = oculet::json;

// Environment pairs of an app about to start, in order.
using Pairs = std::vector<std::pair<std::string, std::string>>;

// How this platform's dynamic loader is told to load a library at start, the harness file, how
// to build it when it is missing, and the dlopen mode that loads it into a running app with its
// symbols global (the default on macOS; Linux needs RTLD_GLOBAL said).
struct Loader {
  std::string_view variable;
  std::string_view library;
  std::string_view build_advice;
  int dlopen_mode;
};
#ifdef __APPLE__
inline constexpr Loader kLoader{"DYLD_INSERT_LIBRARIES", "libOculetInject.dylib",
                                "Run apple/scripts/build-inject.sh", 2};
#else
inline constexpr Loader kLoader{"LD_PRELOAD", "libOculetInject.so",
                                "Run scripts/run (it builds the harness into build/release/inject)",
                                0x102};
#endif

// The attach tool.
std::expected<std::string, std::string> attach(targets::Targets& registry,
                                               const json::Value& arguments);

// Adds the harness library to a launch environment.
std::expected<void, std::string> add_preload(Pairs& pairs, apple::Family family);

// The harness library for the family: found on disk, or unpacked from the Simulator archive.
std::expected<fs::path, std::string> dylib(apple::Family family);

// The family of a running process, from its command path.
apple::Family platform_of(std::uint32_t pid);

// The ids pgrep lists for the name with the flags (the name is always a plain text, never an
// option or a pattern).
std::vector<std::uint32_t> find_pid(std::string_view name, const std::vector<std::string>& flags);

// The process's command path through ps, or none.
std::optional<std::string> process_path(std::uint32_t pid);

// Runs the command with output and error read at once, output first in the text; killed at the
// deadline.
std::expected<std::string, std::string> run_with_timeout(const oculet::process::Command& command,
                                                         std::chrono::milliseconds deadline);

// The advice for a load that failed, from the debugger's transcript.
std::string explain_failure(std::uint32_t pid, std::string_view transcript);

// The text inside the dlopen expression for a path: backslash and double quote escaped.
std::string c_string_body(std::string_view path);

}  // namespace oculet_mcp::inject
