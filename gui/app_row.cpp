/*
 * Turns one watched app into a list row and supplies the text helpers for it. The reported
 * platform picks a badge, whose label starts the details line, followed by toolkits and connection
 * age; names, details and log lines then pass through one function that flattens and shortens
 * them. Activity and logs are looked up in the panel by target id, which also keys the row and is
 * what a press copies. The panel is only read while a row is built.
 */
#include "app_row.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "actions.h"
#include "el/tx.h"
#include "glyphs/glyphs.h"
#include "looks.h"
#include "quarl_motion/looping.h"

namespace oculet_mcp_gui {

namespace {

using looks::column;
using looks::font;
using looks::middle;
using looks::with_alpha;
using quarl::el::El;

// Hostile hubs send names and lines of any length: what a row shows of them, and what its tip.
constexpr std::size_t kShown = 512, kTip = 4096;

// A target with no mark counts as inactive, and a mark lapses by the panel's own clock once
// `kActiveFor` has passed.
bool active(const Panel& panel, const std::string& target) {
  const auto at = panel.activity.find(target);
  return at != panel.activity.end() && panel.now() - at->second < kActiveFor;
}

// Whole units, rounded down: 119 seconds gives "1 min" and 7199 gives "1 hr".
std::string age(std::uint64_t seconds) {
  if (seconds < 60) return "just now";
  if (seconds < 3600) return std::to_string(seconds / 60) + " min";
  if (seconds < 86400) return std::to_string(seconds / 3600) + " hr";
  return std::to_string(seconds / 86400) + " d";
}

}  // namespace

Platform platform(const watch::AppRow& row) {
  struct Entry {
    std::string_view platform, label;
    const quarl::text::icon::IconSource* glyph;
    float hue, chroma;
  };
  static const Entry kTable[] = {
      {"ios", "iOS", &glyphs::PHONE, 268, 0.16f},
      {"ipados", "iPadOS", &glyphs::PHONE, 268, 0.16f},
      {"macos", "macOS", &glyphs::LAPTOP, 250, 0.15f},
      {"tvos", "tvOS", &glyphs::TV, 250, 0.02f},
      {"watchos", "watchOS", &glyphs::WATCH, 35, 0.16f},
      {"visionos", "visionOS", &glyphs::VISION, 300, 0.13f},
      {"carplay", "CarPlay", &glyphs::CAR, 150, 0.15f},
  };
  // Android returns before the suffix step, since its label already tells an emulator from a
  // device.
  if (row.platform == "android")
    return {row.simulator ? "Android emulator" : "Android device", &glyphs::PHONE, 145, 0.15f};
  // The fallback for a platform the table lacks: its reported name, unchanged, with a window
  // glyph. A match below replaces it whole; a simulator gets the suffix either way.
  Platform out{row.platform, &glyphs::WINDOW, 70, 0.14f};
  for (const Entry& e : kTable)
    if (e.platform == row.platform) out = {std::string(e.label), e.glyph, e.hue, e.chroma};
  if (row.simulator) out.label += " Simulator";
  return out;
}

std::string toolkit(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> kNames[] = {
      {"quarl", "Quarl"},
      {"uikit", "UIKit"},
      {"appkit", "AppKit"},
      {"swiftui", "SwiftUI"},
      {"carplay", "CarPlay"},
      {"watchkit", "WatchKit"},
      {"react-native", "React Native"},
  };
  for (const auto& [id, shown] : kNames)
    if (id == name) return std::string(shown);
  return std::string(name);
}

std::string details(const watch::AppRow& row, std::chrono::system_clock::time_point wall) {
  std::string out = platform(row).label;
  if (!row.toolkits.empty()) {
    out += " \u00b7 ";
    for (std::size_t i = 0; i < row.toolkits.size(); ++i)
      out += (i ? ", " : "") + toolkit(row.toolkits[i]);
  }
  // Zero means that there is no connection time to show, so the age is left out.
  if (row.connected_at != 0) {
    const auto since = std::chrono::duration_cast<std::chrono::seconds>(wall.time_since_epoch());
    // Before the epoch the clock cannot be read as Unix time: "just now", as for the future.
    const std::uint64_t now = since.count() < 0 ? 0 : static_cast<std::uint64_t>(since.count());
    // Both values are unsigned, so a connection time ahead of the clock must not be subtracted:
    // with now 100 and connected 160 the age is 0, "just now".
    out += " \u00b7 " + age(now > row.connected_at ? now - row.connected_at : 0);
  }
  return out;
}

std::string one_line(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit));
  // The length counts bytes written and is tested only at a character's start, so a character
  // begun below the limit is finished: with limit 2, "aéb" becomes "aé…".
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Cut before a character's first byte, never inside one.
    if (out.size() >= limit && (c & 0xC0) != 0x80) return out + "\u2026";
    out += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
  }
  return out;
}

