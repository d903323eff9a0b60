// The window's steps defined in open_urls.cpp.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime {

// The links requested during a frame: opened when `opens_links` is set, else recorded.
void open_urls(RequestState& requests, std::vector<open_url::Link> links);

}  // namespace quarl::runtime
