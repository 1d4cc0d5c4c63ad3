// Kernels over masks and selections (R16Float coverage, 0 unselected ... 1 selected):
// fillMask, invertMask, fillMaskWithSelection and the combinations of two masks.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gpu/Half.h"
#include "gpu/KernelRecords.h"
#include "gpu/kernels/ColorMath.h"
#include "gpu/kernels/ColorRows.h"
#include "gpu/kernels/KernelSupport.h"
#include "gpu/kernels/PixelKernels.h"

namespace velvik::gpu::kernels {
namespace {

// Whether both chunks of count mask pixels hold only the bits of +0: whole words or-ed, so
// that the loop vectorises.
bool bothZero(const std::byte* a, const std::byte* b, std::size_t count) {
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= 2 * count; i += 8) {
        std::uint64_t wa, wb;
        std::memcpy(&wa, a + i, 8);
        std::memcpy(&wb, b + i, 8);
        any |= wa | wb;
    }
    for (; i < 2 * count; ++i)
        any |= std::to_integer<std::uint64_t>(a[i] | b[i]);
    return any == 0;
}

// Loads the chunk of mask 0 (and of mask 1 for two-mask kernels), lets op change the first,
// stores it back. With zeroKeepsZero (an op that gives 0 from two zeros: the combinations)
// chunks where both masks hold +0 are left as they are, which is what op would store: most
// rows of a selection and of a shape combined into it are empty.
template <class Op>
void updateMask(const KernelArgs& args, const GridRange& range, bool withOther, Op op,
                bool zeroKeepsZero = false) {
    Texture& mask = *textureAt(args, 0);
    Texture& other = withOther ? *textureAt(args, 1) : mask;
    float values[kRowChunkPixels];
    float others[kRowChunkPixels];
    forEachChunk(clipToTextures(range, {&mask, &other}),
                 [&](std::int64_t y, std::int64_t x, std::size_t count) {
                     std::byte* row = pixelAddress(mask, x, y);
                     if (zeroKeepsZero && bothZero(row, pixelAddress(other, x, y), count))
                         return;
                     loadCoverageRow(row, count, values);
                     if (withOther)
                         loadCoverageRow(pixelAddress(other, x, y), count, others);
                     op(values, others, count);
                     storeCoverageRow(values, count, row);
                 });
}

bool twoMasks(const KernelArgs& args) {
    return isMaskAt(args, 0) && isMaskAt(args, 1) && sameSize(args, 0, 1);
}

}  // namespace

// ---- fillMask ----

bool validateFillMask(const KernelArgs& args) {
    return isMaskAt(args, 0) && hasRecord<MaskValueRecord>(args, 0);
}

// The value is clamped to 0...1 (NaN to 0) like every coverage value.
void fillMask(const KernelArgs& args, const GridRange& range) {
    Texture& mask = *textureAt(args, 0);
    const std::uint16_t bits = floatToHalf(clampUnit(args.record<MaskValueRecord>(0).value));
    std::byte pixel[2];
    std::memcpy(pixel, &bits, sizeof bits);
    const PixelSpan span = clipToTextures(range, {&mask});
    if (span.empty())
        return;
    const auto width = static_cast<std::size_t>(span.x1 - span.x0);
    if (span.x0 == 0 && span.x1 == mask.width()) {
        fillPixels(mask.deviceRow(span.y0), width * static_cast<std::size_t>(span.y1 - span.y0),
                   pixel, sizeof pixel);
        return;
    }
    for (std::int64_t y = span.y0; y < span.y1; ++y) {
        fillPixels(pixelAddress(mask, span.x0, y), width, pixel, sizeof pixel);
    }
}

// ---- invertMask ----

bool validateInvertMask(const KernelArgs& args) {
    return isMaskAt(args, 0);
}

void invertMask(const KernelArgs& args, const GridRange& range) {
    updateMask(args, range, false, [](float* v, const float*, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            v[i] = 1.0f - v[i];
    });
}

// ---- fillMaskWithSelection ----

bool validateFillMaskWithSelection(const KernelArgs& args) {
    return twoMasks(args) && hasRecord<MaskValueRecord>(args, 0);
}

// Selected pixels take the value, unselected ones keep theirs, partly selected ones mix.
void fillMaskWithSelection(const KernelArgs& args, const GridRange& range) {
    const float value = clampUnit(args.record<MaskValueRecord>(0).value);
    updateMask(args, range, true, [value](float* v, const float* selection, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            v[i] = mix(v[i], value, selection[i]);
    });
}

// ---- combinations ----
// Soft masks combine as fuzzy sets: intersect keeps the smaller coverage and add the larger,
// so a feathered edge keeps its profile where it meets the other shape and adding a shape
// twice changes nothing (a clamped sum would harden overlapping soft edges). Subtract
// scales the destination by what the other leaves, d * (1 - o): a fully selected pixel of
// the other removes the pixel, a feathered one removes its share, and the result never goes
// below 0 nor needs clamping.

bool validateCombineMasks(const KernelArgs& args) {
    return twoMasks(args);
}

void intersectMasks(const KernelArgs& args, const GridRange& range) {
    updateMask(
        args, range, true,
        [](float* v, const float* o, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i)
                v[i] = o[i] < v[i] ? o[i] : v[i];
        },
        true);
}

void addMasks(const KernelArgs& args, const GridRange& range) {
    updateMask(
        args, range, true,
        [](float* v, const float* o, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i)
                v[i] = o[i] > v[i] ? o[i] : v[i];
        },
        true);
}

void subtractMasks(const KernelArgs& args, const GridRange& range) {
    updateMask(
        args, range, true,
        [](float* v, const float* o, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i)
                v[i] = v[i] * (1.0f - o[i]);
        },
        true);
}

// Never dispatched; kept as the plain union so that it does what its name says.
void unionMasks(const KernelArgs& args, const GridRange& range) {
    addMasks(args, range);
}

}  // namespace velvik::gpu::kernels
