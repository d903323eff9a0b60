// Window hosts for event-loop tests: a host that records every call the loop makes in a log
// shared by all hosts, and an overlay waiting for the loop's wakers that records the same once
// connected.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/time.h"
#include "platform/reopen.h"
#include "window/any_host.h"
#include "window/layer/layer.h"
#include "window/wake_event.h"

namespace quarl_test {

// Stands for the window host: records every call in a log shared by all hosts.
struct RecordingHost final : quarl::window::AnyHost {
  // The host keeps a reference, so the vector must outlive it. Hosts built on the same vector
  // interleave their entries in call order, which lets a test check order across hosts.
  RecordingHost(std::string k, std::vector<std::string>& l) : key_(std::move(k)), log(l) {}
  // Leaves no entry, so expected logs must not list this call.
  void new_events(quarl::window::layer::ActiveLoop&, quarl::window::layer::StartCause) override {}
  std::optional<quarl::window::layer::Instant> wake_deadline() override {
    // Logged even when no deadline is set, so the entry shows that the loop asked, not that it got
    // a time.
    log.push_back(key_ + ".wake_deadline");
    return deadline;
  }
  void resumed(quarl::window::layer::ActiveLoop&) override { log.push_back(key_ + ".resumed"); }
  void user_event(quarl::window::layer::ActiveLoop&, quarl::window::WakeEvent e) override {
    log.push_back(key_ + ".user_event " + std::to_string(e.index));
  }
  // Matches a single id and logs nothing. Until a test sets `owned`, the host claims id 0.
  bool owns(quarl::window::layer::WindowId id) override { return id == owned; }
  void window_event(quarl::window::layer::ActiveLoop&, quarl::window::layer::WindowId,
                    const quarl::window::layer::WindowEvent&) override {
    // The time is read during the call, so the suffix shows whether the loop had set a current
    // input time around the dispatch. With key "a" the entry is "a.window_event stamped" if it
    // had, else "a.window_event".
    const auto t = quarl::input::time::current();
    log.push_back(key_ + ".window_event" + (t ? " stamped" : ""));
    if (t && stamps) stamps->push_back(*t);
    // From here on finished() answers true; nothing in this struct sets `done` back.
    if (finish_on_event) done = true;
  }
  bool about_to_wait(quarl::window::layer::ActiveLoop&) override {
    log.push_back(key_ + ".about_to_wait");
    return poll;
  }
  bool finished() override { return done; }
  void terminate() override { log.push_back(key_ + ".terminate"); }
  void cancel_menus() override { log.push_back(key_ + ".cancel_menus"); }
  bool keeps_loop() override { return keeps; }
  // A view into `key_`, valid only while the host lives and `key_` is unchanged.
  std::string_view key() override { return key_; }
  quarl::platform::reopen::Candidate reopen_candidate() override { return candidate; }
  bool reopen_hook(quarl::window::layer::ActiveLoop&, bool visible) override {
    // `visible` is recorded as passed in; the answer comes from `handles_reopen` alone, so the
    // entry appears whether or not the host takes the reopen.
    log.push_back(key_ + ".reopen_hook " + (visible ? "visible" : "hidden"));
    return handles_reopen;
  }
  void apply_pending(quarl::window::layer::ActiveLoop&) override {
    log.push_back(key_ + ".apply_pending");
  }
  void reopen(quarl::window::layer::ActiveLoop&) override { log.push_back(key_ + ".reopen"); }

  std::string key_;
  std::vector<std::string>& log;
  std::optional<quarl::window::layer::Instant> deadline;
  quarl::window::layer::WindowId owned = 0;
  bool poll = false, done = false, keeps = true, finish_on_event = false, handles_reopen = false;
  quarl::platform::reopen::Candidate candidate;
  // Not owned. Null means timestamps aren't collected, though the entry is still marked as
  // stamped.
  std::vector<quarl::window::layer::Instant>* stamps = nullptr;
};

// An overlay waiting for the loop's wakers: a recording host once connected.
struct RecordingOverlay final : quarl::overlay::PendingOverlay {
  RecordingOverlay(std::string k, std::vector<std::string>& l) : inner(std::move(k), l) {}
  ~RecordingOverlay() override {
    // The counter belongs to the test and must outlive the overlay; null turns counting off.
    if (drops) ++*drops;
  }
  void connect(std::function<void()> app, std::function<void()> frame,
               quarl::window::GpuSlot slot) override {
    inner.log.push_back(inner.key_ + ".connect");
    // The wakers are stored and not called here, so a test fires them itself when it wants a wake.
    // A second connect would replace them.
    app_waker = std::move(app);
    frame_waker = std::move(frame);
    gpu_slot = std::move(slot);
  }
  void new_events(quarl::window::layer::ActiveLoop& l,
                  quarl::window::layer::StartCause c) override {
    inner.new_events(l, c);
  }
  std::optional<quarl::window::layer::Instant> wake_deadline() override {
    return inner.wake_deadline();
  }
  void resumed(quarl::window::layer::ActiveLoop& l) override { inner.resumed(l); }
  void user_event(quarl::window::layer::ActiveLoop&, quarl::window::WakeEvent e) override {
    // Doesn't forward to `inner`, whose entry would lose the kind. With key "o" and index 3, a
    // Frame event logs "o.frame 3" and any other kind "o.app 3".
    inner.log.push_back(inner.key_ +
                        (e.kind == quarl::window::WakeEvent::Kind::Frame ? ".frame " : ".app ") +
                        std::to_string(e.index));
  }
  bool owns(quarl::window::layer::WindowId id) override { return inner.owns(id); }
  void window_event(quarl::window::layer::ActiveLoop& l, quarl::window::layer::WindowId id,
                    const quarl::window::layer::WindowEvent& e) override {
    inner.window_event(l, id, e);
  }
  bool about_to_wait(quarl::window::layer::ActiveLoop& l) override {
    return inner.about_to_wait(l);
  }
  bool finished() override { return inner.finished(); }
  void terminate() override { inner.terminate(); }
  void cancel_menus() override { inner.cancel_menus(); }
  // Fixed at false, so setting `inner.keeps`, which starts out true, has no effect through the
  // overlay.
  bool keeps_loop() override { return false; }
  std::string_view key() override { return inner.key(); }
  quarl::platform::reopen::Candidate reopen_candidate() override {
    return inner.reopen_candidate();
  }
  bool reopen_hook(quarl::window::layer::ActiveLoop& l, bool v) override {
    return inner.reopen_hook(l, v);
  }
  void apply_pending(quarl::window::layer::ActiveLoop& l) override { inner.apply_pending(l); }
  void reopen(quarl::window::layer::ActiveLoop& l) override { inner.reopen(l); }

  // Tests steer the overlay's answers through this host's fields, such as `done`, `poll` and
  // `owned`.
  RecordingHost inner;
  // Empty until connect() runs; calling one before that throws std::bad_function_call.
  std::function<void()> app_waker, frame_waker;
  quarl::window::GpuSlot gpu_slot;
  int* drops = nullptr;  // counts the overlay's end
};

}  // namespace quarl_test
