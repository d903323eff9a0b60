// Names for the cases of parameterised suites: the case's number, then the letters and digits of a
// text that says which case it is ("3_role_Button"). Without one, the names would be numbers
// only, or the case's object bytes, which change from build to build.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace oculet_test {

inline std::string case_name(std::size_t index, std::string_view text) {
  std::string name = std::to_string(index);
  bool gap = true;
  for (char c : text) {
    if (name.size() >= 48) break;
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (word) {
      if (gap) name += '_';
      name += c;
    }
    gap = !word;
  }
  return name;
}

// A name generator for INSTANTIATE_TEST_SUITE_P from what `text(param)` says of each case.
template <typename Text>
auto named(Text text) {
  return [text](const auto& info) { return case_name(info.index, text(info.param)); };
}

}  // namespace oculet_test
