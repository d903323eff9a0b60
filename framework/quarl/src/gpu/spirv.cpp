/*
 * Turns a SPIR-V word stream into the entry points, bindings, push-constant size and overridable
 * constants that layouts need. One pass over the instructions fills the Reader's tables, keyed by
 * result id, and sets aside the variables, specialisation constants and workgroup sizes. These are
 * resolved only after the pass, when the names, decorations, types and constants they refer to
 * have all been read. A malformed stream fails the whole call, while a binding of an unsupported
 * type only puts an error text in its own resource.
 */
#include "gpu/spirv.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

namespace quarl::gpu::spirv {

namespace {

// Opcode numbers from the SPIR-V standard, compared with the low 16 bits of an instruction's first
// word, so the values are fixed by the format.
enum Op : std::uint32_t {
  kName = 5,
  kEntryPoint = 15,
  kExecutionMode = 16,
  kTypeBool = 20,
  kTypeInt = 21,
  kTypeFloat = 22,
  kTypeVector = 23,
  kTypeMatrix = 24,
  kTypeImage = 25,
  kTypeSampler = 26,
  kTypeSampledImage = 27,
  kTypeArray = 28,
  kTypeRuntimeArray = 29,
  kTypeStruct = 30,
  kTypePointer = 32,
  kConstant = 43,
  kSpecConstantTrue = 48,
  kSpecConstantFalse = 49,
  kSpecConstant = 50,
  kVariable = 59,
  kDecorate = 71,
  kMemberDecorate = 72,
};

enum Decoration : std::uint32_t {
  kSpecId = 1,
  kBlock = 2,
  kBufferBlock = 3,
  kArrayStride = 6,
  kMatrixStride = 7,
  kNonWritable = 24,
  kNonReadable = 25,
  kBinding = 33,
  kDescriptorSet = 34,
  kOffset = 35,
};

enum Storage : std::uint32_t {
  kUniformConstant = 0,
  kUniform = 2,
  kPushConstant = 9,
  kStorageBuffer = 12,
};

// A type instruction without its result id, which is the key in Reader::types. An array thus holds
// element type and length id, a matrix holds column type and column count, and a pointer holds
// storage class and pointee.
struct Type {
  std::uint32_t op = 0;
  std::vector<std::uint32_t> operands;
};

// Decorations gathered for one id or one struct member. An empty optional means the module never
// gave that decoration, which differs from a given 0: a variable with no binding is skipped, one
// with binding 0 is kept.
struct Decorations {
  std::optional<std::uint32_t> set, binding, spec_id, array_stride, matrix_stride, offset;
  bool block = false, buffer_block = false, non_writable = false, non_readable = false;
};

// Called once for each decoration instruction, so several calls add up in the same record. Kinds
// not listed are ignored.
void decorate(Decorations& d, std::uint32_t kind, std::span<const std::uint32_t> args) {
  const std::optional<std::uint32_t> arg =
      args.empty() ? std::nullopt : std::optional<std::uint32_t>(args[0]);
  switch (kind) {
    case kSpecId:
      d.spec_id = arg;
      break;
    case kBlock:
      d.block = true;
      break;
    case kBufferBlock:
      d.buffer_block = true;
      break;
    case kArrayStride:
      d.array_stride = arg;
      break;
    case kMatrixStride:
      d.matrix_stride = arg;
      break;
    case kNonWritable:
      d.non_writable = true;
      break;
    case kNonReadable:
      d.non_readable = true;
      break;
    case kBinding:
      d.binding = arg;
      break;
    case kDescriptorSet:
      d.set = arg;
      break;
    case kOffset:
      d.offset = arg;
      break;
    default:
      break;
  }
}

// Characters are packed four to a word, lowest byte first, and end at a zero byte: the word
// 0x00007376 yields 0x76 'v', 0x73 's', then stops, giving "vs". Words after the terminator are
// never looked at, so a caller may pass operands that follow the string.
std::string literal(std::span<const std::uint32_t> words) {
  std::string out;
  for (std::uint32_t w : words) {
    for (int i = 0; i < 4; ++i) {
      const char c = static_cast<char>((w >> (8 * i)) & 0xff);
      if (c == '\0') return out;
      out.push_back(c);
    }
  }
  return out;
}

// Maps the image format operand of SPIR-V to the framework's format. Numbers without a case, among
// them 0 for an unknown format, give nullopt, which binding_type reports as an error.
std::optional<TextureFormat> storage_format(std::uint32_t format) {
  using F = TextureFormat;
  switch (format) {
    case 1:
      return F::Rgba32Float;
    case 2:
      return F::Rgba16Float;
    case 3:
      return F::R32Float;
    case 4:
      return F::Rgba8Unorm;
    case 5:
      return F::Rgba8Snorm;
    case 6:
      return F::Rg32Float;
    case 7:
      return F::Rg16Float;
    case 8:
      return F::Rg11b10Ufloat;
    case 9:
      return F::R16Float;
    case 10:
      return F::Rgba16Unorm;
    case 11:
      return F::Rgb10a2Unorm;
    case 12:
      return F::Rg16Unorm;
    case 13:
      return F::Rg8Unorm;
    case 14:
      return F::R16Unorm;
    case 15:
      return F::R8Unorm;
    case 16:
      return F::Rgba16Snorm;
    case 17:
      return F::Rg16Snorm;
    case 18:
      return F::Rg8Snorm;
    case 19:
      return F::R16Snorm;
    case 20:
      return F::R8Snorm;
    case 21:
      return F::Rgba32Sint;
    case 22:
      return F::Rgba16Sint;
    case 23:
      return F::Rgba8Sint;
    case 24:
      return F::R32Sint;
    case 25:
      return F::Rg32Sint;
    case 27:
      return F::Rg8Sint;
    case 28:
      return F::R16Sint;
    case 29:
      return F::R8Sint;
    case 30:
      return F::Rgba32Uint;
    case 31:
      return F::Rgba16Uint;
    case 32:
      return F::Rgba8Uint;
    case 33:
      return F::R32Uint;
    case 34:
      return F::Rgb10a2Uint;
    case 35:
      return F::Rg32Uint;
    case 36:
      return F::Rg16Uint;
    case 37:
      return F::Rg8Uint;
    case 38:
      return F::R16Uint;
    case 39:
      return F::R8Uint;
    default:
      return std::nullopt;
  }
}

constexpr std::string_view kTypeNames[] = {
    "Void",    "Bool",         "Int",   "Float",        "Vector", "Matrix", "Image",
    "Sampler", "SampledImage", "Array", "RuntimeArray", "Struct", "Opaque", "Pointer"};

// The table starts at opcode 19, so 28 reads index 9, "Array". Opcodes outside 19 to 32 are
// printed by number, such as "Op43".
std::string type_name(std::uint32_t op) {
  if (op >= 19 && op <= 32) return std::string(kTypeNames[op - 19]);
  return fmt::format("Op{}", op);
}

class Reader {
 public:
  // Tables filled by reflect before any method here is called. They are keyed by result id, except
  // `members`, which is keyed by struct id and member index; `constants` holds the first value
  // word of a constant.
  std::unordered_map<std::uint32_t, Type> types;
  std::unordered_map<std::uint32_t, std::string> names;
  std::unordered_map<std::uint32_t, Decorations> decorations;
  std::map<std::pair<std::uint32_t, std::uint32_t>, Decorations> members;
  std::unordered_map<std::uint32_t, std::uint64_t> constants;

