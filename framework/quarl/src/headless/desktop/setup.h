// The virtual desktop every headless run builds before the application's windows exist, so that
// the window factory lays its windows out against scripted screens. It sits with the desktop, which
// the tooling's modules may not reach.
#pragma once

#include "common/json.h"
#include "headless/desktop/displays.h"
#include "tooling/args/args.h"

namespace quarl::tooling {

// The run's scale is --scale or 2. Only a --desktop run gives the displays a fallback size:
// --size, else the backdrop's pixel size at that scale. A backdrop that cannot be read and a
// script display error end the run.
desktop::displays::VirtualDesktop desktop(const args::Args& args,
                                          const oculet::json::Value* script);

}  // namespace quarl::tooling
