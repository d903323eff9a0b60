/*
 * Connects the app to the session bus and shows the tray item there. The item's setters run on the
 * app's side and only fill a snapshot under its mutex, raise a flag and wake the bus thread; that
 * thread emits the matching signal, and the tray then reads the new values through the property
 * getter. After serve has started the thread, the connection belongs to it until the destructor
 * has stopped it, so claim and ask_reopen come before serve. The served state is passed to sd-bus
 * as a raw pointer and must stay at one address until the connection is closed.
 */
#include "status_item/sni/bus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace oculet_mcp_gui::status_item::sni {

namespace {

// sd-bus reports failure as a negative errno value, so the sign is turned before the lookup:
// -ENOENT gives the text for ENOENT.
std::string bus_error(int r) { return std::strerror(-r); }

// What the tray reads of the item; written by the main thread, read by the bus thread.
struct Snapshot {
  // Guards the fields below except wake_fd, which keeps its value from construction to destruction
  // and is read without the lock.
  std::mutex mutex;
  std::vector<Pixmap> pixmaps;
  std::string description;
  std::string title = "Oculet";
  std::string tooltip;
  // Flags and not counters: several changes made before the bus thread looks end in one signal,
  // and the tray reads just the latest values.
  bool new_icon = false;
  bool new_tooltip = false;
  // Wakes the bus thread; lives as long as the item that writes it.
  int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

  Snapshot() = default;
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  ~Snapshot() {
    if (wake_fd >= 0) ::close(wake_fd);
  }
};

// Adds one to the eventfd's counter, which keeps it readable until drain. The result can be
// ignored: a full counter refuses the write but is readable already.
void wake(int fd) {
  const std::uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

// One read sets the counter back to zero, however many wakes were added. Without it poll would
// return at once in every round.
void drain(int fd) {
  std::uint64_t count = 0;
  (void)!::read(fd, &count, sizeof count);
}

class SniItem final : public Item {
 public:
  explicit SniItem(std::shared_ptr<Snapshot> snapshot) : snapshot_(std::move(snapshot)) {}
  bool has_button() override { return true; }
  bool set_image(std::vector<Pixmap> pixmaps, std::string_view description) override {
    // Has to be worked out before the vector is moved into the snapshot.
    const bool shown = !pixmaps.empty();
    {
      const std::lock_guard lock(snapshot_->mutex);
      snapshot_->pixmaps = std::move(pixmaps);
      snapshot_->description = description;
      snapshot_->new_icon = true;
    }
    // The wake comes after the lock's scope, so the bus thread doesn't wake up just to wait for
    // the mutex.
    wake(snapshot_->wake_fd);
    return shown;
  }
  void set_title(std::string_view title) override {
    const std::lock_guard lock(snapshot_->mutex);
    snapshot_->title = title;
  }
  void set_tooltip(std::string_view text) override {
    {
      const std::lock_guard lock(snapshot_->mutex);
      snapshot_->tooltip = text;
      snapshot_->new_tooltip = true;
    }
    wake(snapshot_->wake_fd);
  }

 private:
  // Shared with the bus side, so an item that outlives the Bus still writes to a live snapshot and
  // an open wake_fd, though nothing reads them any more.
  std::shared_ptr<Snapshot> snapshot_;
};

}  // namespace

struct Bus::Served {
  Handlers handlers;
  std::shared_ptr<Snapshot> snapshot = std::make_shared<Snapshot>();
  std::string unique_name;
  bool said_unregistered = false;
  // The pending registration call. Dropping the slot cancels the wait for its reply, so
  // on_registered won't run for it.
  sd_bus_slot* registering = nullptr;

