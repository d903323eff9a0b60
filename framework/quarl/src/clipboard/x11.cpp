// The CLIPBOARD selection as the clipboard worker's board. Owning it, the worker answers other
// clients from its own content; reading another owner's, it converts target by target, every
// transfer bounded in size and in time.
#include "clipboard/x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "common/text.h"

namespace quarl::clipboard::x11 {

namespace x11_detail {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kConcealedHint = "secret";
constexpr std::string_view kMetaCharset = "<meta charset=\"utf-8\">";
// What one property of an incremental transfer to a reader carries.
constexpr std::size_t kIncrementalChunk = 1 << 20;

// The HTML as written: a UTF-8 charset declared in front unless one is near its start.
std::string html_as_written(std::string_view html) {
  std::string head(html.substr(0, 1024));
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (head.find("charset") != std::string::npos) return std::string(html);
  return std::string(kMetaCharset) + std::string(html);
}

void wipe_bytes(Bytes& b) { wipe(b.data(), b.capacity()); }

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// file:// URIs of a uri-list as paths; other lines are skipped.
std::vector<std::string> paths_of(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const std::size_t nl = list.find('\n');
    std::string_view line = list.substr(0, nl);
    list = nl == std::string_view::npos ? std::string_view() : list.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#' || !line.starts_with("file://")) continue;
    line.remove_prefix(7);
    const std::size_t slash = line.find('/');
    if (slash == std::string_view::npos) continue;
    const std::string_view host = line.substr(0, slash);
    if (!host.empty() && host != "localhost") continue;
    std::string path;
    bool ok = true;
    for (std::size_t i = slash; i < line.size(); ++i) {
      if (line[i] != '%') {
        path.push_back(line[i]);
        continue;
      }
      const int hi = i + 2 < line.size() ? hex(line[i + 1]) : -1;
      const int lo = hi >= 0 ? hex(line[i + 2]) : -1;
      if (lo < 0 || (hi == 0 && lo == 0)) {
        ok = false;
        break;
      }
      path.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    }
    if (ok && oculet::text::valid_utf8(path)) out.push_back(std::move(path));
  }
  return out;
}

std::string uri_list(const std::vector<std::string>& files) {
  std::string out;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const std::string& path : files) {
    out += "file://";
    for (unsigned char c : path) {
      if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c)) {
        out.push_back(static_cast<char>(c));
      } else {
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      }
    }
    out += "\r\n";
  }
  return out;
}

// Text that claims to be UTF-8 but may not be: UTF-16 with a byte-order mark (as some browsers
// write HTML) is decoded, invalid sequences become U+FFFD.
std::string text_of(const Bytes& b) {
  const std::string_view raw(reinterpret_cast<const char*>(b.data()), b.size());
  if (raw.size() >= 2 && (raw.starts_with("\xff\xfe") || raw.starts_with("\xfe\xff"))) {
    const bool little = raw[0] == '\xff';
    std::string out;
    for (std::size_t i = 2; i + 1 < raw.size(); i += 2) {
      const auto unit = [&](std::size_t at) {
        const auto a = static_cast<unsigned char>(raw[at]),
                   c = static_cast<unsigned char>(raw[at + 1]);
        return static_cast<char32_t>(little ? a | c << 8 : a << 8 | c);
      };
      char32_t u = unit(i);
      if (u >= 0xD800 && u < 0xDC00 && i + 3 < raw.size()) {
        const char32_t lo = unit(i + 2);
        if (lo >= 0xDC00 && lo < 0xE000) {
          u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          i += 2;
        } else {
          u = 0xFFFD;
        }
      } else if (u >= 0xD800 && u < 0xE000) {
        u = 0xFFFD;
      }
      oculet::text::append_utf8(out, u);
    }
    return out;
  }
  if (oculet::text::valid_utf8(raw)) return std::string(raw);
  return oculet::text::lossy(raw);
}

// Xlib's error handler is the process's own. Errors of the clipboard's connection (a reader's
// window gone mid-transfer) are dropped, not the process's end; others go to the handler found.
std::atomic<Display*> board_display{nullptr};
XErrorHandler earlier_handler = nullptr;
int drop_board_errors(Display* d, XErrorEvent* e) {
  if (d == board_display.load()) return 0;
  return earlier_handler ? earlier_handler(d, e) : 0;
}

