/*
 * Implements a GPU device that lives in ordinary memory and logs the calls made on it as lines of
 * text. Buffers and textures hold real bytes: an encoder checks its copies and clears as they are
 * recorded and stores them as closures, and the queue runs those closures inside submit. Draws,
 * dispatches and queries leave a log line and touch no bytes. The objects that log share one
 * State, which also numbers submissions. Work counts as finished when finish() says so, and the
 * next submit or poll then releases what that work held and runs the callbacks waiting on it.
 */
#include "gpu/recording.h"

#include <fmt/format.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "gpu/checks.h"
#include "quarl_base/fatal.h"

namespace quarl::gpu::recording {

using Kept = std::vector<std::shared_ptr<const void>>;

// Shared through shared_ptr by the device, queue, encoders, passes, buffers and textures, so any
// of these can outlive the device and still log. The mutex guards every field but the two atomic
// counts, which constructors and destructors change without it. Submission indices start at 1, and
// done never exceeds last.
struct State {
  std::mutex mutex;
  std::vector<std::string> log;
  std::uint64_t next_id = 1;
  std::uint64_t last = 0;
  std::uint64_t done = 0;
  // Both queues hold pairs of a submission index and what waits for it. Entries are appended under
  // the mutex with an index that never falls, so the front is always the earliest and retire()
  // need look no further.
  std::deque<std::pair<std::uint64_t, Kept>> kept;
  std::deque<std::pair<std::uint64_t, Callback>> callbacks;
  std::atomic<std::int64_t> buffers{0};
  std::atomic<std::int64_t> textures{0};

  // Each line logged here uses up a number, and the creating calls take it as the new object's id.
  // Ids are therefore unique across kinds but not consecutive within one: a buffer created first
  // is buffer1, and a texture created straight after it is texture2. Numbers start at 1, which
  // leaves 0 free to mean no object.
  std::uint64_t note(std::string line) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(line));
    return next_id++;
  }

  // Releases what finished work kept and runs its callbacks, never under the lock.
  void retire() {
    // Takes one item per turn and looks again, since a callback may itself submit, finish or
    // register more work. With done at 2, kept entries for 1 and 3 and callbacks for 0 and 2, it
    // releases 1, runs 0, runs 2 and returns with 3 still held.
    for (;;) {
      Kept list;
      Callback callback;
      {
        std::lock_guard lock(mutex);
        // Resources go before callbacks, so a callback that reads the live counts finds what
        // finished work held already released.
        if (!kept.empty() && kept.front().first <= done) {
          list = std::move(kept.front().second);
          kept.pop_front();
        } else if (!callbacks.empty() && callbacks.front().first <= done) {
          callback = std::move(callbacks.front().second);
          callbacks.pop_front();
        } else {
          return;
        }
      }
      // The mutex is free here. It is not recursive, so a callback that logs or maps a buffer
      // would deadlock if it ran inside the block above.
      list.clear();
      if (callback) callback();
    }
  }

  // Ties the callback to the latest submission at this moment. With nothing submitted yet the
  // index is 0, which is already done, so the callback runs at the next retire(), though never
  // within this call.
  void after(Callback callback) {
    std::lock_guard lock(mutex);
    callbacks.emplace_back(last, std::move(callback));
  }
};

namespace {

// A buffer's bytes, zero at the start. Large ones are fresh pages of the system's, which come
// zeroed as they are first touched: a big buffer of which little is written costs no clearing of
// the rest.
class ZeroedBytes {
 public:
  // Runs the process into a fatal error rather than leave data_ null, so the other methods need no
  // null check.
  explicit ZeroedBytes(std::uint64_t size) : size_(size) {
    if (size >= kMapped) {
      void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      data_ = p == MAP_FAILED ? nullptr : static_cast<std::byte*>(p);
    } else {
      // calloc may return null for a size of zero, which would read as out of memory below. Asking
      // for at least one byte gives an empty buffer a real pointer.
      data_ = static_cast<std::byte*>(std::calloc(std::max<std::uint64_t>(size, 1), 1));
    }
    if (!data_) quarl::fatal("recording device: out of memory for a buffer");
  }
  // Memory has a single owner; a copy would release the same pointer twice.
  ZeroedBytes(const ZeroedBytes&) = delete;
  ZeroedBytes& operator=(const ZeroedBytes&) = delete;
  ~ZeroedBytes() {
    // Must make the same test on the same size as the constructor, as pages from mmap cannot go to
    // free, nor calloc memory to munmap. A size of exactly 65536 is mapped.
    if (size_ >= kMapped)
      ::munmap(data_, size_);
    else
      std::free(data_);
  }
  std::byte* data() { return data_; }
  std::uint64_t size() const { return size_; }

 private:
  static constexpr std::uint64_t kMapped = 65536;
  std::byte* data_ = nullptr;
  std::uint64_t size_;
};

// Counts itself in the state for as long as it exists, including the time when a pending
// submission is its last owner.
class RecBuffer final : public gpu::Buffer {
 public:
  RecBuffer(std::shared_ptr<State> state, std::uint64_t id, std::uint64_t size)
      : state_(std::move(state)), id_(id), bytes_(size) {
    ++state_->buffers;
  }
  ~RecBuffer() override { --state_->buffers; }

