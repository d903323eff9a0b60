/*
 * Turns nested window specs into one parent-first list, and checks a list's keys without looking
 * into children still held inside a spec.
 */
#include "windows/erased.h"

#include <set>

#include "common/text.h"

namespace quarl::windows {

thread_local std::vector<AnyWindowSpec> OPENED;

std::vector<AnyWindowSpec> flatten(std::vector<AnyWindowSpec> specs) {
  std::vector<AnyWindowSpec> out;
  // An explicit stack of the lists still being walked: deep nesting does not grow the call stack.
  struct Walk {
    std::vector<AnyWindowSpec> specs;
    std::size_t next = 0;
  };
  std::vector<Walk> stack;
  stack.push_back(Walk{std::move(specs)});
  while (!stack.empty()) {
    Walk& top = stack.back();
    if (top.next == top.specs.size()) {
      stack.pop_back();
      continue;
    }
    // Moved out and counted before the push below, which may relocate the stack and leave `top`
    // dangling. The walk then resumes at the next sibling: A(B, C), D comes out as A, B, C, D.
    AnyWindowSpec spec = std::move(top.specs[top.next++]);
    std::vector<AnyWindowSpec> children = spec->take_windows();
    out.push_back(std::move(spec));
    if (!children.empty()) stack.push_back(Walk{std::move(children)});
  }
  return out;
}

std::expected<void, std::string> validate(const std::vector<AnyWindowSpec>& specs) {
  std::set<std::string, std::less<>> seen;
  for (const AnyWindowSpec& spec : specs) {
    const std::string_view key = spec->key();
    // The set holds its own copy of each key, and emplace reports false for a repeat.
    if (key.empty() || !seen.emplace(key).second)
      return std::unexpected("empty or duplicate window key: " + oculet::text::quoted(key));
  }
  return {};
}

}  // namespace quarl::windows
