// Drawing views into bitmaps: placement, scale and row length, hidden and faded views, text,
// appearance-dependent colours, layer rendering, cropping, PNG encoding (read back by an
// independent decoder) and the failure switches.
#include <gtest/gtest.h>

#include <sched.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>

#include "common/process.h"
#include "platform/appkit/application.h"
#include "platform/appkit/graphics.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/visual_effect_view.h"
#include "platform/appkit/window.h"
#include "platform/cg/png.h"
#include "platform/switches.h"
#include "support/flipped_view.h"

namespace {

using namespace platform;
using appkit::Color;
using appkit::View;
using cg::Rect;
using Pixel = std::array<int, 4>;

using oculet_test::FlippedView;

// Fills its bounds with one colour.
class Swatch : public View {
 public:
  // Shares ownership of the colour, which must not be null because drawing uses it unchecked.
  Swatch(Rect frame, std::shared_ptr<Color> color) : View(frame), color_(std::move(color)) {}
  // Ignores the rectangle to redraw and fills the whole bounds, so any missing pixel in a test
  // comes from placement or clipping and not from the swatch.
  void drawRect(Rect) override {
    color_->setFill();
    appkit::rectFill(bounds());
  }

 private:
  std::shared_ptr<Color> color_;
};

// Reads one pixel as red, green, blue, alpha, counted from the top row of the buffer. x and y must
// lie inside the bitmap; a negative value would turn into a huge offset in the casts.
Pixel at(const std::uint8_t* data, std::size_t bytesPerRow, long x, long y) {
  const std::uint8_t* p =
      data + static_cast<std::size_t>(y) * bytesPerRow + static_cast<std::size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Takes the row length from the representation, since its rows can be longer than width times
// four.
Pixel at(appkit::BitmapImageRep& rep, long x, long y) {
  return at(rep.bitmapData(), static_cast<std::size_t>(rep.bytesPerRow()), x, y);
}

class DrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    switches::resetAll();
    // The window is not shown. It is there to give the content view a backing scale and an
    // appearance to inherit.
    window = appkit::Window::make(Rect::make(100, 100, 100, 60), appkit::windowStyleMaskTitled);
  }
  void TearDown() override {
    window.reset();
    switches::resetAll();
  }
  // Draws the view's whole bounds into a fresh representation sized for them. The result is used
  // at once for drawing, so the representation must not be null.
  std::shared_ptr<appkit::BitmapImageRep> render(View& view) {
    auto rep = view.bitmapImageRepForCachingDisplayInRect(view.bounds());
    view.cacheDisplayInRect(view.bounds(), *rep);
    return rep;
  }

  std::shared_ptr<appkit::Window> window;
};

