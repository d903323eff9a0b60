// The motion trace: one JSON object per frame and line, with each element's presented geometry,
// the frame's events and intents, removals and named measurement channels. Only what changed is
// written; the format is read back by the tooling and the motion checks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarl_motion/props.h"
#include "quarl_motion/scene/presented.h"
#include "quarl_motion/store.h"

namespace quarl_motion::trace {

using props::NodeId;

// Where lines go; errors are the sink's own business and never stop the trace.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(std::string_view bytes) = 0;
  virtual void flush() = 0;
};

// `text` as a JSON string literal.
std::string json_str(std::string_view text);
void append_json_str(std::string& out, std::string_view text);
// `value` rounded half away from zero to `decimals` places, in its shortest round-trip form
// without exponent.
void append_rounded(std::string& out, double value, int decimals);

struct Channel {
  std::optional<double> current;
  std::optional<double> previous;
  std::string name;
  std::string kind;                                            // "level", "phase" or "position"
  std::optional<std::pair<std::uint32_t, std::string>> owner;  // element id and unit
  bool announced = false;
};

// Named measurements sampled each frame; shared by the motion trace and the tooling's trace.
class TraceChannels {
 public:
  // Non-finite values are ignored; an unknown kind is fatal.
  void sample(std::string_view name, std::string_view kind, float value);
  void owner(std::string_view name, std::uint32_t element, std::string_view unit);
  void remove(std::string_view name);
  // Appends the "cm", "c" and "cg" sections, each only when not empty.
  void write_json(std::string& line);

  std::span<const Channel> channels() const { return channels_; }

 private:
  std::vector<Channel> channels_;
  std::unordered_map<std::string, std::size_t, quarl::FxHash, std::equal_to<>> by_name_;
};

class MotionTrace {
 public:
  MotionTrace(std::unique_ptr<Sink> sink, double frame_rate, float scale, std::string default_class,
              std::string default_host);
  ~MotionTrace();
  MotionTrace(const MotionTrace&) = delete;
  MotionTrace& operator=(const MotionTrace&) = delete;

  // Writes one line for a frame at `now` seconds.
  void frame(std::span<const scene::Presented> presented, std::span<const NodeId> removed,
             std::span<const store::MotionEvent> events, std::span<const scene::Intent> intents,
             double now);
  void event(std::string text);
  void channel(std::string_view name, std::string_view kind, float value) {
    channels_.sample(name, kind, value);
  }
  // True when the node's (class, host) pair changed.
  bool set_namespace(NodeId node, std::optional<std::pair<std::string, std::string>> pair);
  // True when the node's name changed.
  bool set_name(NodeId node, std::optional<std::string> name);
  TraceChannels& channels() { return channels_; }

 private:
  struct Descriptor {
    std::string name, cls, host;
  };
  struct Values {
    std::array<float, 6> v{};  // x, y, w, h, opacity, radius; rounded
    std::uint32_t flags = 0;
    bool clip = false;
    value::Rect c{};
  };
  std::uint32_t id_of(NodeId node);

  std::unique_ptr<Sink> sink_;
  bool started_ = false;
  double last_time_ = 0;
  std::string line_;
  double frame_rate_;
  float scale_;
  std::string default_class_, default_host_;
  std::vector<std::string> pending_;
  std::unordered_map<NodeId, std::uint32_t> ids_;
  std::unordered_map<NodeId, std::string> names_;
  std::unordered_map<NodeId, std::pair<std::string, std::string>> namespaces_;
  std::unordered_map<NodeId, Descriptor> descriptors_;
  std::unordered_map<std::uint32_t, Values> values_;
  std::unordered_map<NodeId, std::size_t> presented_at_;
  std::string descriptor_list_, value_list_;
  TraceChannels channels_;
};

}  // namespace quarl_motion::trace
