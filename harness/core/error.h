// The one error value of the harness: every failing operation returns it, and it becomes the
// JSON-RPC error object on the wire.
#pragma once

#include <cstdint>
#include <string>

namespace Oculet {

struct HarnessError {
  std::string kind;
  std::int64_t code = 0;
  std::string message;

  static HarnessError notFound(std::string message) {
    return {"not_found", -32001, std::move(message)};
  }
  static HarnessError invalid(std::string message) {
    return {"invalid_request", -32602, std::move(message)};
  }
  static HarnessError unsupported(std::string message) {
    return {"unsupported", -32003, std::move(message)};
  }
  static HarnessError failed(std::string message) { return {"failed", -32004, std::move(message)}; }

  friend bool operator==(const HarnessError&, const HarnessError&) = default;
};

}  // namespace Oculet
