// The microphone's capture thread, in the form this platform has without one: a thread that takes
// the recorder's commands and answers each stop as it was set up to, with switches for the ways a
// real one fails.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "recorder/macos.h"

namespace quarl::platform::capture {

enum class Answer : std::uint8_t {
  Duration,  // the take's length
  Error,     // the capture side's error text
  Silent,    // takes the stop and never answers
  Ended,     // the thread has ended before any command: sends fail
};

struct Options {
  Answer answer = Answer::Duration;
  double seconds = 0;
  std::string error;
};

class CaptureThread {
 public:
  explicit CaptureThread(Options options);
  // Ends the thread, whoever still holds a sender.
  ~CaptureThread();
  CaptureThread(const CaptureThread&) = delete;
  CaptureThread& operator=(const CaptureThread&) = delete;

  // The sending end of its command channel; given out once.
  recorder::macos::Sender take_sender();
  // The stops it has taken.
  int stops() const { return stops_.load(); }
  // Waits until every sender is gone or the thread has ended.
  void wait_closed();

 private:
  void run(oculet::chan::Receiver<recorder::macos::Command> commands);

  Options options_;
  std::optional<recorder::macos::Sender> sender_;
  std::atomic<int> stops_{0};
  int quit_ = -1;
  std::mutex mutex_;
  std::condition_variable closed_changed_;
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace quarl::platform::capture
