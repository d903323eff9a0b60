#include "platform/macos/drop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "image/tiff.h"
#include "platform/dock.h"

namespace quarl::platform::macos::drop {

using appkit::Args;
using appkit::as_bool;
using appkit::as_id;
using appkit::Caller;
using appkit::Class;
using appkit::Id;
using appkit::Object;
using appkit::send;
using appkit::Value;

namespace {

constexpr std::string_view kClassPrefix = "QuarlDrops_";

struct Uti {
  std::string_view type, extension;
};
constexpr Uti kImages[] = {
    {"public.png", "png"},         {"public.jpeg", "jpg"},
    {"com.compuserve.gif", "gif"}, {"org.webmproject.webp", "webp"},
    {"public.heic", "heic"},       {"public.tiff", "png"},
};
constexpr Uti kPromised[] = {
    {"public.png", "png"},
    {"public.jpeg", "jpg"},
    {"public.tiff", "tiff"},
    {"public.heic", "heic"},
    {"com.adobe.pdf", "pdf"},
    {"public.mpeg-4", "mp4"},
    {"public.plain-text", "txt"},
    {"public.utf8-plain-text", "txt"},
    {"com.compuserve.gif", "gif"},
    {"org.webmproject.webp", "webp"},
    {"com.apple.quicktime-movie", "mov"},
};
constexpr std::string_view kPromisedType = "com.apple.pasteboard.promised-file-content-type";

const Dragging* dragging_of(const Id& info) {
  return info ? std::any_cast<Dragging>(&info->ivar) : nullptr;
}

bool offers(const PasteboardItem& item, std::string_view type) {
  for (const std::string& t : item.types)
    if (t == type) return true;
  return false;
}

std::optional<std::string> string_for(const PasteboardItem& item, std::string_view type) {
  const auto it = item.strings.find(type);
  if (it == item.strings.end()) return std::nullopt;
  return it->second;
}

// The usable items with the pasteboard items they came from.
std::vector<std::pair<Item, const PasteboardItem*>> classify(const Dragging& dragging) {
  std::vector<std::pair<Item, const PasteboardItem*>> out;
  for (const PasteboardItem& pb : dragging.items) {
    if (offers(pb, "public.file-url")) {
      const auto url = string_for(pb, "public.file-url");
      if (auto path = url ? file_path(*url) : std::nullopt)
        out.emplace_back(Item{item::File{std::move(*path)}}, &pb);
      continue;
    }
    bool promised = false;
    for (const std::string& t : promise_types()) promised = promised || offers(pb, t);
    if (promised) {
      item::Promise p;
      if (const auto type = string_for(pb, kPromisedType))
        for (const Uti& u : kPromised)
          if (u.type == *type) p.extension = std::string(u.extension);
      out.emplace_back(Item{std::move(p)}, &pb);
      continue;
    }
    for (const Uti& u : kImages)
      if (offers(pb, u.type)) {
        out.emplace_back(Item{item::Image{std::string(u.type), std::string(u.extension)}}, &pb);
        break;
      }
  }
  return out;
}

Point point_in(Object& view, const Dragging& dragging) { return in_view(view, dragging.location); }

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string temporary_folder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(std::size_t(n));
  }
  return true;
}

}  // namespace

struct Promised {
  std::mutex mutex;
  std::size_t expected = 0;
  std::vector<std::string> paths;
  const Object* view = nullptr;
  Point point{};
};

std::string Item::hover_path() const {
  if (const auto* f = std::get_if<item::File>(&kind)) return f->path;
  if (const auto* p = std::get_if<item::Promise>(&kind))
    return p->extension ? "File." + *p->extension : "File";
  return "Image." + std::get<item::Image>(kind).extension;
}

Id dragging_info(Dragging dragging) {
  static Class* const cls = [] {
    Class* c = appkit::class_named("NSDraggingInfo");
    return c ? c : appkit::allocate_class(appkit::class_named("NSObject"), "NSDraggingInfo");
  }();
  Id info = appkit::make(cls);
  info->ivar = std::move(dragging);
  return info;
}

const std::vector<std::string>& promise_types() {
  static const std::vector<std::string> types{std::string(kPromisedType),
                                              "com.apple.pasteboard.promised-file-url"};
  return types;
}

const std::vector<std::string>& registered_types() {
  static const std::vector<std::string> types = [] {
    std::vector<std::string> t{"public.file-url", "NSFilenamesPboardType"};
    for (const Uti& u : kImages) t.emplace_back(u.type);
    for (const std::string& p : promise_types()) t.push_back(p);
    return t;
  }();
  return types;
}

