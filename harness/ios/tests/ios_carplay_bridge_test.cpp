// The CarPlay bridge's registration in process: the app may register from any thread while the
// harness reads the registration on the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "ios/carplay_bridge.h"
#include "platform/carplay/carplay.h"

namespace {

namespace carplay = platform::carplay;
using Oculet::CarPlayBridge;

std::shared_ptr<carplay::InterfaceController> controllerWithList(std::string title) {
  auto controller = std::make_shared<carplay::InterfaceController>();
  auto list = std::make_shared<carplay::ListTemplate>();
  list->title = std::move(title);
  controller->setRootTemplate(list, false);
  return controller;
}

TEST(IOSCarPlayBridge, RegistrationFromAnotherThreadWhileRequestsRead) {
  CarPlayBridge& bridge = CarPlayBridge::shared();
  const auto music = controllerWithList("Music");
  std::atomic<bool> done = false;
  std::thread app([&] {
    for (int i = 0; i < 100000; ++i) {
      // Controllers come and go: each one registered here is let go by the next round.
      auto news = controllerWithList("News");
      Oculet::registerCarPlay(i % 2 == 0 ? music : news, nullptr);
      if (i % 3 == 0) Oculet::unregisterCarPlay();
    }
    Oculet::unregisterCarPlay();
    done = true;
  });
  while (!done) {
    // Whatever registration is seen is seen whole.
    if (auto entry = bridge.windowInfo()) {
      const auto title = (*entry)["title"];
      EXPECT_TRUE(title == oculet::json::Value("CarPlay: Music") ||
                  title == oculet::json::Value("CarPlay: News"))
          << oculet::json::dump(title);
    }
    (void)bridge.isConnected();
  }
  app.join();
  EXPECT_FALSE(bridge.isConnected());
  EXPECT_EQ(bridge.windowInfo(), std::nullopt);

  // The references are weak: an interface controller the app lets go disconnects.
  auto gone = controllerWithList("Gone");
  Oculet::registerCarPlay(gone, nullptr);
  EXPECT_TRUE(bridge.isConnected());
  gone.reset();
  EXPECT_FALSE(bridge.isConnected());
  EXPECT_EQ(bridge.tree().error().message, CarPlayBridge::notConnected().message);
}

}  // namespace
