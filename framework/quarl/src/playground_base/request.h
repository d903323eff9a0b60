// What changes the playground: one queue of requests, performed in order at commit time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quarl::playground {

namespace request {
struct Open {
  std::optional<std::string> story;
};
struct OpenAt {
  std::string story;
  std::optional<std::string> variant;
};
struct Close {};
struct Toggle {};
struct Select {
  std::size_t entry = 0;
};
struct Replay {};
struct Carry {};
struct Variant {
  std::size_t index = 0;
};
struct Trigger {
  char key = 0;
};
struct Dark {
  bool on = false;
};
struct Size {
  std::size_t preset = 0;
};
struct ReduceMotion {
  bool on = false;
};
struct Header {
  std::string group;
};
struct Fold {
  std::string group;
  std::uint8_t how = 0;  // 0 unfold, 1 fold, 2 toggle
};
}  // namespace request

// The variants in their fixed order: Replay and every later one form one class.
using Request =
    std::variant<request::Open, request::OpenAt, request::Close, request::Toggle, request::Select,
                 request::Replay, request::Carry, request::Variant, request::Trigger, request::Dark,
                 request::Size, request::ReduceMotion, request::Header, request::Fold>;

}  // namespace quarl::playground