void install(const Id& view) {
  if (!view) return;
  Class* own = view->cls();
  if (own->name().find(kClassPrefix) == std::string::npos) {
    const std::string name = std::string(kClassPrefix) + own->name();
    Class* made = appkit::class_named(name);
    if (!made) {
      made = appkit::allocate_class(own, name);
      if (!made) return;
      made->add_method("draggingEntered:", "Q@:@",
                       [](Object& self, const Class&, const Args& args, Caller) {
                         return Value{std::int64_t(entered(self, as_id(args.at(0))))};
                       });
      made->add_method("draggingUpdated:", "Q@:@",
                       [](Object& self, const Class&, const Args& args, Caller) {
                         return Value{std::int64_t(entered(self, as_id(args.at(0))))};
                       });
      made->add_method("draggingExited:", "v@:@",
                       [](Object& self, const Class&, const Args&, Caller) {
                         exited(self);
                         return Value{};
                       });
      made->add_method(
          "prepareForDragOperation:", "c@:@",
          [](Object& self, const Class&, const Args&, Caller) { return Value{prepare(self)}; });
      made->add_method("performDragOperation:", "c@:@",
                       [](Object& self, const Class&, const Args& args, Caller) {
                         return Value{perform(self, as_id(args.at(0)))};
                       });
    }
    view->set_class(made);
  }
  std::string types;
  for (const std::string& t : registered_types()) types += t + "\n";
  send(view, "registerForDraggedTypes:", {types});
}

Point in_view(Object& view, const appkit::Point& in_window) {
  const appkit::Point p = appkit::as_point(send(view, "convertPoint:fromView:", {in_window, Id{}}));
  double y = p.y;
  if (!as_bool(send(view, "isFlipped"))) y = appkit::as_rect(send(view, "bounds")).size.height - y;
  return {float(p.x), float(y)};
}

std::vector<Step> take(const Id& view) {
  if (!view) return {};
  const auto it = DESTS.find(view.get());
  if (it == DESTS.end()) return {};
  return std::exchange(it->second.steps, {});
}

bool over(const Object* view) {
  const auto it = DESTS.find(view);
  return it != DESTS.end() && it->second.hovering;
}

void push(Step step) {
  Dest& d = DESTS[step.view];
  const bool moved = std::holds_alternative<step::Moved>(step.kind);
  d.hovering = moved || std::holds_alternative<step::Entered>(step.kind);
  if (moved && !d.steps.empty() && std::holds_alternative<step::Moved>(d.steps.back().kind))
    d.steps.back() = std::move(step);
  else
    d.steps.push_back(std::move(step));
}

std::uint64_t update(Object& view, const Id& info) {
  const Dragging* dragging = dragging_of(info);
  if (!dragging) return 0;
  const std::uint64_t op = dragging->source_mask & kCopy      ? kCopy
                           : dragging->source_mask & kGeneric ? kGeneric
                                                              : 0;
  if (!op) {
    if (over(&view)) push({&view, step::Exited{}});
    return 0;
  }
  const Point point = point_in(view, *dragging);
  if (over(&view)) {
    push({&view, step::Moved{point}});
    return op;
  }
  std::vector<std::string> hover;
  for (const auto& [item, pb] : classify(*dragging)) hover.push_back(item.hover_path());
  if (hover.empty()) return 0;
  push({&view, step::Entered{point, std::move(hover)}});
  return op;
}

std::uint64_t entered(Object& view, const Id& info) { return update(view, info); }

void exited(Object& view) {
  if (over(&view)) push({&view, step::Exited{}});
}

bool prepare(Object& view) { return over(&view); }

bool perform(Object& view, const Id& info) {
  const Dragging* dragging = dragging_of(info);
  if (!dragging) return false;
  const Point point = point_in(view, *dragging);
  std::vector<std::string> paths;
  std::optional<std::string> folder;
  bool promised = false;
  for (const auto& [it, pb] : classify(*dragging)) {
    if (const auto* f = std::get_if<item::File>(&it.kind)) {
      paths.push_back(f->path);
    } else if (const auto* image = std::get_if<item::Image>(&it.kind)) {
      if (!folder) folder = drop_dir();
      if (!folder) continue;
      const auto data = pb->data.find(image->uti);
      if (data == pb->data.end()) continue;
      std::vector<std::uint8_t> bytes = data->second;
      if (image->uti == "public.tiff") {
        std::optional<std::vector<std::uint8_t>> png = image::tiff_to_png(bytes);
        if (!png) continue;
        bytes = std::move(*png);
      }
      if (auto path = write_new(*folder, url_stem(*pb), image->extension, bytes))
        paths.push_back(std::move(*path));
    } else {
      promised = true;
    }
  }
  if (promised) {
    if (!folder) folder = drop_dir();
    std::size_t expected = 0;
    for (const auto& r : dragging->receivers)
      expected += std::max<std::size_t>(r ? r->file_types.size() : 0, 1);
    if (folder && !dragging->receivers.empty() && expected > 0) {
      auto record = std::make_shared<Promised>();
      record->expected = expected;
      record->paths = paths;
      record->view = &view;
      record->point = point;
      for (const auto& r : dragging->receivers)
        if (r && r->receive)
          r->receive(*folder,
                     [record](std::optional<std::string> path, std::optional<std::string> error) {
                       receive(record, std::move(path), std::move(error));
                     });
      return true;
    }
  }
  if (paths.empty()) {
    push({&view, step::Exited{}});
    return false;
  }
  push({&view, step::Dropped{point, std::move(paths)}});
  return true;
}