  // Size in bytes, found by recursion through the element and member types. Unknown ids and types
  // with no fixed size, such as runtime arrays, count as 0. The depth limit ends the recursion if
  // a module's types refer to themselves.
  std::uint64_t size_of(std::uint32_t id, int depth = 0) const {
    auto it = types.find(id);
    if (it == types.end() || depth > 64) return 0;
    const Type& t = it->second;
    switch (t.op) {
      case kTypeBool:
      case kTypeInt:
      case kTypeFloat:
        // Operand 0 is the width in bits, so 32 gives 4 bytes. A bool carries no width and is
        // counted as 4.
        return t.op == kTypeBool ? 4 : t.operands.at(0) / 8;
      case kTypeVector:
        return size_of(t.operands.at(0), depth + 1) * t.operands.at(1);
      case kTypeMatrix:
        return size_of(t.operands.at(0), depth + 1) * t.operands.at(1);
      case kTypeArray: {
        auto length = constants.find(t.operands.at(1));
        const std::uint64_t n = length == constants.end() ? 0 : length->second;
        auto stride = decorations.find(id);
        // A declared stride includes the padding between elements and so takes precedence: four
        // floats with stride 16 take 64 bytes, not 16.
        const std::uint64_t each = stride != decorations.end() && stride->second.array_stride
                                       ? *stride->second.array_stride
                                       : size_of(t.operands.at(0), depth + 1);
        return n * each;
      }
      case kTypeStruct: {
        std::uint64_t end = 0;
        for (std::uint32_t m = 0; m < t.operands.size(); ++m) {
          auto d = members.find({id, m});
          std::uint64_t offset = 0;
          std::optional<std::uint32_t> matrix_stride;
          if (d != members.end()) {
            offset = d->second.offset.value_or(0);
            matrix_stride = d->second.matrix_stride;
          }
          std::uint64_t size = size_of(t.operands[m], depth + 1);
          auto member = types.find(t.operands[m]);
          // MatrixStride is a decoration of the member, not of the matrix type, so the recursive
          // call cannot see it. With stride 16, a matrix of three vec3 columns takes 48 bytes
          // rather than the packed 36.
          if (matrix_stride && member != types.end() && member->second.op == kTypeMatrix) {
            size = std::uint64_t{*matrix_stride} * member->second.operands.at(1);
          }
          // Takes the furthest end instead of a sum, because offsets may leave gaps and need not
          // ascend. A vec4 at 0 and a float at 16 give max(16, 20) = 20.
          end = std::max(end, offset + size);
        }
        return end;
      }
      default:
        return 0;
    }
  }

