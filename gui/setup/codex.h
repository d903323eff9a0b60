// The Codex configuration, read as TOML: whether it lists the server in any TOML form, and the
// text with the server's table added or its entry removed, each rewrite checked to change nothing
// else before it is given.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace oculet_mcp_gui::setup::codex {

// Whether the text lists the server: a document with mcp_servers.oculet in any form (a table, a
// dotted key, an inline table), or any text that holds the header, a commented one too.
bool lists_server(std::string_view text);

// The text with the server's table appended after it, or why that is refused (a reason that
// follows the file's path): the text is no TOML, or the appended table would not parse or would
// change what any other key holds.
std::expected<std::string, std::string> with_server(std::string_view text,
                                                    std::string_view command);

// The text without the server's entry, whatever its form, and nothing else changed; none when it
// lists no server, is no TOML, or the entry cannot be taken out by whole lines alone (an inline
// mcp_servers that holds other servers too).
std::optional<std::string> without_server(std::string_view text);

}  // namespace oculet_mcp_gui::setup::codex
