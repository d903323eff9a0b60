// A drag out of a window host that draws on lavapipe: the pointer's move past the threshold takes
// a snapshot of the dragged element from the window's drawn frame and starts the session with it
// (or with the item's own image, no snapshot then); the session's end wakes the window, whose
// next frame hands the outcome to the element.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drag_out/drag_out.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "quarl_test/display_link.h"
#include "quarl_test/drive.h"
#include "quarl_test/fake_surface.h"
#include "quarl_test/gpu/fixture.h"
#include "quarl_test/native.h"
#include "quarl_test/red_png.h"
#include "quarl_test/rgba_png.h"
#include "quarl_test/window/fake_window_layer.h"
#include "render/gpu/choice.h"
#include "runtime/state/window.h"
#include "window/declared.h"
#include "window/host.h"
#include "window/surface/frames.h"

namespace drag_out_host_test {

using namespace quarl;
using drag_out::DragOutcome;
using Kind = window::layer::WindowEvent::Kind;

// What the view reads and what its card's handlers saw.
struct Board {
  bool own_image = false;  // the item brings its own drag image
  std::vector<DragOutcome> ends;
};

// A black window with a red card at (40, 30), 60 x 40, holding a blue square at (50, 40), 20 x 20
// (window points; scale 1).
app::App<int> board_app(std::shared_ptr<Board> board) {
  app::Definition<int> def;
  def.name = "Board";
  def.size = {200, 120};
  def.init = [] { return 0; };
  def.view = [board](int&, const runtime::ViewContext&) {
    el::El card = el::El()
                      .key("card")
                      .absolute(40, 30)
                      .size(60, 40)
                      .fill({1, 0, 0, 1})
                      .child(el::El().absolute(10, 10).size(20, 20).fill({0, 0, 1, 1}));
    auto& h = card.handlers_mut().make_mut();
    h.drag_out = el::handler_set::Handlers::DragOutSource::make(
        [board](states::States&) -> std::optional<drag_out::DragItem> {
          drag_out::DragItem item;
          item.text = "card";
          if (board->own_image)
            item.image = drag_out::DragImage{
                quarl_test::RED_PNG, std::nullopt, drag_out::DragImagePlacement::Pointer, {}};
          return item;
        });
    h.on_drag_end = el::handler_set::DragEndFn::make(
        [board](states::States&, DragOutcome o, el::tx::Tx&) { board->ends.push_back(o); });
    return el::El().key("root").size(200, 120).fill({0, 0, 0, 1}).child(std::move(card));
  };
  return app::App<int>::make(std::move(def));
}

// The wake events the window posts.
struct PostedWakes final : window::layer::Proxy {
  bool send(window::WakeEvent e) override {
    std::lock_guard lock(mutex);
    sent.push_back(e);
    return true;
  }
  std::mutex mutex;
  std::vector<window::WakeEvent> sent;
};

struct DragOutHost : ::testing::Test {
  DragOutHost() {
    window::surface::install_frames();
    auto surface = std::make_shared<quarl_test::FakeSurface>();
    surface->device_textures = true;
    instance->next = surface;
    const std::shared_ptr<gpu::Device>& device = quarl_test::gpu::device();
    *context.gpu_slot = gpu = std::make_shared<render::Gpu>(render::Gpu{
        instance, std::make_shared<quarl_test::FakeAdapter>(), device, device->queue()});
    layer.now = links.driver->clock;
    drag_out::session_host() = sessions;
  }
  ~DragOutHost() override { drag_out::session_host().reset(); }

  std::unique_ptr<window::Host> start(std::shared_ptr<Board> board) {
    auto spec = windows::WindowSpec<int>::from_app("main", board_app(std::move(board)));
    auto any = window::start<int>(std::move(spec), std::nullopt, true, {}, context);
    std::unique_ptr<window::Host> host(dynamic_cast<window::Host*>(any.release()));
    host->turn_clock = [this] { return layer.now; };
    host->resumed(layer);
    return host;
  }
  void pointer(window::Host& host, Kind kind, std::array<double, 2> at, bool pressed = false) {
    window::layer::WindowEvent e;
    e.kind = kind;
    e.position = at;
    e.flag = pressed;
    host.window_event(layer, layer.windows.back()->id(), e);
  }
  // A redraw a frame later.
  void redraw(window::Host& host) {
    layer.now += std::chrono::milliseconds(50);
    links.driver->clock = layer.now;
    pointer(host, Kind::RedrawRequested, {});
  }
  // Presses on the card outside its square and drags 15 points right.
  void drag_card(window::Host& host) {
    pointer(host, Kind::CursorMoved, {45, 35});
    pointer(host, Kind::MouseInput, {45, 35}, true);
    pointer(host, Kind::CursorMoved, {60, 35});
  }