  std::uint64_t size() const override { return bytes_.size(); }
  // The range is logged but not checked here; mapped_range checks the one it is given. The
  // callback waits for the submissions made so far, and even with none pending it needs a later
  // submit or poll to run.
  void map_async(MapMode, std::uint64_t offset, std::uint64_t size, Callback done) override {
    state_->note(fmt::format("map_async buffer{} {} {}", id_, offset, size));
    state_->after(std::move(done));
  }
  std::span<std::byte> mapped_range(std::uint64_t offset, std::uint64_t size) override {
    // Comparing the offset first keeps the subtraction from wrapping, and the sum is never formed.
    // For a 16-byte buffer, offset 8 with size 2^64 - 4 would add up to 4 and seem to fit; here
    // the size is compared with 16 - 8 = 8 and refused.
    if (offset > bytes_.size() || size > bytes_.size() - offset) {
      quarl::fatal("a mapped range past the end of a buffer");
    }
    // The span points at the buffer's own bytes, so writes through it take effect at once and
    // unmap has nothing to copy back. It must not outlive the buffer.
    return {bytes_.data() + offset, size};
  }
  void unmap() override {}

  std::uint64_t id() const { return id_; }
  ZeroedBytes& bytes() { return bytes_; }

 private:
  std::shared_ptr<State> state_;
  std::uint64_t id_;
  ZeroedBytes bytes_;
};

// Owns its texture, so a view keeps the texture's bytes and its live count in place. The chosen
// mips appear in the log but are not stored.
class RecView final : public gpu::TextureView {
 public:
  explicit RecView(std::shared_ptr<gpu::Texture> texture) : texture_(std::move(texture)) {}
  std::shared_ptr<gpu::Texture> texture() const override { return texture_; }

 private:
  std::shared_ptr<gpu::Texture> texture_;
};

// Must be owned by a shared_ptr, as create_view calls shared_from_this; create_texture sees to
// that with make_shared.
class RecTexture final : public gpu::Texture, public std::enable_shared_from_this<RecTexture> {
 public:
  RecTexture(std::shared_ptr<State> state, std::uint64_t id, const TextureDescriptor& descriptor)
      : state_(std::move(state)), id_(id), descriptor_(descriptor) {
    ++state_->textures;
    for (std::uint32_t m = 0; m < descriptor_.mip_level_count; ++m) {
      // mip_size gets this object while it is still being built. That works because the descriptor
      // is already set and the size methods read nothing else.
      const Extent3d level = mip_size(*this, m);
      // Each level is one block of zeroed bytes with its rows and layers packed tightly, the
      // layout that texel() computes with. The leading size_t makes the whole product 64-bit on a
      // 64-bit platform, where 32-bit factors alone could wrap.
      levels_.emplace_back(std::size_t{level.width} * level.height * level.depth_or_array_layers *
                           format_info(descriptor_.format).block_bytes);
    }
  }
  ~RecTexture() override { --state_->textures; }

  TextureFormat format() const override { return descriptor_.format; }
  Extent3d size() const override { return descriptor_.size; }
  std::uint32_t mip_level_count() const override { return descriptor_.mip_level_count; }
  TextureDimension dimension() const override { return descriptor_.dimension; }
  std::uint32_t usage() const override { return descriptor_.usage; }
  // A missing count is logged as 0 once a base mip is given: base 2 without a count on texture5
  // gives "create_view texture5 mips 2+0".
  std::shared_ptr<gpu::TextureView> create_view(const TextureViewDescriptor& d) override {
    // A view of chosen mips names them.
    state_->note(d.base_mip_level == 0 && !d.mip_level_count
                     ? fmt::format("create_view texture{}", id_)
                     : fmt::format("create_view texture{} mips {}+{}", id_, d.base_mip_level,
                                   d.mip_level_count.value_or(0)));
    return std::make_shared<RecView>(shared_from_this());
  }
  // Logs nothing and frees nothing: the bytes and the live count stay until the last owner lets
  // go.
  void destroy() override {}

  std::uint64_t id() const { return id_; }
  // The bytes of the texel row starting at (x, y) of slice z.
  std::byte* texel(std::uint32_t level, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    // In a level 4 wide and 2 high with 4-byte texels, (1, 1) of slice 1 is at ((1 * 2 + 1) * 4 +
    // 1) * 4 = byte 52. Nothing is checked here, so callers must have checked the region first.
    const Extent3d size = mip_size(*this, level);
    const std::size_t block = format_info(descriptor_.format).block_bytes;
    return levels_[level].data() + ((std::size_t{z} * size.height + y) * size.width + x) * block;
  }
  // Zeroes every mip level and layer, whatever the format.
  void clear() {
    for (auto& level : levels_) std::fill(level.begin(), level.end(), std::byte{0});
  }

 private:
  std::shared_ptr<State> state_;
  std::uint64_t id_;
  TextureDescriptor descriptor_;
  std::vector<std::vector<std::byte>> levels_;
};

class RecSampler final : public gpu::Sampler {};

class RecQuerySet final : public gpu::QuerySet {
 public:
  RecQuerySet(QueryType type, std::uint32_t count) : type_(type), count_(count) {}
  QueryType type() const override { return type_; }
  std::uint32_t count() const override { return count_; }

