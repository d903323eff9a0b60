// Frame reports, present times matched to trace lines with their summary, and the surface meter.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "frame/encoded.h"
#include "frame/present_time.h"
#include "frame/surface_stats.h"
#include "quarl_test/oracle.h"

namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;
namespace pt = quarl::frame::present_time;
namespace ss = quarl::frame::surface_stats;
using quarl::frame::encoded::FrameEncoded;
using quarl::frame::encoded::FrameReports;

// The base sits 1000 s after the clock's epoch so that tests can subtract from it, as with the
// present 2.5 ms before t0 further down, without passing the clock's start.
const Instant t0 = Instant{} + 1000s;

// A reporter built without a callback must ignore everything, even set_hz, so its rate reads back
// as nullopt. With a callback, each reported outcome takes the next index, whichever kind it is.
TEST(FrameReports, DisabledCallsNothingEnabledNumbersEveryOutcome) {
  FrameReports off(std::nullopt, "w", [] { return t0; });
  off.set_hz(60);
  off.drawn(t0, std::nullopt, t0, 1);
  off.unchanged(std::nullopt);
  off.skipped();
  EXPECT_FALSE(off.enabled());
  EXPECT_EQ(off.hz(), std::nullopt);

  std::vector<FrameEncoded> got;
  // The injected clock returns 5 ms after t0 on each call, which makes a time read from the clock
  // distinguishable from one passed in.
  FrameReports on([&](const FrameEncoded& e) { got.push_back(e); }, "panel",
                  [] { return t0 + 5ms; });
  on.set_hz(120);
  // Without a submission time the call reports nothing and uses up no index: the next drawn frame
  // is still number 0.
  on.drawn(std::nullopt, std::nullopt, t0, 1);  // no submission: nothing
  // The encode time is what remains between start and submission once preparation is taken off: 10
  // ms - 0 ms - 4 ms = 6 ms.
  on.drawn(t0 + 10ms, t0 + 16ms, t0, 4);
  on.unchanged(t0 + 32ms);
  on.skipped();
  // Here the same sum gives 1 - 4 = -3 ms, which is reported as 0 and not as a negative duration.
  on.drawn(t0 + 1ms, std::nullopt, t0, 4);  // submitted before started + prepare
  ASSERT_EQ(got.size(), 4u);
  for (std::uint64_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].index, i);
    EXPECT_EQ(*got[i].window, "panel");
    EXPECT_EQ(got[i].hz, 120.0);
  }
  EXPECT_EQ(got[0].outcome, 0);
  EXPECT_EQ(got[0].at, t0 + 10ms);
  EXPECT_EQ(got[0].vsync, t0 + 16ms);
  EXPECT_EQ(got[0].started, t0);
  EXPECT_EQ(got[0].prepare_ms, 4.0);
  EXPECT_DOUBLE_EQ(*got[0].encode_ms, 6.0);
  EXPECT_EQ(got[1].outcome, 1);
  // An unchanged frame has no submission, so its time comes from the injected clock.
  EXPECT_EQ(got[1].at, t0 + 5ms);
  EXPECT_EQ(got[1].vsync, t0 + 32ms);
  // No encode time at all differs from the 0.0 of the last report, which was measured and clamped.
  EXPECT_EQ(got[1].encode_ms, std::nullopt);
  EXPECT_EQ(got[2].outcome, 2);
  EXPECT_EQ(got[2].vsync, std::nullopt);
  EXPECT_EQ(got[3].encode_ms, 0.0);
}

// A source the test fills.
struct FakeSource : pt::Source {
  // Both pointers refer to locals of the test. Those locals must be declared before the Presents
  // that owns this source, because its destruction still calls attached(false) and writes through
  // the flag.
  pt::Taken* queue;
  bool* attached_flag;
  FakeSource(pt::Taken* q, bool* a) : queue(q), attached_flag(a) {}
  // Appends to what the caller already holds and then empties the queue, so a present is handed
  // over once.
  void take(pt::Taken& out) override {
    out.insert(out.end(), queue->begin(), queue->end());
    queue->clear();
  }
  void attached(bool on) override { *attached_flag = on; }
};

