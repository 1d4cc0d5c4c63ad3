#include "fileio/IccConversion.h"

#include <lcms2.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <QColorSpace>

#include <algorithm>
#include <memory>

namespace velvik::fileio {
namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;

// 16-bit samples of which only the first is grey: a grey channel read from RGBA rows.
constexpr cmsUInt32Number kGreyInRgba16 =
    COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | EXTRA_SH(3) | BYTES_SH(2);

// Into sRGB RGBA8888; without cmsFLAGS_COPY_ALPHA the alpha bytes already in the output
// rows are left as they are. No cache, so one transform serves every thread at once.
Transform transformToSrgb(const Profile& source, cmsUInt32Number inputFormat,
                          cmsUInt32Number flags = 0) {
    const Profile srgb(cmsCreate_sRGBProfile());
    if (!srgb)
        return nullptr;
    // As a version 2 profile: Little CMS would otherwise compensate the perceptual intent
    // towards a version 4 profile's reference black and lift the shadows of every source.
    cmsSetProfileVersion(srgb.get(), 2.1);
    return Transform(cmsCreateTransform(source.get(), inputFormat, srgb.get(), TYPE_RGBA_8,
                                        INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | flags));
}

Profile openProfile(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return nullptr;
    return Profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

// Runs the transform over every row in parallel bands.
template <class SourceRow>
void transformRows(const Transform& transform, const SourceRow& sourceRow, QImage& out) {
    constexpr int kMinPixelsPerTask = 16 * 1024;
    const int width = out.width();
    const int grain = std::max(1, kMinPixelsPerTask / std::max(1, width));
    tbb::parallel_for(tbb::blocked_range<int>(0, out.height(), grain),
                      [&](const tbb::blocked_range<int>& rows) {
                          for (int y = rows.begin(); y != rows.end(); ++y) {
                              cmsDoTransform(transform.get(), sourceRow(y), out.scanLine(y),
                                             static_cast<cmsUInt32Number>(width));
                          }
                      });
}

}  // namespace

std::optional<QImage> convertToSrgb(const QImage& image, QByteArrayView profileBytes) {
    const Profile profile = openProfile(profileBytes);
    if (!profile)
        return std::nullopt;
    const cmsColorSpaceSignature model = cmsGetColorSpace(profile.get());
    if (model != cmsSigRgbData && model != cmsSigGrayData)
        return std::nullopt;
    const Transform transform =
        transformToSrgb(profile, model == cmsSigRgbData ? TYPE_RGBA_16 : kGreyInRgba16);
    if (!transform)
        return std::nullopt;
    // 16-bit straight samples in, so a deep source keeps its precision up to the conversion;
    // the output starts as the 8-bit image to carry its alpha through.
    const QImage source = image.convertToFormat(QImage::Format_RGBA64);
    QImage out = image.convertToFormat(QImage::Format_RGBA8888);
    if (source.isNull() || out.isNull())
        return std::nullopt;
    transformRows(
        transform, [&](int y) { return source.constScanLine(y); }, out);
    out.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return out;
}

std::optional<QImage> convertCmykToSrgb(const std::uint8_t* cmyk, std::size_t stride, int width,
                                        int height, QByteArrayView profileBytes, bool inverted) {
    const Profile profile = openProfile(profileBytes);
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigCmykData)
        return std::nullopt;
    // Each pixel goes through the profile's own tables: the usual shortcut resamples the
    // whole conversion on a grid of 17 points per ink and is off by up to 5 levels between
    // them. This costs a few hundred nanoseconds a pixel, spread over every core.
    const Transform transform =
        transformToSrgb(profile, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, cmsFLAGS_NOOPTIMIZE);
    if (!transform)
        return std::nullopt;
    QImage out(width, height, QImage::Format_RGBA8888);
    if (out.isNull())
        return std::nullopt;
    out.fill(Qt::black);  // opaque: the transform leaves alpha as it finds it
    transformRows(
        transform, [&](int y) { return cmyk + stride * static_cast<std::size_t>(y); }, out);
    out.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return out;
}

}  // namespace velvik::fileio
