#pragma once

// Helpers shared by the pixel kernels: clipping a grid range to the textures, walking it in
// row chunks, and the checks validators make before a dispatch.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "gpu/Library.h"
#include "gpu/PixelFormat.h"
#include "gpu/PixelRows.h"
#include "gpu/Texture.h"
#include "gpu/kernels/ColorRows.h"

namespace velvik::gpu::kernels {

// The pixels a kernel call covers: x in [x0, x1), y in [y0, y1).
struct PixelSpan {
    std::int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// The part of range that lies inside every texture given. The grid is rounded up to whole
// threadgroups, so it reaches past the right and bottom edges; those threads do nothing.
inline PixelSpan clipToTextures(const GridRange& range,
                                std::initializer_list<const Texture*> textures) {
    PixelSpan span{range.x0, range.x1, range.y0, range.y1};
    for (const Texture* texture : textures) {
        span.x1 = std::min(span.x1, texture->width());
        span.y1 = std::min(span.y1, texture->height());
    }
    return span;
}

// Calls fn(y, x, count) for each run of at most kRowChunkPixels pixels of the span, row by
// row, so that kernels work on whole row chunks held in on-stack scratch.
template <class Fn>
void forEachChunk(const PixelSpan& span, Fn&& fn) {
    for (std::int64_t y = span.y0; y < span.y1; ++y) {
        for (std::int64_t x = span.x0; x < span.x1;) {
            const auto count = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(kRowChunkPixels), span.x1 - x));
            fn(y, x, count);
            x += static_cast<std::int64_t>(count);
        }
    }
}

// Kernels that only write a texture (clear, convert) write one at least this large with
// non-temporal stores: far larger than the caches, it would only push everything else out, and
// writing without first reading each line in nearly halves the memory traffic.
inline constexpr std::size_t kStreamingWriteBytes = std::size_t{64} << 20;

// Asks for the bytes that follow a chunk while the chunk is worked on. Rows are tightly packed,
// so the next chunk of a band starts where this one ends. With two or three streams per thread
// the hardware prefetchers alone leave the loops waiting on memory between chunks; a hint past
// the end of the texture is harmless.
inline void prefetchBytesAfter(const std::byte* chunk, std::size_t bytes) {
    const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(chunk) + bytes;
    for (std::size_t offset = 0; offset < bytes; offset += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(next + offset));
}

// Address of pixel (x, y) of a texture, for device-side access.
inline std::byte* pixelAddress(Texture& texture, std::int64_t x, std::int64_t y) {
    return texture.deviceRow(y) + static_cast<std::size_t>(x) * texture.bytesPerPixel();
}

// prefetchBytesAfter for the chunk of count pixels at (x, y) of a texture.
inline void prefetchNextChunk(Texture& texture, std::int64_t x, std::int64_t y, std::size_t count) {
    prefetchBytesAfter(pixelAddress(texture, x, y), count * texture.bytesPerPixel());
}

// ---- saving the bytes a kernel changes ----

// A kernel that changes a texture in place may be given a device buffer at index 1 into which
// it copies each row of its span just before changing it, at the row's own offset in the
// texture's (tightly packed) bytes. The buffer then ends as the texture was, read in the same
// pass as the change while each row is in cache: an undo snapshot without a pass of its own.
inline std::byte* savedBytesBuffer(const KernelArgs& args) {
    const BufferBinding& binding = args.buffers[1];
    return binding.buffer != nullptr ? binding.buffer->contents() + binding.offset : nullptr;
}

// Nothing bound at index 1, or a device buffer holding at least texture's bytes.
inline bool savedBytesBindingValid(const KernelArgs& args, const Texture& texture) {
    const BufferBinding& binding = args.buffers[1];
    if (!binding.bound())
        return true;
    return binding.buffer != nullptr && binding.length() >= texture.byteSize();
}

// Copies row y of the span of texture into saved (when not null) at its own offset. A large
// texture's copy is streamed past the caches, which keeps the row being changed in them.
inline void saveRow(const Texture& texture, std::byte* saved, const PixelSpan& span,
                    std::int64_t y) {
    if (saved == nullptr)
        return;
    const std::size_t offset = static_cast<std::size_t>(y) * texture.bytesPerRow() +
                               static_cast<std::size_t>(span.x0) * texture.bytesPerPixel();
    const std::size_t bytes = static_cast<std::size_t>(span.x1 - span.x0) * texture.bytesPerPixel();
    if (texture.byteSize() >= kStreamingWriteBytes)
        streamBytes(saved + offset, texture.deviceData() + offset, bytes);
    else
        std::memcpy(saved + offset, texture.deviceData() + offset, bytes);
}

// ---- validation ----

inline Texture* textureAt(const KernelArgs& args, int index) {
    return args.textures[static_cast<std::size_t>(index)];
}

inline bool isMaskAt(const KernelArgs& args, int index) {
    const Texture* texture = textureAt(args, index);
    return texture != nullptr && texture->pixelFormat() == PixelFormat::R16Float;
}

inline bool isColorAt(const KernelArgs& args, int index) {
    const Texture* texture = textureAt(args, index);
    return texture != nullptr && isColorFormat(texture->pixelFormat());
}

inline bool sameSize(const KernelArgs& args, int a, int b) {
    const Texture* first = textureAt(args, a);
    const Texture* second = textureAt(args, b);
    return first != nullptr && second != nullptr && first->width() == second->width() &&
           first->height() == second->height();
}

template <class Record>
bool hasRecord(const KernelArgs& args, int index) {
    const BufferBinding& binding = args.buffers[static_cast<std::size_t>(index)];
    return binding.bound() && binding.length() >= sizeof(Record);
}

// A colour mode raw value that names a mode (0 to 3).
inline bool isColorModeValue(std::uint32_t raw) {
    return raw <= 3;
}
// Grey modes are 0 and 1.
inline bool isGreyModeValue(std::uint32_t raw) {
    return raw <= 1;
}

}  // namespace velvik::gpu::kernels