TEST(PresentTime, MsSinceRoundsHalfAwayFromZero) {
  const struct {
    std::chrono::nanoseconds d;
    double ms;
  } cases[] = {{0ns, 0},    {1500ns, 0.002},      {1499ns, 0.001},        {-1500ns, -0.002},
               {-499ns, 0}, {16666667ns, 16.667}, {-16666666ns, -16.667}, {2s, 2000}};
  for (const auto& c : cases) EXPECT_EQ(pt::ms_since(t0, t0 + c.d), c.ms) << c.d.count();
}

// Maps a time on the media clock to the steady clock through one pair of readings taken together:
// now plus (media time - media now). The difference of two decimal seconds is inexact in binary,
// yet the result has to match to the clock's tick.
TEST(PresentTime, InstantAtTable) {
  namespace m = pt::metal;
  EXPECT_EQ(m::instant_at(t0, 50.0, 50.010), t0 + 10ms);
  EXPECT_EQ(m::instant_at(t0, 50.0, 49.990), t0 - 10ms);
  EXPECT_EQ(m::instant_at(t0, 50.0, 50.0), t0);
  // Before the clock's start: now.
  EXPECT_EQ(m::instant_at(Instant{} + 5ms, 50.0, 49.0), Instant{} + 5ms);
}

// Each line is pushed without its closing brace, because the present fields are appended once its
// present is known. A push also drains the source and writes the lines at the front that are
// settled. A later line never overtakes an earlier one.
TEST(Presents, LinesWaitForTheirPresentInOrder) {
  pt::Taken queue;
  bool attached = false;
  std::ostringstream out;
  {
    pt::Presents presents(std::make_unique<FakeSource>(&queue, &attached), t0);
    EXPECT_TRUE(attached);
    presents.push("{\"t\":1", 1, false, out);
    presents.push("{\"t\":2", 2, true, out);
    EXPECT_EQ(out.str(), "");  // both waiting
    // The presents arrive as 2, then 1, but the lines still come out as 1, then 2. The interval is
    // the difference of the rounded values, 33.333 - 16.667 = 16.666, though the exact gap of
    // 16.666666 ms would round to 16.667.
    queue.push_back({2, t0 + 33333333ns});
    queue.push_back({1, t0 + 16666667ns});
    queue.push_back({99, t0});  // matches nothing
    presents.push("{\"t\":3", 3, true, out);
    queue.push_back({3, std::nullopt});
    presents.push("{\"t\":4", 4, true, out);
    queue.push_back({4, t0 + 50ms});
    presents.push("{\"t\":5", std::nullopt, true, out);
    queue.push_back({6, t0 + 66666667ns});
    presents.push("{\"t\":6", 6, true, out);
    queue.push_back({7, t0 + 83333333ns});
    presents.push("{\"t\":7", 7, false, out);
    EXPECT_EQ(presents.pending(), 0u);
  }
  // Destroying the Presents detaches the source.
  EXPECT_FALSE(attached);
  EXPECT_EQ(out.str(),
            "{\"t\":1,\"present_ms\":16.667}\n"
            "{\"t\":2,\"present_ms\":33.333,\"present_dt_ms\":16.666}\n"
            "{\"t\":3,\"present_ms\":null}\n"
            "{\"t\":4,\"present_ms\":50}\n"
            "{\"t\":5}\n"
            "{\"t\":6,\"present_ms\":66.667}\n"
            "{\"t\":7,\"present_ms\":83.333}\n");
}

TEST(Presents, GivesUpAfter32PushesAndWritesAllOnRequest) {
  pt::Taken queue;
  bool attached = false;
  std::ostringstream out;
  pt::Presents presents(std::make_unique<FakeSource>(&queue, &attached), t0);
  presents.push("{\"t\":0", 100, true, out);
  for (int i = 1; i < 32; ++i)
    presents.push("{\"t\":" + std::to_string(i), std::nullopt, true, out);
  EXPECT_EQ(out.str(), "");
  presents.push("{\"t\":32", 200, true, out);
  EXPECT_EQ(out.str().substr(0, 9), "{\"t\":0}\n{");
  EXPECT_EQ(presents.pending(), 1u);  // line 32 still waits
  presents.write_ready(out, true);
  EXPECT_EQ(presents.pending(), 0u);
  EXPECT_TRUE(out.str().ends_with("{\"t\":31}\n{\"t\":32}\n"));
}

