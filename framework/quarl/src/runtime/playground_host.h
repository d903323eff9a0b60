// The story browser as the runtime holds it: an optional interface, present while it is open.
#pragma once

#include <vector>

#include "playground/request.h"

namespace quarl::runtime::playground_host {

class Playground {
 public:
  virtual ~Playground() = default;
  // Requests queued during the frame, performed by `apply`.
  virtual std::vector<playground::Request>& requests() = 0;
  // Performs the queued requests at `now`; whether anything changed.
  virtual bool apply(double now) = 0;
  virtual bool open() const = 0;
  // The speed the runtime's time scale follows.
  virtual float speed() const = 0;
  // The current story needs continuous frames.
  virtual bool continuous() const = 0;
};

}  // namespace quarl::runtime::playground_host
