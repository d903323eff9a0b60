#include "platform/cg/png.h"

#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace platform::cg {
namespace {

// The image is deflated in bands of whole rows, each band its own deflate run primed with the
// 32 KiB before it and ended on a byte boundary, the runs joined into one zlib stream: bands go to
// the cores in parallel. A band costs some 50 bytes (its own code tables), so there are at most
// kMostBands of them, none under kLeastBandBytes. Band edges depend on the image alone, so the
// file is the same byte for byte whatever the number of cores.
constexpr std::size_t kLeastBandBytes = 256 * 1024;
constexpr std::size_t kMostBands = 8;
constexpr std::size_t kWindow = 32 * 1024;
// What libpng, the encoder before this one, accepts by default.
constexpr long kMostSide = 1'000'000;
constexpr std::size_t kMostChunk = 1 << 20;

struct Band {
  // Sized for the worst case and left unfilled: only the first `length` bytes are written.
  std::unique_ptr<std::uint8_t[]> deflated;
  std::size_t length = 0;
  uLong adler = 1;
  std::size_t size = 0;  // filtered bytes
  bool ok = false;
};

struct Job {
  const std::uint8_t* rows;
  long width, height;
  std::size_t bytesPerRow;
  bool alpha;
  std::size_t channels, stride, bandRows, bands;
  std::unique_ptr<std::uint8_t[]> filtered;  // every row's filter byte and Up differences
  std::vector<Band> out;
  std::atomic<std::size_t> next{0};
};

bool opaqueRow(const std::uint8_t* row, long width) {
  for (long x = 0; x < width; ++x) {
    if (row[x * 4 + 3] != 255) return false;
  }
  return true;
}

// Row `y` in straight colour: the row itself when opaque, else unpremultiplied into `scratch`.
const std::uint8_t* straightRow(const Job& job, long y, std::uint8_t* scratch) {
  const std::uint8_t* from = job.rows + static_cast<std::size_t>(y) * job.bytesPerRow;
  if (opaqueRow(from, job.width)) return from;
  for (long x = 0; x < job.width; ++x) {
    const std::uint8_t* p = from + x * 4;
    std::uint8_t* q = scratch + x * 4;
    const unsigned a = p[3];
    if (a == 255) {
      std::memcpy(q, p, 4);
      continue;
    }
    for (int i = 0; i < 3; ++i) {
      q[i] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (p[i] * 255u + a / 2) / a));
    }
    q[3] = p[3];
  }
  return scratch;
}

// Writes rows [first, end) with the Up filter from `to` on: each byte less the one above it (none
// above row 0). `scratch` holds two rows.
void filterRows(const Job& job, long first, long end, std::uint8_t* to, std::uint8_t* scratch) {
  const std::size_t rowBytes = static_cast<std::size_t>(job.width) * 4;
  std::uint8_t* scratchAbove = scratch;
  std::uint8_t* scratchHere = scratch + rowBytes;
  const std::uint8_t* above = nullptr;
  if (first > 0) {
    above = job.alpha ? straightRow(job, first - 1, scratchAbove)
                      : job.rows + static_cast<std::size_t>(first - 1) * job.bytesPerRow;
  }
  for (long y = first; y < end; ++y) {
    const std::uint8_t* here = job.alpha ? straightRow(job, y, scratchHere)
                                         : job.rows + static_cast<std::size_t>(y) * job.bytesPerRow;
    *to++ = 2;  // Up
    if (job.alpha) {
      if (above == nullptr) {
        std::memcpy(to, here, rowBytes);
      } else {
        for (std::size_t i = 0; i < rowBytes; ++i)
          to[i] = static_cast<std::uint8_t>(here[i] - above[i]);
      }
    } else {
      // The fourth byte of each pixel is dropped.
      for (long x = 0; x < job.width; ++x) {
        for (int i = 0; i < 3; ++i) {
          to[x * 3 + i] =
              static_cast<std::uint8_t>(here[x * 4 + i] - (above ? above[x * 4 + i] : 0));
        }
      }
    }
    to += job.stride - 1;
    above = here;
    if (here == scratchHere) std::swap(scratchAbove, scratchHere);
  }
}

// What one worker reuses from band to band.
struct Scratch {
  std::vector<std::uint8_t> rows;        // two rows in straight colour
  std::vector<std::uint8_t> dictionary;  // the filtered rows just above a band
  z_stream z{};
};