  ~Served() { sd_bus_slot_unref(registering); }
};

namespace {

// Appends an "a(iiay)" array. The container is opened and closed for an empty list too, because
// the reply must still match its signature. The first negative result skips the remaining steps
// and is returned.
int append_pixmaps(sd_bus_message* reply, const std::vector<Pixmap>& pixmaps) {
  int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
  for (const Pixmap& p : pixmaps) {
    if (r < 0) return r;
    r = sd_bus_message_open_container(reply, 'r', "iiay");
    if (r >= 0) r = sd_bus_message_append(reply, "ii", p.width, p.height);
    // The pixel data goes in as plain bytes, four for each pixel, so a 22 by 22 picture adds 1936
    // bytes.
    if (r >= 0) r = sd_bus_message_append_array(reply, 'y', p.argb.data(), p.argb.size());
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  return r < 0 ? r : sd_bus_message_close_container(reply);
}

// Serves each property in the item's vtable. The fixed ones are answered before the lock is taken.
// Whatever name is left at the end is answered as ToolTip, so a new property needs its own branch
// above that point.
int get_property(sd_bus* /*bus*/, const char* /*path*/, const char* /*interface*/,
                 const char* property, sd_bus_message* reply, void* userdata,
                 sd_bus_error* /*error*/) {
  auto& served = *static_cast<Bus::Served*>(userdata);
  const std::string_view name = property;
  if (name == "Category") return sd_bus_message_append(reply, "s", "ApplicationStatus");
  if (name == "Id") return sd_bus_message_append(reply, "s", "oculet-mcp-gui");
  if (name == "Status") return sd_bus_message_append(reply, "s", "Active");
  if (name == "IconName") return sd_bus_message_append(reply, "s", "");
  if (name == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
  Snapshot& s = *served.snapshot;
  // Held until the reply is filled, since the append calls read straight from the snapshot's
  // strings and pixel buffers, which a setter could replace meanwhile.
  const std::lock_guard lock(s.mutex);
  if (name == "Title") return sd_bus_message_append(reply, "s", s.title.c_str());
  if (name == "IconPixmap") return append_pixmaps(reply, s.pixmaps);
  // ToolTip: (icon name, icon pixmaps, title, description).
  int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
  if (r >= 0) r = sd_bus_message_append(reply, "s", "");
  if (r >= 0) r = append_pixmaps(reply, {});
  // The tooltip's words go into the title field; the icon name, pixmaps and description are sent
  // empty.
  if (r >= 0) r = sd_bus_message_append(reply, "ss", s.tooltip.c_str(), "");
  return r < 0 ? r : sd_bus_message_close_container(reply);
}

int on_activate(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
  auto& served = *static_cast<Bus::Served*>(userdata);
  std::int32_t x = 0, y = 0;
  if (const int r = sd_bus_message_read(m, "ii", &x, &y); r < 0) return r;
  if (served.handlers.activate) served.handlers.activate(x, y);
  return sd_bus_reply_method_return(m, "");
}

// The reply goes out after the handler has returned, so a slow handler uses up the time that
// ask_reopen waits on the other side.
int on_reopen(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
  auto& served = *static_cast<Bus::Served*>(userdata);
  if (served.handlers.reopen) served.handlers.reopen();
  return sd_bus_reply_method_return(m, "");
}

// The signatures must match what get_property appends. CONST marks values that don't change while
// the item is exported; Title, IconPixmap and ToolTip can change and go without it. UNPRIVILEGED
// lets ordinary clients make the call.
const sd_bus_vtable kItemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", get_property, 0, 0),
    SD_BUS_PROPERTY("Status", "s", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", get_property, 0, 0),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", get_property, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", on_activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_VTABLE_END};

const sd_bus_vtable kAppVtable[] = {
    SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Reopen", "", "", on_reopen, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// The answer to register_item. A refusal is passed on with its message, or its error name when
// there is no message. The said_unregistered flag is not cleared again, so the handler hears of
// one failure at most, even if later watchers refuse too.
int on_registered(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
  auto& served = *static_cast<Bus::Served*>(userdata);
  served.registering = sd_bus_slot_unref(served.registering);
  const sd_bus_error* failed = sd_bus_message_get_error(m);
  if (!failed || served.said_unregistered) return 0;
  served.said_unregistered = true;
  if (served.handlers.unregistered)
    served.handlers.unregistered(failed->message ? failed->message : failed->name);
  return 0;
}

// Sends the registration without waiting; the answer comes to on_registered from the bus thread's
// loop. An earlier call still pending is dropped first, so only the newest one can report. A call
// that can't even be sent is reported here, under the same once-only flag.
void register_item(sd_bus* bus, Bus::Served& served) {
  served.registering = sd_bus_slot_unref(served.registering);
  const int r = sd_bus_call_method_async(bus, &served.registering, kWatcherName, kWatcherPath,
                                         kWatcherName, "RegisterStatusNotifierItem", on_registered,
                                         &served, "s", served.unique_name.c_str());
  if (r < 0 && !served.said_unregistered) {
    served.said_unregistered = true;
    if (served.handlers.unregistered) served.handlers.unregistered(bus_error(r));
  }
}

// A new owner of the watcher's name has not heard of the item.
int on_watcher_owner(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
  const char* name = nullptr;
  const char* before = nullptr;
  const char* after = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0) return 0;
  // The match has no name filter, so changes of other names arrive here too. An empty new owner
  // means that the watcher has gone and there is nobody to register with.
  if (std::string_view(name) == kWatcherName && after && *after)
    register_item(sd_bus_message_get_bus(m), *static_cast<Bus::Served*>(userdata));
  return 0;
}

}  // namespace

std::expected<std::unique_ptr<Bus>, std::string> Bus::open(std::optional<std::string> address) {
  sd_bus* bus = nullptr;
  int r = 0;
  if (address) {
    r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address->c_str());
    // A connection set up by hand must be told that it talks to a bus, so that it says Hello and
    // gets the unique name serve needs. sd_bus_open_user does this itself.
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
  } else {
    r = sd_bus_open_user(&bus);
  }
  if (r < 0) {
    sd_bus_unref(bus);
    return std::unexpected(bus_error(r));
  }
  return std::unique_ptr<Bus>(new Bus(bus));
}

Bus::Bus(sd_bus* bus) : bus_(bus), stop_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// The order matters. The thread is stopped first, because a connection must not be used from two
// threads at once. The bus is closed next, while the served state its callbacks point to still
// exists. The stop descriptor is closed when nobody polls it any more.
Bus::~Bus() {
  if (thread_.joinable()) {
    wake(stop_fd_);
    thread_.join();
  }
  sd_bus_flush_close_unref(bus_);
  served_.reset();
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

// With no flags the request neither queues for the name nor takes it from its owner, so a name
// held elsewhere comes back at once as -EEXIST.
std::expected<bool, std::string> Bus::claim() {
  const int r = sd_bus_request_name(bus_, kInstanceName, 0);
  if (r == -EEXIST) return false;
  if (r < 0) return std::unexpected(bus_error(r));
  return true;
}

// Blocks the caller until the reply or the limit. sd-bus counts in microseconds, so the default of
// 5000 ms is passed as 5,000,000.
std::expected<void, std::string> Bus::ask_reopen(std::chrono::milliseconds limit) {
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r =
      sd_bus_message_new_method_call(bus_, &call, kInstanceName, kAppPath, kAppInterface, "Reopen");
  if (r >= 0) r = sd_bus_call(bus_, call, std::uint64_t(limit.count()) * 1000, &error, &reply);
  // The text is copied here because freeing the error below also frees its message.
  std::string why = r < 0 ? (error.message ? error.message : bus_error(r)) : std::string();
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  if (r < 0) return std::unexpected(why);
  return {};
}

// Everything the callbacks use is filled in before the objects are exported, and all the bus calls
// are made before the thread starts, which is why the served state other than the snapshot needs
// no lock.
std::shared_ptr<Item> Bus::serve(Handlers handlers) {
  served_ = std::make_unique<Served>();
  served_->handlers = std::move(handlers);
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(bus_, &unique) >= 0 && unique) served_->unique_name = unique;
  auto item = std::make_shared<SniItem>(served_->snapshot);
  sd_bus_add_object_vtable(bus_, nullptr, kItemPath, kItemInterface, kItemVtable, served_.get());
  sd_bus_add_object_vtable(bus_, nullptr, kAppPath, kAppInterface, kAppVtable, served_.get());
  sd_bus_match_signal(bus_, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus", "NameOwnerChanged", on_watcher_owner, served_.get());
  register_item(bus_, *served_);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::exit(1);
  }
  return item;
}

// Each round handles what has arrived, emits signals for changed fields, then sleeps in poll until
// the bus, a setter, the destructor or an sd-bus timeout needs it.
void Bus::run() {
  Served& served = *served_;
  for (;;) {
    int r = 0;
    // A positive result means that there may be more to do, so poll is reached only once sd-bus
    // has nothing left to process.
    do {
      r = sd_bus_process(bus_, nullptr);
    } while (r > 0);
    // The bus is gone: the item stays as it is, unseen.
    if (r < 0) return;
    bool icon = false, tooltip = false;
    {
      const std::lock_guard lock(served.snapshot->mutex);
      // Reads and clears the flag in one step under the lock. A setter that comes later raises it
      // again and wakes poll, so its change isn't lost.
      icon = std::exchange(served.snapshot->new_icon, false);
      tooltip = std::exchange(served.snapshot->new_tooltip, false);
    }
    if (icon) sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "NewIcon", "");
    if (tooltip) sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "NewToolTip", "");
    // Goes back to sd_bus_process before sleeping, so that the signals just emitted, and work they
    // bring about, are dealt with first.
    if (icon || tooltip) continue;

    // -1 sleeps without limit, for when sd-bus has no timeout pending.
    int wait = -1;
    std::uint64_t deadline = 0;
    if (sd_bus_get_timeout(bus_, &deadline) >= 0 && deadline != UINT64_MAX) {
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      const std::uint64_t now_us = std::uint64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
      // The deadline is an absolute monotonic time in microseconds. The wait is rounded up, so
      // 1500 µs becomes 2 ms; rounding down would wake too early and spin. The cap of 60,000 ms
      // keeps the value within an int, and a longer wait just takes more rounds.
      wait = deadline <= now_us
                 ? 0
                 : int(std::min<std::uint64_t>((deadline - now_us + 999) / 1000, 60'000));
    }
    const int events = sd_bus_get_events(bus_);
    // The checks below use these positions: 0 is the bus, 1 the snapshot's wake, 2 the stop
    // request. The bus needs no check, as the next round processes it anyway.
    pollfd fds[3] = {{sd_bus_get_fd(bus_), short(events < 0 ? POLLIN : events), 0},
                     {served.snapshot->wake_fd, POLLIN, 0},
                     {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 3, wait) < 0 && errno != EINTR) return;
    if (fds[2].revents != 0) return;
    if (fds[1].revents != 0) drain(served.snapshot->wake_fd);
  }
}

}  // namespace oculet_mcp_gui::status_item::sni
