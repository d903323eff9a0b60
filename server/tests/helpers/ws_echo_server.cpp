// A tiny hub stand-in for end-to-end tests of the WebSocket layer: it listens on a Unix socket,
// upgrades each connection with read_head and accept, and runs the pump with a handler that
// echoes every text back. The text "quit" is answered with "bye 1" and "bye 2", after which the
// handler drops the outbox's last sender so the channel closes locally.
//
//   ws_echo_server SOCKET [PING_MS [SILENCE_MS]]   (0 means none)
//
// Standard output gets "listening" once it accepts, "text {size}" for each text handed to the
// handler and "end {reason}" when a pump returns. It exits when its standard input ends.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "pump.h"
#include "timing.h"
#include "ws.h"

namespace {

using namespace oculet_mcp;

std::mutex out_mutex;

void say(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::optional<std::chrono::milliseconds> millis(const char* arg) {
  long v = std::strtol(arg, nullptr, 10);
  if (v <= 0) return std::nullopt;
  return std::chrono::milliseconds(v);
}

void serve(ws::Stream conn, std::optional<std::chrono::milliseconds> ping,
           std::optional<std::chrono::milliseconds> silence) {
  (void)conn.set_read_timeout(timing::kHeadReadTimeout);
  auto head = ws::read_head(conn);
  if (!head) return;
  if (!head->is_upgrade()) {
    ws::respond(std::move(conn), 404, "{\"error\":\"not here\"}", "application/json");
    return;
  }
  auto socket = ws::accept(std::move(conn), *head);
  if (!socket) return;
  auto [tx, rx] = oculet::chan::channel<std::string>();
  std::optional<hub::OutboxSender> sender(std::move(tx));
  std::string reason = hub::pump(
      std::move(*socket), std::move(rx),
      [sender = std::move(sender)](std::string text) mutable {
        say("text " + std::to_string(text.size()));
        if (!sender) return;
        if (text == "quit") {
          sender->send("bye 1");
          sender->send("bye 2");
          sender.reset();
        } else {
          sender->send(std::move(text));
        }
      },
      ping, silence);
  say("end " + reason);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SOCKET [PING_MS [SILENCE_MS]]\n", argv[0]);
    return 2;
  }
  auto ping = argc > 2 ? millis(argv[2]) : std::optional(timing::kPingInterval);
  auto silence = argc > 3 ? millis(argv[3]) : std::nullopt;

  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(argv[1]) >= sizeof addr.sun_path) return 2;
  std::strcpy(addr.sun_path, argv[1]);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, SOMAXCONN) != 0) {
    std::perror("listen");
    return 1;
  }
  std::thread([] {
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    std::_Exit(0);
  }).detach();
  say("listening");
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::thread(serve, ws::Stream(fd), ping, silence).detach();
  }
}