// Filters band `b` and deflates it, primed with the last 32 KiB of filtered rows above it (filtered
// again here, so that no band waits for another).
void encodeBand(Job& job, std::size_t b, Scratch& s) {
  Band& band = job.out[b];
  const long first = static_cast<long>(b * job.bandRows);
  const long end = std::min(job.height, first + static_cast<long>(job.bandRows));
  std::uint8_t* data = job.filtered.get() + static_cast<std::size_t>(first) * job.stride;
  const std::size_t size = static_cast<std::size_t>(end - first) * job.stride;
  filterRows(job, first, end, data, s.rows.data());
  band.size = size;
  band.adler = adler32(1, data, static_cast<uInt>(size));
  if (deflateReset(&s.z) != Z_OK) return;
  if (first > 0) {
    const long above =
        std::min<long>(first, static_cast<long>((kWindow + job.stride - 1) / job.stride));
    s.dictionary.resize(static_cast<std::size_t>(above) * job.stride);
    filterRows(job, first - above, first, s.dictionary.data(), s.rows.data());
    const std::size_t primed = std::min(s.dictionary.size(), kWindow);
    if (deflateSetDictionary(&s.z, s.dictionary.data() + s.dictionary.size() - primed,
                             static_cast<uInt>(primed)) != Z_OK) {
      return;
    }
  }
  const bool last = b + 1 == job.bands;
  // The bound is for a finished stream; a flushed one adds an empty stored block.
  const std::size_t room = deflateBound(&s.z, static_cast<uLong>(size)) + 64;
  band.deflated = std::make_unique_for_overwrite<std::uint8_t[]>(room);
  s.z.next_in = data;
  s.z.avail_in = static_cast<uInt>(size);
  s.z.next_out = band.deflated.get();
  s.z.avail_out = static_cast<uInt>(room);
  const int status = deflate(&s.z, last ? Z_FINISH : Z_SYNC_FLUSH);
  band.ok =
      last ? status == Z_STREAM_END : status == Z_OK && s.z.avail_in == 0 && s.z.avail_out > 0;
  band.length = room - s.z.avail_out;
}

// One worker: encodes bands until none is left. A band that fails stays not ok.
void work(Job& job) {
  Scratch s;
  if (deflateInit2(&s.z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  try {
    s.rows.resize(static_cast<std::size_t>(job.width) * 8);
    for (std::size_t b; (b = job.next.fetch_add(1)) < job.bands;) encodeBand(job, b, s);
  } catch (const std::bad_alloc&) {
    // The band being encoded stays not ok.
  }
  deflateEnd(&s.z);
}

// The cores this thread may run on (taskset and cpusets narrow them).
unsigned coresToUse() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.insert(out.end(), b, b + 4);
}

void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
              std::size_t size) {
  put32(out, static_cast<std::uint32_t>(size));
  const std::size_t from = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  put32(out, static_cast<std::uint32_t>(
                 crc32(0, out.data() + from, static_cast<uInt>(out.size() - from))));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodePNG(std::span<const std::uint8_t> rows, long width,
                                                   long height, long bytesPerRow, bool alpha) {
  if (width <= 0 || height <= 0 || width > kMostSide || height > kMostSide ||
      bytesPerRow < width * 4 ||
      rows.size() < static_cast<std::size_t>((height - 1) * bytesPerRow + width * 4)) {
    return std::nullopt;
  }
  Job job;
  job.rows = rows.data();
  job.width = width;
  job.height = height;
  job.bytesPerRow = static_cast<std::size_t>(bytesPerRow);
  job.alpha = alpha;
  job.channels = alpha ? 4 : 3;
  job.stride = 1 + static_cast<std::size_t>(width) * job.channels;
  const auto rowCount = static_cast<std::size_t>(height);
  const std::size_t wanted = std::clamp<std::size_t>(job.stride * rowCount / kLeastBandBytes, 1,
                                                     std::min(kMostBands, rowCount));
  job.bandRows = (rowCount + wanted - 1) / wanted;
  job.bands = (rowCount + job.bandRows - 1) / job.bandRows;
  try {
    job.filtered = std::make_unique_for_overwrite<std::uint8_t[]>(job.stride * rowCount);
    job.out.resize(job.bands);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }

  const std::size_t workers = std::min<std::size_t>(coresToUse(), job.bands);
  {
    std::vector<std::jthread> helpers;
    try {
      while (helpers.size() + 1 < workers) helpers.emplace_back([&job] { work(job); });
    } catch (const std::system_error&) {
      // Fewer threads: this one and those started share the bands.
    }
    work(job);
  }
  uLong adler = 1;
  for (const Band& band : job.out) {
    if (!band.ok) return std::nullopt;
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.size));
  }

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));
  // 8 bits a sample, RGBA or RGB, deflate, filters chosen per row, no interlacing.
  header.insert(header.end(), {8, static_cast<std::uint8_t>(alpha ? 6 : 2), 0, 0, 0});
  putChunk(out, "IHDR", header.data(), header.size());

  // zlib's head for a 32 KiB window at the default level, the runs, then the check value.
  std::vector<std::uint8_t> stream = {0x78, 0x9c};
  std::size_t total = 2 + 4;
  for (const Band& band : job.out) total += band.length;
  stream.reserve(total);
  for (const Band& band : job.out) {
    stream.insert(stream.end(), band.deflated.get(), band.deflated.get() + band.length);
  }
  put32(stream, static_cast<std::uint32_t>(adler));
  out.reserve(out.size() + stream.size() + 12 * (stream.size() / kMostChunk + 2));
  for (std::size_t at = 0; at < stream.size(); at += kMostChunk) {
    putChunk(out, "IDAT", stream.data() + at, std::min(kMostChunk, stream.size() - at));
  }
  putChunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace platform::cg
