/*
 * Turns rows of stored pixels into floats and back, and fills or copies pixel memory in bulk. A
 * kernel asks colorRowFunctions once for the load and store pair of its format, then calls the two
 * around its arithmetic on a row of four floats per pixel; coverage rows have their own pair and
 * one float per pixel. The functions keep no state between calls, so separate rows can be worked
 * on at the same time. The streaming writers bypass the caches and need a fence after their last
 * store: streamPixels and streamBytes issue it themselves, while callers of streamBytesUnfenced
 * owe a call to finishStreamedWrites.
 */
#include "gpu/kernels/ColorRows.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "gpu/PixelRows.h"
#include "gpu/kernels/ColorMath.h"
#include "gpu/kernels/SimdRows.h"
#include "gpu/kernels/VectorClones.h"

namespace velvik::gpu::kernels {
namespace {

// Multiplying by the rounded reciprocal avoids a division and still keeps the end point: 255 *
// kInv255 rounds to exactly 1.0f, so an opaque alpha byte loads as 1.
constexpr float kInv255 = 1.0f / 255.0f;

// Through a signed 32-bit integer, which the vectoriser converts in one instruction.
template <class Channel>
inline Channel toUnorm(float v) {
    constexpr float kMax = static_cast<float>(std::numeric_limits<Channel>::max());
    // The clamp comes first so that the conversion to integer stays in range and NaN turns into 0.
    // Adding 0.5 and truncating rounds to nearest, with halves going up: for 8 bits, 0.5 gives
    // 127.5 + 0.5 = 128, and 1 gives 255.5, which truncates to 255.
    return static_cast<Channel>(static_cast<std::int32_t>(clampUnit(v) * kMax + 0.5f));
}

// The four channels keep their order and get the same scaling, so the row is handled as 4 * count
// independent values.
void loadRgba8(const std::byte* src, std::size_t count, float* rgba) {
    unorm8ToFloatRow(reinterpret_cast<const std::uint8_t*>(src), 4 * count, rgba);
}

void storeRgba8(const float* rgba, std::size_t count, std::byte* dst) {
    floatToUnorm8Row(rgba, 4 * count, reinterpret_cast<std::uint8_t*>(dst));
}

VELVIK_VECTOR_CLONES void loadBgra8(const std::byte* src, std::size_t count, float* rgba) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(src);
    for (std::size_t i = 0; i < count; ++i) {
        // Bytes 0 and 2 trade places, because blue is stored first: the bytes 10, 20, 30, 255 load
        // as red 30 / 255, green 20 / 255, blue 10 / 255 and alpha 1. storeBgra8 makes the same
        // swap in reverse.
        rgba[4 * i] = static_cast<float>(p[4 * i + 2]) * kInv255;
        rgba[4 * i + 1] = static_cast<float>(p[4 * i + 1]) * kInv255;
        rgba[4 * i + 2] = static_cast<float>(p[4 * i]) * kInv255;
        rgba[4 * i + 3] = static_cast<float>(p[4 * i + 3]) * kInv255;
    }
}

VELVIK_VECTOR_CLONES void storeBgra8(const float* rgba, std::size_t count, std::byte* dst) {
    auto* p = reinterpret_cast<std::uint8_t*>(dst);
    for (std::size_t i = 0; i < count; ++i) {
        p[4 * i] = toUnorm<std::uint8_t>(rgba[4 * i + 2]);
        p[4 * i + 1] = toUnorm<std::uint8_t>(rgba[4 * i + 1]);
        p[4 * i + 2] = toUnorm<std::uint8_t>(rgba[4 * i]);
        p[4 * i + 3] = toUnorm<std::uint8_t>(rgba[4 * i + 3]);
    }
}

void loadRgba16F(const std::byte* src, std::size_t count, float* rgba) {
    halfToFloatRow(reinterpret_cast<const std::uint16_t*>(src), 4 * count, rgba);
}

void storeRgba16F(const float* rgba, std::size_t count, std::byte* dst) {
    floatToHalfRow(rgba, 4 * count, reinterpret_cast<std::uint16_t*>(dst));
}

void loadRgba32F(const std::byte* src, std::size_t count, float* rgba) {
    // Four floats are 16 bytes. The bits are copied as they are, so values outside 0...1 and NaN
    // pass through, unlike in the unorm stores.
    std::memcpy(rgba, src, 16 * count);
}

void storeRgba32F(const float* rgba, std::size_t count, std::byte* dst) {
    std::memcpy(dst, rgba, 16 * count);
}

// The grey formats, 8 or 16 bits a channel: grey in channel 0, alpha in channel 1. The
// multi-versioned wrappers below take these bodies in, so each clone vectorises them for its
// own instruction set.
template <class Channel>
[[gnu::always_inline]] inline void loadGrey(const std::byte* src, std::size_t count, float* rgba) {
    constexpr float kInvMax = 1.0f / static_cast<float>(std::numeric_limits<Channel>::max());
    const auto* p = reinterpret_cast<const Channel*>(src);
    for (std::size_t i = 0; i < count; ++i) {
        const float grey = static_cast<float>(p[2 * i]) * kInvMax;
        rgba[4 * i] = grey;
        rgba[4 * i + 1] = grey;
        rgba[4 * i + 2] = grey;
        rgba[4 * i + 3] = static_cast<float>(p[2 * i + 1]) * kInvMax;
    }
}

template <class Channel>
[[gnu::always_inline]] inline void storeGrey(const float* rgba, std::size_t count, std::byte* dst) {
    auto* p = reinterpret_cast<Channel*>(dst);
    for (std::size_t i = 0; i < count; ++i) {
        // Channels 1 and 2 are dropped, not averaged in. A caller with coloured values has to put
        // their luma in channel 0 first, as convertPixels does.
        p[2 * i] = toUnorm<Channel>(rgba[4 * i]);
        p[2 * i + 1] = toUnorm<Channel>(rgba[4 * i + 3]);
    }
}

VELVIK_VECTOR_CLONES void loadRg8(const std::byte* src, std::size_t count, float* rgba) {
    loadGrey<std::uint8_t>(src, count, rgba);
}

VELVIK_VECTOR_CLONES void storeRg8(const float* rgba, std::size_t count, std::byte* dst) {
    storeGrey<std::uint8_t>(rgba, count, dst);
}

VELVIK_VECTOR_CLONES void loadRg16(const std::byte* src, std::size_t count, float* rgba) {
    loadGrey<std::uint16_t>(src, count, rgba);
}

VELVIK_VECTOR_CLONES void storeRg16(const float* rgba, std::size_t count, std::byte* dst) {
    storeGrey<std::uint16_t>(rgba, count, dst);
}

}  // namespace

