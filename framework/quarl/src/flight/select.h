// Which nodes a flight key names.
#pragma once

#include <optional>
#include <string_view>

namespace quarl::flight {

// True when `key` names the node with key path `path` and own key `node_key`: the key itself, or
// a key ending in "/" + node_key whose earlier parts match the path's keyed parts from the back.
bool selects(std::string_view key, std::string_view path, std::optional<std::string_view> node_key);
// The same test for an element with key `node_key` inside the scope at key path `scope`.
bool selects_under(std::string_view key, std::string_view scope, std::string_view node_key);

}  // namespace quarl::flight
