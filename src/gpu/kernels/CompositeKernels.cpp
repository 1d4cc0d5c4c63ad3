// compositeLayer: one layer (or folder temporary) blended into the composite.
//
// The separable blend modes of the W3C Compositing and Blending model,
//     result = cs (1 - ab) + cb (1 - as) + as ab B(Cb, Cs),
// worked out on premultiplied values (cs = as Cs, cb = ab Cb) so that no division is needed:
// every term as ab B(Cb, Cs) is a polynomial in cs, as, cb, ab. The source is first scaled
// by opacity and, with the mask flag set, by the mask value. Alpha is as + ab (1 - as).

#include <cstddef>
#include <cstdint>

#include "gpu/ColorModes.h"
#include "gpu/KernelRecords.h"
#include "gpu/kernels/ColorMath.h"
#include "gpu/kernels/ColorRows.h"
#include "gpu/kernels/KernelSupport.h"
#include "gpu/kernels/PixelKernels.h"
#include "gpu/kernels/VectorClones.h"

namespace velvik::gpu::kernels {
namespace {

// Source scaling: none (opacity 1, no mask), opacity alone, or opacity times the mask.
enum class Coverage { Full, Opacity, Masked };

// One colour channel of the result; s and b are the premultiplied source and backdrop
// channels, sa and ba their alphas. Each form is the formula above simplified; normal with
// an opaque source gives s exactly.
template <BlendMode Mode>
inline float blendChannel(float s, float sa, float b, float ba) {
    if constexpr (Mode == BlendMode::normal) {
        return s + b * (1.0f - sa);
    } else if constexpr (Mode == BlendMode::multiply) {
        return s * (1.0f - ba) + b * (1.0f - sa) + s * b;
    } else if constexpr (Mode == BlendMode::screen) {
        return s + b - s * b;
    } else if constexpr (Mode == BlendMode::overlay) {
        // Hard light with the layers swapped: multiply where Cb <= 1/2, screen above.
        const float term =
            2.0f * b <= ba ? 2.0f * s * b : 2.0f * s * ba + 2.0f * b * sa - sa * ba - 2.0f * s * b;
        return s * (1.0f - ba) + b * (1.0f - sa) + term;
    } else if constexpr (Mode == BlendMode::darken) {
        const float sb = s * ba, bs = b * sa;
        return s + b - (sb > bs ? sb : bs);
    } else if constexpr (Mode == BlendMode::lighten) {
        const float sb = s * ba, bs = b * sa;
        return s + b - (sb < bs ? sb : bs);
    } else if constexpr (Mode == BlendMode::difference) {
        const float sb = s * ba, bs = b * sa;
        return s + b - 2.0f * (sb < bs ? sb : bs);
    } else {  // exclusion
        return s + b - 2.0f * s * b;
    }
}

// Blends count source pixels into dst (both colour-view rows).
//
// A source pixel whose scaled alpha is not above 0 is scaled by 0 altogether: with a zero
// source every formula gives the destination back exactly (b (1 - 0) + 0), even when the
// source held stray colour at alpha 0. Doing it this way rather than keeping the old pixel
// by a condition leaves the loop free of conditional stores, so it vectorises; for the same
// reason the channels are written out one by one.
template <BlendMode Mode, Coverage Cover>
VELVIK_VECTOR_CLONES void blendChunk(const float* src, float* dst, const float* mask, float opacity,
                                     std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        float k = 1.0f;
        if constexpr (Cover == Coverage::Opacity)
            k = opacity;
        if constexpr (Cover == Coverage::Masked)
            k = opacity * mask[i];
        const float* s = src + 4 * i;
        float* d = dst + 4 * i;
        const float scaledAlpha = s[3] * k;
        const float visible = scaledAlpha > 0.0f ? k : 0.0f;
        const float sa = scaledAlpha > 0.0f ? scaledAlpha : 0.0f;
        const float ba = d[3];
        const float r = blendChannel<Mode>(s[0] * visible, sa, d[0], ba);
        const float g = blendChannel<Mode>(s[1] * visible, sa, d[1], ba);
        const float b = blendChannel<Mode>(s[2] * visible, sa, d[2], ba);
        d[0] = r;
        d[1] = g;
        d[2] = b;
        d[3] = sa + ba * (1.0f - sa);
    }
}

struct CompositeJob {
    Texture* source;
    Texture* destination;
    Texture* mask;  // only read with Coverage::Masked
    ColorRowFunctions sourceRows;
    ColorRowFunctions destinationRows;
    float opacity;
};

template <BlendMode Mode, Coverage Cover>
void compositeSpan(const CompositeJob& job, const PixelSpan& span) {
    float src[4 * kRowChunkPixels];
    float dst[4 * kRowChunkPixels];
    float mask[kRowChunkPixels];
    forEachChunk(span, [&](std::int64_t y, std::int64_t x, std::size_t count) {
        if constexpr (Cover == Coverage::Masked) {
            loadCoverageRow(pixelAddress(*job.mask, x, y), count, mask);
            if (allZero(mask, count))
                return;
        }
        std::byte* row = pixelAddress(*job.destination, x, y);
        job.sourceRows.load(pixelAddress(*job.source, x, y), count, src);
        job.destinationRows.load(row, count, dst);
        blendChunk<Mode, Cover>(src, dst, mask, job.opacity, count);
        job.destinationRows.store(dst, count, row);
    });
}

template <BlendMode Mode>
void compositeSpan(const CompositeJob& job, const PixelSpan& span, Coverage cover) {
    switch (cover) {
        case Coverage::Full:
            return compositeSpan<Mode, Coverage::Full>(job, span);
        case Coverage::Opacity:
            return compositeSpan<Mode, Coverage::Opacity>(job, span);
        case Coverage::Masked:
            return compositeSpan<Mode, Coverage::Masked>(job, span);
    }
}

bool isRgbaFormat(PixelFormat format) {
    return isColorFormat(format) && !isGreyFormat(format);
}

}  // namespace