bool isColorFormat(PixelFormat format) {
    // Asking the same switch that hands out the functions keeps the two answers in step when a
    // format is added.
    return colorRowFunctions(format).load != nullptr;
}

bool isGreyFormat(PixelFormat format) {
    return format == PixelFormat::RG8Unorm || format == PixelFormat::RG16Unorm;
}

ColorRowFunctions colorRowFunctions(PixelFormat format) {
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when PixelFormat grows. colorFormatLoop in the header has a matching switch to extend.
    switch (format) {
        case PixelFormat::RG8Unorm:
            return {loadRg8, storeRg8};
        case PixelFormat::RG16Unorm:
            return {loadRg16, storeRg16};
        case PixelFormat::RGBA8Unorm:
            return {loadRgba8, storeRgba8};
        case PixelFormat::BGRA8Unorm:
            return {loadBgra8, storeBgra8};
        case PixelFormat::RGBA16Float:
            return {loadRgba16F, storeRgba16F};
        case PixelFormat::RGBA32Float:
            return {loadRgba32F, storeRgba32F};
        case PixelFormat::R16Float:
        case PixelFormat::Invalid:
            break;
    }
    return {};
}

namespace {

VELVIK_VECTOR_CLONES void clampRow(float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        values[i] = clampUnit(values[i]);
}

}  // namespace

void loadCoverageRow(const std::byte* src, std::size_t count, float* values) {
    halfToFloatRow(reinterpret_cast<const std::uint16_t*>(src), count, values);
    // A half can hold negative values, values above 1 and NaN, none of which makes sense as a
    // weight, so they are removed here before a kernel multiplies by them. storeCoverageRow does
    // no clamping of its own.
    clampRow(values, count);
}

void storeCoverageRow(const float* values, std::size_t count, std::byte* dst) {
    floatToHalfRow(values, count, reinterpret_cast<std::uint16_t*>(dst));
}

namespace {

template <class Word>
void fillWords(std::byte* dst, std::size_t count, const std::byte* pixel) {
    Word word;
    // memcpy lets pixel have any alignment; dst is written through a Word pointer and so must be
    // aligned for Word.
    std::memcpy(&word, pixel, sizeof word);
    auto* p = reinterpret_cast<Word*>(dst);
    std::fill(p, p + count, word);
}

}  // namespace

