// Maps keyed by an element's key path, looked up by string view.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "quarl_base/fx.h"

namespace quarl::runtime {

template <class V>
using PathMap = std::unordered_map<std::string, V, quarl::FxHash, std::equal_to<>>;

// A path map that iterates in insertion order, for lookups whose first match must not depend on
// hashing. Entries stay where they are until erased.
template <class V>
class OrderedPathMap {
  using Items = std::list<std::pair<const std::string, V>>;

 public:
  using value_type = typename Items::value_type;
  using iterator = typename Items::iterator;
  using const_iterator = typename Items::const_iterator;

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  void clear() {
    index_.clear();
    items_.clear();
  }

  iterator find(std::string_view key) {
    const auto at = index_.find(key);
    return at == index_.end() ? items_.end() : at->second;
  }
  const_iterator find(std::string_view key) const {
    const auto at = index_.find(key);
    return at == index_.end() ? items_.end() : const_iterator(at->second);
  }
  bool contains(std::string_view key) const { return index_.contains(key); }
  V& at(std::string_view key) {
    const auto it = find(key);
    if (it == items_.end()) throw std::out_of_range("no entry for key");
    return it->second;
  }
  const V& at(std::string_view key) const {
    const auto it = find(key);
    if (it == items_.end()) throw std::out_of_range("no entry for key");
    return it->second;
  }
  V& operator[](std::string_view key) {
    if (const auto it = find(key); it != items_.end()) return it->second;
    items_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                        std::forward_as_tuple());
    const iterator last = std::prev(items_.end());
    index_.emplace(std::string_view(last->first), last);
    return last->second;
  }
  iterator erase(iterator it) {
    index_.erase(std::string_view(it->first));
    return items_.erase(it);
  }
  template <class Pred>
  friend std::size_t erase_if(OrderedPathMap& map, Pred pred) {
    std::size_t n = 0;
    for (auto it = map.begin(); it != map.end();) {
      if (pred(std::as_const(*it))) {
        it = map.erase(it);
        ++n;
      } else {
        ++it;
      }
    }
    return n;
  }

 private:
  Items items_;
  std::unordered_map<std::string_view, iterator, quarl::FxHash> index_;
};

}  // namespace quarl::runtime
