// Dragging out of a window: the drag image flattened in linear light, what a session carries for
// files, a PNG and text with its frames, the outcomes of the drop's operations, the PNG encoder
// read by pngcheck, and a drag through a headless window whose outcome reaches its element.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drag_out/drag_out.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "quarl_test/command.h"
#include "quarl_test/rgba_png.h"
#include "quarl_test/view_window.h"
#include "runtime/input/pointer.h"
#include "runtime/input/press.h"
#include "runtime/pipeline/frame_step.h"

namespace drag_out_test {

namespace drag_out = quarl::drag_out;
using drag_out::DragOutcome;
using drag_out::Rect;

// Installs the session stand-in for one test.
struct SessionScope {
  std::shared_ptr<drag_out::SessionHost> host = std::make_shared<drag_out::SessionHost>();
  SessionScope() { drag_out::session_host() = host; }
  ~SessionScope() { drag_out::session_host().reset(); }
};

TEST(DragOut, TheImageIsFlattenedOverItsBackgroundInLinearLight) {
  const auto png = drag_out::encode_png(2, 1, {255, 255, 255, 128, 40, 80, 120, 255});
  ASSERT_TRUE(png);
  const drag_out::DragImage flat = drag_out::flatten(
      {*png, std::array<float, 2>{2, 1}, drag_out::DragImagePlacement::Origin, {5, 6}}, {0, 0, 0});
  std::uint32_t w = 0, h = 0;
  EXPECT_EQ(quarl_test::decode_png(flat.png, w, h),
            (std::vector<std::uint8_t>{188, 188, 188, 255, 40, 80, 120, 255}));
  EXPECT_EQ(flat.size, (std::optional<std::array<float, 2>>{{2, 1}}));
  EXPECT_EQ(flat.origin, (std::array<float, 2>{5, 6}));
  // Bytes that do not decode stay as they were.
  const drag_out::DragImage odd{{1, 2, 3}, std::nullopt, {}, {}};
  EXPECT_EQ(drag_out::flatten(odd, {1, 1, 1}), odd);
}

TEST(DragOut, TheEncoderWritesAnRgbaPngWithItsSrgbChunk) {
  const auto png = drag_out::encode_png(3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 200));
  ASSERT_TRUE(png);
  const std::string path = ::testing::TempDir() + "drag_out_encoded.png";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  const std::string report = quarl_test::command_output("pngcheck -v " + path);
  EXPECT_NE(report.find("3 x 2 image, 32-bit RGB+alpha, non-interlaced"), std::string::npos)
      << report;
  EXPECT_NE(report.find("sRGB"), std::string::npos) << report;
  EXPECT_NE(report.find("No errors detected"), std::string::npos) << report;
  EXPECT_FALSE(drag_out::encode_png(0, 2, {}));
  EXPECT_FALSE(drag_out::encode_png(2, 2, std::vector<std::uint8_t>(15)));
}

TEST(DragOut, WhatASessionCarries) {
  const auto start_with = [](drag_out::DragItem item) {
    return drag_out::DragOutStart{
        "k", std::move(item), {10, 20, 30, 40}, {5, 15, 50, 60}, {100, 200}};
  };
  const auto files = [](int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("/tmp/f " + std::to_string(i));
    return out;
  };
  struct Case {
    std::string name;
    drag_out::DragItem item;
    std::vector<drag_out::SessionItem> items;
    std::vector<Rect> frames;
  };
  const drag_out::DragImage image{{}, std::array<float, 2>{8, 6}, {}, {1, 2}};
  const auto placed = [&](drag_out::DragImagePlacement p, bool sized) {
    drag_out::DragItem item;
    item.text = "t";
    item.image = image;
    item.image->placement = p;
    if (!sized) item.image->size.reset();
    return item;
  };
  std::vector<Case> cases;
  {
    drag_out::DragItem item;
    item.files = files(3);
    item.text = "three files";
    cases.push_back({"three files and a text: the icon's frame on the pointer",
                     item,
                     {{"file:///tmp/f%200", "three files", std::nullopt},
                      {"file:///tmp/f%201", std::nullopt, std::nullopt},
                      {"file:///tmp/f%202", std::nullopt, std::nullopt}},
                     {{68, 168, 64, 64}, {71, 171, 64, 64}, {74, 174, 64, 64}}});
  }
  {
    drag_out::DragItem item;
    item.files = files(6);
    Case c{"six files: the offsets stop at 12 points", item, {}, {}};
    for (int i = 0; i < 6; ++i) {
      c.items.push_back(
          {"file:///tmp/f%20" + std::to_string(i), "/tmp/f " + std::to_string(i), std::nullopt});
      const float shift = 3.0f * float(std::min(i, 4));
      c.frames.push_back({68 + shift, 168 + shift, 64, 64});
    }
    cases.push_back(c);
  }
  {
    drag_out::DragItem item;
    item.png = std::vector<std::uint8_t>{9};
    cases.push_back({"a PNG alone: the visible rectangle",
                     item,
                     {{std::nullopt, std::nullopt, std::vector<std::uint8_t>{9}}},
                     {{10, 20, 30, 40}}});
  }
  const drag_out::SessionItem text_item{std::nullopt, "t", std::nullopt};
  cases.push_back({"an image at the pointer",
                   placed(drag_out::DragImagePlacement::Pointer, true),
                   {text_item},
                   {{96, 197, 8, 6}}});
  cases.push_back({"an image over the element, sized as it",
                   placed(drag_out::DragImagePlacement::Element, false),
                   {text_item},
                   {{5, 15, 50, 60}}});
  cases.push_back({"an image at its origin",
                   placed(drag_out::DragImagePlacement::Origin, true),
                   {text_item},
                   {{1, 2, 8, 6}}});
  for (const Case& c : cases) {
    std::vector<DragOutcome> ends;  // outlives the session, whose end is Cancelled
    SessionScope scope;
    drag_out::begin(start_with(c.item), std::nullopt, [&](DragOutcome o) { ends.push_back(o); });
    ASSERT_EQ(scope.host->sessions.size(), 1u) << c.name;
    const drag_out::Session& s = *scope.host->sessions[0];
    EXPECT_EQ(s.items, c.items) << c.name;
    EXPECT_EQ(s.frames, c.frames) << c.name;
    EXPECT_EQ(s.mask, drag_out::operation::copy) << c.name;
    EXPECT_TRUE(ends.empty()) << c.name;
  }
  // The host's snapshot shows unless the item brings an image of its own.
  SessionScope scope;
  drag_out::DragItem text;
  text.text = "x";
  const drag_out::DragImage snap{
      {7}, std::array<float, 2>{30, 40}, drag_out::DragImagePlacement::Origin, {10, 20}};
  drag_out::begin(start_with(text), snap, [](DragOutcome) {});
  drag_out::begin(start_with(placed(drag_out::DragImagePlacement::Pointer, true)), snap,
                  [](DragOutcome) {});
  ASSERT_EQ(scope.host->sessions.size(), 2u);
  EXPECT_EQ(scope.host->sessions[0]->image, snap);
  EXPECT_EQ(scope.host->sessions[0]->frames, (std::vector<Rect>{{10, 20, 30, 40}}));
  EXPECT_EQ(scope.host->sessions[1]->image, image);
}