  quarl_test::NativeScope native;
  quarl_test::DisplayDriverScope links;
  quarl_test::FakeWindowLayer layer;
  std::shared_ptr<PostedWakes> wakes = std::make_shared<PostedWakes>();
  std::vector<std::unique_ptr<overlay::PendingOverlay>> overlays;
  window::StartContext context{
      wakes, std::make_shared<std::weak_ptr<render::Gpu>>(), overlays, 0, false, true};
  std::shared_ptr<quarl_test::FakeSurfaceInstance> instance =
      std::make_shared<quarl_test::FakeSurfaceInstance>();
  std::shared_ptr<render::Gpu> gpu;
  std::shared_ptr<drag_out::SessionHost> sessions = std::make_shared<drag_out::SessionHost>();
};

TEST_F(DragOutHost, TheSessionStartsWithASnapshotOfTheElementAndItsEndReachesTheElement) {
  auto board = std::make_shared<Board>();
  auto host = start(board);
  ASSERT_GE(host->presents, 1u);
  drag_card(*host);
  // The host took the start at the move: no frame ran since.
  EXPECT_FALSE(quarl_test::drive::requests(quarl_test::drive::of(*host->runtime)).drag_out);
  ASSERT_EQ(sessions->sessions.size(), 1u);
  drag_out::Session& session = *sessions->sessions[0];
  EXPECT_EQ(session.items,
            (std::vector<drag_out::SessionItem>{{std::nullopt, "card", std::nullopt}}));
  ASSERT_TRUE(session.image);
  EXPECT_EQ(session.image->placement, drag_out::DragImagePlacement::Origin);
  EXPECT_EQ(session.image->origin, (std::array<float, 2>{40, 30}));
  EXPECT_EQ(session.image->size, (std::optional<std::array<float, 2>>{{60, 40}}));
  EXPECT_EQ(session.frames, (std::vector<drag_out::Rect>{{40, 30, 60, 40}}));
  // The card's pixels as the window drew them: red with the blue square at (10, 10).
  std::uint32_t width = 0, height = 0;
  const std::vector<std::uint8_t> rgba = quarl_test::decode_png(session.image->png, width, height);
  ASSERT_EQ(width, 60u);
  ASSERT_EQ(height, 40u);
  int wrong = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool blue = x >= 10 && x < 30 && y >= 10 && y < 30;
      const std::array<std::uint8_t, 4> want = blue ? std::array<std::uint8_t, 4>{0, 0, 255, 255}
                                                    : std::array<std::uint8_t, 4>{255, 0, 0, 255};
      const std::uint8_t* got = rgba.data() + (std::size_t(y) * width + x) * 4;
      bool near = true;
      for (int c = 0; c < 4; ++c) near = near && std::abs(int(got[c]) - int(want[c])) <= 1;
      if (near) continue;
      if (++wrong <= 3)
        ADD_FAILURE() << "(" << x << ", " << y << "): " << int(got[0]) << " " << int(got[1]) << " "
                      << int(got[2]) << " " << int(got[3]);
    }
  }
  EXPECT_EQ(wrong, 0);

  // The drop copies: the window is woken, and its next frame hands the outcome to the card.
  wakes->sent.clear();
  session.end(1);
  ASSERT_EQ(wakes->sent.size(), 1u);
  EXPECT_EQ(wakes->sent[0].kind, window::WakeEvent::Kind::App);
  EXPECT_EQ(wakes->sent[0].index, 0u);
  EXPECT_TRUE(board->ends.empty());
  host->user_event(layer, wakes->sent[0]);
  redraw(*host);
  EXPECT_EQ(board->ends, std::vector<DragOutcome>{DragOutcome::Copied});
}

TEST_F(DragOutHost, AnItemWithItsOwnImageStartsWithItAndADroppedSessionEndsCancelled) {
  auto board = std::make_shared<Board>();
  board->own_image = true;
  auto host = start(board);
  drag_card(*host);
  ASSERT_EQ(sessions->sessions.size(), 1u);
  ASSERT_TRUE(sessions->sessions[0]->image);
  EXPECT_EQ(sessions->sessions[0]->image->png, quarl_test::RED_PNG);
  // At its own size (3 x 2), centred on the press point.
  EXPECT_EQ(sessions->sessions[0]->frames, (std::vector<drag_out::Rect>{{43.5f, 34, 3, 2}}));
  wakes->sent.clear();
  sessions->sessions.clear();
  ASSERT_EQ(wakes->sent.size(), 1u);
  host->user_event(layer, wakes->sent[0]);
  redraw(*host);
  EXPECT_EQ(board->ends, std::vector<DragOutcome>{DragOutcome::Cancelled});
}

}  // namespace drag_out_host_test
