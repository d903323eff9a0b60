#include "runtime/state/open_urls.h"

#include <cstdio>

#include "open_url/open_url.h"
#include "runtime/state/window.h"

namespace quarl::runtime {

void open_urls(RequestState& requests, std::vector<open_url::Link> links) {
  for (open_url::Link& link : links) {
    if (!requests.opens_links) {
      requests.recorded_links.push_back(std::move(link.url));
      continue;
    }
    // A link that fails is reported; the others still open.
    if (auto opened = open_url::open(link.url, requests.link_opener); !opened) {
      const std::string line = "quarl: open_url(" + link.url + "): " + opened.error().text() + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
  }
}

}  // namespace quarl::runtime
