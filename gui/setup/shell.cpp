#include "setup/shell.h"

#include <algorithm>

namespace oculet_mcp_gui::setup {

namespace {

bool plain_in_double_quotes(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7f) return false;
  return c != '"' && c != '\\' && c != '$' && c != '`' && c != '!';
}

}  // namespace

std::string shell_quote(std::string_view word) {
  if (std::ranges::all_of(word, plain_in_double_quotes))
    return std::string("\"").append(word).append("\"");
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out += '\'';
}

}  // namespace oculet_mcp_gui::setup
