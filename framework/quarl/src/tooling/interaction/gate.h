// Whether interaction timing runs in this process and where its spans go, decided once.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarl::tooling::interaction::gate {

// A collector's address on the loopback interface.
struct Endpoint {
  sockaddr_storage address{};
  socklen_t length = 0;
  // As a Host header writes it: "127.0.0.1:4318", "[::1]:4318".
  std::string text;
};

inline constexpr std::uint8_t kUndecided = 0, kOff = 1, kOn = 2;
extern std::atomic<std::uint8_t> STATE;

// Decides from QUARL_PERF and OTEL_EXPORTER_OTLP_ENDPOINT (later calls keep the first decision);
// whether timing is on.
bool decide(bool headless);
// The decision as headless runs take it.
bool headless();
// The decision, taken now for a window when nobody took it yet.
bool open();
// The decision, when taken.
std::optional<bool> decided();
// The collector's address once the gate is on.
const Endpoint* endpoint();

// A collector address ("http://127.0.0.1:4318/v1/traces", "[::1]:4318"), accepted only on the
// loopback interface and with a port.
std::optional<Endpoint> loopback(std::string_view text);

}  // namespace quarl::tooling::interaction::gate
