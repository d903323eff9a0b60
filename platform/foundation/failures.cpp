/*
 * Holds the failure switches as bits of one atomic word, where an enumerator's value is its bit
 * number. The first use of a switch fills the word from the environment; after that, callers set,
 * clear and test single bits without a lock.
 */
#include "platform/foundation/failures.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <string>

namespace platform::switches {
namespace {

constexpr std::array<std::pair<std::string_view, Failure>, 7> names{{
    {"bitmap-image-rep", Failure::bitmapImageRep},
    {"bitmap-context", Failure::bitmapContext},
    {"image-crop", Failure::imageCrop},
    {"png-encoding", Failure::pngEncoding},
    {"key-event", Failure::keyEvent},
    {"mouse-event", Failure::mouseEvent},
    {"device-rgb", Failure::deviceRGBConversion},
}};

unsigned fromEnvironment() {
  const char* value = std::getenv("OCULET_PLATFORM_FAILURES");
  if (value == nullptr) return 0;
  unsigned bits = 0;
  std::string_view rest = value;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    auto name = rest.substr(0, comma);
    // Unknown and empty names add no bit. "bitmap-context,device-rgb" sets bits 1 and 6, which
    // gives 2 + 64 = 66.
    if (auto failure = failureNamed(name)) bits |= 1u << static_cast<unsigned>(*failure);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return bits;
}

// Read on first use, so that callers running before this library's initialisers see it too.
std::atomic<unsigned>& bits() {
  static std::atomic<unsigned> state{fromEnvironment()};
  return state;
}

}  // namespace

std::optional<Failure> failureNamed(std::string_view name) {
  for (const auto& [text, failure] : names) {
    if (text == name) return failure;
  }
  return std::nullopt;
}

bool failing(Failure failure) {
  return (bits().load() & (1u << static_cast<unsigned>(failure))) != 0;
}

void setFailing(Failure failure, bool fails) {
  unsigned bit = 1u << static_cast<unsigned>(failure);
  if (fails) {
    // One atomic step, so that switches other threads change at the same moment are not lost.
    bits().fetch_or(bit);
  } else {
    bits().fetch_and(~bit);
  }
}

// Parses the variable again, so a change made to it since the first use counts from here on.
void resetFailures() { bits().store(fromEnvironment()); }

}  // namespace platform::switches