TEST_F(DrawingTest, ViewsDrawAtTheirPlaceAtTheBackingScale) {
  // The same swatch frame is used in both parents, so just the parent's flippedness moves it in
  // the bitmap.
  for (bool flipped : {true, false}) {
    SCOPED_TRACE(flipped ? "flipped" : "unflipped");
    std::shared_ptr<View> content = flipped
                                        ? std::make_shared<FlippedView>(Rect::make(0, 0, 100, 60))
                                        : View::make(Rect::make(0, 0, 100, 60));
    window->setContentView(content);
    content->addSubview(std::make_shared<Swatch>(Rect::make(10, 10, 20, 10), Color::redColor()));
    auto rep = render(*content);
    ASSERT_TRUE(rep);
    // Two pixels per point: 100 x 60 points become 200 x 120 pixels.
    EXPECT_EQ(rep->pixelsWide(), 200);
    EXPECT_EQ(rep->pixelsHigh(), 120);
    // Rows are padded to 64 bytes: callers must use the row length.
    EXPECT_EQ(rep->bytesPerRow(), 832);
    // In the flipped parent the swatch starts 10 points, or 20 pixels, from the top. In the
    // unflipped one its upper edge is 10 + 10 points above the bottom, which is pixel row 120 - 40
    // = 80.
    long top = flipped ? 20 : 120 - 40;
    EXPECT_EQ(at(*rep, 20, top), (Pixel{255, 0, 0, 255}));
    // The swatch covers columns 20 to 59 and 20 rows. This is its last pixel; the checks after it
    // sit one step outside the right, bottom and left edges.
    EXPECT_EQ(at(*rep, 59, top + 19), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(*rep, 60, top), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(at(*rep, 20, top + 20), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(at(*rep, 19, top), (Pixel{0, 0, 0, 0}));
  }
}

TEST_F(DrawingTest, HiddenViewsDrawNothingAndAlphaMultiplies) {
  auto content = std::make_shared<FlippedView>(Rect::make(0, 0, 100, 60));
  window->setContentView(content);
  auto hidden = std::make_shared<Swatch>(Rect::make(0, 0, 10, 10), Color::redColor());
  hidden->setHidden(true);
  auto faded = std::make_shared<Swatch>(Rect::make(20, 0, 10, 10), Color::whiteColor());
  faded->setAlphaValue(0.5);
  auto inner = std::make_shared<Swatch>(Rect::make(0, 0, 5, 5), Color::whiteColor());
  faded->addSubview(inner);
  content->addSubview(hidden);
  content->addSubview(faded);
  auto rep = render(*content);
  EXPECT_EQ(at(*rep, 5, 5), (Pixel{0, 0, 0, 0}));
  // Pixels hold premultiplied colour: white at alpha 0.5 stores 127.5, rounded to 128, in all four
  // channels.
  EXPECT_EQ(at(*rep, 45, 5), (Pixel{128, 128, 128, 128}));
  // The subview (at the bottom-left of its unflipped superview) is faded with it: half white
  // drawn over half white.
  EXPECT_EQ(at(*rep, 41, 15), (Pixel{192, 192, 192, 192}));
}

TEST_F(DrawingTest, TextTakesItsColourInTheViewsAppearance) {
  auto content = std::make_shared<FlippedView>(Rect::make(0, 0, 100, 60));
  window->setContentView(content);
  auto label = appkit::TextField::labelWithString("Hi");
  label->setFrame(Rect::make(0, 0, 40, 20));
  // With its background drawn, the label is opaque over its whole area, so the loop below can
  // demand one of two colours at each pixel.
  label->setDrawsBackground(true);
  label->setBackgroundColor(Color::controlBackgroundColor());
  content->addSubview(label);
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // Set on the window, not on the label: the colours have to be resolved through inheritance at
    // the time of drawing, as the same label is rendered twice.
    window->setAppearance(appkit::Appearance::appearanceNamed(dark ? appkit::appearanceNameDarkAqua
                                                                   : appkit::appearanceNameAqua));
    auto rep = render(*content);
    Pixel background = dark ? Pixel{0x1E, 0x1E, 0x1E, 255} : Pixel{255, 255, 255, 255};
    Pixel ink = dark ? Pixel{255, 255, 255, 255} : Pixel{0, 0, 0, 255};
    int inked = 0;
    // 40 x 20 points make 80 x 40 pixels, the label's whole area.
    for (long y = 0; y < 40; ++y) {
      for (long x = 0; x < 80; ++x) {
        Pixel p = at(*rep, x, y);
        // No third colour is accepted, so text edges carry no blended shades.
        ASSERT_TRUE(p == background || p == ink) << x << "," << y;
        inked += p == ink;
      }
    }
    // Without this, a label that drew no text at all would pass, since the background alone
    // satisfies the check above.
    EXPECT_GT(inked, 40);
  }
}

TEST_F(DrawingTest, DynamicColoursResolveInTheCurrentDrawingAppearance) {
  auto background = Color::windowBackgroundColor();
  auto dark = appkit::Appearance::appearanceNamed(appkit::appearanceNameDarkAqua);
  // The same colour object gives a light value outside the block below and a dark one inside it,
  // so a dynamic colour should be read under the appearance it is meant for.
  EXPECT_EQ(background->CGColor(), (cg::Color{0xEC / 255.0, 0xEC / 255.0, 0xEC / 255.0, 1}));
  std::shared_ptr<Color> converted;
  // Converting inside the block fixes the components: the result keeps its dark value after the
  // appearance has been put back.
  dark->performAsCurrentDrawingAppearance([&] {
    converted = background->colorUsingColorSpace(*appkit::ColorSpace::deviceRGBColorSpace());
  });
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->CGColor(), (cg::Color{0x32 / 255.0, 0x32 / 255.0, 0x32 / 255.0, 1}));
  // A pattern has no components to convert, so the result is null and callers have to check it.
  EXPECT_EQ(Color::patternColor({1, 0, 0, 1})
                ->colorUsingColorSpace(*appkit::ColorSpace::deviceRGBColorSpace()),
            nullptr);
  // Outside any drawing, the current appearance follows the application, and a window with no
  // appearance of its own inherits it too.
  appkit::Application::sharedApplication().setAppearance(dark);
  EXPECT_TRUE(appkit::Appearance::currentDrawingAppearance()->isDark());
  EXPECT_TRUE(window->effectiveAppearance()->isDark());
  EXPECT_TRUE(switches::journalHas("NSApplication setAppearance: NSAppearanceNameDarkAqua"));
  // The application's own setting has to go first. While it stood, the window would be dark anyway
  // and the check of the system's setting would prove nothing.
  appkit::Application::sharedApplication().setAppearance(nullptr);
  switches::setSystemAppearance("dark");
  EXPECT_TRUE(window->contentView()->effectiveAppearance()->isDark());
}

