#include "quarl_base/fatal.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quarl {

void fatal(std::string_view message) {
  std::string line(message);
  line.push_back('\n');
  // One write, so the line is not interleaved with another thread's output.
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  std::abort();
}

}  // namespace quarl
