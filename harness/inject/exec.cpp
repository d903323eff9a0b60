// The exec family and _exit, wrapped: an exec replaces the image whose threads read the captured
// standard streams, so the streams go back to their former destinations first (and are captured
// again when the exec fails). Without this, an app started through a wrapper that execs (a shell's
// exec, env, timeout, taskset) would write into pipes that nobody reads any more. An _exit skips
// the exit handlers that pass on what the pipes still hold, so it does that first.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <vector>

#include "core/log_capture.h"

namespace {

using Execve = int (*)(const char*, char* const[], char* const[]);
using Execvp = int (*)(const char*, char* const[]);
using Execvpe = int (*)(const char*, char* const[], char* const[]);
using Fexecve = int (*)(int, char* const[], char* const[]);
using Execveat = int (*)(int, const char*, char* const[], char* const[], int);
using Exit = void (*)(int);

// Looked up once at load time: after a fork of a threaded app the loader's lock may be held by a
// thread the child does not have.
struct Real {
  Execve execve = nullptr;
  Execvp execv = nullptr;
  Execvp execvp = nullptr;
  Execvpe execvpe = nullptr;
  Fexecve fexecve = nullptr;
  Execveat execveat = nullptr;
  Exit exit = nullptr;
  Exit exitNow = nullptr;
};
Real real;

template <typename F>
void find(F& slot, const char* name) {
  slot = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void findRealExec() {
  find(real.execve, "execve");
  find(real.execv, "execv");
  find(real.execvp, "execvp");
  find(real.execvpe, "execvpe");
  find(real.fexecve, "fexecve");
  find(real.execveat, "execveat");
  find(real.exit, "_exit");
  find(real.exitNow, "_Exit");
}

[[noreturn]] void endNow(Exit function, int status) {
  Oculet::LogCapture::beforeImmediateExit();
  if (function != nullptr) function(status);
  ::syscall(SYS_exit_group, status);
  __builtin_unreachable();
}

template <typename F, typename... Args>
int wrapped(F function, Args... args) {
  if (function == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  const Oculet::LogCapture::ExecState state = Oculet::LogCapture::beforeExec();
  const int result = function(args...);
  Oculet::LogCapture::afterFailedExec(state);
  return result;
}

// The arguments of an execl-style call after `first`, up to the null pointer.
std::vector<char*> listed(const char* first, va_list& rest) {
  std::vector<char*> argv{const_cast<char*>(first)};
  while (argv.back() != nullptr) argv.push_back(va_arg(rest, char*));
  return argv;
}

}  // namespace

#define OCULET_EXPORT extern "C" __attribute__((visibility("default")))

OCULET_EXPORT int execve(const char* path, char* const argv[], char* const envp[]) {
  return wrapped(real.execve, path, argv, envp);
}

OCULET_EXPORT int execv(const char* path, char* const argv[]) {
  return wrapped(real.execv, path, argv);
}

OCULET_EXPORT int execvp(const char* file, char* const argv[]) {
  return wrapped(real.execvp, file, argv);
}

OCULET_EXPORT int execvpe(const char* file, char* const argv[], char* const envp[]) {
  return wrapped(real.execvpe, file, argv, envp);
}

OCULET_EXPORT int fexecve(int fd, char* const argv[], char* const envp[]) {
  return wrapped(real.fexecve, fd, argv, envp);
}

OCULET_EXPORT int execveat(int dirfd, const char* path, char* const argv[], char* const envp[],
                           int flags) {
  return wrapped(real.execveat, dirfd, path, argv, envp, flags);
}

OCULET_EXPORT int execl(const char* path, const char* arg, ...) {
  va_list rest;
  va_start(rest, arg);
  std::vector<char*> argv = listed(arg, rest);
  va_end(rest);
  return execv(path, argv.data());
}

OCULET_EXPORT int execlp(const char* file, const char* arg, ...) {
  va_list rest;
  va_start(rest, arg);
  std::vector<char*> argv = listed(arg, rest);
  va_end(rest);
  return execvp(file, argv.data());
}

OCULET_EXPORT int execle(const char* path, const char* arg, ...) {
  va_list rest;
  va_start(rest, arg);
  std::vector<char*> argv = listed(arg, rest);
  char* const* envp = va_arg(rest, char* const*);
  va_end(rest);
  return execve(path, argv.data(), envp);
}

OCULET_EXPORT void _exit(int status) { endNow(real.exit, status); }

OCULET_EXPORT void _Exit(int status) { endNow(real.exitNow, status); }
