/*
 * Builds the launchd names, paths and property-list text for a per-user agent from HOME, the
 * process's uid and the label constant. Nothing here writes a file or runs launchctl: the
 * functions return strings and paths, and the one disk access is the regular-file test at the end.
 * Both path functions get HOME through the same helper, so an unusable HOME gives the same error
 * from either.
 */
#include "launch_agent.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>

#include "common/text.h"

namespace oculet_mcp::cli {

namespace text = oculet::text;

namespace {

// HOME when it is set to valid text; an empty HOME counts as unset, so nothing is written
// relative to the working directory.
std::expected<fs::path, std::string> home() {
  const char* h = std::getenv("HOME");
  // The tests run left to right, so a null pointer is neither dereferenced nor passed to the UTF-8
  // check.
  if (!h || !*h || !text::valid_utf8(h)) return std::unexpected(std::string("HOME isn't set"));
  return fs::path(h);
}

}  // namespace

std::string launchctl_domain() { return fmt::format("gui/{}", ::getuid()); }

std::string service_target() { return fmt::format("{}/{}", launchctl_domain(), kLabel); }

std::expected<fs::path, std::string> launch_agent_path() {
  auto h = home();
  if (!h) return std::unexpected(h.error());
  return *h / "Library/LaunchAgents" / fmt::format("{}.plist", kLabel);
}

std::expected<fs::path, std::string> launch_agent_log_path() {
  auto h = home();
  if (!h) return std::unexpected(h.error());
  return *h / "Library/Logs/oculet-mcp" / "hub.log";
}

// One pass over the input, and replacements are never read again, so the ampersand an escape
// brings in isn't escaped twice: the 3 bytes of a<b become 6. Quotes pass through, so the result
// suits element text, not attribute values.
std::string xml_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string launch_agent_plist_text(std::string_view program, std::string_view log) {
  std::string out;
  auto line = [&](std::string_view l) {
    out += l;
    out += '\n';
  };
  line(R"(<?xml version="1.0" encoding="UTF-8"?>)");
  line(
      R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)");
  line(R"(<plist version="1.0">)");
  line("<dict>");
  line(fmt::format("  <key>Label</key><string>{}</string>", kLabel));
  line("  <key>ProgramArguments</key>");
  line(fmt::format("  <array><string>{}</string><string>daemon</string></array>",
                   xml_escape(text::lossy(program))));
  line("  <key>RunAtLoad</key><true/>");
  line("  <key>KeepAlive</key><true/>");
  line("  <key>ProcessType</key><string>Interactive</string>");
  line(fmt::format("  <key>StandardErrorPath</key><string>{}</string>",
                   xml_escape(text::lossy(log))));
  // A program inside an app bundle gets this extra key: /Applications/X.app/Contents/MacOS/x
  // matches, /usr/local/bin/x doesn't.
  if (text::lossy(program).find(".app/Contents/MacOS/") != std::string::npos) {
    line("  <key>AssociatedBundleIdentifiers</key>");
    line(fmt::format("  <array><string>{}</string></array>", kBundleId));
  }
  line("</dict>");
  line("</plist>");
  return out;
}

}  // namespace oculet_mcp::cli

namespace oculet_mcp::proxy {

std::optional<std::filesystem::path> launch_agent_plist() {
  auto path = cli::launch_agent_path();
  if (!path) return std::nullopt;
  std::error_code ec;
  // With an error_code the check gives false for a path it can't examine instead of throwing.
  if (!std::filesystem::is_regular_file(*path, ec)) return std::nullopt;
  return *path;
}

}  // namespace oculet_mcp::proxy
