// Finding a story by the name a developer types.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarl::playground::open {

// Letters and digits lower-cased, every other run of characters one "-", none at either end.
std::string slug(std::string_view text);

// The first candidate whose full name or leaf is `name`, then the same ignoring ASCII case, then
// the first whose slug is `name`. `names` holds every entry's full name.
std::optional<std::size_t> find(std::string_view name, const std::vector<std::size_t>& candidates,
                                const std::vector<std::string_view>& names);

// The line printed for a registration under a name that is no scene.
std::string unresolved_line(std::string_view name);

}  // namespace quarl::playground::open