TEST_F(DrawingTest, VisualEffectViewsShowOnlyInTheirLayers) {
  auto content = std::make_shared<FlippedView>(Rect::make(0, 0, 100, 60));
  window->setContentView(content);
  // In the flipped content the effect view takes the top-left 100 x 60 pixels. Its own space is
  // unflipped, so the swatch at (0, 0) ends up in rows 40 to 59 of the bitmap.
  auto effect = std::make_shared<appkit::VisualEffectView>(Rect::make(0, 0, 50, 30));
  effect->addSubview(std::make_shared<Swatch>(Rect::make(0, 0, 10, 10), Color::blueColor()));
  content->addSubview(effect);
  // The view has a layer without having been asked for one, and it acts as that layer's delegate.
  ASSERT_TRUE(effect->layer());
  EXPECT_EQ(effect->layer()->delegate(), effect);
  auto rep = render(*content);
  // The view drawing leaves the material out; the subview is there.
  EXPECT_EQ(at(*rep, 40, 40), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(at(*rep, 2, 58), (Pixel{0, 0, 255, 255}));

  auto space = cg::ColorSpace::createDeviceRGB();
  // No buffer and a row length of 0 leave the context to choose both, so the row length has to be
  // asked for later. One pixel stands for one point here, unlike in the rendering above.
  auto context = cg::Context::createBitmap(nullptr, 50, 30, 8, 0, space.get(),
                                           cg::ImageAlphaInfo::premultipliedLast);
  ASSERT_TRUE(context);
  effect->layer()->renderInContext(*context);
  cg::Color tint = effect->tint();
  // Computes what a premultiplied pixel stores: the channel times alpha, scaled to 255 and rounded
  // to nearest. Taking the tint from the view keeps the check independent of its value.
  auto channel = [&](double c) { return static_cast<int>(std::floor(c * tint.alpha * 255 + 0.5)); };
  EXPECT_EQ(at(context->data(), context->bytesPerRow(), 40, 5),
            (Pixel{channel(tint.red), channel(tint.green), channel(tint.blue),
                   static_cast<int>(std::floor(tint.alpha * 255 + 0.5))}));
  // The subview's layer at the bottom-left of the effect view's (unflipped) space.
  EXPECT_EQ(at(context->data(), context->bytesPerRow(), 2, 28), (Pixel{0, 0, 255, 255}));
}

TEST_F(DrawingTest, CroppingMakesTheRectangleIntegral) {
  std::vector<std::uint8_t> bytes(100 * 4 * 100, 7);
  auto image =
      std::make_shared<cg::Image>(100, 100, 400, cg::ImageAlphaInfo::premultipliedLast, bytes);
  // Edges are rounded outward: x runs from 20.6 to 41.2 and becomes 20 to 42, 22 pixels; y runs
  // from 3.2 to 8.2 and becomes 3 to 9, 6 pixels. Rounding origin and size separately would lose a
  // column.
  auto crop = cg::Image::createWithImageInRect(image, Rect::make(20.6, 3.2, 20.6, 5));
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->width(), 22u);
  EXPECT_EQ(crop->height(), 6u);
  // The part beyond the image is cut off, leaving 90 to 100.
  auto edge = cg::Image::createWithImageInRect(image, Rect::make(90, 90, 50, 50));
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->width(), 10u);
  // A rectangle that starts at the right edge shares no pixel with the image, which gives null and
  // not an empty image.
  EXPECT_EQ(cg::Image::createWithImageInRect(image, Rect::make(100, 0, 10, 10)), nullptr);
}

