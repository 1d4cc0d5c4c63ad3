// invertColors and levelsAdjust: colour adjustments of a layer, optionally restricted to a
// selection. Both work on premultiplied pixels without leaving them: a partly selected pixel
// mixes the adjusted and the original pixel by its selection value, and an unselected one
// keeps its bytes.

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "gpu/KernelRecords.h"
#include "gpu/PixelFormat.h"
#include "gpu/kernels/ColorAdjustRows.h"
#include "gpu/kernels/ColorMath.h"
#include "gpu/kernels/ColorRows.h"
#include "gpu/kernels/CoverageRows.h"
#include "gpu/kernels/KernelSupport.h"
#include "gpu/kernels/LevelsOpaqueTable.h"
#include "gpu/kernels/PixelKernels.h"

namespace velvik::gpu::kernels {
namespace {

// The selection flag is 0 or 1; when 1, a selection mask of the layer's size is at index 1.
bool selectionBindingValid(const KernelArgs& args, std::uint32_t flag) {
    if (flag > 1)
        return false;
    return flag == 0 || (isMaskAt(args, 1) && sameSize(args, 0, 1));
}

// Runs adjust(row, coverage, count) over the span's chunks of the layer, coverage null without
// a selection; with one, chunks with nothing selected are skipped. With source (the layer's
// bytes, tightly packed) each chunk is first copied from there, so that the layer ends as the
// source adjusted, in one pass. With saved, each row is first copied there (saveRow), whether
// selected or not.
//
// A large layer written whole from a source (a commit into a fresh texture) is adjusted chunk
// by chunk in a buffer and streamed out: the layer's lines are then written without first
// being read, which takes about a third off the memory traffic, and none of it is read again
// soon.
template <class Adjust>
void adjustLayer(const KernelArgs& args, const GridRange& range, bool selected,
                 const std::byte* source, std::byte* saved, const Adjust& adjust) {
    Texture& layer = *textureAt(args, 0);
    Texture* selection = selected ? textureAt(args, 1) : &layer;
    const std::size_t pixelBytes = layer.bytesPerPixel();
    const bool streamed = source != nullptr && layer.byteSize() >= kStreamingWriteBytes;
    float coverage[kRowChunkPixels];
    alignas(64) std::byte buffer[kRowChunkPixels * kMaxBytesPerPixel];
    const PixelSpan span = clipToTextures(range, {&layer, selection});
    forEachChunk(span, [&](std::int64_t y, std::int64_t x, std::size_t count) {
        // Lines about to be streamed over are not fetched: a non-temporal store to a cached
        // line must first evict it.
        if (!streamed)
            prefetchNextChunk(layer, x, y, count);
        if (x == span.x0)
            saveRow(layer, saved, span, y);
        std::byte* pixels = streamed ? buffer : pixelAddress(layer, x, y);
        if (source != nullptr) {
            const std::byte* from = source + static_cast<std::size_t>(y) * layer.bytesPerRow() +
                                    static_cast<std::size_t>(x) * pixelBytes;
            prefetchBytesAfter(from, count * pixelBytes);
            std::memcpy(pixels, from, count * pixelBytes);
        }
        const float* values = nullptr;
        bool adjusted = true;
        if (selected) {
            prefetchNextChunk(*selection, x, y, count);
            adjusted = loadCoverageChunk(pixelAddress(*selection, x, y), count, coverage) !=
                       CoverageKind::Empty;
            values = coverage;
        }
        if (adjusted)
            adjust(pixels, values, count);
        if (streamed)
            streamBytesUnfenced(pixelAddress(layer, x, y), buffer, count * pixelBytes);
    });
    if (streamed)
        finishStreamedWrites();
}

// ---- levels ----

// Black and white are clamped to 0...1 (NaN to their neutral 0 and 1); gamma to
// 1/100...100 (NaN and values <= 0 to 1). White at or below black makes a threshold at black
// instead of dividing by zero or less.
LevelsParameters levelsParameters(const LevelsRecord& record) {
    LevelsParameters p;
    const float black = record.blackPoint == record.blackPoint ? clampUnit(record.blackPoint) : 0;
    const float white = record.whitePoint == record.whitePoint ? clampUnit(record.whitePoint) : 1;
    float gamma = record.gamma > 0.0f ? record.gamma : 1.0f;
    gamma = gamma < 0.01f ? 0.01f : (gamma > 100.0f ? 100.0f : gamma);
    p.black = black;
    p.scale = white > black ? 1.0f / (white - black) : 1e30f;
    p.exponent = 1.0f / gamma;
    return p;
}

bool isIdentity(const LevelsParameters& p) {
    return p.black == 0.0f && p.scale == 1.0f && p.exponent == 1.0f;
}

// A texture to read the layer's pixels from instead of the layer itself (index 2, optional):
// one of the layer's size and format, so that its bytes lie as the layer's do.
bool sourceTextureValid(const KernelArgs& args) {
    const Texture* source = textureAt(args, 2);
    return source == nullptr || (sameSize(args, 0, 2) && source != textureAt(args, 0) &&
                                 source->pixelFormat() == textureAt(args, 0)->pixelFormat());
}

// The layer's bytes to read from instead of the layer itself: a texture at index 2, or a device
// buffer at index 1.
const std::byte* levelsSource(const KernelArgs& args) {
    if (const Texture* texture = textureAt(args, 2))
        return texture->deviceData();
    const BufferBinding& binding = args.buffers[1];
    return binding.buffer != nullptr ? binding.data() : nullptr;
}

// An optional source is a texture as above or a device buffer holding at least the layer's
// bytes, not both.
bool levelsSourceValid(const KernelArgs& args) {
    const BufferBinding& binding = args.buffers[1];
    if (textureAt(args, 2) != nullptr)
        return !binding.bound() && sourceTextureValid(args);
    if (!binding.bound())
        return true;
    return binding.buffer != nullptr && binding.length() >= textureAt(args, 0)->byteSize();
}

// The layer's pixels the dispatch covers: its whole grid, clipped to the layer.
PixelSpan dispatchSpan(const KernelArgs& args) {
    return clipToTextures(GridRange{0, args.grid.width, 0, args.grid.height}, {textureAt(args, 0)});
}

// How many different alphas 64 pixels of an RGBA8 layer spread over the span hold, read from
// the source where there is one.
int sampledAlphas(const KernelArgs& args, const PixelSpan& span) {
    constexpr std::int64_t kSide = 8;  // a grid of kSide x kSide pixels
    Texture& layer = *textureAt(args, 0);
    const std::byte* source = levelsSource(args);
    bool seen[256] = {};
    int distinct = 0;
    const std::int64_t width = span.x1 - span.x0, height = span.y1 - span.y0;
    for (std::int64_t j = 0; j < kSide; ++j) {
        const std::int64_t y = span.y0 + (2 * j + 1) * height / (2 * kSide);
        for (std::int64_t i = 0; i < kSide; ++i) {
            const std::int64_t x = span.x0 + (2 * i + 1) * width / (2 * kSide);
            const std::byte* pixel =
                source != nullptr ? source + static_cast<std::size_t>(y) * layer.bytesPerRow() +
                                        static_cast<std::size_t>(x) * layer.bytesPerPixel()
                                  : pixelAddress(layer, x, y);
            const auto alpha = static_cast<std::uint8_t>(pixel[3]);
            distinct += seen[alpha] ? 0 : 1;
            seen[alpha] = true;
        }
    }
    return distinct;
}

}  // namespace

std::shared_ptr<const void> prepareLevelsAdjust(const KernelArgs& args) {
    // Each range looks its RGBA8 pixels up in a table whose rows it builds as their alphas
    // appear. Where a layer of several bands holds many alphas, every range would build most of
    // the 256 rows again (or, short of credit, compute its pixels directly); building them once,
    // in parallel, before the ranges costs far less from four bands' worth of pixels up. A layer
    // of one or two alphas (a photograph, a cut-out) needs only those rows, which the ranges
    // build for less than the whole table costs.
    constexpr std::int64_t kSharedTablePixels = std::int64_t{1} << 16;
    constexpr int kManyAlphas = 4;
    const auto record = args.record<LevelsRecord>(0);
    const LevelsParameters p = levelsParameters(record);
    const Texture& layer = *textureAt(args, 0);
    const LevelsTableRows fill = levelsTableRows(layer.pixelFormat(), p.exponent != 1.0f);
    const PixelSpan span = dispatchSpan(args);
    if (fill == nullptr || record.selectionFlag == 1 || isIdentity(p) || span.empty() ||
        (span.x1 - span.x0) * (span.y1 - span.y0) < kSharedTablePixels ||
        sampledAlphas(args, span) < kManyAlphas) {
        return nullptr;
    }
    std::shared_ptr<LevelsTable> table;
    try {
        table = std::make_shared<LevelsTable>();
    } catch (const std::bad_alloc&) {
        return nullptr;  // the ranges build their own rows
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, 256, 32),
                      [&](const tbb::blocked_range<int>& alphas) {
                          fill(*table, alphas.begin(), alphas.end(), p);
                      });
    return table;
}

