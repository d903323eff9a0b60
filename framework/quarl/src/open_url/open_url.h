// Opening links: recorded in order; nothing is launched by the framework itself.
#pragma once

#include <string>
#include <vector>

namespace quarl::open_url {

struct Link {
  std::string url;
};

// Hands the links to the platform in order (here: the thread's record of opened URLs).
void open_urls(const std::vector<Link>& links);
// The URLs opened on this thread, oldest first.
std::vector<std::string>& opened();

}  // namespace quarl::open_url
