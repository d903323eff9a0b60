/*
 * Shows a menu in X windows and blocks a separate thread on their events until there is an
 * outcome. The window's loop calls show(), which copies the request, works out the place and
 * starts the thread; run_menu() then recurses once per open submenu, all on one connection. The
 * result is left in answer_ under a mutex and the waker is called, after which collect() joins the
 * thread and answers the session. Font, display and eventfd are shared without a lock, so the
 * tracker joins the old thread before it touches them again.
 */
#include "window/popup_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <ft2build.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "common/text.h"
#include "text/platform/fontconfig.h"

namespace quarl::window::popup_x11 {

namespace popup_x11_detail {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};
constexpr Rgb kBackground{246, 246, 247}, kBorder{170, 170, 176}, kText{28, 28, 30},
    kDisabled{150, 150, 156}, kHighlight{0, 99, 225}, kHighlightText{255, 255, 255},
    kSeparator{214, 214, 218};

// Rows of 32-bit TrueColor pixels, as the X server's 24-bit visuals take them.
struct Canvas {
  // Pixels are row-major without padding: (x, y) sits at y * width + x, and the vector must hold
  // width * height entries before any drawing.
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;

  // Red lands in bits 16 to 23, green in 8 to 15, blue in 0 to 7: {0, 99, 225} packs to 0x0063E1.
  static std::uint32_t pack(Rgb c) { return std::uint32_t(c.r) << 16 | c.g << 8 | c.b; }
  // Clips to the canvas, so a rectangle may hang over an edge: x = -2 with w = 5 fills columns 0
  // to 2.
  void fill(int x, int y, int w, int h, Rgb c) {
    const std::uint32_t p = pack(c);
    for (int row = std::max(0, y); row < std::min(height, y + h); ++row)
      for (int col = std::max(0, x); col < std::min(width, x + w); ++col)
        pixels[std::size_t(row) * width + col] = p;
  }
  // Moves each channel towards `c` by coverage / 255, and 255 gives `c` itself. From 246 to 28 at
  // coverage 128 the step is -109, leaving 137. It reads the pixel beneath, so backgrounds must be
  // filled first.
  void blend(int x, int y, Rgb c, std::uint8_t coverage) {
    if (x < 0 || y < 0 || x >= width || y >= height || coverage == 0) return;
    std::uint32_t& p = pixels[std::size_t(y) * width + x];
    const auto mix = [&](int shift, std::uint8_t to) {
      const int from = int(p >> shift & 0xff);
      return std::uint32_t(from + (int(to) - from) * coverage / 255) << shift;
    };
    p = mix(16, c.r) | mix(8, c.g) | mix(0, c.b);
  }
};

// The system's sans-serif face at one pixel size, drawing text unshaped: a menu's short titles.
class Font {
 public:
  // Null when no face matches or FreeType fails. The object exists before the library is opened,
  // so an early return lets the destructor free whatever was made.
  static std::unique_ptr<Font> open(double px) {
    const std::optional<text::platform::fontconfig::Match> match =
        text::platform::fontconfig::best_match("sans-serif");
    if (!match) return nullptr;
    auto font = std::unique_ptr<Font>(new Font());
    if (FT_Init_FreeType(&font->library_) != 0) return nullptr;
    if (FT_New_Face(font->library_, match->path.c_str(), match->index, &font->face_) != 0)
      return nullptr;
    // A width of 0 means the same as the height. Sizes are whole pixels: 13 points at scale 1.5 is
    // 19.5, rounded to 20.
    FT_Set_Pixel_Sizes(font->face_, 0, FT_UInt(std::lround(px)));
    // FreeType's metrics are 26.6 fixed point, 64 units to a pixel, hence the shift by 6.
    font->ascent = int(font->face_->size->metrics.ascender >> 6);
    // The descender is negative below the baseline; the sign is turned so that `descent` counts
    // pixels downwards, -192 giving 3.
    font->descent = int(-font->face_->size->metrics.descender >> 6);
    return font;
  }
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  ~Font() {
    // The face goes before the library, since closing the library also destroys the faces it still
    // holds.
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }

  // Measures with the same loop that draws, so layout and painting step the pen by the same rule.
  int advance(std::string_view text) { return run(text, nullptr, 0, 0, {}); }
  void draw(Canvas& canvas, int x, int baseline, std::string_view text, Rgb colour) {
    run(text, &canvas, x, baseline, colour);
  }