// Decodes a PNG with the Debian python3's zlib (an independent reader) into "r,g,b,a" per pixel.
std::string decodeWithPython(const std::vector<std::uint8_t>& png) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/oculet-png-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return "mkdtemp failed";
  std::string path = std::string(dir) + "/image.png";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tools below open it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // The script prints width, height and then each pixel's channels. It reverses the row filters 0
  // to 4 itself, with a row of zeros standing in above the first, and handles just colour types 6
  // and 2, with four and three bytes per pixel.
  const char* script = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat = 8, b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8]); body = data[pos + 8:pos + 8 + n]; pos += 12 + n
    if kind == b'IHDR': w, h, depth, ctype = struct.unpack('>IIBB', body[:10])
    if kind == b'IDAT': idat += body
raw, bpp = zlib.decompress(idat), {6: 4, 2: 3}[ctype]
rows, prev, at = [], bytearray(w * bpp), 0
for y in range(h):
    f, line = raw[at], bytearray(raw[at + 1:at + 1 + w * bpp]); at += 1 + w * bpp
    for i in range(len(line)):
        a = line[i - bpp] if i >= bpp else 0; b = prev[i]; c = prev[i - bpp] if i >= bpp else 0
        p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        pr = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
        line[i] = (line[i] + [0, a, b, (a + b) // 2, pr][f]) & 255
    rows.append(line); prev = line
print(w, h, ' '.join(','.join(str(v) for v in r[x * bpp:(x + 1) * bpp]) for r in rows for x in range(w)))
)";
  auto out = oculet::process::Command("/usr/bin/python3")
                 .args({"-c", script, path})
                 .output(std::chrono::steady_clock::now() + std::chrono::seconds(60));
  // A second opinion on the file's structure: the script skips over the chunk checksums without
  // verifying them.
  auto check = oculet::process::Command("pngcheck")
                   .arg(path)
                   .output(std::chrono::steady_clock::now() + std::chrono::seconds(60));
  // The file goes first, as rmdir removes just empty directories.
  std::remove(path.c_str());
  ::rmdir(dir);
  if (!out || !check || !check->status.success()) return "unreadable";
  // The text ends with the newline that print adds, so expected strings carry one too.
  return out->out;
}

TEST_F(DrawingTest, PngHoldsStraightColourAndReadsBackElsewhere) {
  // Null planes make the representation allocate its own memory, and the zeros leave row length
  // and pixel size to it. The loop below therefore asks for bytesPerRow() when storing the pixels.
  auto rep = appkit::BitmapImageRep::initWithBitmapDataPlanes(
      nullptr, 3, 2, 8, 4, true, false, appkit::deviceRGBColorSpaceName, 0, 0);
  ASSERT_TRUE(rep);
  // These are premultiplied values. No colour channel may exceed its alpha, which is why the
  // half-transparent green is stored as 128.
  const std::uint8_t pixels[6][4] = {{255, 0, 0, 255},  {0, 128, 0, 128},  {0, 0, 0, 0},
                                     {10, 20, 30, 255}, {64, 64, 64, 128}, {255, 255, 255, 255}};
  for (int i = 0; i < 6; ++i) {
    // Index 4 lands in row 1, column 1.
    std::copy(pixels[i], pixels[i] + 4,
              rep->bitmapData() + (i / 3) * rep->bytesPerRow() + (i % 3) * 4);
  }
  auto png = rep->representationUsingType(appkit::BitmapImageFileType::png);
  ASSERT_TRUE(png);
  // PNG stores straight colour, so the encoder divides by alpha: 128 at alpha 128 becomes 255, and
  // 64 becomes 127.5, rounded to 128. A clear pixel has no colour to recover and stays zero.
  EXPECT_EQ(decodeWithPython(*png),
            "3 2 255,0,0,255 0,255,0,128 0,0,0,0 10,20,30,255 128,128,128,128 255,255,255,255\n");
  // Other file types give no data, so callers need to check the result.
  EXPECT_FALSE(rep->representationUsingType(appkit::BitmapImageFileType::jpeg));
}

