#include "quarl_base/deep_stack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "quarl_base/fatal.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUARL_DEEP_STACK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARL_DEEP_STACK_ASAN 1
#endif
#endif
#ifdef QUARL_DEEP_STACK_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace quarl::deep_stack {

namespace {

// The sanitizer's frames are several times larger; both sizes are far above a step's need.
#ifdef QUARL_DEEP_STACK_ASAN
constexpr std::size_t kRedZone = std::size_t{1} << 20;
constexpr std::size_t kSegment = std::size_t{32} << 20;
#else
constexpr std::size_t kRedZone = std::size_t{256} << 10;
constexpr std::size_t kSegment = std::size_t{8} << 20;
#endif
// A walk that goes in and out of a segment at its edge reuses the segments it freed.
constexpr std::size_t kKeptSegments = 4;

struct Segment {
  char* base = nullptr;  // the mapping, its first page the guard
  std::size_t size = 0;
};

struct Segments {
  std::vector<Segment> free;
  ~Segments() {
    for (const Segment& s : free) munmap(s.base, s.size);
  }
};

thread_local const char* t_limit = nullptr;  // below this, a step needs a new segment
thread_local Segments t_segments;

const char* thread_limit() {
  pthread_attr_t attr;
  void* low = nullptr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    if (pthread_attr_getstack(&attr, &low, &size) != 0) low = nullptr;
    pthread_attr_destroy(&attr);
  }
  const char* here = static_cast<const char*>(__builtin_frame_address(0));
  // Without bounds, trust the red zone alone from here.
  if (!low) return here - kRedZone;
  return static_cast<const char*>(low) + kRedZone;
}

// Out of line: the caller saves contexts, and gcc takes the locals of a frame that does as
// possibly clobbered.
[[gnu::noinline]] Segment take_segment() {
  if (!t_segments.free.empty()) {
    Segment s = t_segments.free.back();
    t_segments.free.pop_back();
    return s;
  }
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* p = mmap(nullptr, kSegment, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (p == MAP_FAILED) fatal("quarl: out of memory for a deep tree's stack");
  // An overrun faults on the guard instead of writing over a neighbour.
  mprotect(p, page, PROT_NONE);
  return Segment{static_cast<char*>(p), kSegment};
}

void give_back(Segment s) {
  if (t_segments.free.size() < kKeptSegments) {
    t_segments.free.push_back(s);
  } else {
    munmap(s.base, s.size);
  }
}

struct Switch {
  void (*fn)(void*);
  void* arg;
  std::exception_ptr error;
  ucontext_t caller;
#ifdef QUARL_DEEP_STACK_ASAN
  const void* caller_bottom = nullptr;
  std::size_t caller_size = 0;
#endif
};

thread_local Switch* t_switch = nullptr;

void trampoline() {
  Switch& sw = *t_switch;
#ifdef QUARL_DEEP_STACK_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &sw.caller_bottom, &sw.caller_size);
#endif
  try {
    sw.fn(sw.arg);
  } catch (...) {
    sw.error = std::current_exception();
  }
#ifdef QUARL_DEEP_STACK_ASAN
  // This stack is done: the sanitizer may drop what it kept for it.
  __sanitizer_start_switch_fiber(nullptr, sw.caller_bottom, sw.caller_size);
#endif
  // Returning resumes `caller` through uc_link.
}

}  // namespace

bool low() {
  if (!t_limit) t_limit = thread_limit();
  return static_cast<const char*>(__builtin_frame_address(0)) < t_limit;
}

void on_new_segment(void (*fn)(void*), void* arg) {
  const Segment segment = take_segment();
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  char* const bottom = segment.base + page;
  const std::size_t usable = segment.size - page;

  Switch sw{fn, arg, nullptr, {}};
  ucontext_t callee;
  getcontext(&callee);
  callee.uc_stack.ss_sp = bottom;
  callee.uc_stack.ss_size = usable;
  callee.uc_link = &sw.caller;
  makecontext(&callee, trampoline, 0);

  Switch* const outer_switch = std::exchange(t_switch, &sw);
  const char* const outer_limit = std::exchange(t_limit, bottom + kRedZone);
#ifdef QUARL_DEEP_STACK_ASAN
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&fake_stack, bottom, usable);
#endif
  swapcontext(&sw.caller, &callee);
#ifdef QUARL_DEEP_STACK_ASAN
  __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
  t_limit = outer_limit;
  t_switch = outer_switch;
  give_back(segment);
  if (sw.error) std::rethrow_exception(sw.error);
}

}  // namespace quarl::deep_stack
