/*
 * Builds JSON-RPC messages as JSON values, and finds a few facts in message text without building
 * values from it. The two scanners, skim and leading_id, share the same small helpers, which take
 * an offset into the text and return the offset just past what they skipped. They find where names
 * and values end but do not prove that the text is valid JSON. The ids they return are views into
 * the caller's text, so that text must outlive them.
 */
#include "common/jsonrpc.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace oculet::jsonrpc {

// The optional separates no params from null params: nullopt leaves the member out, while a held
// null value is sent as a member.
json::Value request(json::Value id, std::string_view method, std::optional<json::Value> params) {
  json::Object message{{"id", std::move(id)}, {"jsonrpc", "2.0"}, {"method", std::string(method)}};
  if (params) message.emplace("params", std::move(*params));
  return message;
}

json::Value notification(std::string_view method, json::Value params) {
  return json::Object{
      {"jsonrpc", "2.0"}, {"method", std::string(method)}, {"params", std::move(params)}};
}

json::Value result(json::Value id, json::Value value) {
  return json::Object{{"id", std::move(id)}, {"jsonrpc", "2.0"}, {"result", std::move(value)}};
}

json::Value error(json::Value id, std::int64_t code, std::string_view message,
                  std::optional<json::Value> data) {
  json::Object body{{"code", code}, {"message", std::string(message)}};
  if (data) body.emplace("data", std::move(*data));
  return json::Object{{"error", std::move(body)}, {"id", std::move(id)}, {"jsonrpc", "2.0"}};
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

// Past the string whose opening quote is at `at`; npos when it does not end.
std::size_t skip_string(std::string_view text, std::size_t at) {
  // For the seven characters "a\"b", quotes included, with the backslash at 2: the quote at 3
  // follows one backslash, so the search resumes at 4, finds the quote at 5 and returns 6.
  for (std::size_t from = at + 1;;) {
    const void* found = std::memchr(text.data() + from, '"', text.size() - from);
    if (!found) return std::string_view::npos;
    std::size_t quote = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    // A quote after an odd run of backslashes is escaped.
    std::size_t slashes = 0;
    while (quote - slashes > at + 1 && text[quote - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) return quote + 1;
    from = quote + 1;
  }
}

// Past the value that starts at `at`; npos when it cannot be followed.
std::size_t skip_value(std::string_view text, std::size_t at) {
  if (at >= text.size()) return std::string_view::npos;
  char c = text[at];
  if (c == '"') return skip_string(text, at);
  // Both kinds of bracket share one depth count. In [1,{"a":"]"}] the depth is 1 at offset 0, 2 at
  // 3, 1 at 11 and 0 at 12, so 13 is returned.
  if (c == '{' || c == '[') {
    int depth = 0;
    while (at < text.size()) {
      c = text[at];
      // Strings are jumped over whole, so that brackets inside them do not change the depth.
      if (c == '"') {
        at = skip_string(text, at);
        if (at == std::string_view::npos) return at;
        continue;
      }
      if (c == '{' || c == '[') {
        if (++depth > json::max_depth) return std::string_view::npos;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return at + 1;
      }
      ++at;
    }
    return std::string_view::npos;
  }
  // Numbers, true, false and null run to the next space, comma or closing bracket; their spelling
  // is not looked at.
  std::size_t end = at;
  while (end < text.size() && !is_space(text[end]) && text[end] != ',' && text[end] != '}' &&
         text[end] != ']')
    ++end;
  // An empty run means there is no value, as in {"id":,}.
  return end == at ? std::string_view::npos : end;
}

}  // namespace

std::optional<Skim> skim(std::string_view text) {
  Skim found;
  std::size_t at = skip_space(text, 0);
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  at = skip_space(text, at + 1);
  if (at < text.size() && text[at] == '}')
    return skip_space(text, at + 1) == text.size() ? std::optional(found) : std::nullopt;
  for (;;) {
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    std::size_t name_end = skip_string(text, at);
    if (name_end == std::string_view::npos) return std::nullopt;
    // name_end is past the closing quote, so both quotes come off: for "id" at 1, name_end is 5
    // and the length is 5 - 1 - 2 = 2.
    std::string_view name = text.substr(at + 1, name_end - at - 2);
    // An escape can spell id or method in another way, which the plain comparisons below would
    // miss.
    if (name.find('\\') != std::string_view::npos) return std::nullopt;
    at = skip_space(text, name_end);
    if (at >= text.size() || text[at] != ':') return std::nullopt;
    at = skip_space(text, at + 1);
    std::size_t value_end = skip_value(text, at);
    if (value_end == std::string_view::npos) return std::nullopt;
    if (name == "id") found.id = text.substr(at, value_end - at);
    if (name == "method") found.has_method = true;
    at = skip_space(text, value_end);
    if (at >= text.size()) return std::nullopt;
    if (text[at] == '}') break;
    if (text[at] != ',') return std::nullopt;
    // The loop then demands a quote, so a comma right before the closing brace gives nullopt.
    at = skip_space(text, at + 1);
  }
  // Only spaces may follow the object; a second value after it gives nullopt.
  if (skip_space(text, at + 1) != text.size()) return std::nullopt;
  return found;
}

// Walks the members as skim does, but each stop returns the id found so far instead of failing.
// With {"id":7,"x":"lo the walk ends inside x and 7 is returned; with {"id":12 nothing is, since
// the number might have gone on as 123.
std::optional<std::string_view> leading_id(std::string_view start) {
  std::optional<std::string_view> id;
  std::size_t at = skip_space(start, 0);
  if (at >= start.size() || start[at] != '{') return id;
  at = skip_space(start, at + 1);
  for (;;) {
    if (at >= start.size() || start[at] != '"') return id;
    std::size_t name_end = skip_string(start, at);
    if (name_end == std::string_view::npos) return id;
    std::string_view name = start.substr(at + 1, name_end - at - 2);
    if (name.find('\\') != std::string_view::npos) return id;
    at = skip_space(start, name_end);
    if (at >= start.size() || start[at] != ':') return id;
    at = skip_space(start, at + 1);
    std::size_t value_end = skip_value(start, at);
    // A value that runs to the cut may go on past it.
    if (value_end == std::string_view::npos || value_end >= start.size()) return id;
    if (name == "id") id = start.substr(at, value_end - at);
    at = skip_space(start, value_end);
    if (at >= start.size() || start[at] != ',') return id;
    at = skip_space(start, at + 1);
  }
}

}  // namespace oculet::jsonrpc