// present_ms and present_dt_ms as python3 reads them: the value itself, no trailing zero.
TEST(Presents, NumbersReadBackByPythonAsTheValue) {
  pt::Taken queue;
  bool attached = false;
  std::ostringstream out;
  pt::Presents presents(std::make_unique<FakeSource>(&queue, &attached), t0);
  // The values cover a whole number (1), a fraction that would end in zeros (17.5), rounding
  // (123.456789 to 123.457), a value that rounds to 1000, and a negative time, whose interval is
  // negative too: -2.5 - 1000 = -1002.5.
  const std::chrono::nanoseconds at[] = {1000000ns,   16666667ns,   17500000ns, 26000000ns,
                                         123456789ns, 1000000001ns, -2500000ns};
  std::vector<double> expect;
  std::optional<double> last;
  for (std::size_t i = 0; i < std::size(at); ++i) {
    queue.push_back({i + 1, t0 + at[i]});
    presents.push("{\"t\":" + std::to_string(i), i + 1, true, out);
    presents.write_ready(out, false);
  }
  // This line carries no present_ms, so the script skips it and it adds nothing to the expected
  // list.
  presents.push("{\"t\":99", std::nullopt, true, out);
  for (std::size_t i = 0; i < std::size(at); ++i) {
    const double ms = pt::ms_since(t0, t0 + at[i]);
    expect.push_back(ms);
    // Rounding again removes binary noise from the subtraction, so the value equals the short
    // decimal in the trace. The first line has no interval; the script prints 0.0 for it to keep
    // two numbers per line.
    expect.push_back(last ? std::round((ms - *last) * 1000) / 1000 : 0);
    last = ms;
  }
  const std::string read = quarl_test::python(R"(
import json, re, sys
for line in sys.stdin:
    d = json.loads(line)
    if 'present_ms' not in d: continue
    for k in ('present_ms', 'present_dt_ms'):
        m = re.search('"%s":([^,}]*)' % k, line)
        if not m:
            print(repr(0.0)); continue
        text = m.group(1)
        assert not re.search(r'\.\d*0$|\.$', text), text
        print(repr(float(d[k])))
)",
                                              out.str());
  std::istringstream in(read);
  std::vector<double> got;
  for (std::string v; in >> v;) got.push_back(std::stod(v));
  ASSERT_EQ(got.size(), expect.size()) << out.str();
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expect[i]) << i << out.str();
}

// Presents are queued only between attach and detach, so a log that nobody reads does not grow.
// The latest id is kept regardless.
TEST(PresentLog, RecordsOnlyWhileATraceReads) {
  auto log = std::make_shared<pt::metal::Log>();
  std::atomic<int> wakes = 0;
  log->wake_main = [&] { ++wakes; };
  for (int i = 0; i < 10000; ++i) log->presented(log->drawable(), 1.0 + i);
  EXPECT_EQ(log->queued(), 0u);
  EXPECT_EQ(log->latest.load(), 10000u);
  EXPECT_EQ(wakes.load(), 0);  // wake off

  // Forwards to a log the test also holds, so the log can be examined after Presents has destroyed
  // its source.
  struct Shared : pt::Source {
    std::shared_ptr<pt::metal::Log> log;
    void take(pt::Taken& out) override { log->take(out); }
    void attached(bool on) override { log->attached(on); }
  };
  auto source = std::make_unique<Shared>();
  source->log = log;
  std::ostringstream out;
  {
    // Construction attaches the source, and from here the log queues.
    pt::Presents presents(std::move(source), t0);
    log->wake = true;
    const std::uint64_t a = log->drawable();
    // The id of the newest drawable is handed out once; a second call before another drawable gets
    // nullopt.
    EXPECT_EQ(log->acquired(), a);
    EXPECT_EQ(log->acquired(), std::nullopt);
    const std::uint64_t b = log->drawable();
    presents.push("{\"t\":1", a, true, out);
    presents.push("{\"t\":2", b, true, out);
    log->presented(b, 0);  // not presented: lost, no latest, no wake
    EXPECT_EQ(log->latest.load(), 10000u);
    EXPECT_EQ(wakes.load(), 0);
    log->presented(a, pt::metal::media_seconds(std::chrono::steady_clock::now()));
    EXPECT_EQ(log->latest.load(), a);
    EXPECT_EQ(wakes.load(), 1);
    // The lost present is queued too, since its line needs it to be settled as null.
    EXPECT_EQ(log->queued(), 2u);
    presents.push("{\"t\":3", std::nullopt, true, out);
    EXPECT_TRUE(out.str().ends_with("{\"t\":2,\"present_ms\":null}\n{\"t\":3}\n")) << out.str();
    // A closed log queues nothing even while a trace is attached.
    log->closed = true;
    log->presented(log->drawable(), 5);
    EXPECT_EQ(log->queued(), 0u);
  }
  // Reopened, the log still queues nothing, which shows that the detach on destruction is enough
  // by itself.
  log->closed = false;
  log->presented(log->drawable(), 5);
  EXPECT_EQ(log->queued(), 0u);
}