 private:
  QueryType type_;
  std::uint32_t count_;
};

// Turns the interface pointer into this backend's own type, and is fatal for null or for a buffer
// of another backend. The reference does not own the buffer, so an operation stored for later must
// also put the pointer in the command buffer's keep list.
RecBuffer& rec(const std::shared_ptr<gpu::Buffer>& buffer) {
  auto* b = dynamic_cast<RecBuffer*>(buffer.get());
  if (!b) quarl::fatal("a recording buffer");
  return *b;
}

RecTexture& rec(const std::shared_ptr<gpu::Texture>& texture) {
  auto* t = dynamic_cast<RecTexture*>(texture.get());
  if (!t) quarl::fatal("a recording texture");
  return *t;
}

// Copies between packed buffer rows and a texture region, in either direction.
void texel_copy(std::byte* buffer, const CopyShape& shape, RecTexture& texture, std::uint32_t level,
                Origin3d origin, Extent3d extent, bool into_texture) {
  // Only the texels of a row are copied, not the padding up to the next one. With 4-byte texels, a
  // width of 3 and 256 bytes per row, each row moves 12 bytes and the other 244 are left as they
  // were.
  const std::size_t row = std::size_t{format_info(texture.format()).block_bytes} * extent.width;
  for (std::uint32_t i = 0; i < extent.depth_or_array_layers; ++i) {
    for (std::uint32_t y = 0; y < extent.height; ++y) {
      // The buffer pointer already includes the layout's offset, so this position counts from the
      // start of the copied data. Buffer rows follow the shape's strides while texture rows are
      // packed, hence two separate computations.
      std::byte* b = buffer + i * shape.image_size + y * shape.bytes_per_row;
      std::byte* t = texture.texel(level, origin.x, origin.y + y, origin.z + i);
      if (into_texture) {
        std::memcpy(t, b, row);
      } else {
        std::memcpy(b, t, row);
      }
    }
  }
}

using Op = std::move_only_function<void()>;

// Shader, layout and pipeline objects only carry what the log names them by.
class RecShader final : public gpu::ShaderModule {
 public:
  bool ready() const override { return true; }
};

// Entries are sorted by binding number, so entries() gives the same order however the descriptor
// listed them. Entries with equal numbers stay in the order given.
class RecGroupLayout final : public gpu::BindGroupLayout {
 public:
  explicit RecGroupLayout(std::vector<BindGroupLayoutEntry> entries)
      : entries_(std::move(entries)) {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto& a, const auto& b) { return a.binding < b.binding; });
  }
  const std::vector<BindGroupLayoutEntry>& entries() const override { return entries_; }

 private:
  std::vector<BindGroupLayoutEntry> entries_;
};

class RecPipelineLayout final : public gpu::PipelineLayout {};

class RecBindGroup final : public gpu::BindGroup {
 public:
  explicit RecBindGroup(std::uint64_t n) : id(n) {}
  std::uint64_t id;
};

// One template serves render and compute pipelines, each deriving from its own interface and
// carrying the number its creation was logged with.
template <class Base>
class RecPipeline final : public Base {
 public:
  explicit RecPipeline(std::uint64_t n) : id(n) {}
  std::shared_ptr<gpu::BindGroupLayout> bind_group_layout(std::uint32_t) override {
    // No shader is examined, so any index gives a new layout without entries.
    return std::make_shared<RecGroupLayout>(std::vector<BindGroupLayoutEntry>{});
  }
  std::uint64_t id;
};

// The interface type is deduced from the pointer, which selects the matching RecPipeline. Null or
// a pipeline of another backend gives 0, a number no logged object has.
template <class Pipeline>
std::uint64_t id_of(const std::shared_ptr<Pipeline>& p) {
  auto* r = dynamic_cast<RecPipeline<Pipeline>*>(p.get());
  return r ? r->id : 0;
}

// Passes record what they are asked; draws and dispatches do nothing to memory.
template <class Base>
class RecPassBase : public Base {
 public:
  RecPassBase(std::shared_ptr<State> state, std::string name)
      : state_(std::move(state)), name_(std::move(name)) {}
  // A pass ends when it is destroyed, so the place of "end" in the log depends on when the caller
  // drops the pointer.
  ~RecPassBase() override { note("end"); }

  void set_bind_group(std::uint32_t index, const std::shared_ptr<gpu::BindGroup>& group,
                      std::span<const std::uint32_t> offsets) override {
    // An unknown or null group is logged as group0 rather than refused. Index 0, group 7 and
    // offsets 256 and 512 give "set_bind_group 0 group7 offsets 2 256 512", where the 2 is the
    // number of offsets.
    auto* g = dynamic_cast<RecBindGroup*>(group.get());
    std::string line =
        fmt::format("set_bind_group {} group{} offsets {}", index, g ? g->id : 0, offsets.size());
    for (const std::uint32_t o : offsets) line += fmt::format(" {}", o);
    note(line);
  }
  void set_immediates(std::uint32_t offset, std::span<const std::byte> bytes) override {
    // Records how many bytes were set, not their values.
    note(fmt::format("set_immediates {} {}", offset, bytes.size()));
  }
  void write_timestamp(const std::shared_ptr<gpu::QuerySet>&, std::uint32_t index) override {
    note(fmt::format("write_timestamp {}", index));
  }
  void begin_pipeline_statistics_query(const std::shared_ptr<gpu::QuerySet>&,
                                       std::uint32_t index) override {
    note(fmt::format("begin_pipeline_statistics_query {}", index));
  }
  void end_pipeline_statistics_query() override { note("end_pipeline_statistics_query"); }

 protected:
  // The name is the prefix given by the encoder, so a line reads "encoder3 pass draw 3 1 0 0" and
  // lines of passes on different encoders can be told apart.
  void note(std::string_view line) { state_->note(fmt::format("{} {}", name_, line)); }

 private:
  std::shared_ptr<State> state_;
  std::string name_;
};