// Opaque rows go to the encoder as they are, rows of a representation without alpha lose their
// fourth byte, and a representation made from an image encodes the image's rows.
TEST_F(DrawingTest, PngOfOpaqueRowsAndOfImagesWithoutAlpha) {
  const std::uint8_t pixels[4][4] = {
      {255, 0, 0, 255}, {1, 2, 3, 255}, {200, 100, 50, 255}, {0, 0, 255, 255}};
  for (bool alpha : {true, false}) {
    auto rep = appkit::BitmapImageRep::initWithBitmapDataPlanes(
        nullptr, 2, 2, 8, alpha ? 4 : 3, alpha, false, appkit::deviceRGBColorSpaceName, 0, 0);
    ASSERT_TRUE(rep);
    for (int i = 0; i < 4; ++i) {
      // Pixels stay four bytes apart even with three samples, so the same copy serves both cases
      // and the fourth byte is left unused.
      std::copy(pixels[i], pixels[i] + 4,
                rep->bitmapData() + (i / 2) * rep->bytesPerRow() + (i % 2) * 4);
    }
    auto png = rep->representationUsingType(appkit::BitmapImageFileType::png);
    ASSERT_TRUE(png);
    // Without alpha the file has three channels, so the reader prints three values per pixel.
    EXPECT_EQ(decodeWithPython(*png), alpha
                                          ? "2 2 255,0,0,255 1,2,3,255 200,100,50,255 0,0,255,255\n"
                                          : "2 2 255,0,0 1,2,3 200,100,50 0,0,255\n");
    auto again = appkit::BitmapImageRep::initWithCGImage(rep->CGImage());
    ASSERT_TRUE(again);
    // Compares the files byte for byte, so going through an image may change neither the pixels
    // nor the choice of channels.
    EXPECT_EQ(again->representationUsingType(appkit::BitmapImageFileType::png), png);
  }
}

// Pixels through pngcheck and png_peer.py (python3's zlib): the rows it reads, or "unreadable".
std::string readWithPeer(const std::vector<std::uint8_t>& png) {
  char dir[] = "/tmp/oculet-png-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return "mkdtemp failed";
  const std::string path = std::string(dir) + "/image.png";
  const std::string rows = std::string(dir) + "/image.rows";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Evaluated anew for each command, so time spent in pngcheck is not taken from the reader.
  const auto deadline = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(120); };
  auto check = oculet::process::Command("pngcheck").arg(path).output(deadline());
  // The reader writes raw bytes to a file instead of printing text. This image has 270,000 pixels,
  // and the result is compared directly with the expected string.
  auto read = oculet::process::Command("/usr/bin/python3")
                  .args({OCULET_SOURCE_DIR "/tests/support/png_peer.py", "read", path, rows})
                  .output(deadline());
  std::string got = "unreadable";
  // The results are tested before their statuses are read, since a command that could not be run
  // or that timed out has none.
  if (check && check->status.success() && read && read->status.success()) {
    std::ifstream in(rows, std::ios::binary);
    got.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The rows file may not exist if the reader failed. Removing it then does nothing, and the
  // directory can still go.
  std::remove(rows.c_str());
  std::remove(path.c_str());
  ::rmdir(dir);
  return got;
}

