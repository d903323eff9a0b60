#include "open_url/open_url.h"

namespace quarl::open_url {

std::vector<std::string>& opened() {
  thread_local std::vector<std::string> urls;
  return urls;
}

void open_urls(const std::vector<Link>& links) {
  for (const Link& link : links) opened().push_back(link.url);
}

}  // namespace quarl::open_url
