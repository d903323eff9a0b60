#include "flight/select.h"

#include <string_view>

namespace quarl::flight {
namespace {

// The last '/'-separated part of `s[0, end)`; `end` becomes the end of the text before it, or
// npos when it was the first part.
std::string_view last_part(std::string_view s, std::size_t& end) {
  const std::size_t slash = end == 0 ? std::string_view::npos : s.rfind('/', end - 1);
  if (slash == std::string_view::npos) {
    const std::string_view part = s.substr(0, end);
    end = std::string_view::npos;
    return part;
  }
  const std::string_view part = s.substr(slash + 1, end - slash - 1);
  end = slash;
  return part;
}

// The '/'-separated parts of `k_head` match those of `p_head` read from the back, skipping the
// unkeyed ("#") parts of the path; running out of key parts first is a match.
bool heads_match(std::string_view k_head, std::string_view p_head) {
  std::size_t k_end = k_head.size(), p_end = p_head.size();
  while (k_end != std::string_view::npos) {
    const std::string_view k = last_part(k_head, k_end);
    std::string_view p;
    do {
      if (p_end == std::string_view::npos) return false;
      p = last_part(p_head, p_end);
    } while (p.starts_with('#'));
    if (k != p) return false;
  }
  return true;
}

bool ends_with_part(std::string_view s, std::string_view part) {
  return s.size() > part.size() && s.ends_with(part) && s[s.size() - part.size() - 1] == '/';
}

}  // namespace

bool selects(std::string_view key, std::string_view path,
             std::optional<std::string_view> node_key) {
  if (!node_key) return false;
  const std::string_view n = *node_key;
  if (key == n) return true;
  if (!ends_with_part(key, n) || !ends_with_part(path, n)) return false;
  return heads_match(key.substr(0, key.size() - n.size() - 1),
                     path.substr(0, path.size() - n.size() - 1));
}

bool selects_under(std::string_view key, std::string_view scope, std::string_view node_key) {
  if (key == node_key) return true;
  if (!ends_with_part(key, node_key)) return false;
  return heads_match(key.substr(0, key.size() - node_key.size() - 1), scope);
}

}  // namespace quarl::flight
