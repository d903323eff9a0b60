#include "flight/select.h"

#include <vector>

namespace quarl::flight {
namespace {

std::vector<std::string_view> parts(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::size_t from = 0;;) {
    const std::size_t slash = s.find('/', from);
    out.push_back(
        s.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from));
    if (slash == std::string_view::npos) return out;
    from = slash + 1;
  }
}

// The '/'-separated parts of `k_head` match those of `p_head` read from the back, skipping the
// unkeyed ("#") parts of the path; running out of key parts first is a match.
bool heads_match(std::string_view k_head, std::string_view p_head) {
  const auto kp = parts(k_head);
  const auto pp = parts(p_head);
  std::size_t j = pp.size();
  for (std::size_t i = kp.size(); i-- > 0;) {
    while (j > 0 && pp[j - 1].starts_with('#')) --j;
    if (j == 0 || kp[i] != pp[--j]) return false;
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
