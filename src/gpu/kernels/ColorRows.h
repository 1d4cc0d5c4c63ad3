#pragma once

// Row access for the pixel kernels.
//
// The colour view: every layer and display format read as premultiplied RGBA floats, four
// per pixel. Grey formats read as (grey, grey, grey, alpha) and store channel 0 as grey and
// channel 3 as alpha, so an operation applied alike to the three colour channels works on
// grey layers unchanged. Unorm stores clamp to 0...1 and round to nearest (NaN stores as 0);
// half-float stores round to nearest even.
//
// The mask view: R16Float rows as one float per pixel, read clamped to 0...1 (NaN as 0),
// because masks and selections are coverage values.
//
// The format switch is taken once, when a kernel asks for the row functions of a texture;
// the functions themselves are loops specialised for one format.

#include <cstddef>
#include <cstdint>

#include "gpu/PixelFormat.h"

namespace velvik::gpu::kernels {

using LoadColorRow = void (*)(const std::byte* src, std::size_t count, float* rgba);
using StoreColorRow = void (*)(const float* rgba, std::size_t count, std::byte* dst);

struct ColorRowFunctions {
    LoadColorRow load = nullptr;
    StoreColorRow store = nullptr;
};

// True for the formats the colour view covers: RG8Unorm, RG16Unorm, RGBA8Unorm,
// BGRA8Unorm, RGBA16Float, RGBA32Float.
bool isColorFormat(PixelFormat format);
// True for the two grey formats (RG8Unorm, RG16Unorm).
bool isGreyFormat(PixelFormat format);
// The row functions of a colour format; both null for any other format.
ColorRowFunctions colorRowFunctions(PixelFormat format);

// Loop<F>::run for the colour format given, null for any other: portable row loops are class
// templates over the format, so that each instance fetches its row functions for a format known
// when it is built and callers take the format switch once per range.
template <template <PixelFormat> class Loop>
auto colorFormatLoop(PixelFormat format) -> decltype(&Loop<PixelFormat::RGBA8Unorm>::run) {
    switch (format) {
        case PixelFormat::RG8Unorm:
            return &Loop<PixelFormat::RG8Unorm>::run;
        case PixelFormat::RG16Unorm:
            return &Loop<PixelFormat::RG16Unorm>::run;
        case PixelFormat::RGBA8Unorm:
            return &Loop<PixelFormat::RGBA8Unorm>::run;
        case PixelFormat::BGRA8Unorm:
            return &Loop<PixelFormat::BGRA8Unorm>::run;
        case PixelFormat::RGBA16Float:
            return &Loop<PixelFormat::RGBA16Float>::run;
        case PixelFormat::RGBA32Float:
            return &Loop<PixelFormat::RGBA32Float>::run;
        case PixelFormat::R16Float:
        case PixelFormat::Invalid:
            break;
    }
    return nullptr;
}

// Mask rows (R16Float only). Loads clamp to 0...1 with NaN as 0.
void loadCoverageRow(const std::byte* src, std::size_t count, float* values);
void storeCoverageRow(const float* values, std::size_t count, std::byte* dst);

// Fills count pixels of bytesPerPixel bytes each (1 to 16) with copies of pixel.
void fillPixels(std::byte* dst, std::size_t count, const std::byte* pixel,
                std::size_t bytesPerPixel);
// fillPixels with non-temporal stores, which write memory without first reading each cache
// line in and leave the caches to other data: for fills far larger than the caches, whose
// bytes are not read again soon. The same bytes; dst must be aligned to bytesPerPixel.
void streamPixels(std::byte* dst, std::size_t count, const std::byte* pixel,
                  std::size_t bytesPerPixel);

// memcpy with non-temporal stores, for copies far larger than the caches whose bytes are not
// read again soon (a snapshot of a layer while the layer is changed). The same bytes; the
// ordinary copy under VELVIK_FORCE_SCALAR.
void streamBytes(std::byte* dst, const std::byte* src, std::size_t count);
// streamBytes without its closing fence, for a loop that streams many small pieces: it calls
// finishStreamedWrites once when done.
void streamBytesUnfenced(std::byte* dst, const std::byte* src, std::size_t count);
// Non-temporal stores are weakly ordered: a kernel that made some calls this before its work
// counts as done, so that every thread then sees their bytes.
void finishStreamedWrites();

// True when every value is 0, or every value is 1: kernels skip or shortcut such spans of a
// selection.
bool allZero(const float* values, std::size_t count);
bool allOne(const float* values, std::size_t count);

}  // namespace velvik::gpu::kernels