TEST(DragOut, TheDropsOperationDecidesTheOutcome) {
  const struct {
    std::uint64_t operation;
    DragOutcome outcome;
  } cases[] = {
      {1, DragOutcome::Copied},    {1 | 16, DragOutcome::Copied}, {16, DragOutcome::Moved},
      {4, DragOutcome::Moved},     {32, DragOutcome::Moved},      {2, DragOutcome::Linked},
      {2 | 4, DragOutcome::Moved}, {0, DragOutcome::Cancelled},
  };
  for (const auto& c : cases) {
    std::vector<DragOutcome> ends;
    SessionScope scope;
    drag_out::DragItem item;
    item.operations = drag_out::operation::copy | drag_out::operation::move;
    item.files = {"/a"};
    drag_out::begin({"k", item, {}, {}, {}}, std::nullopt,
                    [&](DragOutcome o) { ends.push_back(o); });
    ASSERT_EQ(scope.host->sessions.size(), 1u);
    EXPECT_EQ(scope.host->sessions[0]->mask, 3);
    scope.host->sessions[0]->end(c.operation);
    scope.host->sessions[0]->end(1);  // once only
    EXPECT_EQ(ends, std::vector<DragOutcome>{c.outcome}) << c.operation;
  }
  // Dropped before it ended; nothing to carry; no session on this platform.
  std::vector<DragOutcome> ends;
  const auto note = [&](DragOutcome o) { ends.push_back(o); };
  drag_out::DragItem file;
  file.files = {"/a"};
  {
    SessionScope scope;
    drag_out::begin({"k", file, {}, {}, {}}, std::nullopt, note);
    drag_out::begin({"k", {}, {}, {}, {}}, std::nullopt, note);
  }
  drag_out::begin({"k", file, {}, {}, {}}, std::nullopt, note);
  EXPECT_EQ(ends, (std::vector<DragOutcome>{DragOutcome::Cancelled, DragOutcome::Cancelled,
                                            DragOutcome::Cancelled}));
}

TEST(DragOut, ADragPastTheThresholdStartsOnceAndItsOutcomeReachesTheElement) {
  SessionScope scope;
  auto outcomes = std::make_shared<std::vector<DragOutcome>>();
  quarl_test::ViewWindow w([outcomes] {
    quarl::el::El source = quarl::el::El().key("src").absolute(20, 30).size(100, 50);
    auto& h = source.handlers_mut().make_mut();
    h.drag_out = quarl::el::handler_set::Handlers::DragOutSource::make(
        [](quarl::states::States&) -> std::optional<drag_out::DragItem> {
          drag_out::DragItem item;
          item.files = {"/tmp/report.pdf"};
          return item;
        });
    h.on_drag_end = quarl::el::handler_set::DragEndFn::make(
        [outcomes](quarl::states::States&, DragOutcome o, quarl::el::tx::Tx&) {
          outcomes->push_back(o);
        });
    return quarl::el::El().key("root").size(400, 300).child(std::move(source));
  });
  const std::size_t before = drag_out::started().size();
  quarl::runtime::pointer_down(w.rt, 40, 40);
  quarl::runtime::move_pointer(w.rt, 60, 40, true);
  quarl::runtime::move_pointer(w.rt, 70, 45, true);
  quarl::runtime::frame(w.rt, 0.016);
  ASSERT_EQ(drag_out::started().size(), before + 1);
  const drag_out::DragOutStart& start = drag_out::started().back();
  EXPECT_EQ(start.key, "root/src");
  EXPECT_EQ(start.rect, (Rect{20, 30, 100, 50}));
  EXPECT_EQ(start.visible_rect, (Rect{20, 30, 100, 50}));
  EXPECT_EQ(start.pointer, (std::array<float, 2>{40, 40}));
  ASSERT_EQ(scope.host->sessions.size(), 1u);
  EXPECT_TRUE(outcomes->empty());
  scope.host->sessions[0]->end(1);
  quarl::runtime::frame(w.rt, 0.016);
  EXPECT_EQ(*outcomes, std::vector<DragOutcome>{DragOutcome::Copied});
}

}  // namespace drag_out_test
