// What the tray's tests share: a session bus of the test's own, and sni_host.py on it.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/process.h"
#include "support/e2e.h"
#include "support/line_reader.h"
#include "support/temp_dir.h"

namespace gui_test {

namespace json = oculet::json;

// dbus-daemon on a socket in a private folder; up once it has printed its address.
class SessionBus {
 public:
  SessionBus() {
    oculet::process::Command c("dbus-daemon");
    c.args({"--session", "--nofork", "--print-address"})
        .arg("--address=unix:path=" + (tmp_ / "bus").string())
        .stdin_(oculet::process::Stdio::null())
        .stdout_(oculet::process::Stdio::piped())
        .stderr_(oculet::process::Stdio::null());
    auto child = c.spawn();
    if (!child) throw std::runtime_error("cannot start dbus-daemon");
    child_.emplace(std::move(*child));
    out_.reset(child_->stdout_fd());
    auto line = out_.next(std::chrono::seconds(15));
    if (!line) ADD_FAILURE() << "dbus-daemon printed no address";
    address_ = line.value_or("");
  }
  ~SessionBus() {
    child_->kill(SIGTERM);
    (void)child_->wait();
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  oculet_test::TempDir tmp_;
  std::optional<oculet::process::Child> child_;
  oculet_test::LineReader out_;
  std::string address_;
};

inline const std::filesystem::path kSniHost =
    std::filesystem::path(OCULET_SOURCE_DIR) / "gui/tests/sni_host.py";

// sni_host.py on the bus: the watcher and a tray that reads the item.
class TrayHost {
 public:
  explicit TrayHost(const std::string& address)
      : peer_({oculet_test::kPython, kSniHost.string(), address}) {
    EXPECT_EQ(peer_.next()["event"], json::Value("ready"));
  }

  // The next event named `name`; null after `limit`.
  json::Value wait_for(std::string_view name,
                       std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    return peer_.wait_until([&](const json::Value& e) { return e["event"] == json::Value(name); },
                            limit);
  }
  // Runs a command and gives its reply or error event.
  json::Value ask(json::Value command) {
    const json::Value id(++asked_);
    command["id"] = id;
    peer_.send(command);
    return peer_.wait_until([&](const json::Value& e) {
      return (e["event"] == json::Value("reply") || e["event"] == json::Value("error")) &&
             e["id"] == id;
    });
  }
  json::Value get(std::string property) {
    return ask(json::Object{{"do", "get"}, {"property", std::move(property)}})["value"];
  }
  // The tooltip's title, once it is `expected`: read again at each NewToolTip.
  bool tooltip_becomes(std::string_view expected) {
    for (int reads = 0; reads < 20; ++reads) {
      if (get("ToolTip").at(2) == json::Value(expected)) return true;
      json::Value signal = peer_.wait_until([](const json::Value& e) {
        return e["event"] == json::Value("signal") && e["name"] == json::Value("NewToolTip");
      });
      if (signal.is_null()) return false;
    }
    return false;
  }
  json::Value activate(std::int64_t x, std::int64_t y) {
    return ask(json::Object{{"do", "activate"}, {"x", x}, {"y", y}});
  }
  oculet_test::Peer& peer() { return peer_; }

 private:
  oculet_test::Peer peer_;
  std::int64_t asked_ = 0;
};

}  // namespace gui_test
