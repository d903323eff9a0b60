// The script's events as the desk routes them: each tooling event turned into the desk's own.
#pragma once

#include <optional>
#include <vector>

#include "common/json.h"
#include "headless/desktop/run.h"
#include "script/script.h"

namespace quarl::desktop {

// One script event on the desk.
Timed routed(const tooling::Ev& ev);

// The script value (none without --script) with its events in time order.
Script script_of(std::optional<oculet::json::Value> value);

}  // namespace quarl::desktop
