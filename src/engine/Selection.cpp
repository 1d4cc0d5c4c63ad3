/*
 * Rewrites a selection's mask on the GPU and moves its two flags along with it. An operation
 * checks or clips its input on the CPU, packs it into a small record, binds the mask and that
 * record to one compute kernel, and gives up with false if the dispatch fails. Only after a
 * successful dispatch does it call setFlags, which passes through the two comparing setters and so
 * signals real changes alone. The flags are worked out from the input or from their earlier
 * values. The one path that reads pixels back is contains, which copies a single pixel to memory
 * the CPU can read.
 */
#include "engine/Selection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/BlitPass.h"
#include "gpu/Half.h"

namespace velvik {
namespace {

// The mask kernels are dispatched here rather than through the context's wrappers, because
// the selection's flags may only change when the mask really was written, and only a
// dispatch of our own tells us that.

bool fillMask(gpu::Texture& mask, float value, const gpu::GpuContext& context) {
    const gpu::MaskValueRecord record{value};
    return context.dispatch(context.fillMaskPipeline, mask, [&](gpu::ComputeCommandEncoder& e) {
        e.setTexture(&mask, 0);
        e.setBytes(&record, sizeof record, 0);
    });
}

bool invertMask(gpu::Texture& mask, const gpu::GpuContext& context) {
    return context.dispatch(context.invertMaskPipeline, mask,
                            [&](gpu::ComputeCommandEncoder& e) { e.setTexture(&mask, 0); });
}

float sanitizedFeather(float featherRadius) {
    return std::isfinite(featherRadius) && featherRadius > 0 ? featherRadius : 0.0f;
}

// The part [start, start + length) of [0, limit) as a half-open span; empty (begin == end)
// when they do not meet. Safe for any start and length.
struct Span {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};
// Works out how much of the length is lost before 0, then caps the rest at limit. With start -3,
// length 10 and limit 5, begin is 0, skipped is 3, remaining is 7 and room is 5, so the span is
// [0, 5). With length 2 instead, total 2 does not exceed skipped 3 and the span is empty.
Span clipSpan(std::int64_t start, std::int64_t length, std::int64_t limit) {
    if (length <= 0 || start >= limit)
        return {};
    const std::int64_t begin = std::max<std::int64_t>(start, 0);
    // Unsigned arithmetic: begin - start and start + length may not fit a signed value.
    const std::uint64_t skipped =
        static_cast<std::uint64_t>(begin) - static_cast<std::uint64_t>(start);
    const std::uint64_t total = static_cast<std::uint64_t>(length);
    if (total <= skipped)
        return {};
    const std::uint64_t remaining = total - skipped;
    const std::uint64_t room = static_cast<std::uint64_t>(limit - begin);
    // Comparing with room before adding keeps the sum below limit, so neither the cast nor the
    // addition can overflow, even for a length near the largest 64-bit value.
    const std::int64_t end =
        remaining >= room ? limit : begin + static_cast<std::int64_t>(remaining);
    return {begin, end};
}

}  // namespace

Selection::Selection(MaskTexturePtr maskTexture) : maskTexture_(std::move(maskTexture)) {}

std::shared_ptr<Selection> Selection::create(std::int64_t width, std::int64_t height,
                                             const gpu::GpuContext& context) {
    return createOverEmptyMask(makeEmptyMask(width, height, context));
}

MaskTexturePtr Selection::makeEmptyMask(std::int64_t width, std::int64_t height,
                                        const gpu::GpuContext& context) {
    // Cleared here, so it may take a released texture's memory; should the clear not run, a
    // zero-filled mask is empty as it is.
    MaskTexturePtr mask = MaskTexture::createForOverwrite(width, height, context);
    // The null test comes first: when no texture could be made at all, null is returned without a
    // second attempt. The fallback's own result may be null too.
    if (mask && !fillMask(*mask->texture(), 0.0f, context))
        mask = MaskTexture::create(width, height, context);
    return mask;
}

std::shared_ptr<Selection> Selection::createOverEmptyMask(MaskTexturePtr mask) {
    if (!mask)
        return nullptr;
    // The constructor is private, which std::make_shared could not reach, hence the plain new.
    return std::shared_ptr<Selection>(new Selection(std::move(mask)));
}

void Selection::setHasSelection(bool hasSelection) {
    if (hasSelection_ == hasSelection)
        return;
    // Stored before the signal, so that a directly connected slot reading the flag sees the new
    // value.
    hasSelection_ = hasSelection;
    Q_EMIT hasSelectionChanged();
}

void Selection::setIsFullSelection(bool isFullSelection) {
    if (isFullSelection_ == isFullSelection)
        return;
    isFullSelection_ = isFullSelection;
    Q_EMIT isFullSelectionChanged();
}

// Each setter signals on its own. When going from full to none, a slot directly connected to
// hasSelectionChanged still reads isFullSelection as true, because the second flag has not been
// set yet.
void Selection::setFlags(Flags flags) {
    setHasSelection(flags.hasSelection);
    setIsFullSelection(flags.isFullSelection);
}

bool Selection::selectAll(const gpu::GpuContext& context) {
    if (!fillMask(*maskTexture_->texture(), 1.0f, context))
        return false;
    setFlags({true, true});
    return true;
}

bool Selection::deselect(const gpu::GpuContext& context) {
    if (!fillMask(*maskTexture_->texture(), 0.0f, context))
        return false;
    setFlags({false, false});
    return true;
}

bool Selection::invert(const gpu::GpuContext& context) {
    if (!invertMask(*maskTexture_->texture(), context))
        return false;
    // The new flags follow from the old ones, so they are right only if the flags matched the mask
    // before the call. Two inversions of an empty selection go from none to full and back to none.
    if (isFullSelection_) {
        setFlags({false, false});
    } else if (!hasSelection_) {
        setFlags({true, true});
    }
    // A partial selection stays partial: the flags are not derived from the pixels.
    return true;
}

bool Selection::selectRect(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                           float featherRadius, const gpu::GpuContext& context) {
    const std::int64_t maskWidth = maskTexture_->width();
    const std::int64_t maskHeight = maskTexture_->height();
    // The kernel takes unsigned 32-bit values; a rectangle reaching outside the mask is cut to
    // it so that it neither wraps around nor leaves the flags claiming pixels that are not
    // there.
    const Span columns = clipSpan(x, width, maskWidth);
    const Span rows = clipSpan(y, height, maskHeight);
    gpu::RectangleMaskRecord record;
    // The spans lie within [0, mask size], so no value here is negative. An empty span is {0, 0}
    // and gives a zero width or height, which is still dispatched so that an earlier selection is
    // overwritten.
    record.x = static_cast<std::uint32_t>(columns.begin);
    record.y = static_cast<std::uint32_t>(rows.begin);
    record.width = static_cast<std::uint32_t>(columns.end - columns.begin);
    record.height = static_cast<std::uint32_t>(rows.end - rows.begin);
    record.featherRadius = sanitizedFeather(featherRadius);

    gpu::Texture& mask = *maskTexture_->texture();
    const bool written =
        context.dispatch(context.fillRectMaskPipeline, mask, [&](gpu::ComputeCommandEncoder& e) {
            e.setTexture(&mask, 0);
            e.setBytes(&record, sizeof record, 0);
        });
    if (!written)
        return false;

    // Judged from the clipped rectangle, not the arguments: on a 100 x 80 mask, (-10, -10, 200,
    // 200) is cut to (0, 0, 100, 80) and counts as full, while x = 120 leaves no columns and
    // counts as none.
    if (record.x == 0 && record.y == 0 && record.width == maskWidth &&
        record.height == maskHeight) {
        setFlags({true, true});
    } else if (record.width < 1 || record.height < 1) {
        setFlags({false, false});
    } else {
        setFlags({true, false});
    }
    return true;
}

bool Selection::selectEllipse(float centerX, float centerY, float radiusX, float radiusY,
                              float featherRadius, const gpu::GpuContext& context) {
    // Tested before anything is dispatched, so a refusal leaves the mask alone. A bad feather
    // radius is replaced by 0 instead of refusing the call.
    if (!std::isfinite(centerX) || !std::isfinite(centerY) || !std::isfinite(radiusX) ||
        !std::isfinite(radiusY)) {
        return false;
    }
    gpu::EllipseMaskRecord record;
    record.centerX = centerX;
    record.centerY = centerY;
    record.radiusX = radiusX;
    record.radiusY = radiusY;
    record.featherRadius = sanitizedFeather(featherRadius);

    gpu::Texture& mask = *maskTexture_->texture();
    const bool written =
        context.dispatch(context.fillEllipseMaskPipeline, mask, [&](gpu::ComputeCommandEncoder& e) {
            e.setTexture(&mask, 0);
            e.setBytes(&record, sizeof record, 0);
        });
    if (!written)
        return false;

    // The radii alone decide the flags; the centre and the feather play no part.
    if (radiusX <= 0 || radiusY <= 0) {
        setFlags({false, false});
    } else {
        setFlags({true, false});
    }
    return true;
}

bool Selection::selectPolygon(std::span<const gpu::PolygonPoint> points,
                              const gpu::GpuContext& context) {
    // The upper bound keeps the count within the 32-bit field it is cast to below.
    if (points.size() < 3 || points.size() > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    const bool finite = std::all_of(points.begin(), points.end(), [](gpu::PolygonPoint p) {
        return std::isfinite(p.x) && std::isfinite(p.y);
    });
    if (!finite)
        return false;

    const gpu::BufferPtr pointBuffer = context.device->makeBuffer(points.size_bytes());
    if (!pointBuffer)
        return false;
    // The points are copied byte for byte, so the layout of PolygonPoint must stay the one the
    // kernel reads.
    std::memcpy(pointBuffer->contents(), points.data(), points.size_bytes());
    const gpu::PolygonCountRecord count{static_cast<std::uint32_t>(points.size()), 0};

    gpu::Texture& mask = *maskTexture_->texture();
    const bool written =
        context.dispatch(context.fillPolygonMaskPipeline, mask, [&](gpu::ComputeCommandEncoder& e) {
            e.setTexture(&mask, 0);
            e.setBuffer(pointBuffer.get(), 0, 0);
            e.setBytes(&count, sizeof count, 1);
        });
    if (!written)
        return false;

    setFlags({true, false});
    return true;
}

// Makes a texture and runs a blit pass on every call, so it suits single hit tests rather than
// loops over many pixels.
bool Selection::contains(std::int64_t x, std::int64_t y, const gpu::GpuContext& context) const {
    if (x < 0 || x >= maskTexture_->width() || y < 0 || y >= maskTexture_->height())
        return false;

    gpu::TextureDescriptor descriptor;
    // One R16Float pixel is two bytes, exactly what bits holds; a change of format here must
    // change the read and the conversion below as well.
    descriptor.format = gpu::PixelFormat::R16Float;
    descriptor.width = 1;
    descriptor.height = 1;
    descriptor.storageMode = gpu::StorageMode::Shared;
    descriptor.usage = gpu::TextureUsageNone;
    const gpu::TexturePtr staging = context.device->makeTexture(descriptor);
    if (!staging)
        return false;

    const bool copied = runBlitPass(context, [&](gpu::BlitCommandEncoder& blit) {
        blit.copyTexture(maskTexture_->texture().get(), {x, y}, {1, 1}, staging.get(), {0, 0});
    });
    std::uint16_t bits = 0;
    // The staging pixel is read only once the copy is reported done, since before that it does not
    // hold the mask's value.
    if (!copied || !staging->getBytes(&bits, sizeof bits, {{0, 0}, {1, 1}}))
        return false;
    // Any positive value counts, so a faint feathered edge is inside: the bits 0x3800 are 0.5 and
    // give true, while 0 gives false.
    return gpu::halfToFloat(bits) > 0;
}

}  // namespace velvik