class RecRenderPass final : public RecPassBase<gpu::RenderPass> {
 public:
  using RecPassBase::RecPassBase;
  void set_pipeline(const std::shared_ptr<gpu::RenderPipeline>& p) override {
    note(fmt::format("set_pipeline pipeline{}", id_of(p)));
  }
  void set_vertex_buffer(std::uint32_t slot, const std::shared_ptr<gpu::Buffer>&,
                         std::uint64_t offset, std::optional<std::uint64_t>) override {
    // Neither the buffer nor the optional size is logged, so binding another buffer at the same
    // slot and offset gives an identical line.
    note(fmt::format("set_vertex_buffer {} {}", slot, offset));
  }
  void set_index_buffer(const std::shared_ptr<gpu::Buffer>&, IndexFormat format,
                        std::uint64_t offset, std::optional<std::uint64_t>) override {
    note(fmt::format("set_index_buffer {} {}", format == IndexFormat::uint16 ? 16 : 32, offset));
  }
  void set_viewport(float x, float y, float w, float h, float lo, float hi) override {
    note(fmt::format("set_viewport {} {} {} {} {} {}", x, y, w, h, lo, hi));
  }
  void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t w,
                        std::uint32_t h) override {
    note(fmt::format("set_scissor_rect {} {} {} {}", x, y, w, h));
  }
  void set_blend_constant(const Color& c) override {
    note(fmt::format("set_blend_constant {} {} {} {}", c.r, c.g, c.b, c.a));
  }
  void set_stencil_reference(std::uint32_t reference) override {
    note(fmt::format("set_stencil_reference {}", reference));
  }
  void draw(std::uint32_t vertices, std::uint32_t instances, std::uint32_t first_vertex,
            std::uint32_t first_instance) override {
    note(fmt::format("draw {} {} {} {}", vertices, instances, first_vertex, first_instance));
  }
  void draw_indexed(std::uint32_t indices, std::uint32_t instances, std::uint32_t first_index,
                    std::int32_t base_vertex, std::uint32_t first_instance) override {
    note(fmt::format("draw_indexed {} {} {} {} {}", indices, instances, first_index, base_vertex,
                     first_instance));
  }
  void draw_indirect(const std::shared_ptr<gpu::Buffer>&, std::uint64_t offset) override {
    note(fmt::format("draw_indirect {}", offset));
  }
  void draw_indexed_indirect(const std::shared_ptr<gpu::Buffer>&, std::uint64_t offset) override {
    note(fmt::format("draw_indexed_indirect {}", offset));
  }
  void draw_mesh_tasks(std::uint32_t x, std::uint32_t y, std::uint32_t z) override {
    note(fmt::format("draw_mesh_tasks {} {} {}", x, y, z));
  }
  void execute_bundles() override { note("execute_bundles"); }
  void begin_occlusion_query(std::uint32_t index) override {
    note(fmt::format("begin_occlusion_query {}", index));
  }
  void end_occlusion_query() override { note("end_occlusion_query"); }
};

class RecComputePass final : public RecPassBase<gpu::ComputePass> {
 public:
  using RecPassBase::RecPassBase;
  void set_pipeline(const std::shared_ptr<gpu::ComputePipeline>& p) override {
    note(fmt::format("set_pipeline pipeline{}", id_of(p)));
  }
  void dispatch_workgroups(std::uint32_t x, std::uint32_t y, std::uint32_t z) override {
    note(fmt::format("dispatch_workgroups {} {} {}", x, y, z));
  }
  void dispatch_workgroups_indirect(const std::shared_ptr<gpu::Buffer>&,
                                    std::uint64_t offset) override {
    note(fmt::format("dispatch_workgroups_indirect {}", offset));
  }
};

// Carries the recorded operations in order, together with shared ownership of the resources they
// refer to by plain reference. Once taken is set, the queue skips the command buffer.
class RecCommandBuffer final : public gpu::CommandBuffer {
 public:
  std::vector<Op> ops;
  Kept keep;
  bool taken = false;
};

// Logs each command as it is recorded, even if the result is never submitted. Ranges are also
// checked at that point, so a bad copy is fatal at the call that made it and the stored operations
// run without further checks.
class RecEncoder final : public gpu::CommandEncoder {
 public:
  RecEncoder(std::shared_ptr<State> state, std::uint64_t id)
      : state_(std::move(state)), id_(id), buffer_(std::make_shared<RecCommandBuffer>()) {}

  void copy_buffer_to_buffer(const std::shared_ptr<gpu::Buffer>& source,
                             std::uint64_t source_offset,
                             const std::shared_ptr<gpu::Buffer>& destination,
                             std::uint64_t destination_offset,
                             std::optional<std::uint64_t> size) override {
    RecBuffer& s = rec(source);
    RecBuffer& d = rec(destination);
    const std::uint64_t length = copy_length(s.size(), source_offset, size);
    note(fmt::format("copy_buffer_to_buffer buffer{} {} buffer{} {} {}", s.id(), source_offset,
                     d.id(), destination_offset, length));
    // A copy of nothing is logged but not stored, and its destination offset goes unchecked.
    if (length == 0) return;
    check_buffer_range(d.size(), destination_offset, length);
    // The closure below holds bare references. Without this, a caller dropping its buffers before
    // submit would leave them dangling.
    keep(source, destination);
    buffer_->ops.push_back([&s, &d, source_offset, destination_offset, length] {
      // Source and destination may be the same buffer with overlapping ranges, which memcpy does
      // not allow.
      std::memmove(d.bytes().data() + destination_offset, s.bytes().data() + source_offset, length);
    });
  }

  void clear_buffer(const std::shared_ptr<gpu::Buffer>& buffer, std::uint64_t offset,
                    std::optional<std::uint64_t> size) override {
    RecBuffer& b = rec(buffer);
    const std::uint64_t length = copy_length(b.size(), offset, size);
    note(fmt::format("clear_buffer buffer{} {} {}", b.id(), offset, length));
    if (length == 0) return;
    // keep() takes a pair, so a command with one resource passes it twice, at the cost of one more
    // reference.
    keep(buffer, buffer);
    buffer_->ops.push_back(
        [&b, offset, length] { std::memset(b.bytes().data() + offset, 0, length); });
  }

