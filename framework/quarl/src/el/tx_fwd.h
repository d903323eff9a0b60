// The request sink, named where only references to it are passed, and the window frame request's
// kind, which the runtime's request record keeps.
#pragma once

#include <cstdint>

namespace quarl::el::tx {
class Tx;

// What a window frame request does with the one the runtime holds; a request without a kind counts
// as `Absent`.
enum class FrameRequestKind : std::uint8_t {
  Keep = 0,  // the held request stays; without one, this request is taken
  Full = 1,  // replaces the held request
  Absent = 2,
};

}  // namespace quarl::el::tx
