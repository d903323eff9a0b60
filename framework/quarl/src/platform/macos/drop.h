// Files dragged onto a window: the content view becomes a drop target whose dragging methods
// queue drop steps per view, which the window host takes on the main thread. Images dragged as
// data and promised files become real files in a new private folder per drop, so the
// application only ever sees paths.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/appkit/objc.h"

namespace quarl::platform::macos::drop {

using Point = std::array<float, 2>;  // points in the view, top-left origin

namespace step {
struct Entered {
  Point point{};
  std::vector<std::string> paths;  // hover paths
  friend bool operator==(const Entered&, const Entered&) = default;
};
struct Moved {
  Point point{};
  friend bool operator==(const Moved&, const Moved&) = default;
};
struct Dropped {
  Point point{};
  std::vector<std::string> paths;
  friend bool operator==(const Dropped&, const Dropped&) = default;
};
struct Exited {
  friend bool operator==(const Exited&, const Exited&) = default;
};
}  // namespace step

struct Step {
  const appkit::Object* view = nullptr;
  std::variant<step::Entered, step::Moved, step::Dropped, step::Exited> kind;
  friend bool operator==(const Step&, const Step&) = default;
};

struct Dest {
  std::vector<Step> steps;
  bool hovering = false;
};
inline thread_local std::map<const appkit::Object*, Dest> DESTS;

namespace item {
struct File {
  std::string path;
  friend bool operator==(const File&, const File&) = default;
};
struct Promise {
  std::optional<std::string> extension;
  friend bool operator==(const Promise&, const Promise&) = default;
};
struct Image {
  std::string uti;
  std::string extension;
  friend bool operator==(const Image&, const Image&) = default;
};
}  // namespace item

struct Item {
  std::variant<item::File, item::Promise, item::Image> kind;
  std::string hover_path() const;
  friend bool operator==(const Item&, const Item&) = default;
};

// One item of the dragging pasteboard, as the kit's stand-in offers it.
struct PasteboardItem {
  std::vector<std::string> types;
  std::map<std::string, std::string, std::less<>> strings;
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> data;
};

// A promised-file reader: the written file's path, or an error.
using Reader =
    std::function<void(std::optional<std::string> path, std::optional<std::string> error)>;

// A source's promise of files, written into the folder it is given; it calls the reader once per
// file, on threads of its own.
struct PromiseReceiver {
  std::vector<std::string> file_types;
  std::function<void(const std::string& folder, Reader reader)> receive;
};

// What the kit hands the dragging methods: an object of "NSDraggingInfo" whose ivar holds this.
struct Dragging {
  std::vector<PasteboardItem> items;
  std::vector<std::shared_ptr<PromiseReceiver>> receivers;
  std::uint64_t source_mask = 1;
  appkit::Point location;  // window coordinates, bottom-left origin
};
appkit::Id dragging_info(Dragging dragging);

constexpr std::uint64_t kCopy = 1;
constexpr std::uint64_t kGeneric = 4;

// The promise types the kit's promise receivers read.
const std::vector<std::string>& promise_types();
const std::vector<std::string>& registered_types();

void install(const appkit::Id& view);
std::vector<Step> take(const appkit::Id& view);
// A point in the window's coordinates in the view, top-left origin.
Point in_view(appkit::Object& view, const appkit::Point& in_window);
bool over(const appkit::Object* view);
void push(Step step);

std::uint64_t update(appkit::Object& view, const appkit::Id& info);
std::uint64_t entered(appkit::Object& view, const appkit::Id& info);
void exited(appkit::Object& view);
bool prepare(appkit::Object& view);
bool perform(appkit::Object& view, const appkit::Id& info);

std::vector<Item> items(const Dragging& dragging);
std::optional<std::string> file_path(std::string_view url);
std::string url_stem(const PasteboardItem& item);

// The private per-user base under the temporary folder: made 0700 when missing, and used only
// when it is a real folder (not a link) of this user that nobody else may enter.
std::optional<std::string> drop_base();
// A new folder under the base for one drop.
std::optional<std::string> drop_dir();
// Writes a new file "stem.ext" in the folder, or "stem 2.ext", "stem 3.ext"... when the name is
// taken by anything (a link too); never follows or replaces what is there. Its path.
std::optional<std::string> write_new(const std::string& folder, const std::string& stem,
                                     const std::string& extension,
                                     std::span<const std::uint8_t> bytes);

// A promise drop's record, shared with its readers.
struct Promised;
void receive(const std::shared_ptr<Promised>& record, std::optional<std::string> path,
             std::optional<std::string> error);

}  // namespace quarl::platform::macos::drop
