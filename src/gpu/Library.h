#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "gpu/Buffer.h"
#include "gpu/Texture.h"

namespace velvik::gpu {

inline constexpr int kMaxTextureBindings = 4;
inline constexpr int kMaxBufferBindings = 4;
// setBytes records are small fixed-layout structs; the largest (the free transform
// overlay's fragment bytes) is 128 bytes.
inline constexpr std::size_t kMaxInlineBytes = 128;

enum class SamplerFilter : std::uint32_t { Nearest = 0, Linear = 1 };
enum class SamplerAddressMode : std::uint32_t { ClampToEdge = 0, ClampToZero = 1 };

struct SamplerState {
    SamplerFilter minFilter = SamplerFilter::Nearest;
    SamplerFilter magFilter = SamplerFilter::Nearest;
    SamplerAddressMode addressMode = SamplerAddressMode::ClampToEdge;
};

// What is bound at one buffer index: either inline bytes (setBytes) or a device buffer.
struct BufferBinding {
    std::array<std::byte, kMaxInlineBytes> inlineBytes{};
    std::size_t inlineLength = 0;  // > 0 when inline bytes are bound
    Buffer* buffer = nullptr;
    std::size_t offset = 0;

    bool bound() const { return inlineLength > 0 || buffer != nullptr; }
    std::size_t length() const { return buffer ? buffer->length() - offset : inlineLength; }
    const std::byte* data() const {
        return buffer ? buffer->contents() + offset : inlineBytes.data();
    }
    std::byte* mutableData() { return buffer ? buffer->contents() + offset : nullptr; }
};

// The number of threads of a dispatch: threadgroups x threads per group on each axis.
struct GridSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A block of grid threads given to one call of a kernel: x in [x0, x1), y in [y0, y1).
// The grid is rounded up to whole threadgroups, so it can reach past the textures' right
// and bottom edges; kernels must leave such threads without effect.
struct GridRange {
    std::uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// Everything bound to one dispatch.
struct KernelArgs {
    std::array<Texture*, kMaxTextureBindings> textures{};
    std::array<BufferBinding, kMaxBufferBindings> buffers{};
    const SamplerState* sampler = nullptr;  // sampler index 0
    GridSize grid;
    // What the kernel's setup made for this dispatch, null without one (see KernelSetup).
    const void* prepared = nullptr;

    // The record bound as bytes (or a buffer) at index, copied out; a zero record when
    // fewer bytes than sizeof(Record) are bound (validation rejects that before dispatch).
    template <class Record>
    Record record(int index) const {
        Record value{};
        const BufferBinding& binding = buffers[static_cast<std::size_t>(index)];
        if (binding.bound() && binding.length() >= sizeof(Record)) {
            std::memcpy(&value, binding.data(), sizeof(Record));
        }
        return value;
    }
};

// A compute kernel: processes the grid threads of one range with the bound arguments.
// Runs concurrently with other ranges of the same dispatch; must not allocate, lock, throw
// or log. Ranges are bands of whole rows unless the grid is one-dimensional.
using KernelFunction = void (*)(const KernelArgs& args, const GridRange& range);
// Checks the bindings before a dispatch (textures present, formats and sizes as the kernel
// expects, records long enough). A dispatch that fails validation does nothing.
using KernelValidator = bool (*)(const KernelArgs& args);

// Work a kernel does once per dispatch rather than once per range: after validation and before
// the first range, it makes what every range then only reads (a table that the records decide,
// say), and the ranges find it at KernelArgs::prepared. It may return null (nothing worth
// making for these arguments); what it returns is kept until the last range has run. It runs
// on the dispatching thread and may itself run work in parallel; the rules of kernels hold
// otherwise.
using KernelSetup = std::shared_ptr<const void> (*)(const KernelArgs& args);

// How a kernel's grid is cut into ranges of rows. Most kernels pay something at the start of
// each range (filter weights, rows filtered ahead of the first output row, a rotated read's
// cached neighbourhood), so their grids go in few long bands. A compute-bound kernel that pays
// next to nothing there goes in many short ones: the threads that finish first then wait for a
// short band, not a long one, at the end of the dispatch.
enum class RowBands : std::uint8_t { few, many };

struct KernelEntry {
    std::string_view name;
    KernelFunction function = nullptr;
    KernelValidator validate = nullptr;  // optional
    KernelSetup setup = nullptr;         // optional
    RowBands bands = RowBands::few;
};

// Arguments of a fragment function: the target's size and what the render encoder bound.
struct FragmentArgs {
    std::array<const Texture*, kMaxTextureBindings> textures{};
    std::array<BufferBinding, kMaxBufferBindings> buffers{};
    std::array<const SamplerState*, 2> samplers{};
    std::int64_t targetWidth = 0;
    std::int64_t targetHeight = 0;