void fillPixels(std::byte* dst, std::size_t count, const std::byte* pixel,
                std::size_t bytesPerPixel) {
    // A pixel of zero bytes, such as transparent black, becomes one memset whatever its size.
    if (std::all_of(pixel, pixel + bytesPerPixel, [](std::byte b) { return b == std::byte{0}; })) {
        std::memset(dst, 0, count * bytesPerPixel);
        return;
    }
    switch (bytesPerPixel) {
        case 1:
            std::memset(dst, static_cast<int>(pixel[0]), count);
            return;
        case 2:
            fillWords<std::uint16_t>(dst, count, pixel);
            return;
        case 4:
            fillWords<std::uint32_t>(dst, count, pixel);
            return;
        case 8:
            fillWords<std::uint64_t>(dst, count, pixel);
            return;
        // Sizes without a matching integer type, such as the 16 bytes of RGBA32Float, are copied
        // pixel by pixel.
        default:
            for (std::size_t i = 0; i < count; ++i) {
                std::memcpy(dst + i * bytesPerPixel, pixel, bytesPerPixel);
            }
            return;
    }
}

void streamPixels(std::byte* dst, std::size_t count, const std::byte* pixel,
                  std::size_t bytesPerPixel) {
#if defined(__SSE2__) && !defined(VELVIK_FORCE_SCALAR)
    // Sixteen-byte stores from a 16-byte boundary, each starting on a pixel boundary (the sizes
    // that divide 16); the unaligned head and the tail are ordinary stores.
    const std::size_t bytes = count * bytesPerPixel;
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(dst) % 16;
    // Bytes up to the first 16-byte boundary, or the whole fill if it ends sooner: with dst 4
    // bytes past a boundary, head is 12, which is three 4-byte pixels.
    const std::size_t head = std::min(bytes, (16 - misalignment) % 16);
    // Both conditions are needed for the repeated block to start on a pixel boundary at each
    // store; otherwise the channels would be shifted. When either fails, the ordinary fill at the
    // end does the work.
    if (16 % bytesPerPixel == 0 && head % bytesPerPixel == 0) {
        fillPixels(dst, head / bytesPerPixel, pixel, bytesPerPixel);
        alignas(16) std::byte block[16];
        // The pixel is repeated to fill the block: an 8-byte pixel appears twice, a 4-byte one
        // four times.
        for (std::size_t i = 0; i < 16; ++i)
            block[i] = pixel[i % bytesPerPixel];
        const __m128i value = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
        std::byte* p = dst + head;
        std::size_t rest = bytes - head;
        for (; rest >= 16; rest -= 16, p += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(p), value);
        // The rest is a whole number of pixels, since bytes, head and 16 are all multiples of
        // bytesPerPixel.
        fillPixels(p, rest / bytesPerPixel, pixel, bytesPerPixel);
        // Non-temporal stores are weakly ordered: they must be visible before the dispatch
        // reports the work done.
        _mm_sfence();
        return;
    }
#endif
    fillPixels(dst, count, pixel, bytesPerPixel);
}

void streamBytesUnfenced(std::byte* dst, const std::byte* src, std::size_t count) {
#if defined(__SSE2__) && !defined(VELVIK_FORCE_SCALAR)
    // Sixteen-byte stores from a 16-byte boundary of dst; the unaligned head and the tail are
    // ordinary copies.
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(dst) % 16;
    // With dst 5 bytes past a boundary and count 40, head is 11, one 16-byte store follows, and
    // the last 13 bytes are copied normally. The min keeps a short copy within count, so count -
    // done below cannot wrap around.
    const std::size_t head = std::min(count, (16 - misalignment) % 16);
    std::memcpy(dst, src, head);
    std::size_t done = head;
    for (; count - done >= 16; done += 16) {
        // Only dst was brought to a boundary; src may sit at any offset from it, hence the
        // unaligned load.
        const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done));
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + done), value);
    }
    std::memcpy(dst + done, src + done, count - done);
#else
    std::memcpy(dst, src, count);
#endif
}

void finishStreamedWrites() {
#if defined(__SSE2__) && !defined(VELVIK_FORCE_SCALAR)
    // The fence orders the stores of the thread that runs it, so it has to be called on the thread
    // that did the streaming.
    _mm_sfence();
#endif
}

void streamBytes(std::byte* dst, const std::byte* src, std::size_t count) {
    streamBytesUnfenced(dst, src, count);
    finishStreamedWrites();
}

// Counting matches rather than stopping at the first miss keeps the loops vectorised.
VELVIK_VECTOR_CLONES bool allZero(const float* values, std::size_t count) {
    // Negative zero counts as zero and NaN does not. An empty row gives true here and in allOne
    // alike.
    std::size_t zeros = 0;
    for (std::size_t i = 0; i < count; ++i)
        zeros += values[i] == 0.0f ? 1 : 0;
    return zeros == count;
}

VELVIK_VECTOR_CLONES bool allOne(const float* values, std::size_t count) {
    std::size_t ones = 0;
    // The comparison is exact: a value just below 1 makes the result false, so a shortcut for full
    // coverage is not taken for nearly full spans.
    for (std::size_t i = 0; i < count; ++i)
        ones += values[i] == 1.0f ? 1 : 0;
    return ones == count;
}

}  // namespace velvik::gpu::kernels
