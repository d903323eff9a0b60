// The motion gate's vocabulary: its rules with their fixed thresholds, the finding each reports,
// and the short element names findings carry.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace quarl::motion_gate::check {

struct Rule {
  std::string_view name;
  std::string_view explanation;
  float threshold;
};

extern const std::array<Rule, 27> RULES;

// The rule's threshold; positive infinity for a name not in the table.
float rule(std::string_view name);
// The path from its second-to-last named segment on: root/list/#3/row/#0/label is row/#0/label.
std::string short_name(std::string_view path);

struct Finding {
  std::string subject;
  std::string detail;
  std::string_view rule;
  std::size_t frame = 0;
  friend bool operator==(const Finding&, const Finding&) = default;
};

// "{:<16} {:<44} @{:<4} {}", widths in characters.
std::string display(const Finding& f);

}  // namespace quarl::motion_gate::check
