// Finding a story by the name a developer types.
#pragma once

#include <cstddef>
#include <expected>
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

// The error for a story name that no listed story answers to; `listed` holds their full names.
std::string no_story(std::string_view name, const std::vector<std::string_view>& listed);
// The position among `variants` of the story `story` that `text` names: its 1-based number, else
// the first equal name, else the first equal ignoring ASCII case; or the error saying why not.
std::expected<std::size_t, std::string> pick_variant(std::string_view text, std::string_view story,
                                                     const std::vector<std::string>& variants);

}  // namespace quarl::playground::open
