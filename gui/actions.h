// What the panel's handlers start that outlives a frame: set-up steps on a worker, toasts, copies
// to the clipboard, the panel's two shortcuts, and re-reading the local set-up facts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "edit/keys.h"
#include "el/tx.h"
#include "panel.h"
#include "setup/env.h"
#include "setup/run.h"

namespace oculet_mcp_gui {

// A toast lasts 3.2 s; the view is rebuilt 3.25 s after it starts.
inline constexpr std::chrono::milliseconds kToastLife{3200};
inline constexpr std::chrono::nanoseconds kToastRebuild{3'250'000'000};

using Job = std::function<setup::Outcome()>;

// Runs `job` on a worker unless a step is running; its outcome comes back as a toast.
void act(Panel& panel, std::uint8_t step, Job job);

// Shows `text` for 3.2 s of the panel's clock, replacing any toast shown.
void toast(Panel& panel, quarl::el::tx::Tx& tx, std::string text, bool error);

// Copies `text` to the clipboard; confirms with `label`, or shows why it could not.
void copy(Panel& panel, quarl::el::tx::Tx& tx, std::string_view text, std::string label);

// Command-",": Settings (the menu-bar panel closes first); Command-"w": closes this window.
bool keys(Panel& panel, const quarl::edit::keys::KeyEvent& key, quarl::el::tx::Tx& tx);

// The local set-up facts, read from files and the environment only.
void refresh_local(Panel& panel);

}  // namespace oculet_mcp_gui