  // True only if the struct has members and each one carries the flag; one undecorated member is
  // enough to make it false.
  bool all_members(std::uint32_t struct_id, bool Decorations::*flag) const {
    auto it = types.find(struct_id);
    if (it == types.end() || it->second.operands.empty()) return false;
    for (std::uint32_t m = 0; m < it->second.operands.size(); ++m) {
      auto d = members.find({struct_id, m});
      if (d == members.end() || !(d->second.*flag)) return false;
    }
    return true;
  }

  // Chooses the layout entry from the variable's storage class, the type it points to, and the
  // decorations of both. Combinations without a layout entry, such as an array of textures, return
  // the text kept in Resource::type.
  std::expected<BindingType, std::string> binding_type(std::uint32_t storage, std::uint32_t type,
                                                       const Decorations& var) const {
    auto it = types.find(type);
    if (it == types.end()) return std::unexpected("a binding of unknown type");
    const Type& t = it->second;
    auto d = decorations.find(type);
    const Decorations none;
    const Decorations& td = d == decorations.end() ? none : d->second;
    if (t.op == kTypeStruct && (storage == kUniform || storage == kStorageBuffer)) {
      // Uniform storage with Block is a uniform buffer. Uniform storage without it, as with the
      // older BufferBlock form, falls through to the storage buffer case along with the
      // StorageBuffer class.
      if (storage == kUniform && td.block) return BufferBindingLayout{BufferBindingType::uniform};
      // Read-only access can be declared on the variable or on every member of the block, so both
      // are checked.
      const bool read_only = var.non_writable || all_members(type, &Decorations::non_writable);
      return BufferBindingLayout{read_only ? BufferBindingType::read_only_storage
                                           : BufferBindingType::storage};
    }
    if (storage == kUniformConstant && t.op == kTypeSampler) return SamplerBindingLayout{};
    if (storage == kUniformConstant && t.op == kTypeImage) {
      // Operands: sampled type, dim, depth, arrayed, multisampled, sampled, format.
      const std::uint32_t dim = t.operands.at(1);
      const bool arrayed = t.operands.at(3) == 1;
      TextureViewDimension view;
      switch (dim) {
        case 0:
          view = TextureViewDimension::d1;
          break;
        case 1:
          view = arrayed ? TextureViewDimension::d2_array : TextureViewDimension::d2;
          break;
        case 2:
          view = TextureViewDimension::d3;
          break;
        case 3:
          view = arrayed ? TextureViewDimension::cube_array : TextureViewDimension::cube;
          break;
        default:
          return std::unexpected(fmt::format("a binding of type Image(Dim{})", dim));
      }
      // A `sampled` operand of 2 marks a storage image, which needs a concrete format. Other
      // values are treated as sampled textures.
      if (t.operands.at(5) == 2) {
        auto format = storage_format(t.operands.at(6));
        if (!format) return std::unexpected("a binding of type Image(Unknown)");
        StorageTextureAccess access = StorageTextureAccess::read_write;
        if (var.non_writable) access = StorageTextureAccess::read_only;
        // Tested last, so write-only wins when a variable carries both decorations.
        if (var.non_readable) access = StorageTextureAccess::write_only;
        return StorageTextureBindingLayout{access, *format, view};
      }
      TextureSampleType sample = TextureSampleType::float_;
      // Only a depth operand of 1 selects a depth texture. Otherwise the sampled type decides:
      // integers by their signedness operand, anything else as float.
      if (t.operands.at(2) == 1) {
        sample = TextureSampleType::depth;
      } else {
        auto sampled = types.find(t.operands.at(0));
        if (sampled != types.end() && sampled->second.op == kTypeInt) {
          sample =
              sampled->second.operands.at(1) ? TextureSampleType::sint : TextureSampleType::uint;
        }
      }
      return TextureBindingLayout{sample, view, t.operands.at(4) == 1};
    }
    return std::unexpected("a binding of type " + type_name(t.op));
  }
};

}  // namespace

std::expected<Module, std::string> reflect(std::span<const std::uint32_t> words) {
  if (words.size() < 5) return std::unexpected("SPIR-V: a module shorter than its header");
  // The comparison also rejects a module stored in the opposite byte order, whose first word would
  // read 0x03022307.
  if (words[0] != 0x07230203) {
    return std::unexpected(fmt::format("SPIR-V: magic {:#010x}, not 0x07230203", words[0]));
  }
  Reader r;
  struct Var {
    std::uint32_t id, type, storage;
  };
  std::vector<Var> vars;
  std::vector<std::pair<std::uint32_t, SpecConstant::Kind>> specs;
  Module out;
  std::unordered_map<std::uint32_t, std::size_t> entry_of;
  // Workgroup sizes by function id: `sizes` holds literal values, `id_sizes` holds the ids of
  // constants.
  std::vector<std::pair<std::uint32_t, std::array<std::uint32_t, 3>>> sizes, id_sizes;
  // Instructions start after the five header words. Each first word has the length in its high
  // half and the opcode in its low half: 0x0003003b is opcode 59 with three words, two of them
  // operands.
  for (std::size_t at = 5; at < words.size();) {
    const std::uint32_t count = words[at] >> 16;
    const std::uint32_t op = words[at] & 0xffff;
    // A length of zero would never advance the loop, and one past the end would make the subspan
    // invalid.
    if (count == 0 || at + count > words.size()) {
      return std::unexpected(fmt::format("SPIR-V: an instruction cut short at word {}", at));
    }
    std::span<const std::uint32_t> o = words.subspan(at + 1, count - 1);
    at += count;
    // The cases below index `o` directly, so each checks its operand count first; an instruction
    // that is too short is skipped without an error.
    auto need = [&](std::size_t n) { return o.size() >= n; };
    switch (op) {
      case kName:
        if (need(2)) r.names[o[0]] = literal(o.subspan(1));
        break;
      case kEntryPoint: {
        if (!need(3)) break;
        EntryPoint e;
        // The name starts at the third operand and the interface ids follow it; literal stops at
        // the terminator before them.
        e.name = literal(o.subspan(2));
        switch (o[0]) {
          case 0:
            e.stage = ShaderStage::vertex;
            e.model = "Vertex";
            break;
          case 4:
            e.stage = ShaderStage::fragment;
            e.model = "Fragment";
            break;
          case 5:
            e.stage = ShaderStage::compute;
            e.model = "GLCompute";
            break;
          default:
            e.model = fmt::format("ExecutionModel{}", o[0]);
        }
        // Execution modes name the function id, not the entry, so this index leads from one to the
        // other.
        entry_of[o[1]] = out.entries.size();
        out.entries.push_back(std::move(e));
        break;
      }
      case kExecutionMode:
        if (need(5) && o[1] == 17) sizes.push_back({o[0], {o[2], o[3], o[4]}});
        // LocalSizeId: the sizes are constants, resolved once all are read.
        if (need(5) && o[1] == 38) id_sizes.push_back({o[0], {o[2], o[3], o[4]}});
        break;
      case kTypeBool:
      case kTypeInt:
      case kTypeFloat:
      case kTypeVector:
      case kTypeMatrix:
      case kTypeImage:
      case kTypeSampler:
      case kTypeSampledImage:
      case kTypeArray:
      case kTypeRuntimeArray:
      case kTypeStruct:
      case kTypePointer:
        // Drops the result id from the operands, giving the operand positions that size_of and
        // binding_type rely on.
        if (need(1)) r.types[o[0]] = {op, {o.begin() + 1, o.end()}};
        break;
      case kConstant:
        if (need(3)) r.constants[o[1]] = o[2];
        break;
      case kSpecConstantTrue:
      case kSpecConstantFalse:
        if (need(2)) specs.push_back({o[1], SpecConstant::Kind::boolean});
        break;
      case kSpecConstant:
        if (need(3)) {
          // The result type has to be declared earlier in the stream, as SPIR-V requires, for this
          // look-up to find it. An unknown type leaves float32.
          auto t = r.types.find(o[0]);
          SpecConstant::Kind kind = SpecConstant::Kind::float32;
          if (t != r.types.end() && t->second.op == kTypeInt) {
            kind =
                t->second.operands.at(1) ? SpecConstant::Kind::int32 : SpecConstant::Kind::uint32;
          } else if (t != r.types.end() && t->second.operands.at(0) == 64) {
            kind = SpecConstant::Kind::float64;
          }
          specs.push_back({o[1], kind});
        }
        break;
      case kVariable:
        if (need(3)) vars.push_back({o[1], o[0], o[2]});
        break;
      case kDecorate:
        if (need(2)) decorate(r.decorations[o[0]], o[1], o.subspan(2));
        break;
      case kMemberDecorate:
        if (need(3)) decorate(r.members[{o[0], o[1]}], o[2], o.subspan(3));
        break;
      default:
        break;
    }
  }
  // Only plain constants are in the table, so a dimension given by any other id keeps 1. The
  // results are appended after the literal sizes and therefore override them for the same
  // function.
  for (const auto& [function, ids] : id_sizes) {
    std::array<std::uint32_t, 3> size{1, 1, 1};
    for (int i = 0; i < 3; ++i) {
      auto c = r.constants.find(ids[i]);
      if (c != r.constants.end()) size[i] = static_cast<std::uint32_t>(c->second);
    }
    sizes.push_back({function, size});
  }
  for (const auto& [function, size] : sizes) {
    auto it = entry_of.find(function);
    if (it == entry_of.end()) continue;
    std::copy(size.begin(), size.end(), out.entries[it->second].workgroup);
  }
  for (const Var& v : vars) {
    auto pointer = r.types.find(v.type);
    if (pointer == r.types.end() || pointer->second.op != kTypePointer) continue;
    const std::uint32_t pointee = pointer->second.operands.at(1);
    // Handled before the binding check, since push constants have no binding and would be skipped
    // there. Several blocks share one range, so blocks of 20 and 64 bytes give 64.
    if (v.storage == kPushConstant) {
      out.immediates =
          std::max<std::uint32_t>(out.immediates, static_cast<std::uint32_t>(r.size_of(pointee)));
      continue;
    }
    auto d = r.decorations.find(v.id);
    // Leaves out variables without a binding, such as stage inputs and outputs.
    if (d == r.decorations.end() || !d->second.binding) continue;
    Resource res;
    res.set = d->second.set.value_or(0);
    res.binding = *d->second.binding;
    auto name = r.names.find(v.id);
    if (name != r.names.end()) res.name = name->second;
    res.type = r.binding_type(v.storage, pointee, d->second);
    out.resources.push_back(std::move(res));
  }
  for (const auto& [id, kind] : specs) {
    auto d = r.decorations.find(id);
    // Without a SpecId the constant has no number by which a pipeline could override it.
    if (d == r.decorations.end() || !d->second.spec_id) continue;
    SpecConstant c;
    auto name = r.names.find(id);
    if (name != r.names.end()) c.name = name->second;
    c.id = *d->second.spec_id;
    c.kind = kind;
    out.constants.push_back(std::move(c));
  }
  return out;
}

}  // namespace quarl::gpu::spirv