// An image large enough to be deflated in several bands reads back whole, with translucent rows
// on both sides of the band edges, and its file is the same when only one core may encode it.
TEST(PngEncoding, ImagesOfSeveralBandsReadBackTheSameOnOneCoreAsOnMany) {
  constexpr long width = 300, height = 900;
  // 1208 bytes per row where the pixels fill 1200, so an encoder that took rows as contiguous
  // would drift by 8 bytes on each one.
  const std::size_t bytesPerRow = width * 4 + 8;  // rows padded, as contexts may pad them
  // The padding keeps this value, so reading past a row's pixels shows up as wrong colours instead
  // of harmless zeros.
  std::vector<std::uint8_t> premultiplied(bytesPerRow * height, 0xee);
  // Expected output for the two runs: with alpha the colours are divided back to straight values;
  // without it the stored bytes are expected as they are.
  std::string straightRGBA, straightRGB;
  for (long y = 0; y < height; ++y) {
    // Alpha 51 divides 255 five times, so colours that are multiples of 5 come back exactly.
    // Translucent rows at every 97th row and around every 225th and 300th, the band edges of
    // RGBA and of RGB at this size.
    const bool translucent = y % 97 == 0 || (y + 2) % 225 < 4 || (y + 2) % 300 < 4;
    for (long x = 0; x < width; ++x) {
      // The third channel is not always a multiple of 5. In row 97 it is 679 % 256 = 167, which is
      // stored as 33 and comes back as 165; the expected value below rounds the same way.
      const std::uint8_t colour[3] = {static_cast<std::uint8_t>(5 * ((x + y) % 52)),
                                      static_cast<std::uint8_t>(x / 64 * 50),
                                      static_cast<std::uint8_t>(y * 7 % 256)};
      std::uint8_t* p = premultiplied.data() + y * bytesPerRow + x * 4;
      // Every tenth pixel of a translucent row is fully clear, so division by an alpha of zero is
      // exercised next to ordinary values.
      const bool clear = translucent && x % 10 == 0;
      for (int i = 0; i < 3; ++i) {
        // Alpha 51 is a fifth of 255, so premultiplying is a division by 5: 250 is stored as 50,
        // and 50 * 255 / 51 gives 250 again.
        p[i] = clear ? 0 : translucent ? colour[i] / 5 : colour[i];
        straightRGBA += static_cast<char>(clear ? 0 : translucent ? colour[i] / 5 * 5 : colour[i]);
        // In the run without alpha the encoder must leave the colours undivided and drop the
        // fourth byte, even in rows whose fourth byte is 51.
        straightRGB += static_cast<char>(p[i]);
      }
      p[3] = clear ? 0 : translucent ? 51 : 255;
      straightRGBA += static_cast<char>(p[3]);
    }
  }
  cpu_set_t all;
  // Keeps the thread's present set of cores, both to choose from and to restore afterwards.
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the first core this thread may use. Core 0 might not be among them, and asking for it
  // would then fail.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  for (bool alpha : {true, false}) {
    SCOPED_TRACE(alpha ? "RGBA" : "RGB");
    auto png = cg::encodePNG(premultiplied, width, height, static_cast<long>(bytesPerRow), alpha);
    ASSERT_TRUE(png);
    EXPECT_EQ(readWithPeer(*png), alpha ? straightRGBA : straightRGB);
    // 0 means the calling thread, and threads it starts from now on inherit the restriction, so
    // the encoder's own workers are bound to the one core too.
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    auto alone = cg::encodePNG(premultiplied, width, height, static_cast<long>(bytesPerRow), alpha);
    // Restored before the comparison, so a mismatch cannot leave the next round or later tests on
    // one core.
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    // Equal files mean the division into bands depends on the image and not on the number of
    // cores.
    EXPECT_EQ(alone, png);
  }
  // Rows shorter than the width, or fewer than the height, are refused.
  EXPECT_FALSE(cg::encodePNG(premultiplied, width, height, width * 4 - 4, true));
  // The buffer holds 899 rows where 900 are announced.
  EXPECT_FALSE(cg::encodePNG(std::span(premultiplied).first(bytesPerRow * (height - 1)), width,
                             height, static_cast<long>(bytesPerRow), true));
  EXPECT_FALSE(cg::encodePNG(premultiplied, 0, height, static_cast<long>(bytesPerRow), true));
}