El live_dot(quarl::color::Color colour, bool live) {
  El box = El().size(13, 13);
  if (live) {
    quarl_motion::looping::LoopSpec pulse;
    pulse.variant = quarl_motion::looping::LoopSpec::Pulse{0, 1};
    pulse.period = 1.8;
    box = std::move(box).child(El().key("halo")
                                   .absolute(0, 0)
                                   .size(13, 13)
                                   .rounded(6.5f)
                                   .fill(with_alpha(colour, 0.32f))
                                   .looping(pulse));
  }
  // A 7-point dot at offset 3 is centred in the 13-point box, as (13 - 7) / 2 = 3, and the box
  // keeps its size with or without the halo.
  return std::move(box).child(El().absolute(3, 3).size(7, 7).rounded(3.5f).fill(colour));
}

El app_row(const Palette& p, const Panel& panel, const watch::AppRow& row) {
  const Platform badge = platform(row);
  El title = middle(El()).gap(5).child(quarl::el::text(one_line(row.name, kShown))
                                           .font(font(13, 600))
                                           .color(p.secondary)
                                           .truncate());
  if (active(panel, row.target)) {
    title = std::move(title).child(
        middle(El())
            .key("active")
            .gap(3)
            .transition(looks::appear(0.8f))
            .child(live_dot(p.green, true))
            .child(quarl::el::text("Active").font(font(11, 600)).color(p.green)));
  }
  El text = column()
                .grow(1)
                .shrink()
                .gap(2)
                .child(std::move(title))
                .child(quarl::el::text(one_line(details(row, panel.wall()), kShown))
                           .font(font(11.5f, 450))
                           .color(p.tertiary)
                           .truncate());
  if (const auto log = panel.logs.find(row.target); log != panel.logs.end()) {
    text = std::move(text).child(quarl::el::text(one_line(log->second, kShown))
                                     .font(looks::mono(11, 450))
                                     .color(p.quaternary)
                                     .truncate()
                                     .help(one_line(log->second, kTip)));
  }
  // The press handler runs after this call, when `row` may be gone, so it owns a copy of the id.
  // That copy is uncut, so the clipboard gets the whole id even where the tip shows a shortened
  // one.
  std::string target = row.target;
  return looks::pressable(middle(El()), p.text, 0.04f, 0.07f)
      .key("app-" + row.target)
      .w_full()
      .px(12)
      .py(10)
      .gap(11)
      .transition(looks::appear(0.98f))
      .label(one_line(row.name, kShown) + ", " + badge.label + ". Copy target id")
      .help(one_line(row.target, kTip) + "\nClick to copy the target id for an agent")
      .on_press_tx([target = std::move(target)](Panel& s, quarl::el::tx::Tx& tx) {
        copy(s, tx, target, "Copied the target id");
      })
      .child(tile(*badge.glyph, badge.hue, badge.chroma, 30))
      .child(std::move(text))
      .child(quarl::el::icon(glyphs::COPY, 15).color(p.quaternary));
}

}  // namespace oculet_mcp_gui
