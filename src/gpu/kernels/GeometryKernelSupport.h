#pragma once

// Small helpers shared by the geometry and selection kernels: clipping a grid range to a
// texture, checking bindings in validators, reaching result buffers, and merging
// per-range bounding boxes into a bounds buffer.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gpu/KernelRecords.h"
#include "gpu/Library.h"
#include "gpu/Texture.h"

namespace velvik::gpu::kernels {

// The pixels of a grid range that lie inside a texture: x in [x0, x1), y in [y0, y1).
struct PixelBlock {
    std::int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    std::int64_t width() const { return x1 - x0; }
};

// Threads past the texture's right and bottom edges are dropped here.
inline PixelBlock clipToTexture(const GridRange& range, const Texture& texture) {
    return {static_cast<std::int64_t>(range.x0), std::min<std::int64_t>(range.x1, texture.width()),
            static_cast<std::int64_t>(range.y0),
            std::min<std::int64_t>(range.y1, texture.height())};
}

// ---- validation ----

inline const Texture* boundTexture(const KernelArgs& args, int index) {
    return args.textures[static_cast<std::size_t>(index)];
}

inline bool isMaskTexture(const Texture* texture) {
    return texture != nullptr && texture->pixelFormat() == PixelFormat::R16Float;
}

inline bool sameSize(const Texture& a, const Texture& b) {
    return a.width() == b.width() && a.height() == b.height();
}

// A parameter record of type Record is bound at index (as bytes or a buffer).
template <class Record>
bool recordBound(const KernelArgs& args, int index) {
    const BufferBinding& binding = args.buffers[static_cast<std::size_t>(index)];
    return binding.bound() && binding.length() >= sizeof(Record);
}

// A device buffer of at least length bytes, aligned to alignment, is bound at index:
// result buffers are written by the kernel, so inline bytes do not qualify.
inline bool resultBufferBound(const KernelArgs& args, int index, std::size_t length,
                              std::size_t alignment = alignof(std::uint32_t)) {
    const BufferBinding& binding = args.buffers[static_cast<std::size_t>(index)];
    if (binding.buffer == nullptr || binding.offset > binding.buffer->length())
        return false;
    if (binding.length() < length)
        return false;
    return reinterpret_cast<std::uintptr_t>(binding.data()) % alignment == 0;
}

// The writable contents of the result buffer at index (validated by resultBufferBound).
inline std::byte* resultBuffer(const KernelArgs& args, int index) {
    const BufferBinding& binding = args.buffers[static_cast<std::size_t>(index)];
    return binding.buffer->contents() + binding.offset;
}

// ---- bounds ----

// The bounding box of the counted pixels of one range; merged into the shared bounds
// buffer once, so concurrent ranges contend on four words only once each.
struct LocalBounds {
    std::uint32_t minX = 0xFFFFFFFFu, minY = 0xFFFFFFFFu, maxX = 0, maxY = 0;

    bool any() const { return minX != 0xFFFFFFFFu; }
    // Counted pixels from first to last (inclusive) in row y.
    void addRow(std::int64_t y, std::int64_t first, std::int64_t last) {
        minX = std::min(minX, static_cast<std::uint32_t>(first));
        maxX = std::max(maxX, static_cast<std::uint32_t>(last));
        minY = std::min(minY, static_cast<std::uint32_t>(y));
        maxY = std::max(maxY, static_cast<std::uint32_t>(y));
    }
};

namespace detail {
inline void atomicMin(std::uint32_t& word, std::uint32_t value) {
    std::atomic_ref<std::uint32_t> ref(word);
    std::uint32_t current = ref.load(std::memory_order_relaxed);
    while (value < current &&
           !ref.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
    }
}
inline void atomicMax(std::uint32_t& word, std::uint32_t value) {
    std::atomic_ref<std::uint32_t> ref(word);
    std::uint32_t current = ref.load(std::memory_order_relaxed);
    while (value > current &&
           !ref.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
    }
}
}  // namespace detail

// Widens the bounds buffer (min x, min y, max x, max y as u32) to cover local.
inline void mergeBounds(std::byte* boundsBuffer, const LocalBounds& local) {
    if (!local.any())
        return;
    auto* words = reinterpret_cast<std::uint32_t*>(boundsBuffer);
    detail::atomicMin(words[0], local.minX);
    detail::atomicMin(words[1], local.minY);
    detail::atomicMax(words[2], local.maxX);
    detail::atomicMax(words[3], local.maxY);
}

// Loads a value of type T from possibly unaligned bytes.
template <class T>
inline T loadAs(const std::byte* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

}  // namespace velvik::gpu::kernels
