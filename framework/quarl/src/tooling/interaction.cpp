#include "tooling/interaction.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "quarl_base/fx.h"

namespace quarl::tooling::interaction {

// Per thread: timing scopes read these while one interaction of the thread is timed.
thread_local bool ACTIVE = false;

std::array<double, kPhases>& times() {
  thread_local std::array<double, kPhases> per_phase{};
  return per_phase;
}

void add(double milliseconds, std::size_t phase) {
  if (ACTIVE && phase < kPhases) times()[phase] += milliseconds;
}

void send_frame(Tracker& tracker, const FrameRecord& frame) { tracker.frame_sent(frame); }

void send(Tracker& tracker, Span span) { tracker.span_sent(span); }

}  // namespace quarl::tooling::interaction

namespace quarl::tooling::interaction::names {

namespace {

bool name_digit(char c) { return c >= '0' && c <= '9'; }
bool name_alnum(char c) {
  return name_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool name_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// One segment, cut once it passes 31 bytes.
void name_segment(std::string_view seg, std::string& out) {
  const std::size_t begin = out.size();
  const auto star = [&] {
    if (out.empty() || out.back() != '*') out += '*';
  };
  if (std::any_of(seg.begin(), seg.end(), name_space)) {
    out += '~';
    return;
  }
  const auto cut = [&] {
    if (out.size() - begin <= 31) return false;
    out.resize(begin + 32);
    return true;
  };
  for (std::size_t i = 0; i < seg.size();) {
    if (name_alnum(seg[i])) {
      std::size_t j = i;
      bool digits = false;
      for (; j < seg.size() && name_alnum(seg[j]); ++j) digits = digits || name_digit(seg[j]);
      const std::string_view run = seg.substr(i, j - i);
      if (digits && run.size() >= 8) {
        star();
      } else {
        for (const char c : run) {
          if (name_digit(c)) {
            star();
          } else {
            out += c;
          }
        }
      }
      i = j;
    } else {
      const char c = seg[i++];
      out += (c == '-' || c == '.' || c == ':' || c == '_') ? c : '_';
    }
    if (cut()) return;
  }
}

}  // namespace

void normalize(std::string_view text, std::size_t keep, std::string& out) {
  std::vector<std::string_view> counted;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('/', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view seg = text.substr(at, end - at);
    if (!seg.empty() && seg.front() != '#') counted.push_back(seg);
    at = end + 1;
  }
  const std::size_t skip = counted.size() > keep ? counted.size() - keep : 0;
  bool first = true;
  for (std::size_t k = skip; k < counted.size(); ++k) {
    if (!first) out += '/';
    first = false;
    name_segment(counted[k], out);
  }
}

std::shared_ptr<const std::string> Names::control(std::string_view path) {
  scratch_.clear();
  normalize(path, 4, scratch_);
  return intern();
}

// Equal hashes are one name: the first text interned under a hash is kept.
std::shared_ptr<const std::string> Names::intern() {
  const std::uint64_t hash = FxHash{}(std::string_view(scratch_));
  auto [at, fresh] = table_.try_emplace(hash);
  if (fresh) at->second = std::make_shared<const std::string>(scratch_);
  return at->second;
}

}  // namespace quarl::tooling::interaction::names

namespace quarl::tooling::interaction::gate {
namespace {
std::once_flag once;
std::atomic<int> decision{-1};
}  // namespace
bool decide(bool on) {
  std::call_once(once, [&] { decision.store(on ? 1 : 0); });
  return decision.load() == 1;
}
std::optional<bool> decided() {
  const int d = decision.load();
  if (d < 0) return std::nullopt;
  return d == 1;
}
bool open() {
  const std::optional<bool> d = decided();
  return d ? *d : decide(false);
}
}  // namespace quarl::tooling::interaction::gate

namespace quarl::tooling::interaction::exports {
// No export thread exists yet: nothing waits.
void flush(std::chrono::milliseconds) {}
}  // namespace quarl::tooling::interaction::exports