// Percentiles are values from the sorted input, not interpolated: of 1, 2, 3, 4 the median is the
// second value, 2, and p95 is the fourth, 4. Empty input has no spread.
TEST(Spread, Of) {
  EXPECT_EQ(pt::Spread::of({}), std::nullopt);
  EXPECT_EQ(pt::Spread::of({4, 1, 3, 2}), (pt::Spread{2, 4, 4}));
  EXPECT_EQ(pt::Spread::of({7}), (pt::Spread{7, 7, 7}));
  std::vector<double> hundred;
  for (int i = 100; i >= 1; --i) hundred.push_back(i);
  EXPECT_EQ(pt::Spread::of(hundred), (pt::Spread{50, 95, 100}));
}

// An interval is missed when it is strictly longer than one and a half periods, 12.5 ms at 120 Hz
// and 25 ms at 60 Hz, and bunched when strictly below 2 ms. A line counts as a frame only if it
// has a t. In the last case four lines do: two are presented, one is null and so skipped, and one
// has no present field and counts as neither. A rate of 0 falls back to 60.
TEST(Summary, OfTraceTable) {
  const struct {
    const char* name;
    std::string trace;
    std::uint64_t frames, presented, skipped, bunched, missed;
    double hz;
  } cases[] = {
      {"hz 120: above 12.5 ms missed",
       "{\"hz\":120}\n{\"t\":0,\"present_ms\":0}\n{\"t\":1,\"present_ms\":12.5,\"present_dt_ms\":"
       "12.5}\n{\"t\":2,\"present_ms\":25.6,\"present_dt_ms\":12.6}\n",
       3, 3, 0, 0, 1, 120},
      {"no hz: 60, above 25 ms",
       "{\"v\":1}\r\n{\"t\":0,\"present_ms\":1,\"present_dt_ms\":25}\n"
       "{\"t\":1,\"present_ms\":2,\"present_dt_ms\":25.5}\n",
       2, 2, 0, 0, 1, 60},
      {"bunched, null, no present, bad lines",
       "garbage\n{\"hz\":0}\n{\"t\":0,\"present_ms\":1,\"present_dt_ms\":1.99}\n{\"t\":1,"
       "\"present_ms\":null}\nnot json\n{\"t\":2}\n{\"x\":3,\"present_ms\":5}\n"
       "{\"t\":3,\"present_ms\":4,\"present_dt_ms\":2}",
       4, 2, 1, 1, 0, 60},
  };
  for (const auto& c : cases) {
    auto s = pt::Summary::of_trace(c.trace);
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(s->frames, c.frames) << c.name;
    EXPECT_EQ(s->presented, c.presented) << c.name;
    EXPECT_EQ(s->skipped, c.skipped) << c.name;
    EXPECT_EQ(s->bunched, c.bunched) << c.name;
    EXPECT_EQ(s->missed, c.missed) << c.name;
    EXPECT_EQ(s->hz, c.hz) << c.name;
  }
  // Text without a JSON line gives no summary, whereas a single empty object gives one with zero
  // frames.
  EXPECT_EQ(pt::Summary::of_trace("no\njson here\n"), std::nullopt);
  EXPECT_EQ(pt::Summary::of_trace(""), std::nullopt);
}

// Lag is present minus target: 10 - 9 = 1, 18.5 - 17 = 1.5 and 40 - 38.25 = 1.75, with the median
// 1.5. The intervals 8.5 and 21.5 give a p50 of 8.5, the lower one.
TEST(Summary, DisplayLine) {
  auto s = pt::Summary::of_trace(
      "{\"hz\":120}\n{\"t\":0,\"present_ms\":10,\"target_ms\":9}\n"
      "{\"t\":1,\"present_ms\":18.5,\"present_dt_ms\":8.5,\"target_ms\":17}\n"
      "{\"t\":2,\"present_ms\":null}\n"
      "{\"t\":3,\"present_ms\":40,\"present_dt_ms\":21.5,\"target_ms\":38.25}\n");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->display(),
            "present: 4 frames, 3 presented, 1 skipped at 120 Hz; interval p50 8.50 p95 21.50 max "
            "21.50 ms; 0 bunched (<2 ms), 1 missed (>12.50 ms); lag p50 1.50 p95 1.75 max 1.75 ms");
  EXPECT_EQ(pt::Summary::of_trace("{}\n")->display(),
            "present: 0 frames, 0 presented, 0 skipped at 60 Hz; interval none; 0 bunched (<2 ms), "
            "0 missed (>25.00 ms); lag none");
}