    template <class Record>
    Record record(int index) const {
        Record value{};
        const BufferBinding& binding = buffers[static_cast<std::size_t>(index)];
        if (binding.bound() && binding.length() >= sizeof(Record)) {
            std::memcpy(&value, binding.data(), sizeof(Record));
        }
        return value;
    }
};

// A fragment function: writes the premultiplied RGBA colours (4 floats each, 0...1) of the
// target pixels x0 <= x < x1 of row y into out. Pixel centres are at (x + 0.5, y + 0.5).
using FragmentFunction = void (*)(const FragmentArgs& args, std::int64_t y, std::int64_t x0,
                                  std::int64_t x1, float* out);

struct FragmentEntry {
    std::string_view name;
    FragmentFunction function = nullptr;
};

// Vertex functions only place the full-view quad on this backend; they are looked up by name
// so that pipelines are built exactly as on a GPU.
struct VertexEntry {
    std::string_view name;
};

// A library of named functions: the kernel table, looked up by name.
class Library {
public:
    Library(std::span<const KernelEntry> kernels, std::span<const VertexEntry> vertexFunctions,
            std::span<const FragmentEntry> fragmentFunctions);

    // Velvik's own library: every kernel and render function the program uses.
    static std::shared_ptr<Library> makeDefault();
    // The default library less the functions named (for tests of the fatal stops).
    static std::shared_ptr<Library> makeDefaultWithout(std::span<const std::string_view> names);

    const KernelEntry* kernel(std::string_view name) const;
    const VertexEntry* vertexFunction(std::string_view name) const;
    const FragmentEntry* fragmentFunction(std::string_view name) const;

private:
    std::map<std::string, KernelEntry, std::less<>> kernels_;
    std::map<std::string, VertexEntry, std::less<>> vertexFunctions_;
    std::map<std::string, FragmentEntry, std::less<>> fragmentFunctions_;
};

// The parts of the default library; each lives with its functions in src/gpu/kernels/.
std::span<const KernelEntry> pixelKernels();     // colour, fill, composite, levels, convert
std::span<const KernelEntry> geometryKernels();  // shapes, wand, bounds, transforms, resample
std::span<const VertexEntry> vertexFunctions();
std::span<const FragmentEntry> fragmentFunctions();

struct ComputePipelineState {
    std::string name;
    KernelFunction function = nullptr;
    KernelValidator validate = nullptr;
    KernelSetup setup = nullptr;
    RowBands bands = RowBands::few;
};
using ComputePipelinePtr = std::shared_ptr<const ComputePipelineState>;

// Blending, when on, is premultiplied source-over: out = src + dst x (1 - src.alpha).
struct RenderPipelineState {
    std::string vertexName;
    std::string fragmentName;
    FragmentFunction fragment = nullptr;
    bool blendingEnabled = false;
    PixelFormat colorAttachmentFormat = PixelFormat::BGRA8Unorm;
};
using RenderPipelinePtr = std::shared_ptr<const RenderPipelineState>;

}  // namespace velvik::gpu
