// Dragging an element's item out of the window: files, a PNG and text, with a drag image that is
// the item's own or a snapshot of the element. SDL2 and X11 give no drag source, so a window
// here has no dragging session: a drag ends cancelled at once unless a session stand-in is
// installed, which records what a session would carry and ends with the outcome it is given.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/format.h"
#include "quarl_base/geometry.h"

namespace quarl::render {
class Renderer;
}  // namespace quarl::render
namespace quarl::gpu {
class Device;
class Queue;
}  // namespace quarl::gpu

namespace quarl::drag_out {

enum class DragImagePlacement : std::uint8_t { Pointer = 0, Element = 1, Origin = 2 };

struct DragImage {
  std::vector<std::uint8_t> png;
  std::optional<std::array<float, 2>> size;  // window points; none: the image's own
  DragImagePlacement placement = DragImagePlacement::Pointer;
  std::array<float, 2> origin{};  // window points, for Origin
  friend bool operator==(const DragImage&, const DragImage&) = default;
};

namespace operation {
inline constexpr std::uint8_t copy = 1;
inline constexpr std::uint8_t move = 2;
inline constexpr std::uint8_t link = 4;
}  // namespace operation

// What an element's drag-out handler hands over.
struct DragItem {
  std::vector<std::string> files;
  std::optional<std::vector<std::uint8_t>> png;
  std::optional<std::string> text;
  std::optional<DragImage> image;  // none: the host's snapshot
  // The drag image is flattened over this opaque colour (linear light) first.
  std::optional<std::array<float, 3>> background;
  std::uint8_t operations = operation::copy;
  // Something to drag: a file, a PNG or a text.
  bool draggable() const { return !files.empty() || png || text; }
};

// In window points.
using Rect = quarl::Rect;

// Recorded by pointer routing when a press drags an element past the threshold.
struct DragOutStart {
  std::string key;
  DragItem item;
  Rect visible_rect{};             // the element's rectangle cut to what shows
  Rect rect{};                     // its whole layout rectangle
  std::array<float, 2> pointer{};  // where the press began
};

enum class DragOutcome : std::uint8_t { Copied, Moved, Linked, Cancelled };

// The drag-out a press started that the frame has not begun yet.
struct Pending {
  DragOutStart start;
};

using Completion = std::function<void(DragOutcome)>;

// What a platform session would be given, as the stand-in records it.
struct SessionItem {
  std::optional<std::string> file_url;  // also the URL type
  std::optional<std::string> string;
  std::optional<std::vector<std::uint8_t>> png;
  friend bool operator==(const SessionItem&, const SessionItem&) = default;
};
struct Session {
  std::vector<SessionItem> items;
  std::vector<Rect> frames;  // one per item, the n-th shifted by 3 * min(n, 4) points
  std::optional<DragImage> image;
  std::uint8_t mask = 0;
  // Ends the drag with the target's operation (the kit's bits: copy 1, link 2, generic 4,
  // move 16, delete 32; 0 for none); the completion runs once.
  void end(std::uint64_t operation);
  ~Session();  // a session dropped before it ended is Cancelled
  Completion completion;
};

// The stand-in for the platform's dragging sessions; installed by tests. Without one, every drag
// ends Cancelled at once.
struct SessionHost {
  std::vector<std::shared_ptr<Session>> sessions;
};
std::shared_ptr<SessionHost>& session_host();

// The outcome for a drop's operation bits.
DragOutcome outcome_for(std::uint64_t operation);

// The drag-outs begun on this thread, in order.
std::vector<DragOutStart>& started();

// Starts the drag: the item's own image, else `snapshot`, flattened over the item's background;
// `done` runs exactly once, at once when no session can start.
void begin(DragOutStart start, std::optional<DragImage> snapshot, Completion done);

// 8-bit RGBA PNG, not interlaced, with an sRGB chunk; none for an empty picture or a byte count
// that is not width x height x 4.
std::optional<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                                    const std::vector<std::uint8_t>& rgba);

// The image composited over an opaque colour in linear light; as it was when it does not decode.
DragImage flatten(DragImage image, std::array<float, 3> background);

// The window's frame drawn again offscreen and the rectangle (window points) cut out of it as a
// PNG placed exactly over it; none for another format than 8-bit RGBA or BGRA, an empty
// rectangle or a failed read-back.
std::optional<DragImage> snapshot(const std::shared_ptr<gpu::Device>& device,
                                  const std::shared_ptr<gpu::Queue>& queue,
                                  render::Renderer& renderer, gpu::TextureFormat format,
                                  std::uint32_t width, std::uint32_t height,
                                  std::array<float, 4> clear, float scale, Rect rect);

}  // namespace quarl::drag_out
