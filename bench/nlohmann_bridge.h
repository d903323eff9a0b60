// The same JSON value as nlohmann::json, the baseline the benchmarks measure against.
#pragma once

#include <nlohmann/json.hpp>

#include "common/json.h"

namespace oculet_bench {

// Rebuilds a value as nlohmann::json by recursing through arrays and objects, choosing the target
// type by kind so that signed, unsigned and floating numbers stay distinct.
inline nlohmann::json to_nlohmann(const oculet::json::Value& v) {
  namespace json = oculet::json;
  switch (v.kind()) {
    case json::Kind::null:
      return nullptr;
    case json::Kind::boolean:
      return *v.as_bool();
    case json::Kind::integer:
      return *v.as_int();
    case json::Kind::unsigned_integer:
      return *v.as_uint();
    case json::Kind::floating:
      return *v.as_number();
    case json::Kind::big_integer:
      // Goes through the parser because no native integer fits; nlohmann turns integers beyond 64
      // bits into doubles, so digits can be lost.
      return nlohmann::json::parse(*v.as_big_integer());
    case json::Kind::string:
      return *v.as_string();
    case json::Kind::array: {
      auto out = nlohmann::json::array();
      for (const auto& item : *v.as_array()) out.push_back(to_nlohmann(item));
      return out;
    }
    case json::Kind::object: {
      auto out = nlohmann::json::object();
      // nlohmann's default object sorts its keys, so member order may change.
      for (const auto& [k, item] : *v.as_object()) out[k] = to_nlohmann(item);
      return out;
    }
  }
  return nullptr;
}

}  // namespace oculet_bench
