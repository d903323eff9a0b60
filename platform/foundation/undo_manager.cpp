/*
 * Keeps undo and redo as two stacks of action groups. Registrations join the open group until a
 * task on the main queue closes it; those made while a group is being undone or redone are
 * collected into one new group for the opposite stack.
 */
#include "platform/foundation/undo_manager.h"

#include <memory>

#include "platform/dispatch/queue.h"

namespace platform::foundation {

UndoManager::UndoManager() : self_(std::make_shared<UndoManager*>(this)) {}

UndoManager::~UndoManager() { *self_ = nullptr; }

void UndoManager::registerUndo(Action action) {
  if (undoing_ || redoing_) {
    collecting_.push_back(std::move(action));
    return;
  }
  redo_.clear();
  if (!open_) {
    open_ = true;
    undo_.emplace_back();
    // The task may outlive the manager, so it holds a weak reference to a cell that the destructor
    // sets to null.
    std::weak_ptr<UndoManager*> weak = self_;
    dispatch::Queue::main().async([weak] {
      if (auto self = weak.lock(); self && *self) (*self)->closeGroup();
    });
  }
  undo_.back().push_back(std::move(action));
}

void UndoManager::closeGroup() { open_ = false; }

void UndoManager::undo() {
  if (undo_.empty()) return;
  // Otherwise a later registration in the same event would append to an older group, or to back()
  // of an empty stack.
  closeGroup();
  Group group = std::move(undo_.back());
  undo_.pop_back();
  undoing_ = true;
  collecting_.clear();
  // Actions A, B run as B, A and register B', A'; redo, also running backwards, then gives A', B'.
  for (auto it = group.rbegin(); it != group.rend(); ++it) (*it)();
  undoing_ = false;
  if (!collecting_.empty()) redo_.push_back(std::move(collecting_));
  collecting_.clear();
}

void UndoManager::redo() {
  // Opening a group clears the redo stack, so no group is open past this test.
  if (redo_.empty()) return;
  Group group = std::move(redo_.back());
  redo_.pop_back();
  redoing_ = true;
  collecting_.clear();
  for (auto it = group.rbegin(); it != group.rend(); ++it) (*it)();
  redoing_ = false;
  if (!collecting_.empty()) undo_.push_back(std::move(collecting_));
  collecting_.clear();
}

void UndoManager::removeAllActions() {
  undo_.clear();
  redo_.clear();
  open_ = false;
}

}  // namespace platform::foundation
