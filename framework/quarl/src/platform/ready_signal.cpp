/*
 * Writes one small JSON file per process to announce readiness, and removes it at exit. `ready`
 * goes through its steps once: it works out the age and identity, makes the folder, writes a
 * hidden temporary and renames it into place, so a reader of the final name sees complete content.
 * The state under `written_mutex` moves from not attempted to done or to the written path, and
 * `clear` turns a path into done.
 */
#include "platform/ready_signal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <variant>

#include "common/json.h"
#include "common/text.h"
#include "platform/process_age.h"

namespace quarl::platform::ready_signal {

namespace {

struct NotAttempted {};
struct Done {};
using State = std::variant<NotAttempted, std::filesystem::path, Done>;

std::mutex written_mutex;
State WRITTEN = NotAttempted{};

std::once_flag run_once;
std::optional<std::chrono::steady_clock::time_point> RUN;

std::uint64_t ready_ms() {
  // The kernel's figure counts from the start of the process; without it the time since `mark_run`
  // is used, or 0 if that was never called.
  if (const auto age = process_age::since_start())
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(*age).count());
  if (!RUN) return 0;
  const auto since = std::chrono::steady_clock::now() - *RUN;
  return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Each missing folder is made private to the user; folders already there keep their mode.
bool make_dirs(const std::filesystem::path& dir) {
  std::filesystem::path so_far;
  for (const auto& part : dir) {
    so_far /= part;
    // EEXIST also covers a plain file in the way, so the `stat` at the end settles whether the
    // whole path is a directory.
    if (::mkdir(so_far.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The file in one write under a name of its own; a link or a stale file at that name is
// removed, never followed.
bool write_new(const std::filesystem::path& path, const std::string& text) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  // O_EXCL makes the open fail if something appears at the name after the unlink, rather than
  // write into it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool whole = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  return ::close(fd) == 0 && whole;
}

}  // namespace

void mark_run() {
  std::call_once(run_once, [] { RUN = std::chrono::steady_clock::now(); });
}

std::string bundle_id() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.filename().empty()) return oculet::text::lossy(exe.filename().string());
  return "quarl-app";
}

std::string file_name(const std::string& id, long pid) {
  std::string name = id;
  // Separators would turn the name into a path: "a/b" with pid 42 becomes "a_b.42".
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  return name + "." + std::to_string(pid);
}

std::string content(long pid, const std::string& id, std::uint64_t ms) {
  std::string out = "{\"pid\":" + std::to_string(pid) + ",\"bundle_id\":";
  oculet::json::dump_string(out, id);
  out += ",\"ready_ms\":" + std::to_string(ms) + ",\"quarl\":\"0.0.1\"}\n";
  return out;
}

void ready() {
  std::lock_guard lock(written_mutex);
  if (!std::holds_alternative<NotAttempted>(WRITTEN)) return;
  // Set before the work, so a failure at a later step is final and no later call retries.
  WRITTEN = Done{};
  const char* dir_env = std::getenv("QUARL_READY_DIR");
  if (!dir_env || !*dir_env) return;
  const std::uint64_t ms = ready_ms();
  const long pid = long(::getpid());
  const std::string id = bundle_id();
  const std::filesystem::path dir(dir_env);
  if (!make_dirs(dir)) return;
  const std::string name = file_name(id, pid);
  const std::filesystem::path final_path = dir / name;
  // The temporary sits in the same folder, since a rename cannot cross file systems.
  const std::filesystem::path temporary = dir / ("." + name + ".tmp");
  if (!write_new(temporary, content(pid, id, ms))) return;
  if (::rename(temporary.c_str(), final_path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return;
  }
  std::atexit(on_exit::at_exit);
  WRITTEN = final_path;
}

void clear() {
  // Does not wait: if the lock is held, by `ready` or `written`, it returns with the file left in
  // place.
  std::unique_lock lock(written_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  if (const auto* path = std::get_if<std::filesystem::path>(&WRITTEN)) {
    ::unlink(path->c_str());
    WRITTEN = Done{};
  }
}

std::optional<std::filesystem::path> written() {
  std::lock_guard lock(written_mutex);
  if (const auto* path = std::get_if<std::filesystem::path>(&WRITTEN)) return *path;
  return std::nullopt;
}

namespace on_exit {
void at_exit() { clear(); }
}  // namespace on_exit

}  // namespace quarl::platform::ready_signal