// The texture to invert from instead of the layer itself (index 2, optional).
const Texture* invertSource(const KernelArgs& args) {
    return textureAt(args, 2);
}

bool validateInvertColors(const KernelArgs& args) {
    if (!isColorAt(args, 0) || !hasRecord<InvertRecord>(args, 0))
        return false;
    const auto record = args.record<InvertRecord>(0);
    return isColorModeValue(record.colorMode) &&
           selectionBindingValid(args, record.selectionFlag) &&
           savedBytesBindingValid(args, *textureAt(args, 0)) && sourceTextureValid(args);
}

void invertColors(const KernelArgs& args, const GridRange& range) {
    const bool selected = args.record<InvertRecord>(0).selectionFlag == 1;
    const InvertRow invert = invertRow(textureAt(args, 0)->pixelFormat());
    const Texture* source = invertSource(args);
    adjustLayer(args, range, selected, source != nullptr ? source->deviceData() : nullptr,
                savedBytesBuffer(args), invert);
}

bool validateLevelsAdjust(const KernelArgs& args) {
    if (!isColorAt(args, 0) || !hasRecord<LevelsRecord>(args, 0) || !levelsSourceValid(args))
        return false;
    const auto record = args.record<LevelsRecord>(0);
    return isColorModeValue(record.colorMode) && selectionBindingValid(args, record.selectionFlag);
}

