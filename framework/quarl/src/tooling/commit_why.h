// Why a commit ran: a 16-bit set, one bit per reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarl::tooling::commit_why {

struct CommitWhy {
  static constexpr std::string_view kNames[] = {"poll",  "input",    "layout", "read",
                                                "dirty", "relayout", "settle", "virtual",
                                                "route", "instant"};
  static constexpr std::uint16_t kPoll = 1, kInput = 2, kLayout = 4, kRead = 8, kDirty = 16,
                                 kRelayout = 32, kSettle = 64, kVirtual = 128, kRoute = 256,
                                 kInstant = 512;
  std::uint16_t bits = 0;

  bool empty() const { return bits == 0; }
  // The names of the set bits, lowest first, joined by ", "; bits without a name are skipped.
  std::string names() const;
};

}  // namespace quarl::tooling::commit_why
