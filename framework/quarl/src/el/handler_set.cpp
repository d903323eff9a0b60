/*
 * Generates the handler record's copy, move and destroy code here, where the includes supply types
 * its header only forward-declares, such as `DropSpec`.
 */
#include "el/handler_set.h"

#include "drag_out/drag_out.h"
#include "el/drag.h"
#include "el/drop.h"
#include "el/tx.h"

namespace quarl::el::handler_set {

// The header's member initializers still apply, so `dismiss_mode` starts at 2.
Handlers::Handlers() = default;
Handlers::Handlers(const Handlers&) = default;
Handlers::Handlers(Handlers&&) noexcept = default;
Handlers& Handlers::operator=(const Handlers&) = default;
Handlers& Handlers::operator=(Handlers&&) noexcept = default;
Handlers::~Handlers() = default;

}  // namespace quarl::el::handler_set