  void copy_buffer_to_texture(const TexelCopyBufferInfo& source,
                              const TexelCopyTextureInfo& destination, Extent3d extent) override {
    texel_copy_op("copy_buffer_to_texture", source, destination, extent, true);
  }

  void copy_texture_to_buffer(const TexelCopyTextureInfo& source,
                              const TexelCopyBufferInfo& destination, Extent3d extent) override {
    // The helper takes the buffer side first in both directions, hence the swapped arguments. The
    // log has that order too: the buffer is named before the texture even when it is the
    // destination.
    texel_copy_op("copy_texture_to_buffer", destination, source, extent, false);
  }

  void copy_texture_to_texture(const TexelCopyTextureInfo& source,
                               const TexelCopyTextureInfo& destination, Extent3d extent) override {
    RecTexture& s = rec(source.texture);
    RecTexture& d = rec(destination.texture);
    note(fmt::format("copy_texture_to_texture texture{} texture{} {}x{}x{}", s.id(), d.id(),
                     extent.width, extent.height, extent.depth_or_array_layers));
    if (extent.empty()) return;
    check_texture_region(s, source.mip_level, source.origin, extent);
    check_texture_region(d, destination.mip_level, destination.origin, extent);
    // The formats may differ, but one row length serves both sides below, so their block sizes
    // must agree.
    if (format_info(s.format()).block_bytes != format_info(d.format()).block_bytes) {
      quarl::fatal("a copy between textures of one texel size");
    }
    keep(source.texture, destination.texture);
    buffer_->ops.push_back([&s, &d, source, destination, extent] {
      const std::size_t row = std::size_t{format_info(s.format()).block_bytes} * extent.width;
      for (std::uint32_t i = 0; i < extent.depth_or_array_layers; ++i) {
        for (std::uint32_t y = 0; y < extent.height; ++y) {
          std::memcpy(
              d.texel(destination.mip_level, destination.origin.x, destination.origin.y + y,
                      destination.origin.z + i),
              s.texel(source.mip_level, source.origin.x, source.origin.y + y, source.origin.z + i),
              row);
        }
      }
    });
  }

  void clear_texture(const std::shared_ptr<gpu::Texture>& texture) override {
    RecTexture& t = rec(texture);
    note(fmt::format("clear_texture texture{}", t.id()));
    keep(texture, texture);
    buffer_->ops.push_back([&t] { t.clear(); });
  }

  void write_timestamp(const std::shared_ptr<gpu::QuerySet>&, std::uint32_t index) override {
    note(fmt::format("write_timestamp {}", index));
  }

  void resolve_query_set(const std::shared_ptr<gpu::QuerySet>&, std::uint32_t first,
                         std::uint32_t count, const std::shared_ptr<gpu::Buffer>& destination,
                         std::uint64_t destination_offset) override {
    // Nothing is written to the destination, but it must still be a recording buffer, since its id
    // is logged.
    note(fmt::format("resolve_query_set {} {} buffer{} {}", first, count, rec(destination).id(),
                     destination_offset));
  }

  void insert_debug_marker(std::string_view label) override {
    note(fmt::format("insert_debug_marker {}", label));
  }
  void push_debug_group(std::string_view label) override {
    note(fmt::format("push_debug_group {}", label));
  }
  void pop_debug_group() override { note("pop_debug_group"); }

  std::unique_ptr<gpu::RenderPass> begin_render_pass(const RenderPassDescriptor& d) override {
    // With one color attachment, the label "main" and a timestamp at index 0 for the beginning
    // only, the line is "begin_render_pass 1 main timestamps 0 -". The attachments' bytes are left
    // alone, whatever the descriptor asks for.
    std::string line = fmt::format("begin_render_pass {} {}", d.color_attachments.size(), d.label);
    if (const auto& t = d.timestamp_writes) {
      auto index = [](std::optional<std::uint32_t> i) { return i ? fmt::format("{}", *i) : "-"; };
      line += fmt::format(" timestamps {} {}", index(t->beginning), index(t->end));
    }
    note(line);
    return std::make_unique<RecRenderPass>(state_, fmt::format("encoder{} pass", id_));
  }

  std::unique_ptr<gpu::ComputePass> begin_compute_pass(const ComputePassDescriptor&) override {
    note("begin_compute_pass");
    return std::make_unique<RecComputePass>(state_, fmt::format("encoder{} compute", id_));
  }

  std::shared_ptr<gpu::CommandBuffer> finish() override {
    note("finish");
    auto out = std::move(buffer_);
    // The encoder goes on with an empty command buffer, so it can record again under the same id
    // without adding to the one handed out.
    buffer_ = std::make_shared<RecCommandBuffer>();
    return out;
  }

 private:
  void note(std::string_view line) { state_->note(fmt::format("encoder{} {}", id_, line)); }

  void keep(std::shared_ptr<const void> a, std::shared_ptr<const void> b) {
    buffer_->keep.push_back(std::move(a));
    buffer_->keep.push_back(std::move(b));
  }

  void texel_copy_op(std::string_view name, const TexelCopyBufferInfo& buffer,
                     const TexelCopyTextureInfo& texture, Extent3d extent, bool into_texture) {
    RecBuffer& b = rec(buffer.buffer);
    RecTexture& t = rec(texture.texture);
    note(fmt::format("{} buffer{} texture{} {}x{}x{}", name, b.id(), t.id(), extent.width,
                     extent.height, extent.depth_or_array_layers));
    if (extent.empty()) return;
    // Checked before anything is stored; an empty extent has returned above and skips these
    // checks.
    const CopyShape shape = checked_shape(b, buffer.layout, texture, extent);
    keep(buffer.buffer, texture.texture);
    // The shape does not contain the layout's offset, so the offset is captured separately and
    // added to the buffer's start when the operation runs.
    buffer_->ops.push_back([&b, &t, shape, offset = buffer.layout.offset, level = texture.mip_level,
                            origin = texture.origin, extent, into_texture] {
      texel_copy(b.bytes().data() + offset, shape, t, level, origin, extent, into_texture);
    });
  }

