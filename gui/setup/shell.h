// Words for a shell command line the user copies and runs.
#pragma once

#include <string>
#include <string_view>

namespace oculet_mcp_gui::setup {

// `word` as one shell word that stands for itself: between double quotes when nothing in it means
// anything there (no `"`, `\`, `$`, backtick, `!` or control character), else between single
// quotes, each `'` written as '\''.
std::string shell_quote(std::string_view word);

}  // namespace oculet_mcp_gui::setup