// A context's image and a representation made from an image share pixels only while nothing draws:
// drawing again, or writing through bitmapData, leaves the earlier image as it was.
TEST_F(DrawingTest, ImagesKeepTheirPixelsWhenTheirSourceDrawsAgain) {
  auto space = cg::ColorSpace::createDeviceRGB();
  auto context = cg::Context::createBitmap(nullptr, 4, 4, 8, 0, space.get(),
                                           cg::ImageAlphaInfo::premultipliedLast);
  ASSERT_TRUE(context);
  context->setFillColor({1, 0, 0, 1});
  context->fillRect(Rect::make(0, 0, 4, 4));
  auto red = context->makeImage();
  context->setFillColor({0, 0, 1, 1});
  // The context's y runs up from the bottom, so this covers columns 0 and 1 of the last two rows
  // in memory. That is why row 3 is read below.
  context->fillRect(Rect::make(0, 0, 2, 2));
  auto mixed = context->makeImage();
  // red was taken before the blue fill and must not see it, while mixed was taken after it.
  EXPECT_EQ(at(red->data().data(), red->bytesPerRow(), 0, 3), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(at(mixed->data().data(), mixed->bytesPerRow(), 0, 3), (Pixel{0, 0, 255, 255}));
  // Drawn into itself: the image it draws is the one before the drawing.
  context->drawImage(Rect::make(2, 0, 4, 4), *mixed);
  EXPECT_EQ(at(context->data(), context->bytesPerRow(), 3, 3), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(at(mixed->data().data(), mixed->bytesPerRow(), 3, 3), (Pixel{255, 0, 0, 255}));

  // The representation starts out with the image's pixels. Asking for bitmapData() gives access to
  // write, so by then it must have its own copy, or the 7 would show up in red.
  auto rep = appkit::BitmapImageRep::initWithCGImage(red);
  ASSERT_TRUE(rep);
  EXPECT_EQ(at(*rep, 0, 0), (Pixel{255, 0, 0, 255}));
  rep->bitmapData()[0] = 7;
  EXPECT_EQ(at(*rep, 0, 0), (Pixel{7, 0, 0, 255}));
  EXPECT_EQ(at(red->data().data(), red->bytesPerRow(), 0, 0), (Pixel{255, 0, 0, 255}));
}

TEST_F(DrawingTest, FailureSwitchesGiveNil) {
  using switches::Failure;
  auto content = window->contentView();
  // One valid request, repeated under different switch settings, so a null result can come from
  // nothing but the switch.
  auto made = [] {
    return appkit::BitmapImageRep::initWithBitmapDataPlanes(nullptr, 4, 4, 8, 4, true, false,
                                                            appkit::deviceRGBColorSpaceName, 0, 0);
  };
  ASSERT_TRUE(made());
  // A width of zero is refused with no switch on.
  EXPECT_FALSE(appkit::BitmapImageRep::initWithBitmapDataPlanes(
      nullptr, 0, 4, 8, 4, true, false, appkit::deviceRGBColorSpaceName, 0, 0));
  switches::setFailing(Failure::bitmapImageRep, true);
  EXPECT_FALSE(made());
  // Switched off again because the checks below need a real representation to work on.
  switches::setFailing(Failure::bitmapImageRep, false);
  auto rep = made();
  switches::setFailing(Failure::pngEncoding, true);
  EXPECT_FALSE(rep->representationUsingType(appkit::BitmapImageFileType::png));
  // The failures add up: each call changes one switch and leaves the others on. The rectangle lies
  // inside the 4 x 4 image, so the null comes from the switch.
  switches::setFailing(Failure::imageCrop, true);
  EXPECT_EQ(cg::Image::createWithImageInRect(rep->CGImage(), Rect::make(0, 0, 2, 2)), nullptr);
  switches::setFailing(Failure::bitmapContext, true);
  EXPECT_EQ(appkit::GraphicsContext::graphicsContextWithBitmapImageRep(rep), nullptr);
  EXPECT_EQ(switches::failureNamed("png-encoding"), Failure::pngEncoding);
  // Clears the failures still on in one call; bitmapContext, set last, is the one checked.
  switches::resetFailures();
  EXPECT_FALSE(switches::failing(Failure::bitmapContext));
}

}  // namespace