  static CopyShape checked_shape(RecBuffer& buffer, const TexelCopyBufferLayout& layout,
                                 const TexelCopyTextureInfo& texture, Extent3d extent) {
    // The region is checked against the texture first, then the bytes the shape spans from the
    // layout's offset are checked against the buffer.
    check_texture_region(*texture.texture, texture.mip_level, texture.origin, extent);
    const CopyShape shape = copy_shape(texture.texture->format(), layout, extent);
    check_buffer_range(buffer.size(), layout.offset, shape.span);
    return shape;
  }

  std::shared_ptr<State> state_;
  std::uint64_t id_;
  std::shared_ptr<RecCommandBuffer> buffer_;
};

class RecQueue final : public gpu::Queue {
 public:
  explicit RecQueue(std::shared_ptr<State> state) : state_(std::move(state)) {}

  void write_buffer(const std::shared_ptr<gpu::Buffer>& buffer, std::uint64_t offset,
                    std::span<const std::byte> bytes) override {
    RecBuffer& b = rec(buffer);
    // Takes effect during the call. Submitted work has run by the time submit returns, so writes
    // and submissions apply in the order they were called, while a copy recorded earlier but
    // submitted later sees the new bytes.
    state_->note(fmt::format("write_buffer buffer{} {} {}", b.id(), offset, bytes.size()));
    if (bytes.empty()) return;
    // Written as a subtraction after the offset test so that no sum can overflow. An empty write
    // has returned already, whatever its offset.
    if (offset > b.size() || bytes.size() > b.size() - offset) {
      quarl::fatal("a write past the end of a buffer");
    }
    std::memcpy(b.bytes().data() + offset, bytes.data(), bytes.size());
  }

  void write_texture(const TexelCopyTextureInfo& destination, std::span<const std::byte> data,
                     const TexelCopyBufferLayout& layout, Extent3d extent) override {
    RecTexture& t = rec(destination.texture);
    state_->note(fmt::format("write_texture texture{} {}x{}x{}", t.id(), extent.width,
                             extent.height, extent.depth_or_array_layers));
    if (!check_texture_write(data.size(), layout, destination, extent)) return;
    const CopyShape shape = copy_shape(t.format(), layout, extent);
    // texel_copy works in both directions and so takes a pointer to mutable bytes, while the data
    // here is const. Starting the copy at the layout's offset lets the shape apply from its first
    // byte.
    std::vector<std::byte> copy(data.begin() + static_cast<std::ptrdiff_t>(layout.offset),
                                data.end());
    texel_copy(copy.data(), shape, t, destination.mip_level, destination.origin, extent, true);
  }

  std::uint64_t submit(std::vector<std::shared_ptr<gpu::CommandBuffer>> buffers) override {
    Kept kept;
    std::size_t count = 0;
    for (auto& buffer : buffers) {
      auto* b = dynamic_cast<RecCommandBuffer*>(buffer.get());
      // Null, foreign and already submitted command buffers are skipped and not counted. The same
      // one listed twice runs once, because taken is set before its operations run.
      if (!b || b->taken) continue;
      b->taken = true;
      ++count;
      // Operations run here without the mutex, before this submission has an index. The bytes are
      // thus up to date when submit returns, even though the work does not yet count as finished.
      for (auto& op : b->ops) op();
      b->ops.clear();
      // Ownership moves from the command buffer to the submission, so the resources stay alive
      // until it is finished even if the caller drops them all.
      for (auto& k : b->keep) kept.push_back(std::move(k));
      b->keep.clear();
    }
    std::uint64_t index;
    {
      std::lock_guard lock(state_->mutex);
      // Index, log line and kept entry are made under one lock, so concurrent submissions cannot
      // put the kept queue out of order. The line is pushed directly because note() would lock
      // again; it uses up no id. An empty submission still gets an index.
      index = ++state_->last;
      state_->log.push_back(fmt::format("submit {} -> {}", count, index));
      if (!kept.empty()) state_->kept.emplace_back(index, std::move(kept));
    }
    // Handles work that was already finished. What this submission holds stays until finish()
    // reaches its index.
    state_->retire();
    return index;
  }

  void present(SurfaceTexture) override { state_->note("present"); }

  void on_submitted_work_done(Callback done) override {
    state_->note("on_submitted_work_done");
    state_->after(std::move(done));
  }

