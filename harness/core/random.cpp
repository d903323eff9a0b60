#include "core/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace Oculet {

void secureRandom(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without the kernel's generator there is no safe masking key or handshake key to send.
      std::abort();
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace Oculet
