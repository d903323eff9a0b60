#include "clipboard/clipboard.h"

namespace quarl::clipboard {

std::vector<std::pair<std::uint64_t, std::optional<std::string>>> flush_memory(
    const std::shared_ptr<Memory>& memory, std::optional<Write>& write,
    std::vector<std::uint64_t>& read_ids) {
  std::vector<std::pair<std::uint64_t, std::optional<std::string>>> answers;
  if (!memory) return answers;
  std::lock_guard lock(memory->mutex);
  if (write) {
    memory->text = std::move(write->text);
    write.reset();
  }
  answers.reserve(read_ids.size());
  for (std::uint64_t id : read_ids) answers.emplace_back(id, memory->text);
  read_ids.clear();
  return answers;
}

}  // namespace quarl::clipboard
