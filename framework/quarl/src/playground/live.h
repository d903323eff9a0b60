// The live playground of a window, over the application's state type A.
#pragma once

#include <utility>
#include <vector>

#include "playground/request.h"

namespace quarl::playground::live {

template <class A>
class Live {
 public:
  // Queued during a frame; performed by the next `apply`.
  std::vector<Request> requests;
  double now = 0;

  // Performs the queued requests in order, at commit time; true when at least one was taken, even
  // one that changed nothing (the commit then clears the memo cache). Requests queued while this
  // runs wait for the next commit.
  bool apply(A& state, double at) {
    (void)state;
    now = at;
    std::vector<Request> taken = std::exchange(requests, {});
    for (Request& request : taken) perform(request);
    return !taken.empty();
  }

 private:
  // What each request does to the story browser lands with the browser's model.
  void perform(Request&) {}
};

}  // namespace quarl::playground::live