  float timestamp_period() const override { return 1.0f; }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace

// Without required limits the device takes those of table_limits(), the same the adapter reports.
Device::Device(const DeviceDescriptor& descriptor)
    : state_(std::make_shared<State>()),
      limits_(descriptor.required_limits ? *descriptor.required_limits : table_limits()),
      features_(descriptor.required_features),
      queue_(std::make_shared<RecQueue>(state_)) {}

// Resources refer to the state, so the state lets go of what unfinished work kept.
Device::~Device() {
  // Kept buffers and textures point back to the state, so leaving them in its queue would form a
  // cycle that is never freed. The locals are declared outside the block, so resources and
  // callbacks are destroyed after the mutex is released, and the callbacks never run.
  std::deque<std::pair<std::uint64_t, Kept>> kept;
  std::deque<std::pair<std::uint64_t, Callback>> callbacks;
  {
    std::lock_guard lock(state_->mutex);
    kept.swap(state_->kept);
    callbacks.swap(state_->callbacks);
  }
}

namespace {
AdapterInfo recording_info() {
  AdapterInfo info;
  info.name = "recording";
  info.device_type = DeviceType::cpu;
  info.driver = "quarl recording";
  info.backend = Backend::recording;
  return info;
}
}  // namespace

AdapterInfo Device::adapter_info() const { return recording_info(); }

std::shared_ptr<gpu::Queue> Device::queue() { return queue_; }

std::shared_ptr<gpu::Buffer> Device::create_buffer(const BufferDescriptor& descriptor) {
  // Checked before logging, so a request beyond the limits is fatal without a log line or a used
  // id.
  if (auto beyond = buffer_beyond(descriptor.size, limits_)) quarl::fatal(*beyond);
  auto id = state_->note(fmt::format("create_buffer {}", descriptor.size));
  return std::make_shared<RecBuffer>(state_, id, descriptor.size);
}

std::shared_ptr<gpu::Texture> Device::create_texture(const TextureDescriptor& descriptor) {
  if (auto beyond = texture_beyond(descriptor, limits_)) quarl::fatal(*beyond);
  auto id = state_->note(fmt::format(
      "create_texture {} {}x{}x{} mips {}", format_name(descriptor.format), descriptor.size.width,
      descriptor.size.height, descriptor.size.depth_or_array_layers, descriptor.mip_level_count));
  return std::make_shared<RecTexture>(state_, id, descriptor);
}

std::shared_ptr<gpu::Sampler> Device::create_sampler(const SamplerDescriptor&) {
  state_->note("create_sampler");
  return std::make_shared<RecSampler>();
}

std::shared_ptr<gpu::QuerySet> Device::create_query_set(const QuerySetDescriptor& descriptor) {
  state_->note(
      fmt::format("create_query_set {} {}", query_type_name(descriptor.type), descriptor.count));
  return std::make_shared<RecQuerySet>(descriptor.type, descriptor.count);
}

std::shared_ptr<gpu::CommandEncoder> Device::create_command_encoder() {
  auto id = state_->note("create_command_encoder");
  return std::make_shared<RecEncoder>(state_, id);
}

std::shared_ptr<gpu::ShaderModule> Device::create_shader_module(const ShaderModuleDescriptor& d,
                                                                const ShaderRuntimeChecks&) {
  state_->note(fmt::format("create_shader_module {}", d.label));
  return std::make_shared<RecShader>();
}

std::shared_ptr<gpu::ShaderModule> Device::create_shader_module_passthrough(
    const ShaderModulePassthroughDescriptor& d) {
  state_->note(fmt::format("create_shader_module_passthrough {}", d.label));
  return std::make_shared<RecShader>();
}

std::shared_ptr<gpu::BindGroupLayout> Device::create_bind_group_layout(
    const BindGroupLayoutDescriptor& d) {
  state_->note(fmt::format("create_bind_group_layout {}", d.entries.size()));
  return std::make_shared<RecGroupLayout>(d.entries);
}

std::shared_ptr<gpu::PipelineLayout> Device::create_pipeline_layout(
    const PipelineLayoutDescriptor& d) {
  state_->note(
      fmt::format("create_pipeline_layout {} {}", d.bind_group_layouts.size(), d.immediate_size));
  return std::make_shared<RecPipelineLayout>();
}

std::shared_ptr<gpu::BindGroup> Device::create_bind_group(const BindGroupDescriptor& d) {
  auto id = state_->note(fmt::format("create_bind_group {}", d.entries.size()));
  return std::make_shared<RecBindGroup>(id);
}

std::shared_ptr<gpu::RenderPipeline> Device::create_render_pipeline(
    const RenderPipelineDescriptor& d) {
  auto id = state_->note(fmt::format("create_render_pipeline {}", d.label));
  // The exchange clears the stored error, so it strikes one render pipeline. If the scopes do not
  // take it, it is fatal; if they do, the caller still gets a pipeline back.
  if (auto error = std::exchange(next_pipeline_error_, std::nullopt)) {
    if (!scopes_.raise(error->kind, error->message)) quarl::fatal(error->message);
  }
  return std::make_shared<RecPipeline<gpu::RenderPipeline>>(id);
}

std::shared_ptr<gpu::ComputePipeline> Device::create_compute_pipeline(
    const ComputePipelineDescriptor& d) {
  // Leaves an error set by fail_next_pipeline in place for the next render pipeline.
  auto id = state_->note(fmt::format("create_compute_pipeline {}", d.label));
  return std::make_shared<RecPipeline<gpu::ComputePipeline>>(id);
}

PollResult Device::poll(const PollType& type) {
  // Must come before the lock, as retire() takes the same mutex and runs callbacks that may need
  // it.
  state_->retire();
  std::lock_guard lock(state_->mutex);
  if (!type.wait) {
    const bool busy = state_->done < state_->last || !state_->callbacks.empty();
    return {busy ? PollStatus::polling : PollStatus::queue_empty};
  }
  // Without an index the wait is for the latest submission. With last at 3 and done at 2, waiting
  // for 2 succeeds, waiting for 3 or for no index times out, and waiting for 4 gives wrong_index
  // with 4 and 3. With nothing submitted the target is 0 and the queue is empty.
  const std::uint64_t target = type.index ? *type.index : state_->last;
  if (target > state_->last) return {PollStatus::wrong_index, target, state_->last};
  // Nothing finishes unless the test says so: a wait for unfinished work times out at once.
  if (state_->done < target) return {PollStatus::timeout};
  return {target == state_->last ? PollStatus::queue_empty : PollStatus::wait_succeeded};
}

// Counts objects that exist, not handles the caller holds: a dropped buffer used by a submission
// counts until that work is finished and retired.
LiveCounts Device::live() const { return {state_->buffers.load(), state_->textures.load(), 0}; }

void Device::push_error_scope(ErrorFilter filter) {
  // Indexed by the filter's numeric value, so these names must follow the order of the
  // enumerators.
  static constexpr std::string_view kNames[] = {"validation", "out_of_memory", "internal"};
  state_->note(fmt::format("push_error_scope {}", kNames[static_cast<int>(filter)]));
  scopes_.push(filter);
}

std::optional<Error> Device::pop_error_scope() {
  state_->note("pop_error_scope");
  return scopes_.pop();
}

// One error is stored at a time; a second call before a render pipeline is created replaces the
// first.
void Device::fail_next_pipeline(Error error) { next_pipeline_error_ = std::move(error); }

std::vector<std::string> Device::log() const {
  // Returns a copy made under the lock, so later calls do not change a log already taken.
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

void Device::finish(std::uint64_t index) {
  {
    std::lock_guard lock(state_->mutex);
    // Never goes back and never passes the last submission: with last at 3 and done at 2,
    // finish(9) gives 3 and finish(1) leaves 2. Without the upper bound, finish(9) would mark
    // submissions 4 to 9 as done before they were made. Nothing is released here; that waits for
    // the next poll or submit.
    state_->done = std::max(state_->done, std::min(index, state_->last));
  }
}

void Device::lose_maps() {
  // Drops every waiting callback without running it, those of on_submitted_work_done as well as
  // those of map_async, since both share one queue. They are destroyed after the lock is released,
  // and kept resources are untouched.
  std::deque<std::pair<std::uint64_t, Callback>> callbacks;
  {
    std::lock_guard lock(state_->mutex);
    callbacks.swap(state_->callbacks);
  }
}

std::uint64_t Device::last_submitted() const {
  std::lock_guard lock(state_->mutex);
  return state_->last;
}

}  // namespace quarl::gpu::recording

namespace quarl::gpu::recording {

namespace {

// A surface of nothing: each frame is a fresh texture of the configured size.
class RecSurface final : public gpu::Surface {
 public:
  void configure(const std::shared_ptr<gpu::Device>& device,
                 const SurfaceConfiguration& configuration) override {
    // Replaces the earlier device and settings; frames already handed out are not affected. The
    // surface then owns the device, which stays alive until the surface is reconfigured or
    // destroyed.
    std::lock_guard lock(mutex_);
    device_ = device;
    configuration_ = configuration;
  }
  SurfaceTexture get_current_texture() override {
    std::lock_guard lock(mutex_);
    if (!device_) quarl::fatal("a configured surface");
    SurfaceTexture out;
    // Frames are created through the device, so each one adds a create_texture line, takes an id
    // and counts as a live texture.
    out.texture = device_->create_texture(
        {.label = "surface",
         .size = {std::max(configuration_.width, 1u), std::max(configuration_.height, 1u), 1},
         .format = configuration_.format,
         .usage = configuration_.usage});
    out.status = SurfaceStatus::good;
    return out;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<gpu::Device> device_;
  SurfaceConfiguration configuration_;
};

// Describes a device without hardware limits of its own. The feature mask (1 << 9) - 1 sets bits 0
// to 8, so a feature on a higher bit would need a larger shift.
class RecAdapter final : public gpu::Adapter {
 public:
  AdapterInfo info() const override { return recording_info(); }
  // Every feature.
  Features features() const override { return Features{(std::uint64_t{1} << 9) - 1}; }
  Limits limits() const override { return table_limits(); }
  FormatFeatures format_features(TextureFormat) const override {
    // The answer is the same for every format, as the argument is not looked at.
    return {texture_usage::copy_src | texture_usage::copy_dst | texture_usage::texture_binding |
                texture_usage::storage_binding | texture_usage::render_attachment,
            true, true};
  }
  bool surface_supported(const gpu::Surface& surface) const override {
    return dynamic_cast<const RecSurface*>(&surface) != nullptr;
  }
  SurfaceCapabilities surface_capabilities(const gpu::Surface& surface) const override {
    // A surface of another backend gets empty capabilities rather than an error.
    if (!surface_supported(surface)) return {};
    // It composites nothing, so it takes every mode.
    return {{TextureFormat::Bgra8Unorm, TextureFormat::Bgra8UnormSrgb},
            texture_usage::copy_src | texture_usage::copy_dst | texture_usage::texture_binding |
                texture_usage::render_attachment,
            {AlphaMode::opaque, AlphaMode::premultiplied, AlphaMode::postmultiplied,
             AlphaMode::inherit}};
  }
  std::shared_ptr<gpu::Device> request_device(const DeviceDescriptor& descriptor,
                                              std::string*) override {
    // Never returns null and leaves the error string as it was.
    return std::make_shared<Device>(descriptor);
  }
};

// Holds a single adapter for its whole life: requesting and enumerating give the same object,
// whatever the options.
class RecInstance final : public gpu::Instance {
 public:
  std::shared_ptr<gpu::Surface> create_surface(const SurfaceTarget&) override {
    return std::make_shared<RecSurface>();
  }
  std::shared_ptr<gpu::Adapter> request_adapter(const AdapterOptions&, std::string*) override {
    return adapter_;
  }
  std::vector<std::shared_ptr<gpu::Adapter>> enumerate_adapters() override { return {adapter_}; }

 private:
  std::shared_ptr<gpu::Adapter> adapter_ = std::make_shared<RecAdapter>();
};

}  // namespace

std::shared_ptr<gpu::Instance> make_instance() { return std::make_shared<RecInstance>(); }

}  // namespace quarl::gpu::recording
