// NSUndoManager: undo actions registered while one event is handled form one group (it groups
// by event: a group opened by a registration closes when the main queue next runs), and undoing
// a group registers its redo.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace platform::foundation {

class UndoManager {
 public:
  using Action = std::function<void()>;
  UndoManager();
  ~UndoManager();
  UndoManager(const UndoManager&) = delete;
  UndoManager& operator=(const UndoManager&) = delete;

  // Main thread. While undoing, the registration goes to the redo stack.
  void registerUndo(Action action);
  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  // Runs the last group's actions, newest first.
  void undo();
  void redo();
  void removeAllActions();

 private:
  using Group = std::vector<Action>;
  void closeGroup();
  std::vector<Group> undo_;
  std::vector<Group> redo_;
  bool open_ = false;
  bool undoing_ = false;
  bool redoing_ = false;
  Group collecting_;
  // Lets a queued close find out that the manager is gone.
  std::shared_ptr<UndoManager*> self_;
};

}  // namespace platform::foundation
