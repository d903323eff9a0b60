// The prewarm slot's states with a body of the test's own (also under ThreadSanitizer): the
// thread runs at most once, take waits for it, discard does not, and what a discarded thread
// made is released when it ends.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>

#include "render/prewarm.h"

namespace quarl::render::prewarm {

// The test's stand-in for a GPU and a renderer: it says when it is released.
struct Prewarmed {
  std::string thread;
  std::promise<void>* released = nullptr;
  ~Prewarmed() {
    if (released) released->set_value();
  }
};

namespace {
std::string thread_name();
std::shared_ptr<Prewarmed> made_here(std::promise<void>* released = nullptr) {
  auto out = std::make_shared<Prewarmed>();
  out->thread = thread_name();
  out->released = released;
  return out;
}
}  // namespace

namespace {

using State = Slot::State;

std::string thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

struct Counted {
  std::atomic<int> runs{0};
  Body body() {
    return [this] {
      ++runs;
      return made_here();
    };
  }
};

TEST(RenderPrewarm, StateTable) {
  struct Case {
    const char* what;
    void (*steps)(Slot& slot, Counted& counted, std::shared_ptr<Prewarmed>& first,
                  std::shared_ptr<Prewarmed>& second);
    int runs;
    bool first;
    bool second;
  };
  const Case cases[] = {
      {"start twice starts one thread",
       [](Slot& s, Counted& c, auto& first, auto&) {
         s.start(c.body());
         s.start(c.body());
         first = s.take();
       },
       1, true, false},
      {"start after discard starts none",
       [](Slot& s, Counted& c, auto& first, auto&) {
         s.discard();
         s.start(c.body());
         first = s.take();
       },
       0, false, false},
      {"take before start gives nothing and stops a later start",
       [](Slot& s, Counted& c, auto& first, auto& second) {
         first = s.take();
         s.start(c.body());
         second = s.take();
       },
       0, false, false},
      {"take twice: the second gives nothing",
       [](Slot& s, Counted& c, auto& first, auto& second) {
         s.start(c.body());
         first = s.take();
         second = s.take();
       },
       1, true, false},
  };
  for (const Case& c : cases) {
    Slot slot;
    Counted counted;
    std::shared_ptr<Prewarmed> first, second;
    c.steps(slot, counted, first, second);
    EXPECT_EQ(counted.runs.load(), c.runs) << c.what;
    EXPECT_EQ(first != nullptr, c.first) << c.what;
    EXPECT_EQ(second != nullptr, c.second) << c.what;
    EXPECT_EQ(slot.state(), State::taken) << c.what;
    if (first) {
      EXPECT_EQ(first->thread, "quarl-gpu-prewa") << c.what;
    }
  }
}

TEST(RenderPrewarm, ABodyThatThrowsGivesNothing) {
  Slot slot;
  slot.start([]() -> std::shared_ptr<Prewarmed> { throw std::runtime_error("no GPU"); });
  EXPECT_EQ(slot.state(), State::running);
  EXPECT_EQ(slot.take(), nullptr);
}

// Discard returns while the body still waits in its device request; what the body made is
// released once it ends.
TEST(RenderPrewarm, DiscardDoesNotWait) {
  std::mutex mutex;
  std::condition_variable changed;
  bool answered = false;
  std::promise<void> released;
  Slot slot;
  slot.start([&] {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return answered; });
    return made_here(&released);
  });
  slot.discard();
  EXPECT_EQ(slot.state(), State::taken);
  EXPECT_EQ(slot.take(), nullptr);
  {
    std::lock_guard lock(mutex);
    answered = true;
  }
  changed.notify_all();
  released.get_future().wait();
}

// Discarded after the body ended: its result is released by the discard.
TEST(RenderPrewarm, DiscardAfterTheBodyEndedReleasesItsResult) {
  std::promise<void> made;
  std::promise<void> released;
  Slot slot;
  slot.start([&] {
    auto out = made_here(&released);
    made.set_value();
    return out;
  });
  made.get_future().wait();
  slot.discard();
  released.get_future().wait();
}

}  // namespace
}  // namespace quarl::render::prewarm