class X11Board final : public Backend {
 public:
  X11Board(Display* display, Clock clock) : dpy_(display), clock_(std::move(clock)) {
    static std::once_flag installed;
    std::call_once(installed, [] { earlier_handler = XSetErrorHandler(drop_board_errors); });
    board_display.store(dpy_);
    const Window root = DefaultRootWindow(dpy_);
    win_ = XCreateSimpleWindow(dpy_, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(dpy_, win_, PropertyChangeMask);
    const auto atom = [&](const char* name) { return XInternAtom(dpy_, name, False); };
    clipboard_ = atom("CLIPBOARD");
    targets_ = atom("TARGETS");
    utf8_ = atom("UTF8_STRING");
    plain_ = atom("text/plain;charset=utf-8");
    html_ = atom("text/html");
    rtf_ = atom("text/rtf");
    png_ = atom("image/png");
    tiff_ = atom("image/tiff");
    uris_ = atom("text/uri-list");
    incr_ = atom("INCR");
    hint_ = atom("x-kde-passwordManagerHint");
    property_ = atom("QUARL_CLIPBOARD");
    int error_base = 0;
    if (XFixesQueryExtension(dpy_, &fixes_event_, &error_base)) {
      XFixesSelectSelectionInput(dpy_, win_, clipboard_,
                                 XFixesSetSelectionOwnerNotifyMask |
                                     XFixesSelectionWindowDestroyNotifyMask |
                                     XFixesSelectionClientCloseNotifyMask);
    }
    // Each request may carry at most this much property data.
    long units = XExtendedMaxRequestSize(dpy_);
    if (units == 0) units = XMaxRequestSize(dpy_);
    max_property_ = static_cast<std::size_t>(units) * 4 - 1024;
    XFlush(dpy_);
  }

  ~X11Board() override {
    Display* ours = dpy_;
    board_display.compare_exchange_strong(ours, nullptr);
    own_.reset();
    for (Sending& out : sending_) wipe(out.data.data(), out.data.capacity());
    XDestroyWindow(dpy_, win_);
    XCloseDisplay(dpy_);
  }

  int event_fd() override { return ConnectionNumber(dpy_); }

  void pump() override {
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      dispatch(ev);
    }
  }

  std::uint64_t change_count() override {
    pump();
    return changes_;
  }

  std::optional<SecretString> plain_text() override {
    pump();
    if (own_) return SecretString(own_->content.text);
    std::optional<Bytes> got = fetch(utf8_, kMaxText);
    if (!got) return std::nullopt;
    SecretString text(text_of(*got));
    wipe_bytes(*got);
    return text;
  }

  void clear() override {
    XSetSelectionOwner(dpy_, clipboard_, None, CurrentTime);
    // A cleared secret stops going out mid-transfer too.
    while (!sending_.empty()) end_sending(sending_.front().requestor, sending_.front().property);
    XFlush(dpy_);
    own_.reset();
    ++changes_;
  }

  std::optional<std::string> write(const ClipboardWrite& w) override {
    Own own;
    own.secret = w.expires_after.has_value();
    own.content = own.secret ? ClipboardContent(w.content.text) : w.content;
    if (own.content.html) own.html = html_as_written(*own.content.html);
    if (own.content.image) {
      // Readers that take only TIFF get the same image.
      std::optional<Bytes> tiff = image::png_to_tiff(*own.content.image->png);
      if (!tiff) return "the image didn't convert to TIFF";
      own.tiff = std::string(tiff->begin(), tiff->end());
    }
    own_ = std::move(own);
    XSetSelectionOwner(dpy_, clipboard_, win_, CurrentTime);
    if (XGetSelectionOwner(dpy_, clipboard_) != win_) {
      own_.reset();
      return "the pasteboard refused the content";
    }
    ++changes_;
    return std::nullopt;
  }

