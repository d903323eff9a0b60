/*
 * Settles once per process whether interaction timing runs and which loopback address its spans go
 * to. The first caller to reach decide() reads the environment, fills ENDPOINT and then publishes
 * the result in STATE. The other queries read STATE, and open() takes the decision itself if
 * nobody has. Because the first decision stays, it matters whether a headless run or a window asks
 * first.
 */
#include "tooling/interaction/gate.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "common/text.h"

namespace quarl::tooling::interaction::gate {

std::atomic<std::uint8_t> STATE{kUndecided};

namespace {

std::once_flag once;
std::optional<Endpoint> ENDPOINT;

constexpr std::string_view kDefault = "127.0.0.1:27686";

std::optional<std::uint16_t> port_of(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  const std::optional<std::uint64_t> port = oculet::text::parse_u64(text);
  if (!port || *port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

// Four dotted decimal octets, as inet_pton reads them, with no leading zeros.
bool ipv4(std::string_view text, in_addr& out) {
  return inet_pton(AF_INET, std::string(text).c_str(), &out) == 1;
}

std::string replaced_localhost(std::string_view text) {
  std::string out;
  constexpr std::string_view kName = "localhost";
  for (std::size_t at = 0; at < text.size();) {
    if (text.substr(at, kName.size()) == kName) {
      out += "127.0.0.1";
      at += kName.size();
    } else {
      out += text[at++];
    }
  }
  return out;
}

template <typename Address>
Endpoint endpoint_of(const Address& address, std::string text) {
  Endpoint e;
  // Copies the family's own struct into the generic storage; length keeps that struct's real size,
  // which socket calls need beside the address.
  std::memcpy(&e.address, &address, sizeof address);
  e.length = sizeof address;
  e.text = std::move(text);
  return e;
}

}  // namespace

std::optional<Endpoint> loopback(std::string_view text) {
  text = oculet::text::trim(text);
  if (text.starts_with("http://")) text.remove_prefix(7);
  text = text.substr(0, text.find('/'));
  const std::string host_port = replaced_localhost(text);
  const std::size_t colon = host_port.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::optional<std::uint16_t> port = port_of(std::string_view(host_port).substr(colon + 1));
  if (!port) return std::nullopt;
  const std::string_view host = std::string_view(host_port).substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr a{};
    const std::string inner(host.substr(1, host.size() - 2));
    if (inet_pton(AF_INET6, inner.c_str(), &a) != 1 || !IN6_IS_ADDR_LOOPBACK(&a))
      return std::nullopt;
    sockaddr_in6 s{};
    s.sin6_family = AF_INET6;
    s.sin6_port = htons(*port);
    s.sin6_addr = a;
    return endpoint_of(s, "[::1]:" + std::to_string(*port));
  }
  in_addr a{};
  if (!ipv4(host, a) || (ntohl(a.s_addr) >> 24) != 127) return std::nullopt;
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_port = htons(*port);
  s.sin_addr = a;
  return endpoint_of(s, std::string(host) + ":" + std::to_string(*port));
}

bool decide(bool headless) {
  std::call_once(once, [headless] {
    const char* perf = std::getenv("QUARL_PERF");
    const char* endpoint = std::getenv("OTEL_EXPORTER_OTLP_ENDPOINT");
    const std::string_view asked = perf ? oculet::text::trim(perf) : std::string_view();
    std::optional<Endpoint> given = endpoint ? loopback(endpoint) : std::nullopt;
    // QUARL_PERF=1 turns timing on even headless, with the default address when none was given or
    // the given one was refused. Otherwise only a window with an accepted address turns it on, and
    // 0 prevents that.
    if (asked == "1") {
      ENDPOINT = given ? std::move(given) : loopback(kDefault);
    } else if (asked != "0" && !headless) {
      ENDPOINT = std::move(given);
    }
    // Stored last, so a thread that loads kOn through decided() also sees the finished ENDPOINT.
    STATE.store(ENDPOINT ? kOn : kOff);
  });
  return STATE.load() == kOn;
}

bool headless() { return decide(true); }

bool open() {
  // Relaxed is enough, as only the flag itself is used here.
  const std::uint8_t state = STATE.load(std::memory_order_relaxed);
  return state == kUndecided ? decide(false) : state == kOn;
}

std::optional<bool> decided() {
  const std::uint8_t state = STATE.load();
  if (state == kUndecided) return std::nullopt;
  return state == kOn;
}

const Endpoint* endpoint() { return decided().value_or(false) ? &*ENDPOINT : nullptr; }

}  // namespace quarl::tooling::interaction::gate