  int ascent = 0, descent = 0;

 private:
  Font() = default;
  // The pen's advance over the text; each glyph drawn when there is a canvas.
  int run(std::string_view text, Canvas* canvas, int x, int baseline, Rgb colour) {
    long pen = 0;  // 26.6
    while (!text.empty()) {
      // next_char has to consume what it reads from `text`: nothing else shortens it, even when a
      // glyph fails to load and is skipped.
      const char32_t c = oculet::text::next_char(text);
      if (FT_Load_Char(face_, c, canvas ? FT_LOAD_RENDER : FT_LOAD_DEFAULT) != 0) continue;
      const FT_GlyphSlot g = face_->glyph;
      if (canvas) {
        const FT_Bitmap& b = g->bitmap;
        // bitmap_top counts upwards from the baseline while canvas rows count downwards, so it is
        // subtracted.
        const int left = x + int(pen >> 6) + g->bitmap_left, top = baseline - g->bitmap_top;
        for (unsigned row = 0; row < b.rows; ++row)
          for (unsigned col = 0; col < b.width; ++col)
            canvas->blend(left + int(col), top + int(row), colour,
                          b.buffer[row * unsigned(std::abs(b.pitch)) + col]);
      }
      pen += g->advance.x;
    }
    // Rounds up to whole pixels so the last glyph keeps its room: 64 units give 1 pixel, 65 give
    // 2.
    return int((pen + 63) >> 6);
  }

  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// A menu as the tracking thread reads it: copied out of the request, sharing nothing with it.
struct Menu;
struct Entry {
  enum class Kind : std::uint8_t { Item, Separator, Submenu };
  Kind kind = Kind::Item;
  std::string id, title, keys;  // keys: the key equivalent's text
  bool enabled = true, checked = false;
  // Set for Kind::Submenu and null otherwise. A pointer is needed because Menu is still incomplete
  // here.
  std::unique_ptr<Menu> submenu;
};
struct Menu {
  std::vector<Entry> entries;
};

Menu copy_of(const popup_menu::PopupMenu& menu) {
  Menu out;
  for (const popup_menu::Entry& entry : menu.entries) {
    Entry e;
    if (const auto* item = std::get_if<popup_menu::PopupItem>(&entry)) {
      e.id = item->id;
      e.title = item->title;
      if (item->key_equivalent) e.keys = item->key_equivalent->text();
      e.enabled = item->enabled;
      e.checked = item->checked;
    } else if (const auto* sub = std::get_if<popup_menu::Submenu>(&entry)) {
      e.kind = Entry::Kind::Submenu;
      e.title = sub->title;
      e.enabled = sub->enabled;
      e.submenu = std::make_unique<Menu>(copy_of(*sub->menu));
    } else {
      // `enabled` keeps its default of true here, but the Row made for a separator stays disabled,
      // and rows are what the pointer and arrow keys consult.
      e.kind = Entry::Kind::Separator;
    }
    out.entries.push_back(std::move(e));
  }
  return out;
}

struct Row {
  // Points into the Menu's entries, so that Menu must outlive the window and its vector must not
  // change while the window exists.
  const Entry* entry = nullptr;
  int y = 0, h = 0;
  bool enabled = false;
  const Entry* item() const { return entry->kind == Entry::Kind::Item ? entry : nullptr; }
  const Entry* submenu() const { return entry->kind == Entry::Kind::Submenu ? entry : nullptr; }
};

// What a menu's tracking ended with.
struct Picked {
  std::string id;
};
struct Dismissed {};  // Escape, or a submenu left with the arrow key
struct Outside {};    // a press outside every open menu
struct Stopped {};    // the window's loop closed it
using Outcome = std::variant<Picked, Dismissed, Outside, Stopped>;

// One menu's window: its rows laid out in pixels, drawn, and tracked.
class MenuWindow {
 public:
  // Lays the rows out and measures them without any X call, so an instance that is never shown can
  // serve to find where rows fall.
  MenuWindow(::Display* d, int stop_fd, Font& font, const Menu& menu, double scale, int min_width)
      : d_(d), stop_fd_(stop_fd), font_(font), scale_(scale) {
    // Each length is rounded on its own: at scale 1.5 a row is 33 pixels and a separator 13.5,
    // rounded to 14.
    const int row_h = px(22), separator_h = px(9);
    pad_left_ = px(22);
    pad_right_ = px(14);
    int widest = 0;
    // Four points of margin stand above and below the rows. At scale 1 an item, a separator and an
    // item start at 4, 26 and 35, and the height is 57 + 4 = 61.
    int y = px(4);
    for (const Entry& entry : menu.entries) {
      Row row{&entry, y, row_h, false};
      if (const Entry* item = row.item()) {
        row.enabled = item->enabled;
        int w = font_.advance(item->title);
        if (!item->keys.empty()) w += px(24) + font_.advance(item->keys);
        widest = std::max(widest, w);
      } else if (const Entry* sub = row.submenu()) {
        row.enabled = sub->enabled;
        widest = std::max(widest, font_.advance(sub->title) + px(24));
      } else {
        row.h = separator_h;
      }
      y += row.h;
      rows_.push_back(row);
    }
    // min_width is compared with the whole window's width, padding included, not with the text
    // alone.
    canvas_.width = std::max(min_width, pad_left_ + widest + pad_right_);
    canvas_.height = y + px(4);
    canvas_.pixels.resize(std::size_t(canvas_.width) * canvas_.height);
  }
  MenuWindow(const MenuWindow&) = delete;
  MenuWindow& operator=(const MenuWindow&) = delete;
  ~MenuWindow() {
    // No window means show() was not called, so there is nothing to release.
    if (window_) {
      XUngrabPointer(d_, CurrentTime);
      XUngrabKeyboard(d_, CurrentTime);
      XDestroyWindow(d_, window_);
      // The thread may make no further X call after this, and unflushed requests would leave the
      // menu on screen with its grabs held.
      XFlush(d_);
    }
  }

