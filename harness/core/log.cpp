/*
 * Builds the whole line first, so that one write call can normally carry it.
 */
#include "core/log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace Oculet {

void log(std::string_view message) {
  std::string line;
  line.reserve(message.size() + 10);
  line += "[Oculet] ";
  line += message;
  line += '\n';
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    // A short write resumes at the first unsent byte; errors other than EINTR drop the rest.
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace Oculet
