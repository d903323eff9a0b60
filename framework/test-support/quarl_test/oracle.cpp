/*
 * Feeds the input to python3 through a temporary file used as its standard input and collects what
 * it prints. Trouble on the way is recorded as a non-fatal test failure, so the caller carries on
 * with the returned string.
 */
#include "quarl_test/oracle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/process.h"

namespace quarl_test {

std::string python(std::string_view program, std::string_view input) {
  // The input goes through an unlinked file, so a large one cannot fill a pipe before python3
  // starts reading.
  char path[] = "/tmp/quarl-oracle-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) {
    ADD_FAILURE() << "no temporary file for the oracle's input";
    return {};
  }
  ::unlink(path);
  // The child shares this descriptor's offset, so without the rewind it would start reading at the
  // end.
  if (::write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
      ::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    ADD_FAILURE() << "the oracle's input could not be written";
    return {};
  }
  auto result = oculet::process::Command("python3")
                    .args({"-c", program})
                    .stdin_(oculet::process::Stdio::fd(fd))
                    .output();
  ::close(fd);
  if (!result) {
    ADD_FAILURE() << "python3 could not run: " << result.error().message();
    return {};
  }
  // Output printed before a failing exit is still returned.
  if (!result->status.success()) ADD_FAILURE() << "python3 failed: " << result->err;
  return result->out;
}

}  // namespace quarl_test