  int width() const { return canvas_.width; }
  int height() const { return canvas_.height; }
  const std::vector<Row>& rows() const { return rows_; }
  std::array<int, 2> at() const { return at_; }

  // Maps the window with its top-left at `at` (kept on the screen) and takes the pointer and the
  // keyboard; false when the grab is refused.
  bool show(std::array<int, 2> at, std::optional<std::size_t> highlighted) {
    const int screen = DefaultScreen(d_);
    // The inner max keeps clamp's bounds in order when the menu is larger than the screen; it then
    // starts at 0. On a 1920-pixel screen a 200-pixel menu asked for at 1800 moves to 1720.
    at[0] = std::clamp(at[0], 0, std::max(0, DisplayWidth(d_, screen) - width()));
    at[1] = std::clamp(at[1], 0, std::max(0, DisplayHeight(d_, screen) - height()));
    // The clamped position is kept, because submenus are placed from where the window really is.
    at_ = at;
    highlight_ = highlighted;
    XSetWindowAttributes a{};
    // The window manager leaves an override-redirect window alone, so it neither moves nor
    // decorates the menu.
    a.override_redirect = True;
    a.save_under = True;
    a.background_pixel = Canvas::pack(kBackground);
    a.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | ButtonPressMask |
                   ButtonReleaseMask | PointerMotionMask;
    window_ = XCreateWindow(d_, DefaultRootWindow(d_), at[0], at[1], unsigned(width()),
                            unsigned(height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWSaveUnder | CWBackPixel | CWEventMask, &a);
    XStoreName(d_, window_, "Quarl pop-up menu");
    const Atom type = XInternAtom(d_, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    // Xlib takes format-32 data as an array of longs, which is what an Atom is, so its address can
    // be passed directly.
    XChangeProperty(d_, window_, XInternAtom(d_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
    XMapRaised(d_, window_);
    XEvent ev;
    // Grabs fail on a window that is not viewable and drawing into it is lost, so both wait for
    // MapNotify. Expose events are not in this mask and stay queued for track().
    do XWindowEvent(d_, window_, StructureNotifyMask, &ev);
    while (ev.type != MapNotify);
    paint();
    return grab();
  }

  // Tracks the pointer and keys until the menu ends; `open_sub` shows a submenu and says how it
  // ended.
  template <class OpenSub>
  Outcome track(OpenSub&& open_sub) {
    // Either flag arms the release. A click that opens the menu and lets go without moving leaves
    // both false, while press, drag and release picks in one gesture.
    bool pressed = false, moved = false;
    for (;;) {
      // Events Xlib has already read do not make the socket readable, so its queue must be empty
      // before poll may sleep. XPending also flushes pending output.
      if (XPending(d_) == 0) {
        pollfd fds[2] = {{ConnectionNumber(d_), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        ::poll(fds, 2, -1);
        // The eventfd is left unread: stop() drains it after the join, and returning Stopped
        // unwinds every nested menu.
        if (fds[1].revents) return Stopped{};
        continue;
      }
      XEvent ev;
      XNextEvent(d_, &ev);
      // Nested menus share the connection, so events for another menu's window can turn up here
      // and are passed over.
      if (ev.xany.window != window_) continue;
      std::optional<std::size_t> chosen;
      switch (ev.type) {
        case Expose:
          // A count above 0 says more Expose events follow; paint() redraws everything, so the
          // last one is enough.
          if (ev.xexpose.count == 0) paint();
          break;
        case MotionNotify:
          moved = true;
          // Off the menu, or over a row that cannot be chosen, row_at gives nothing and the
          // highlight goes out.
          set_highlight(row_at(ev.xmotion.x, ev.xmotion.y));
          break;
        case ButtonPress:
          // Higher buttons include the scroll wheel, which must neither dismiss nor pick.
          if (ev.xbutton.button > 3) break;
          // The grab reports presses anywhere on screen in this window's coordinates, so a simple
          // bounds test tells inside from outside.
          if (!inside(ev.xbutton.x, ev.xbutton.y)) return Outside{};
          pressed = true;
          break;
        case ButtonRelease:
          // The release of the click that opened the menu picks nothing.
          if (ev.xbutton.button > 3 || !(pressed || moved)) break;
          chosen = row_at(ev.xbutton.x, ev.xbutton.y);
          break;
        case KeyPress: {
          // Index 0 is the unshifted symbol, so Shift or Caps Lock does not change which key is
          // recognised.
          const KeySym key = XLookupKeysym(&ev.xkey, 0);
          if (key == XK_Escape) return Dismissed{};
          if (key == XK_Left && sub_) return Dismissed{};
          if (key == XK_Up || key == XK_Down) step(key == XK_Down ? 1 : -1);
          if (key == XK_Home || key == XK_End) {
            // Clearing the highlight makes step() start from beyond an end, so Home finds the
            // first enabled row and End the last.
            highlight_.reset();
            step(key == XK_Home ? 1 : -1);
          }
          const bool enter = key == XK_Return || key == XK_KP_Enter || key == XK_space;
          if (enter || (key == XK_Right && highlight_ && rows_[*highlight_].submenu()))
            chosen = highlight_;
          break;
        }
        default:
          break;
      }
      // Covers Return with nothing lit and a release over no enabled row: the menu stays open.
      if (!chosen) continue;
      const Row& row = rows_[*chosen];
      if (const Entry* item = row.item()) return Picked{item->id};
      if (row.submenu()) {
        // Blocks while the submenu is tracked. Dismissed comes back to this menu; a pick, an
        // outside press or a stop is passed up and closes the parents too. The submenu's
        // destructor has released both grabs by then.
        Outcome inner = open_sub(*row.submenu()->submenu, *chosen);
        if (!std::holds_alternative<Dismissed>(inner)) return inner;
        // Back in this menu, which takes the pointer and keys again.
        if (!grab()) return Dismissed{};
      }
    }
  }

  void mark_submenu() { sub_ = true; }

 private:
  int px(double points) const { return int(std::lround(points * scale_)); }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width() && y < height(); }

  // Rows are half-open, so a shared edge belongs to the lower row: with rows at 4 and 26, y = 26
  // hits the second.
  std::optional<std::size_t> row_at(int x, int y) const {
    if (!inside(x, y)) return std::nullopt;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (y >= rows_[i].y && y < rows_[i].y + rows_[i].h && rows_[i].enabled) return i;
    }
    return std::nullopt;
  }

  void set_highlight(std::optional<std::size_t> row) {
    // Motion events arrive many to a row; without this test each would repaint and upload the
    // whole menu.
    if (row == highlight_) return;
    highlight_ = row;
    paint();
  }

  // The next enabled row down (1) or up (-1), wrapping around.
  void step(int direction) {
    const int n = int(rows_.size());
    // Starting at -1 or n makes the first step land on row 0 or row n - 1.
    int at = highlight_ ? int(*highlight_) : (direction > 0 ? -1 : n);
    // At most n tries, so a menu with no enabled row keeps its highlight as it was, and an empty
    // one never reaches the modulo.
    for (int tries = 0; tries < n; ++tries) {
      // Adding n keeps the dividend from going negative when stepping up from row 0.
      at = (at + direction + n) % n;
      if (rows_[std::size_t(at)].enabled) return set_highlight(std::size_t(at));
    }
  }

  // Takes pointer and keyboard together or neither. It tries 50 times with a wait of up to 10 ms
  // between, about half a second before giving up.
  bool grab() {
    // The click that opened the menu may still hold the pointer for a moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
      const int pointer =
          XGrabPointer(d_, window_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                       GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
      // The keyboard is not tried without the pointer; AlreadyGrabbed then just has to differ from
      // GrabSuccess.
      const int keyboard = pointer == GrabSuccess ? XGrabKeyboard(d_, window_, False, GrabModeAsync,
                                                                  GrabModeAsync, CurrentTime)
                                                  : AlreadyGrabbed;
      if (pointer == GrabSuccess && keyboard == GrabSuccess) return true;
      // A pointer held without the keyboard is given back, or other programs would get no clicks
      // during the wait.
      if (pointer == GrabSuccess) XUngrabPointer(d_, CurrentTime);
      pollfd fd{ConnectionNumber(d_), POLLIN, 0};
      ::poll(&fd, 1, 10);
    }
    std::fputs("quarl: the pop-up menu could not take the pointer\n", stderr);
    return false;
  }

  // A tick in the row's left margin, drawn as two strokes: not every face has one.
  void check_mark(const Row& row, Rgb ink) {
    // Centred in the 22-point left margin, so it stays clear of the title that starts at
    // pad_left_.
    const double cx = px(11), cy = row.y + row.h / 2.0, u = scale_;
    const double points[3][2] = {
        {cx - 4 * u, cy}, {cx - 1.5 * u, cy + 3 * u}, {cx + 4 * u, cy - 4 * u}};
    const double half = 0.9 * u;
    for (int seg = 0; seg < 2; ++seg) {
      const double* a = points[seg];
      const double* b = points[seg + 1];
      const double dx = b[0] - a[0], dy = b[1] - a[1], len2 = dx * dx + dy * dy;
      // The two-point margin leaves room for the stroke's half-width and soft edge, 1.4 pixels at
      // scale 1.
      for (int y = int(std::min(a[1], b[1]) - 2 * u); y <= int(std::max(a[1], b[1]) + 2 * u); ++y)
        for (int x = int(std::min(a[0], b[0]) - 2 * u); x <= int(std::max(a[0], b[0]) + 2 * u);
             ++x) {
          // Coverage from the pixel centre's distance to the stroke.
          const double px_ = x + 0.5 - a[0], py = y + 0.5 - a[1];
          // Where the pixel falls along the stroke, held to its two ends so that they come out
          // round.
          const double t = std::clamp((px_ * dx + py * dy) / len2, 0.0, 1.0);
          const double ex = px_ - t * dx, ey = py - t * dy;
          // At scale 1 a pixel is solid up to 0.4 from the centre line, half covered at 0.9 and
          // untouched from 1.4.
          const double cover = std::clamp(half + 0.5 - std::sqrt(ex * ex + ey * ey), 0.0, 1.0);
          canvas_.blend(x, y, ink, std::uint8_t(std::lround(cover * 255)));
        }
    }
  }

  // Redraws the whole canvas and uploads it. Order matters: the background wipes the last
  // highlight, text blends over what is already there, and the border goes on top.
  void paint() {
    Canvas& c = canvas_;
    c.fill(0, 0, c.width, c.height, kBackground);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const Row& row = rows_[i];
      if (!row.item() && !row.submenu()) {
        c.fill(px(8), row.y + row.h / 2, c.width - px(16), std::max(1, px(1)), kSeparator);
        continue;
      }
      // An empty highlight compares unequal to any index, so no row is lit.
      const bool lit = highlight_ == i;
      if (lit) c.fill(px(4), row.y, c.width - px(8), row.h, kHighlight);
      const Rgb ink = lit ? kHighlightText : row.enabled ? kText : kDisabled;
      // Centres the font's height in the row: with y 4, height 22, ascent 14 and descent 4 the
      // baseline is 20, leaving 2 pixels above and below.
      const int baseline = row.y + (row.h + font_.ascent - font_.descent) / 2;
      if (const Entry* item = row.item()) {
        if (item->checked) check_mark(row, ink);
        font_.draw(c, pad_left_, baseline, item->title, ink);
        if (!item->keys.empty())
          font_.draw(c, c.width - pad_right_ - font_.advance(item->keys), baseline, item->keys,
                     ink);
      } else {
        font_.draw(c, pad_left_, baseline, row.submenu()->title, ink);
        font_.draw(c, c.width - pad_right_ - font_.advance("\u25b8"), baseline, "\u25b8", ink);
      }
    }
    // At least one pixel, so the border survives a small scale.
    const int line = std::max(1, px(1));
    c.fill(0, 0, c.width, line, kBorder);
    c.fill(0, c.height - line, c.width, line, kBorder);
    c.fill(0, 0, line, c.height, kBorder);
    c.fill(c.width - line, 0, line, c.height, kBorder);
    const int screen = DefaultScreen(d_);
    // The image borrows the canvas's memory without copying. A line length of 0 tells Xlib the
    // rows are contiguous, as Canvas lays them out.
    XImage* image = XCreateImage(d_, DefaultVisual(d_, screen), unsigned(DefaultDepth(d_, screen)),
                                 ZPixmap, 0, reinterpret_cast<char*>(c.pixels.data()),
                                 unsigned(c.width), unsigned(c.height), 32, 0);
    if (!image) return;
    XPutImage(d_, window_, DefaultGC(d_, screen), image, 0, 0, 0, 0, unsigned(c.width),
              unsigned(c.height));
    // XDestroyImage frees its data pointer, which here belongs to the vector; leaving it set would
    // free that memory wrongly.
    image->data = nullptr;  // the canvas's
    XDestroyImage(image);
    XFlush(d_);
  }

  ::Display* d_;
  int stop_fd_;
  Font& font_;
  double scale_;
  int pad_left_ = 0, pad_right_ = 0;
  std::vector<Row> rows_;
  Canvas canvas_;
  ::Window window_ = 0;
  std::array<int, 2> at_{};
  std::optional<std::size_t> highlight_;
  bool sub_ = false;
};

// Where a menu opens: its top-left in pixels, its least width, the row lit first, and whether it
// is another menu's submenu.
struct Place {
  std::array<int, 2> at{};
  int min_width = 0;
  std::optional<std::size_t> highlighted;
  bool submenu = false;
};

// Tracks `menu` where `place` says, its submenus opening beside the rows that hold them.
Outcome run_menu(::Display* d, int stop_fd, Font& font, const Menu& menu, double scale,
                 const Place& place) {
  // Lives on the stack, so a submenu's window is gone before its parent takes the grabs back.
  MenuWindow window(d, stop_fd, font, menu, scale, place.min_width);
  if (place.submenu) window.mark_submenu();
  // A refused grab ends the parents as well, and the session hears it as nothing picked.
  if (!window.show(place.at, place.highlighted)) return Outside{};
  return window.track([&](const Menu& inner, std::size_t row) {
    // Overlaps the parent by 4 pixels. At scale 1 the rows line up: parent at 100 and row at 26
    // put the submenu at 122, its first row at 126.
    const std::array<int, 2> beside{window.at()[0] + window.width() - 4,
                                    window.at()[1] + window.rows()[row].y - 4};
    return run_menu(d, stop_fd, font, inner, scale, Place{beside, 0, std::nullopt, true});
  });
}

// Each menu is tracked on a thread of its own, over a connection of its own, so that the window
// goes on drawing; the answer waits there until the window's loop collects it.
class X11Tracker final : public popup_menu::MenuTracker {
 public:
  explicit X11Tracker(Locate locate) : locate_(std::move(locate)) {}
  X11Tracker(const X11Tracker&) = delete;
  X11Tracker& operator=(const X11Tracker&) = delete;
  ~X11Tracker() override {
    // The thread must be joined before the font, connection and eventfd it uses are released.
    stop();
    font_.reset();
    if (d_) XCloseDisplay(d_);
    if (stop_fd_ >= 0) ::close(stop_fd_);
  }

  bool show(const popup_menu::Show& show, const std::shared_ptr<popup_menu::Session>& session,
            popup_menu::Waker wake) override {
    // Ends any earlier menu first; from here to the new thread's start this thread has the shared
    // state to itself.
    stop();
    const std::optional<Origin> origin = locate_();
    // The connection is opened by the first menu: most windows never show one.
    if (origin && !d_) d_ = XOpenDisplay(nullptr);
    // Non-blocking, so that the drain in stop() cannot hang.
    if (origin && stop_fd_ < 0) stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!origin || !d_ || stop_fd_ < 0) return false;
    const double scale = origin->scale > 0 ? origin->scale : 1;
    if (!font_ || font_scale_ != scale) {
      // Reopened when the scale changes, and tried again at the next menu if it failed.
      font_ = Font::open(13 * scale);
      font_scale_ = scale;
    }
    if (!font_ || !session->open()) return false;
    // The thread's lambda keeps this copy alive after show() returns, and the rows point into it.
    auto menu = std::make_shared<Menu>(copy_of(show.menu));
    // The origin is in pixels and the location in points: origin 100, x 10.5 and scale 2 give 121.
    Place place{{origin->pixels[0] + int(std::lround(show.location.x * scale)),
                 origin->pixels[1] + int(std::lround(show.location.y * scale))},
                int(std::lround(show.min_width * scale)),
                std::nullopt,
                false};
    // The selected item sits over the anchor: the menu opens that much higher.
    if (show.selected) {
      // Laid out with the same font and scale, so its row offsets match the window to come.
      // Without separators the third row is at 48 at scale 1, so the menu opens 48 pixels higher.
      const MenuWindow probe(d_, stop_fd_, *font_, *menu, scale, 0);
      for (std::size_t i = 0; i < probe.rows().size(); ++i) {
        const Entry* item = probe.rows()[i].item();
        if (item && item->id == *show.selected) {
          place.at[1] -= probe.rows()[i].y;
          place.highlighted = i;
        }
      }
    }
    session_ = session;
    // No lock is needed, as no tracking thread is running.
    answer_.reset();
    thread_ = std::thread([this, menu, place, scale, wake = std::move(wake)] {
      const Outcome outcome = run_menu(d_, stop_fd_, *font_, *menu, scale, place);
      // Whoever stopped the menu is already waiting in join, so neither an answer nor a wake is
      // due.
      if (std::holds_alternative<Stopped>(outcome)) return;
      {
        const std::lock_guard lock(mutex_);
        const Picked* picked = std::get_if<Picked>(&outcome);
        // The outer optional says tracking has ended, the inner one whether an item was picked; a
        // dismissal is a set outer with an empty inner.
        answer_ = picked ? std::optional(picked->id) : std::nullopt;
      }
      // Called with the mutex released, so the loop can collect at once.
      if (wake) wake();
    });
    return true;
  }

  void collect() override {
    std::optional<std::optional<std::string>> answer;
    {
      const std::lock_guard lock(mutex_);
      answer = std::exchange(answer_, std::nullopt);
    }
    // Nothing has ended yet; the thread may still be tracking and must not be joined.
    if (!answer) return;
    // The answer is stored, so the thread has nothing left but its wake call.
    if (thread_.joinable()) thread_.join();
    if (const std::shared_ptr<popup_menu::Session> session = std::exchange(session_, nullptr))
      session->answer(std::move(*answer));
  }

  void cancel_tracking() override {
    // A pick that won the race is still delivered by stop(); after that the session is let go
    // unanswered.
    stop();
    session_.reset();
  }

 private:
  // Closes a menu still tracking and waits for its thread.
  void stop() {
    // Also true for a thread that finished but was not collected; it is joined here just the same.
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    // Joined before the drain, or the signal could be read away before the thread's poll sees it.
    thread_.join();
    // A count left behind would stop the next menu as soon as it began to wait.
    std::uint64_t drained = 0;
    (void)!::read(stop_fd_, &drained, sizeof drained);
    const std::lock_guard lock(mutex_);
    // An answer that came as it was stopped still reaches its session.
    if (answer_ && session_)
      std::exchange(session_, nullptr)->answer(*std::exchange(answer_, std::nullopt));
  }

  Locate locate_;
  // Only the tracking thread uses these while it runs.
  ::Display* d_ = nullptr;
  std::unique_ptr<Font> font_;
  double font_scale_ = 0;
  int stop_fd_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::optional<std::optional<std::string>> answer_;
  std::shared_ptr<popup_menu::Session> session_;
};

}  // namespace popup_x11_detail

std::unique_ptr<popup_menu::MenuTracker> tracker(Locate locate) {
  return std::make_unique<popup_x11_detail::X11Tracker>(std::move(locate));
}

}  // namespace quarl::window::popup_x11
