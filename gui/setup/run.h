// The one way the set-up operations run a command and wait for it.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace oculet_mcp_gui::setup {

// A one-line confirmation or a one-line message, both shown to the user as they are.
using Outcome = std::expected<std::string, std::string>;

// Runs `program` (a path, or a name found through PATH) with standard input on the null device and
// both outputs captured. The text is the output, then the error output, each decoded as UTF-8 with
// invalid bytes replaced, trimmed at both ends: success on exit status 0, else failure (a signal
// too). A start failure is "can't run " + program + ": " + the system's error text.
Outcome run(const std::string& program, const std::vector<std::string>& args);

}  // namespace oculet_mcp_gui::setup