void levelsAdjust(const KernelArgs& args, const GridRange& range) {
    const auto record = args.record<LevelsRecord>(0);
    const LevelsParameters p = levelsParameters(record);
    const std::byte* source = levelsSource(args);
    const bool selected = record.selectionFlag == 1;
    if (isIdentity(p)) {
        // Leaves every byte as it was, and costs nothing (or a copy from the source).
        if (source != nullptr)
            adjustLayer(args, range, false, source, nullptr,
                        [](std::byte*, const float*, std::size_t) {});
        return;
    }
    Texture& layer = *textureAt(args, 0);
    const bool withGamma = p.exponent != 1.0f;
    const LevelsRow levels = levelsRow(layer.pixelFormat(), withGamma);
    LevelsScratch scratch;
    if (args.prepared != nullptr)
        scratch.share(*static_cast<const LevelsTable*>(args.prepared));
    // Without a selection, a range large enough to repay the table looks opaque pixels up
    // where that beats the loop.
    const PixelSpan span = clipToTextures(range, {&layer});
    const std::int64_t pixels = span.empty() ? 0 : (span.x1 - span.x0) * (span.y1 - span.y0);
    // A large range may spend a sixteenth of its pixels on table rows up front: rows are built
    // as their alphas appear, and a soft layer's alphas all appear early on.
    scratch.credit = std::max(scratch.credit, pixels / 16);
    LevelsOpaqueTable table;
    const auto lookup = pixels >= static_cast<std::int64_t>(LevelsOpaqueTable::kFullTablePixels)
                            ? LevelsOpaqueTable::Lookup::fastest
                            : LevelsOpaqueTable::Lookup::portable;
    if (!selected && pixels >= static_cast<std::int64_t>(LevelsOpaqueTable::kWorthwhilePixels) &&
        levelsTablePays(layer.pixelFormat(), withGamma) &&
        table.prepare(layer.pixelFormat(), levels, lookup)) {
        adjustLayer(args, range, false, source, nullptr,
                    [&](std::byte* row, const float*, std::size_t count) {
                        table.adjust(row, count, p, scratch);
                    });
        return;
    }
    adjustLayer(args, range, selected, source, nullptr,
                [&](std::byte* row, const float* coverage, std::size_t count) {
                    levels(row, coverage, count, p, scratch);
                });
}

}  // namespace velvik::gpu::kernels
