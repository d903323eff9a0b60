/*
 * Holds the state of a file dialog between the side that shows it and the side that waits for the
 * answer. A Running and its Finish share one locked record: Finish stores the result and wakes the
 * waiter, poll takes the result out, and cancelling runs the stop function of a dialog still
 * unanswered.
 */
#include "file_dialog/pending.h"

#include "common/json.h"
#include "common/text.h"
#include "file_dialog/presenter.h"

namespace quarl::file_dialog {

namespace json = oculet::json;

json::Value Pending::to_json() const {
  json::Array filters;
  for (const Filter& filter : options.filters) {
    json::Array extensions;
    for (const std::string& extension : filter.extensions)
      extensions.emplace_back(oculet::text::lossy(extension));
    filters.emplace_back(json::Object{{"extensions", std::move(extensions)},
                                      {"name", oculet::text::lossy(filter.name)}});
  }
  // A kind other than Open or Save is written as "folder". The directory and fileName keys are
  // left out when unset, not written as null.
  json::Object out{{"filters", std::move(filters)},
                   {"kind", kind == FileDialogKind::Open   ? "open"
                            : kind == FileDialogKind::Save ? "save"
                                                           : "folder"},
                   {"title", oculet::text::lossy(options.title)}};
  if (options.directory) out["directory"] = oculet::text::lossy(*options.directory);
  if (options.file_name) out["fileName"] = oculet::text::lossy(*options.file_name);
  return out;
}

void Running::Finish::operator()(Result result) const {
  Wake wake;
  {
    std::lock_guard lock(shared_->lock);
    if (shared_->result) return;  // a dialog answers once
    shared_->result = std::move(result);
    // An answered dialog has nothing left to stop, so a later cancel runs nothing.
    shared_->on_stop = nullptr;
    wake = shared_->wake;
  }
  // Called after the lock is released, as the wake may lead straight back to poll, which takes the
  // same lock.
  wake();
}

Running Running::ready(Result result) {
  auto shared = std::make_shared<Shared>();
  shared->result = std::move(result);
  return Running(std::move(shared));
}

std::pair<Running, Running::Finish> Running::started(std::function<void()> on_stop) {
  auto shared = std::make_shared<Shared>();
  shared->on_stop = std::move(on_stop);
  return {Running(shared), Finish(shared)};
}

Running& Running::operator=(Running&& other) noexcept {
  // Assigning to itself must not reach cancel, which would drop the dialog being kept.
  if (this != &other) {
    cancel();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

Running::~Running() { cancel(); }

void Running::cancel() {
  if (!shared_) return;
  std::function<void()> stop;
  {
    std::lock_guard lock(shared_->lock);
    stop = std::exchange(shared_->on_stop, nullptr);
  }
  // The lock's scope has ended by here, since this may free the record that holds the lock. The
  // stop function runs last and unlocked, so it may call Finish.
  shared_.reset();
  if (stop) stop();
}

std::optional<Result> Running::poll(const Wake& wake) {
  if (!shared_) return std::nullopt;
  std::lock_guard lock(shared_->lock);
  if (!shared_->result) {
    // Stored under the same lock as the check, so an answer cannot slip in between unnoticed. Only
    // the latest poll's wake is kept.
    shared_->wake = wake;
    return std::nullopt;
  }
  shared_->on_stop = nullptr;
  return std::exchange(shared_->result, std::nullopt);
}

Running show_over(FileDialogKind, FileDialogOptions, const window::layer::Window*) {
  return Running::ready(std::unexpected(FileDialogError{std::string(NO_DIALOGS)}));
}

}  // namespace quarl::file_dialog
