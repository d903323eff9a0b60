// Preloaded into oculet-mcp by the update tests: the first rename() of a path that ends with
// OCULET_TEST_FAIL_RENAME fails with EACCES, as a rename in a folder the user may not change would.
#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" int rename(const char* from, const char* to) {
  static bool failed;
  const char* path = getenv("OCULET_TEST_FAIL_RENAME");
  std::size_t from_size = strlen(from), path_size = path ? strlen(path) : 0;
  if (!failed && path && from_size >= path_size &&
      strcmp(from + from_size - path_size, path) == 0) {
    failed = true;
    errno = EACCES;
    return -1;
  }
  using Rename = int (*)(const char*, const char*);
  auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}