bool validateCompositeLayer(const KernelArgs& args) {
    if (!isColorAt(args, 0) || !isColorAt(args, 1) || !sameSize(args, 0, 1))
        return false;
    if (!isRgbaFormat(textureAt(args, 1)->pixelFormat()))
        return false;
    if (!hasRecord<CompositeRecord>(args, 0))
        return false;
    const auto record = args.record<CompositeRecord>(0);
    if (!blendModeFromRaw(record.blendMode) || !isColorModeValue(record.sourceColorMode)) {
        return false;
    }
    if (record.maskFlag > 1)
        return false;
    // With the flag 0 a 1 x 1 stand-in mask is bound and ignored.
    return record.maskFlag == 0 || (isMaskAt(args, 2) && sameSize(args, 0, 2));
}

void compositeLayer(const KernelArgs& args, const GridRange& range) {
    const auto record = args.record<CompositeRecord>(0);
    const float opacity = clampUnit(record.opacity);
    if (opacity == 0.0f)
        return;  // the destination stays exactly as it was
    const bool masked = record.maskFlag == 1;
    CompositeJob job{textureAt(args, 0),
                     textureAt(args, 1),
                     masked ? textureAt(args, 2) : nullptr,
                     colorRowFunctions(textureAt(args, 0)->pixelFormat()),
                     colorRowFunctions(textureAt(args, 1)->pixelFormat()),
                     opacity};
    const PixelSpan span = clipToTextures(range, {job.source, job.destination});
    const Coverage cover =
        masked ? Coverage::Masked : (opacity == 1.0f ? Coverage::Full : Coverage::Opacity);
    switch (static_cast<BlendMode>(record.blendMode)) {
        case BlendMode::normal:
            return compositeSpan<BlendMode::normal>(job, span, cover);
        case BlendMode::multiply:
            return compositeSpan<BlendMode::multiply>(job, span, cover);
        case BlendMode::screen:
            return compositeSpan<BlendMode::screen>(job, span, cover);
        case BlendMode::overlay:
            return compositeSpan<BlendMode::overlay>(job, span, cover);
        case BlendMode::darken:
            return compositeSpan<BlendMode::darken>(job, span, cover);
        case BlendMode::lighten:
            return compositeSpan<BlendMode::lighten>(job, span, cover);
        case BlendMode::difference:
            return compositeSpan<BlendMode::difference>(job, span, cover);
        case BlendMode::exclusion:
            return compositeSpan<BlendMode::exclusion>(job, span, cover);
    }
}

}  // namespace velvik::gpu::kernels