  std::optional<ClipboardContent> read(Forms forms) override {
    pump();
    if (own_) {
      ClipboardContent copy = own_->content;
      if (forms == Forms::Plain) return ClipboardContent(std::move(copy.text));
      if (forms == Forms::Text) return std::move(copy).text_forms();
      return copy;
    }
    if (XGetSelectionOwner(dpy_, clipboard_) == None) return std::nullopt;
    // Only targets the owner lists are asked for (some owners answer any target with their one
    // form); an owner without a list is asked for text alone.
    const std::optional<std::vector<Atom>> offered = offered_targets();
    const auto has = [&](Atom a) {
      return offered && std::find(offered->begin(), offered->end(), a) != offered->end();
    };
    const Atom text_target = has(utf8_) || !offered ? utf8_ : has(plain_) ? plain_ : None;
    ClipboardContent content;
    bool any = false;
    if (std::optional<Bytes> text =
            text_target == None ? std::nullopt : fetch(text_target, kMaxText)) {
      content.text = text_of(*text);
      wipe_bytes(*text);
      any = true;
    }
    if (forms != Forms::Plain && has(html_)) {
      if (std::optional<Bytes> html = fetch(html_, kMaxMarkup); html && !html->empty()) {
        content.html = text_of(*html);
        wipe_bytes(*html);
        any = true;
      }
    }
    if (forms != Forms::Plain && has(rtf_)) {
      if (std::optional<Bytes> rtf = fetch(rtf_, kMaxMarkup); rtf && !rtf->empty()) {
        content.rtf = text_of(*rtf);
        wipe_bytes(*rtf);
        any = true;
      }
    }
    if (forms == Forms::Every) {
      if (has(png_)) {
        if (std::optional<Bytes> png = fetch(png_, MAX_IMAGE_BYTES)) {
          content.image = content::ClipboardImage::from_png(*png);
        }
      }
      if (!content.image && has(tiff_)) {
        if (std::optional<Bytes> tiff = fetch(tiff_, MAX_TIFF_BYTES))
          content.image = tiff_to_png(*tiff);
      }
      any = any || content.image;
      if (has(uris_)) {
        if (std::optional<Bytes> list = fetch(uris_, kMaxText)) {
          content.files = paths_of(text_of(*list));
          any = any || !content.files.empty();
        }
      }
    }
    if (!any) return std::nullopt;
    return content;
  }

 private:
  struct Own {
    ClipboardContent content;
    std::optional<std::string> html;  // as written
    std::optional<std::string> tiff;  // the image's
    bool secret = false;
  };

  // One of our targets going out in chunks (INCR) to a reader's property, a chunk each time the
  // reader deletes the last one; an empty chunk ends it.
  struct Sending {
    Window requestor = 0;
    Atom property = 0;
    Atom type = 0;
    std::string data;
    std::size_t sent = 0;
    bool done = false;  // the empty chunk went out
    std::chrono::steady_clock::time_point last;
  };