void receive(const std::shared_ptr<Promised>& record, std::optional<std::string> path,
             std::optional<std::string> error) {
  std::vector<std::string> paths;
  {
    const std::lock_guard held(record->mutex);
    if (record->expected > 0) --record->expected;
    if (path && !error) record->paths.push_back(std::move(*path));
    if (record->expected > 0) return;
    paths = std::move(record->paths);
    record->paths.clear();
  }
  main_queue::on_main([view = record->view, point = record->point, paths = std::move(paths)] {
    if (paths.empty())
      push({view, step::Exited{}});
    else
      push({view, step::Dropped{point, paths}});
  });
}

std::vector<Item> items(const Dragging& dragging) {
  std::vector<Item> out;
  for (auto& [item, pb] : classify(dragging)) out.push_back(std::move(item));
  return out;
}

std::optional<std::string> file_path(std::string_view url) {
  constexpr std::string_view scheme = "file://";
  if (!url.starts_with(scheme)) return std::nullopt;
  url.remove_prefix(scheme.size());
  const std::size_t slash = url.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = url.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  url.remove_prefix(slash);
  url = url.substr(0, url.find_first_of("?#"));
  std::string path;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] != '%') {
      path.push_back(url[i]);
      continue;
    }
    if (i + 2 >= url.size() || hex(url[i + 1]) < 0 || hex(url[i + 2]) < 0) return std::nullopt;
    const char c = char(hex(url[i + 1]) * 16 + hex(url[i + 2]));
    if (c == '\0') return std::nullopt;
    path.push_back(c);
    i += 2;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string url_stem(const PasteboardItem& item) {
  const std::string image = "Image";
  const auto url = string_for(item, "public.url");
  if (!url) return image;
  const std::size_t scheme = url->find("://");
  if (scheme == std::string::npos) return image;
  std::string rest = url->substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.find('/') == std::string::npos) return image;
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string segment = rest.substr(rest.rfind('/') == std::string::npos ? 0 : rest.rfind('/') + 1);
  if (const std::size_t dot = segment.rfind('.'); dot != std::string::npos) segment.resize(dot);
  std::string stem;
  std::size_t characters = 0;
  for (const char c : segment) {
    if (c == '\0' || c == ':' || c == '\\') continue;
    // A UTF-8 lead byte starts a character; the 81st ends the stem.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++characters > 80) break;
    stem.push_back(c);
  }
  if (stem.empty() || stem.front() == '.') return image;
  return stem;
}

std::optional<std::string> drop_base() {
  const std::string base = temporary_folder() + "/quarl-drops-" + std::to_string(::geteuid());
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st {};
  if (::lstat(base.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return std::nullopt;
  return base;
}

std::optional<std::string> drop_dir() {
  static std::atomic<std::uint64_t> counter{0};
  const auto base = drop_base();
  if (!base) return std::nullopt;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::max<std::int64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count(), 0);
  std::string name = *base + "/" + std::to_string(::getpid()) + "-" + std::to_string(ms) + "-" +
                     std::to_string(counter.fetch_add(1)) + "-XXXXXX";
  if (!::mkdtemp(name.data())) return std::nullopt;
  return name;
}

std::optional<std::string> write_new(const std::string& folder, const std::string& stem,
                                     const std::string& extension,
                                     std::span<const std::uint8_t> bytes) {
  for (int n = 1; n < 10000; ++n) {
    const std::string path =
        folder + "/" + stem + (n == 1 ? "" : " " + std::to_string(n)) + "." + extension;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    const bool written = write_all(fd, bytes);
    if (::close(fd) != 0 || !written) {
      ::unlink(path.c_str());
      return std::nullopt;
    }
    return path;
  }
  return std::nullopt;
}

}  // namespace quarl::platform::macos::drop
