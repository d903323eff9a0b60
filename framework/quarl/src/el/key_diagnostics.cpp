/*
 * Searches an element tree for siblings with equal keys, describes each repeat and renames it in
 * place. repair_at drives the work: clean_with is the cheap test, find_walk then records the
 * repeats while the old keys are still there, and repair_walk changes the tree. The records can
 * then go to deliver, which fills a collector or prints through warn_once. The walks share one
 * hash buffer, borrowed from the thread for the length of a call.
 */
#include "el/key_diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "common/text.h"
#include "el/memoised.h"
#include "quarl_base/deep_stack.h"
#include "quarl_base/fnv.h"
#include "quarl_base/fx.h"

namespace quarl::el::key_diagnostics {

namespace {

constexpr std::string_view kUnknownPlace =
    "unknown (build with debug assertions for source locations)";
// Two to eight keys are compared pair by pair, at most 28 comparisons for eight; from nine on,
// unique sorts hashes instead.
constexpr std::size_t kDirectLimit = 9;

using StringSet = std::unordered_set<std::string, FxHash, std::equal_to<>>;

// A per-thread buffer reused between checks: only its allocation is kept.
std::vector<std::uint64_t>& thread_scratch() {
  thread_local std::vector<std::uint64_t> scratch;
  return scratch;
}

// Per thread like the log the warnings go to: a key is warned about once.
StringSet& warned() {
  thread_local StringSet keys;
  return keys;
}

// Empty for an element without a memo, so callers need no separate case. The span points into the
// memo and is not to be used once expand_memo has run.
std::span<const el::El> shared_of(const el::El& e) {
  if (!e.memo()) return {};
  return e.memo()->children;
}

// A virtual stack's rows are checked, renamed and reported by the windowing as rows.
bool siblings_unique(const el::El& e, std::vector<std::uint64_t>& scratch) {
  return e.extras().row_estimate.has_value() || unique(shared_of(e), e.get_children(), scratch);
}

// A keyless child is named by its position: at position 2 under "list" it gives "list/#2".
std::string child_path(std::string_view parent, const el::El& child, std::size_t position) {
  std::string path(parent);
  path += '/';
  if (child.get_key()) {
    path += *child.get_key();
  } else {
    path += '#';
    path += std::to_string(position);
  }
  return path;
}

void find_walk(const el::El& e, const std::string& path, std::vector<Duplicate>& out,
               std::vector<std::uint64_t>& scratch) {
  const auto children = e.all_children();
  if (!siblings_unique(e, scratch)) {
    std::unordered_map<std::string_view, std::size_t, FxHash> first;
    for (const auto& [position, child] : children) {
      if (!child->get_key()) continue;
      // Only later repeats get a record, so a key held by three siblings gives two. The views in
      // the map stay valid because this walk changes no key.
      if (first.emplace(*child->get_key(), position).second) continue;
      std::string message = "duplicate sibling key ";
      oculet::text::append_quoted(message, *child->get_key());
      message += " under ";
      oculet::text::append_quoted(message, path);
      message += ": first at ";
      message += kUnknownPlace;
      message += ", again at ";
      message += kUnknownPlace;
      message += "; give siblings unique keys";
      out.push_back(Duplicate{*child->get_key(), std::move(message)});
    }
  }
  for (const auto& [position, child] : children) {
    // A path is built only for a child whose subtree fails the test; the others are passed over.
    if (!clean_with(*child, scratch))
      deep_stack::run([&] { find_walk(*child, child_path(path, *child, position), out, scratch); });
  }
}

// Renaming works on the keyed children alone, and `at` leads back to the full list: children keyed
// a, none, a give the keys a, a with `at` 0, 2, so a rename at position 1 goes to child 2.
void rename_keyed(std::vector<el::El>& children) {
  std::vector<std::string> keys;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!children[i].get_key()) continue;
    keys.push_back(*children[i].get_key());
    at.push_back(i);
  }
  for (const auto& [position, before] : rename_duplicates(keys)) {
    (void)std::move(children[at[position]]).key(keys[position]);
  }
}

void repair_walk(el::El& e, std::vector<std::uint64_t>& scratch) {
  const bool repeated = !siblings_unique(e, scratch);
  // Shared children are changed only in the element's own copy of them.
  const std::span<const el::El> shared = shared_of(e);
  // Worked out before expand_memo, because the shared span is read here. The memo is expanded only
  // for a repeat or an unclean shared child; otherwise the element goes on sharing.
  const bool shared_unclean = std::any_of(shared.begin(), shared.end(),
                                          [&](const el::El& c) { return !clean_with(c, scratch); });
  if (repeated || shared_unclean) e.expand_memo();
  if (repeated) rename_keyed(e.children_mut());
  for (el::El& child : e.children_mut()) {
    if (!clean_with(child, scratch)) deep_stack::run([&] { repair_walk(child, scratch); });
  }
}

}  // namespace