  void dispatch(XEvent& ev) {
    if (ev.type == SelectionRequest) {
      serve(ev.xselectionrequest);
    } else if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
      send_chunk(ev.xproperty.window, ev.xproperty.atom);
    } else if (ev.type == DestroyNotify) {
      forget_reader(ev.xdestroywindow.window);
    } else if (ev.type == SelectionClear && ev.xselectionclear.selection == clipboard_) {
      own_.reset();
    } else if (fixes_event_ && ev.type == fixes_event_ + XFixesSelectionNotify) {
      const auto& n = reinterpret_cast<XFixesSelectionNotifyEvent&>(ev);
      // Our own writes and clears count themselves.
      const bool ours = n.subtype == XFixesSetSelectionOwnerNotify && n.owner == win_;
      if (n.selection == clipboard_ && !ours) ++changes_;
    }
  }

  std::vector<Atom> own_targets() const {
    std::vector<Atom> t{targets_};
    const ClipboardContent& c = own_->content;
    const bool others = c.html || c.rtf || c.image || !c.files.empty();
    if (!c.text.empty() || !others) {
      t.push_back(utf8_);
      t.push_back(plain_);
    }
    if (c.html) t.push_back(html_);
    if (c.rtf) t.push_back(rtf_);
    if (c.image) t.push_back(png_);
    if (own_->tiff) t.push_back(tiff_);
    if (!c.files.empty()) t.push_back(uris_);
    if (own_->secret) t.push_back(hint_);
    return t;
  }

  // The bytes of one of our targets; none when we do not offer it.
  std::optional<std::string> own_data(Atom target) const {
    const ClipboardContent& c = own_->content;
    const std::vector<Atom> offered = own_targets();
    if (std::find(offered.begin(), offered.end(), target) == offered.end()) return std::nullopt;
    if (target == utf8_ || target == plain_) return c.text;
    if (target == html_) return own_->html;
    if (target == rtf_) return c.rtf;
    if (target == png_) return std::string(c.image->png->begin(), c.image->png->end());
    if (target == tiff_) return own_->tiff;
    if (target == uris_) return uri_list(c.files);
    if (target == hint_) return std::string(kConcealedHint);
    return std::nullopt;
  }

  void serve(const XSelectionRequestEvent& req) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = dpy_;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    reply.property = None;
    const Atom property = req.property == None ? req.target : req.property;
    if (own_ && req.selection == clipboard_ && req.owner == win_) {
      if (req.target == targets_) {
        const std::vector<Atom> list = own_targets();
        XChangeProperty(dpy_, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()),
                        static_cast<int>(list.size()));
        reply.property = property;
      } else if (std::optional<std::string> data = own_data(req.target)) {
        if (data->size() <= max_property_) {
          XChangeProperty(dpy_, req.requestor, property, req.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(data->data()),
                          static_cast<int>(data->size()));
          wipe(data->data(), data->capacity());
        } else {
          begin_incremental(req.requestor, property, req.target, std::move(*data));
        }
        reply.property = property;
      }
    }
    XSendEvent(dpy_, req.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(dpy_);
  }

  // The reader is told the size first; its deletion of that property asks for the first chunk.
  void begin_incremental(Window requestor, Atom property, Atom type, std::string data) {
    // A reader's earlier transfer to the same property is over once it asks anew.
    end_sending(requestor, property);
    drop_stalled();
    XSelectInput(dpy_, requestor, PropertyChangeMask | StructureNotifyMask);
    const long size = static_cast<long>(data.size());
    XChangeProperty(dpy_, requestor, property, incr_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    sending_.push_back(Sending{requestor, property, type, std::move(data), 0, false, now()});
  }

  void send_chunk(Window requestor, Atom property) {
    const auto it = std::find_if(sending_.begin(), sending_.end(), [&](const Sending& s) {
      return s.requestor == requestor && s.property == property;
    });
    if (it == sending_.end()) return;
    if (it->done) return end_sending(requestor, property);
    // No chunk larger than one request may carry: a server without big requests takes less.
    const std::size_t n = std::min({kIncrementalChunk, max_property_, it->data.size() - it->sent});
    XChangeProperty(dpy_, requestor, property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->data.data() + it->sent),
                    static_cast<int>(n));
    it->sent += n;
    it->done = n == 0;
    it->last = now();
    XFlush(dpy_);
  }

  void end_sending(Window requestor, Atom property) {
    const auto it = std::find_if(sending_.begin(), sending_.end(), [&](const Sending& s) {
      return s.requestor == requestor && s.property == property;
    });
    if (it == sending_.end()) return;
    wipe(it->data.data(), it->data.capacity());
    sending_.erase(it);
    const bool more = std::any_of(sending_.begin(), sending_.end(),
                                  [&](const Sending& s) { return s.requestor == requestor; });
    if (!more) XSelectInput(dpy_, requestor, NoEventMask);
  }

  void forget_reader(Window requestor) {
    for (Sending& s : sending_) {
      if (s.requestor == requestor) wipe(s.data.data(), s.data.capacity());
    }
    std::erase_if(sending_, [&](const Sending& s) { return s.requestor == requestor; });
  }

  // A reader that stopped taking chunks for longer than a transfer may last is given up.
  void drop_stalled() {
    const auto t = now();
    std::vector<std::pair<Window, Atom>> stalled;
    for (const Sending& s : sending_) {
      if (t - s.last > kTransferLimit) stalled.emplace_back(s.requestor, s.property);
    }
    for (const auto& [w, p] : stalled) end_sending(w, p);
  }

  std::chrono::steady_clock::time_point now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
  }

  // Waits until `match` takes an event, handling every other event meanwhile; false once the
  // deadline passes.
  template <class Match>
  bool wait_for(std::chrono::steady_clock::time_point deadline, Match match) {
    for (;;) {
      while (XPending(dpy_) > 0) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (match(ev)) return true;
        dispatch(ev);
      }
      const auto left = deadline - now();
      if (left <= std::chrono::steady_clock::duration::zero()) return false;
      // Short slices, so that the deadline is read again from the clock.
      const auto ms =
          std::clamp<long>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 1, 50);
      pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(ms));
    }
  }

  // The property's bytes (items of 32-bit formats as 32-bit words), deleting it; none when
  // larger than `limit`.
  std::optional<Bytes> take_property(std::size_t limit, Atom* type_out) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, win_, property_, 0, 0, False, AnyPropertyType, &type, &format,
                           &items, &after, &data) != Success) {
      return std::nullopt;
    }
    if (data) XFree(data);
    if (type_out) *type_out = type;
    if (type == None) return std::nullopt;
    if (after > limit) {
      XDeleteProperty(dpy_, win_, property_);
      return std::nullopt;
    }
    data = nullptr;
    if (XGetWindowProperty(dpy_, win_, property_, 0, static_cast<long>((after + 3) / 4), True,
                           AnyPropertyType, &type, &format, &items, &after, &data) != Success) {
      return std::nullopt;
    }
    Bytes out;
    if (data && format == 8) {
      out.assign(data, data + items);
    } else if (data && format == 16) {
      const auto* v = reinterpret_cast<const short*>(data);
      for (unsigned long i = 0; i < items; ++i) {
        out.push_back(static_cast<std::uint8_t>(v[i]));
        out.push_back(static_cast<std::uint8_t>(v[i] >> 8));
      }
    } else if (data && format == 32) {
      // Xlib hands 32-bit items as longs.
      const auto* v = reinterpret_cast<const long*>(data);
      for (unsigned long i = 0; i < items; ++i) {
        const auto w = static_cast<std::uint32_t>(v[i]);
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
      }
    }
    if (data) {
      wipe(data, format == 32 ? items * sizeof(long) : items * std::max(1, format / 8));
      XFree(data);
    }
    return out;
  }

  // One target of another owner, at most `limit` bytes, within kTransferLimit.
  std::optional<Bytes> fetch(Atom target, std::size_t limit) {
    const auto deadline = now() + kTransferLimit;
    XDeleteProperty(dpy_, win_, property_);
    XConvertSelection(dpy_, clipboard_, target, property_, win_, CurrentTime);
    XFlush(dpy_);
    Atom result = None;
    const bool answered = wait_for(deadline, [&](const XEvent& ev) {
      if (ev.type != SelectionNotify || ev.xselection.requestor != win_ ||
          ev.xselection.selection != clipboard_) {
        return false;
      }
      result = ev.xselection.property;
      return true;
    });
    if (!answered || result == None) return std::nullopt;
    Atom type = None;
    std::optional<Bytes> got = take_property(limit, &type);
    if (!got || type != incr_) return got;
    return incremental(deadline, limit);
  }

  bool new_chunk(std::chrono::steady_clock::time_point deadline) {
    return wait_for(deadline, [&](const XEvent& ev) {
      return ev.type == PropertyNotify && ev.xproperty.window == win_ &&
             ev.xproperty.atom == property_ && ev.xproperty.state == PropertyNewValue;
    });
  }

  // An INCR transfer: each chunk arrives as a new value of the property; an empty one ends it.
  std::optional<Bytes> incremental(std::chrono::steady_clock::time_point deadline,
                                   std::size_t limit) {
    Bytes all;
    for (;;) {
      const bool chunk = new_chunk(deadline);
      Atom type = None;
      std::optional<Bytes> part;
      if (chunk) part = take_property(limit - all.size(), &type);
      if (!part) {
        wipe_bytes(all);
        // Past the limit (the chunk is already deleted), the owner is still answered to the end:
        // a transfer left open would write its next chunk into the next transfer's property.
        if (chunk && type != None) {
          drain(deadline);
        } else {
          XDeleteProperty(dpy_, win_, property_);
        }
        return std::nullopt;
      }
      if (part->empty()) return all;
      if (all.size() + part->size() > all.capacity()) {
        Bytes grown;
        grown.reserve(std::max(all.size() + part->size(), 2 * all.capacity()));
        grown.assign(all.begin(), all.end());
        wipe_bytes(all);
        all = std::move(grown);
      }
      all.insert(all.end(), part->begin(), part->end());
      wipe_bytes(*part);
    }
  }

  // The rest of an INCR transfer, each chunk deleted unread, up to its empty chunk.
  void drain(std::chrono::steady_clock::time_point deadline) {
    while (new_chunk(deadline)) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      const bool read = XGetWindowProperty(dpy_, win_, property_, 0, 0, False, AnyPropertyType,
                                           &type, &format, &items, &after, &data) == Success;
      if (data) XFree(data);
      XDeleteProperty(dpy_, win_, property_);
      if (!read || (type != None && after == 0)) return;
    }
    XDeleteProperty(dpy_, win_, property_);
  }

  std::optional<std::vector<Atom>> offered_targets() {
    std::vector<Atom> out;
    std::optional<Bytes> list = fetch(targets_, 65536);
    if (!list) return std::nullopt;
    for (std::size_t i = 0; i + 4 <= list->size(); i += 4) {
      std::uint32_t a = 0;
      std::memcpy(&a, list->data() + i, 4);
      out.push_back(a);
    }
    return out;
  }

  Display* dpy_;
  Clock clock_;
  Window win_ = 0;
  Atom clipboard_, targets_, utf8_, plain_, html_, rtf_, png_, tiff_, uris_, incr_, hint_,
      property_;
  int fixes_event_ = 0;
  std::size_t max_property_ = 0;
  std::uint64_t changes_ = 0;
  std::optional<Own> own_;
  std::vector<Sending> sending_;
};

}  // namespace x11_detail
using namespace x11_detail;

std::unique_ptr<Backend> open(Clock clock) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  return std::make_unique<X11Board>(display, std::move(clock));
}

}  // namespace quarl::clipboard::x11
