// The accessibility tree of a window as JSON: one object per node, nested through "children". The
// tooling stores it in its tree file, and the command-line program's backend for Quarl apps reads
// it back, so every key, word and rounding here is fixed.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "a11y/bridge.h"
#include "common/json.h"
#include "quarl_base/fx.h"

namespace quarl::a11y::dump {

// The working state of one dump.
struct Tree {
  std::unordered_map<bridge::NodeId, const bridge::Node*, FxHash> nodes;
  bridge::NodeId focus = 1;
  bool text_runs = false;
  // Nodes already written: a node reachable twice is written once, and a cycle ends.
  std::unordered_set<bridge::NodeId, FxHash> written;

  // The node of `id` when it is there, shown and not yet written.
  const bridge::Node* writable(bridge::NodeId id) const;
  void node(oculet::json::Emitter& out, bridge::NodeId id, const bridge::Node& n,
            std::array<double, 2> offset, bool top);
  // Its "name": the label, a label's value, or the texts a button-like node is named by.
  void name(oculet::json::Emitter& out, const bridge::Node& n) const;
  // The texts a button-like node without a label is named by.
  void descendant_labels(const bridge::Node& node, std::vector<std::string>& out) const;
};

// The root's object, or null.
void write(oculet::json::Emitter& out, const bridge::TreeUpdate& update, bool text_runs);
oculet::json::Value json(const bridge::TreeUpdate& update, bool text_runs);

}  // namespace quarl::a11y::dump