bool unique(std::span<const el::El> shared, std::span<const el::El> own,
            std::vector<std::uint64_t>& scratch) {
  std::vector<const std::string*> keys;
  std::size_t count = 0;
  for (const auto* list : {&shared, &own}) {
    for (const el::El& c : *list) count += c.get_key() ? 1 : 0;
  }
  if (count <= 1) return true;
  if (count < kDirectLimit) {
    keys.reserve(count);
    for (const auto* list : {&shared, &own}) {
      for (const el::El& c : *list) {
        if (c.get_key()) keys.push_back(&*c.get_key());
      }
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      for (std::size_t j = i + 1; j < keys.size(); ++j) {
        if (*keys[i] == *keys[j]) return false;
      }
    }
    return true;
  }
  // Equal keys have equal hashes, so a repeat is not missed. Two different keys with one hash
  // would count as a repeat here, but no key changes for it: find_walk and rename_keyed compare
  // the text itself.
  scratch.clear();
  for (const auto* list : {&shared, &own}) {
    for (const el::El& c : *list) {
      if (c.get_key()) scratch.push_back(fnv1a64(*c.get_key()));
    }
  }
  std::sort(scratch.begin(), scratch.end());
  return std::adjacent_find(scratch.begin(), scratch.end()) == scratch.end();
}

// Covers the shared children's keys through siblings_unique but descends only into the element's
// own children.
bool clean_with(const el::El& element, std::vector<std::uint64_t>& scratch) {
  if (!siblings_unique(element, scratch)) return false;
  for (const el::El& child : element.get_children()) {
    if (!deep_stack::run([&] { return clean_with(child, scratch); })) return false;
  }
  return true;
}

bool clean(const el::El& element) {
  // The buffer is moved out rather than referenced, so a nested check on this thread would start
  // with an empty vector instead of one in use. Moving it back keeps the allocation for the next
  // check.
  std::vector<std::uint64_t> scratch = std::move(thread_scratch());
  const bool ok = clean_with(element, scratch);
  thread_scratch() = std::move(scratch);
  return ok;
}

std::vector<Duplicate> repair(el::El& root) {
  return repair_at(root,
                   root.get_key() ? std::string_view(*root.get_key()) : std::string_view("#0"));
}

std::vector<Duplicate> repair_at(el::El& element, std::string_view path) {
  std::vector<std::uint64_t> scratch = std::move(thread_scratch());
  std::vector<Duplicate> found;
  if (!clean_with(element, scratch)) {
    find_walk(element, std::string(path), found, scratch);
    repair_walk(element, scratch);
  }
  thread_scratch() = std::move(scratch);
  return found;
}

std::vector<std::pair<std::size_t, std::string>> rename_duplicates(std::vector<std::string>& keys) {
  // All original keys are reserved up front, so a new name cannot collide with one further down
  // the list: a, a, a#dup1 becomes a, a#dup2, a#dup1.
  StringSet all(keys.begin(), keys.end());
  StringSet seen;
  // The number each key's next renaming tries first: every number below it is taken already, so
  // a key repeated n times is renamed in n steps, not n squared.
  std::unordered_map<std::string, std::size_t, FxHash, std::equal_to<>> next;
  std::vector<std::pair<std::size_t, std::string>> renamed;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (seen.insert(keys[i]).second) continue;
    std::size_t& m = next.try_emplace(keys[i], 1).first->second;
    std::string candidate;
    for (;; ++m) {
      candidate = keys[i] + "#dup" + std::to_string(m);
      if (!all.contains(candidate)) break;
    }
    ++m;
    all.insert(candidate);
    seen.insert(candidate);
    renamed.emplace_back(i, std::exchange(keys[i], std::move(candidate)));
  }
  return renamed;
}

Duplicate virtual_row(std::string_view key, std::string_view list_path) {
  std::string message = "duplicate virtual row key ";
  oculet::text::append_quoted(message, key);
  message += " under ";
  oculet::text::append_quoted(message, list_path);
  message += "; give rows unique keys";
  return Duplicate{std::string(key), std::move(message)};
}

void warn_once(std::span<const Duplicate> duplicates) {
  for (const Duplicate& d : duplicates) {
    // Only the key text counts, so the same key repeated later under another parent stays silent.
    if (!warned().insert(d.key).second) continue;
    std::string line = "quarl: " + d.message + "; the later one is renamed ";
    // The N is printed as it stands; the number actually chosen is not in the record.
    oculet::text::append_quoted(line, d.key + "#dupN");
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

void deliver(std::span<const Duplicate> duplicates,
             std::optional<std::vector<std::string>>& collector) {
  if (!collector) {
    warn_once(duplicates);
    return;
  }
  // Cleared even when there is nothing to report, so the collector holds the latest delivery
  // alone. The warned set is not consulted, so a lasting repeat shows up in each delivery.
  collector->clear();
  for (const Duplicate& d : duplicates) collector->push_back(d.message);
}

}  // namespace quarl::el::key_diagnostics