TEST(SurfaceMeter, PacingTexts) {
  EXPECT_EQ(ss::Pacing::idle().text(), "idle");
  EXPECT_EQ(ss::Pacing::display_link().text(), "display link");
  EXPECT_EQ(ss::Pacing::unpaced().text(), "unpaced");
  EXPECT_EQ(ss::Pacing::failed(-6661).text(), "display link failed (-6661)");
}

TEST(SurfaceMeter, SpinWarnsOnceAfterTwoSecondsAndRatesFadeAfterTwo) {
  Instant now = t0;
  auto shared = std::make_shared<ss::Shared>();
  // The clock is captured by reference, so moving now forward moves the meter's time.
  ss::SurfaceMeter meter("main", shared, [&] { return now; });
  meter.set_pacing(ss::Pacing::unpaced());
  std::vector<std::string> warnings;
  testing::internal::CaptureStderr();
  for (int second = 0; second < 4; ++second) {
    for (int i = 0; i < 401; ++i) {
      // Integer division leaves 401 steps 235 ns short of a second; the extra 1 ms after the loop
      // carries the tick past it.
      now += std::chrono::nanoseconds(1s) / 401;
      meter.redraw(false);
    }
    now += 1ms;
    if (auto w = meter.tick(now)) warnings.push_back(*w);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("quarl: surface has spun for 2 s, a bug in Quarl: main: "))
      << warnings[0];
  EXPECT_TRUE(warnings[0].ends_with("; pacing: unpaced")) << warnings[0];
  // The warning is both returned by tick and written to stderr, once for four seconds of spinning.
  EXPECT_EQ(err, warnings[0] + "\n");

  ss::SurfaceStats fresh = ss::read(*shared, now);
  EXPECT_EQ(fresh.label, "main");
  EXPECT_GT(fresh.rates[ss::unpaced_redraws], 400u);
  EXPECT_EQ(fresh.totals[ss::redraws], 4u * 401);
  // Three seconds after the last tick the rates read as zero, while totals and pacing keep their
  // last values.
  ss::SurfaceStats late = ss::read(*shared, now + 3s);
  EXPECT_EQ(late.rates, ss::Counters{});
  EXPECT_EQ(late.totals[ss::redraws], 4u * 401);
  EXPECT_EQ(late.pacing, ss::Pacing::unpaced());
}

TEST(SurfaceMeter, StatusLineCountsEveryKindOnce) {
  Instant now = t0;
  auto shared = std::make_shared<ss::Shared>();
  ss::SurfaceMeter meter("w", shared, [&] { return now; });
  meter.turn(true, true);
  meter.redraw(false);  // after a timed wait: not unpaced
  meter.redraw(false);
  meter.redraw(true);
  meter.presented();
  meter.skipped();
  meter.failed(ss::occluded);
  meter.failed(ss::timed_out);
  meter.failed(ss::timed_out);
  meter.failed(ss::outdated);
  meter.turn(false, false);
  EXPECT_EQ(ss::read(*shared, now).tick, std::nullopt);  // not a second yet
  // The counts now cover 2 s, and each rate is made whole separately: 3 redraws are 1.5 per
  // second, shown as 2. The failure rate adds the shown parts, so 0.5, 1 and 0.5 become 1 + 1 + 1
  // = 3, while the total keeps the true count of 4.
  now += 2s;
  EXPECT_EQ(meter.tick(now), std::nullopt);
  EXPECT_EQ(ss::status_line(ss::read(*shared, now)),
            "w: 2 redraws/s (1 unpaced), 1 presents/s, 3 failed acquires/s (occluded 1, timeout 1, "
            "outdated 1), 1 skipped/s, 1 loop turns/s (1 wakes); totals 1 presents, 4 failed, 1 "
            "skipped; pacing: idle");
}

}  // namespace
