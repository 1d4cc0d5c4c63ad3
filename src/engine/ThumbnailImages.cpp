/*
 * Converts sampled pixels of several texture formats into small opaque images. Each public
 * function gets its image from makeImage, which also checks that the sample buffer matches its
 * stated size, so the pixel loops can index it without further tests. A switch on the format then
 * picks a reader type as template argument. The loops ask that reader for four 8-bit values per
 * pixel and either blend them over a checkerboard or spread one channel as grey. Nothing is kept
 * between calls.
 */
#include "engine/ThumbnailImages.h"

#include <cstdint>
#include <cstring>

#include "gpu/Half.h"

namespace velvik {
namespace {

constexpr double kThumbnailDevicePixelRatio = 2.0;
constexpr int kCheckerCell = 6;
constexpr std::uint8_t kCheckerLight = 230;
constexpr std::uint8_t kCheckerDark = 179;

// A value 0...1 (any float) as an 8-bit number: times 255, truncated, clamped; NaN gives 0.
inline std::uint8_t unitToByte(float value) {
    // A value of 0.5 gives 127.5 and is cut to 127, and 1.0 gives exactly 255.
    const float scaled = value * 255.0f;
    // Written as a negated comparison because NaN fails every ordered comparison: it lands here
    // with zero and the negatives, before the cast, which is undefined for values a byte cannot
    // hold.
    if (!(scaled > 0))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(scaled);
}

inline std::uint8_t halfToByte(const std::byte* p) {
    std::uint16_t bits;
    // The bytes are copied because p points into a plain byte buffer, and reading it through a
    // 16-bit pointer would break the aliasing rules.
    std::memcpy(&bits, p, 2);
    return unitToByte(gpu::halfToFloat(bits));
}

// Keeps the upper 8 of 16 bits without rounding: 0x80FF gives 0x80, which is 128. The value is
// read in the machine's own byte order.
inline std::uint8_t highByte(const std::byte* p) {
    std::uint16_t value;
    std::memcpy(&value, p, 2);
    return static_cast<std::uint8_t>(value >> 8);
}

// Reads one pixel of a format as 8-bit red, green, blue and alpha. One reader per format, so
// that the format is decided once per image, not once per pixel.
struct Rg8Reader {
    static void read(const std::byte* p, std::uint8_t out[4]) {
        const auto grey = static_cast<std::uint8_t>(p[0]);
        out[0] = out[1] = out[2] = grey;
        out[3] = static_cast<std::uint8_t>(p[1]);
    }
};

// Two 16-bit values per pixel, grey first, so alpha starts at byte 2.
struct Rg16Reader {
    static void read(const std::byte* p, std::uint8_t out[4]) {
        const std::uint8_t grey = highByte(p);
        out[0] = out[1] = out[2] = grey;
        out[3] = highByte(p + 2);
    }
};

struct Rgba8Reader {
    static void read(const std::byte* p, std::uint8_t out[4]) { std::memcpy(out, p, 4); }
};

// The colour and alpha values are clamped one by one, so a colour brighter than its alpha stays
// brighter than it.
struct Rgba16FloatReader {
    static void read(const std::byte* p, std::uint8_t out[4]) {
        for (int c = 0; c < 4; ++c)
            out[c] = halfToByte(p + 2 * c);
    }
};

// The format has no alpha, so 255 is reported and the pixel counts as opaque.
struct R16FloatReader {
    static void read(const std::byte* p, std::uint8_t out[4]) {
        const std::uint8_t value = halfToByte(p);
        out[0] = out[1] = out[2] = value;
        out[3] = 255;
    }
};

// An RGBA8888 image of the samples' size, or a null image when it cannot be allocated or the
// samples do not hold width x height pixels of their format.
QImage makeImage(const ThumbnailSamples& samples) {
    const std::size_t pixelBytes = gpu::bytesPerPixel(samples.format);
    // The order matters: width and height are bounded before they are multiplied, so the product
    // stays small and the later casts to int lose nothing. The size test comes last and keeps the
    // pixel loops inside the buffer.
    if (samples.width < 1 || samples.height < 1 || samples.width > kThumbnailPixels * 2 ||
        samples.height > kThumbnailPixels ||
        samples.pixels.size() !=
            static_cast<std::size_t>(samples.width * samples.height) * pixelBytes) {
        return QImage();
    }
    QImage image(static_cast<int>(samples.width), static_cast<int>(samples.height),
                 QImage::Format_RGBA8888);
    if (!image.isNull())
        image.setDevicePixelRatio(kThumbnailDevicePixelRatio);
    return image;
}

// Integer division numbers the cells, and an even sum of column and row is light. Pixel (7, 2) is
// in cell (1, 0), sum 1, so dark; pixel (7, 8) is in cell (1, 1), sum 2, so light. Coordinates
// must not be negative.
inline std::uint8_t checkerCell(std::int64_t x, std::int64_t y) {
    return ((x / kCheckerCell + y / kCheckerCell) % 2 == 0) ? kCheckerLight : kCheckerDark;
}

template <class Reader>
void renderOverCheckerboard(const ThumbnailSamples& samples, QImage& image) {
    for (std::int64_t y = 0; y < samples.height; ++y) {
        auto* out = image.scanLine(static_cast<int>(y));
        for (std::int64_t x = 0; x < samples.width; ++x, out += 4) {
            std::uint8_t v[4];
            Reader::read(samples.pixel(x, y), v);
            const std::uint8_t cell = checkerCell(x, y);
            const std::uint8_t alpha = v[3];
            for (int c = 0; c < 3; ++c) {
                // Alpha 0 shows the bare cell even if the colour values are not zero, as they can
                // be in a float source.
                if (alpha == 0) {
                    out[c] = cell;
                } else if (alpha == 255) {
                    out[c] = v[c];
                } else {
                    // Source-over of a premultiplied colour: v + (1 - a) x cell.
                    const float f = static_cast<float>(alpha) / 255.0f;
                    // With colour 100, alpha 128 and a light cell, 100 + 0.498 x 230 is about
                    // 214.5, stored as 214.
                    const float mixed = static_cast<float>(v[c]) + (1.0f - f) * cell;
                    // The cap is needed because a colour may exceed its alpha: 200 with alpha 128
                    // over a light cell comes to about 314.
                    out[c] = mixed >= 255.0f ? 255 : static_cast<std::uint8_t>(mixed);
                }
            }
            out[3] = 255;
        }
    }
}

// Writes channel `channel` of every sample as grey.
template <class Reader>
void renderChannel(const ThumbnailSamples& samples, int channel, QImage& image) {
    for (std::int64_t y = 0; y < samples.height; ++y) {
        auto* out = image.scanLine(static_cast<int>(y));
        for (std::int64_t x = 0; x < samples.width; ++x, out += 4) {
            std::uint8_t v[4];
            Reader::read(samples.pixel(x, y), v);
            out[0] = out[1] = out[2] = v[channel];
            out[3] = 255;
        }
    }
}

// The list has count entries whatever fails: an image that cannot be made leaves an absent entry,
// so an index still names its channel.
template <class Reader>
std::vector<std::optional<QImage>> renderChannels(const ThumbnailSamples& samples, int count) {
    std::vector<std::optional<QImage>> images;
    for (int channel = 0; channel < count; ++channel) {
        QImage image = makeImage(samples);
        if (image.isNull()) {
            images.emplace_back(std::nullopt);
            continue;
        }
        renderChannel<Reader>(samples, channel, image);
        images.emplace_back(std::move(image));
    }
    return images;
}

}  // namespace

std::optional<QImage> renderLayerThumbnail(const ThumbnailSamples& samples) {
    QImage image = makeImage(samples);
    if (image.isNull())
        return std::nullopt;
    switch (samples.format) {
        case gpu::PixelFormat::RG8Unorm:
            renderOverCheckerboard<Rg8Reader>(samples, image);
            return image;
        case gpu::PixelFormat::RG16Unorm:
            renderOverCheckerboard<Rg16Reader>(samples, image);
            return image;
        case gpu::PixelFormat::RGBA8Unorm:
            renderOverCheckerboard<Rgba8Reader>(samples, image);
            return image;
        case gpu::PixelFormat::RGBA16Float:
            renderOverCheckerboard<Rgba16FloatReader>(samples, image);
            return image;
        // The image was made before the format was examined, so an unsupported format simply
        // discards it here.
        default:
            return std::nullopt;
    }
}

std::optional<QImage> renderMaskThumbnail(const ThumbnailSamples& samples) {
    if (samples.format != gpu::PixelFormat::R16Float)
        return std::nullopt;
    QImage image = makeImage(samples);
    // A null image inside a filled optional, unlike the none above, tells the caller that the
    // format was right but the image could not be made.
    if (image.isNull())
        return QImage();
    renderChannel<R16FloatReader>(samples, 0, image);
    return image;
}

std::vector<std::optional<QImage>> renderChannelThumbnails(const ThumbnailSamples& samples,
                                                           ColorMode mode) {
    // Applies to the RGBA formats. In a grey mode only channel 0 is rendered, since the reader's
    // other colour channels would add nothing.
    const int count = isGrayscale(mode) ? 1 : 3;
    switch (samples.format) {
        case gpu::PixelFormat::RGBA8Unorm:
            return renderChannels<Rgba8Reader>(samples, count);
        case gpu::PixelFormat::RGBA16Float:
            return renderChannels<Rgba16FloatReader>(samples, count);
        case gpu::PixelFormat::RG8Unorm:
            // A grey source cannot supply three separate colours, so an RGB mode gets an empty
            // list rather than three equal images.
            return isGrayscale(mode) ? renderChannels<Rg8Reader>(samples, 1)
                                     : std::vector<std::optional<QImage>>{};
        case gpu::PixelFormat::RG16Unorm:
            return isGrayscale(mode) ? renderChannels<Rg16Reader>(samples, 1)
                                     : std::vector<std::optional<QImage>>{};
        default:
            return {};
    }
}

}  // namespace velvik
