/*
 * Appends to a caller-owned log, trimming in halves so front erasure stays rare.
 */
#include "runtime/state/event_log.h"

namespace quarl::runtime::event_log {

void push(std::vector<std::string>& log, std::string line) {
  if (log.size() >= kCap) log.erase(log.begin(), log.begin() + kCap / 2);
  log.push_back(std::move(line));
}

}  // namespace quarl::runtime::event_log
