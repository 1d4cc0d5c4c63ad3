#include "fileio/HeifDecoder.h"

#include <libheif/heif.h>

#include <QColorSpace>

#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "fileio/ImageClaims.h"
#include "fileio/ZeroedImage.h"

namespace velvik::fileio {
namespace {

struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

using ContextPointer = std::unique_ptr<heif_context, ContextDeleter>;
using HandlePointer = std::unique_ptr<heif_image_handle, HandleDeleter>;

// The file's primary image as libheif reads its boxes (nothing is decoded); none when it cannot.
std::optional<std::pair<ContextPointer, HandlePointer>> openPrimary(QByteArrayView bytes,
                                                                    int maxSide) {
    ContextPointer context(heif_context_alloc());
    if (!context)
        return std::nullopt;
    heif_context_set_maximum_image_size_limit(context.get(), maxSide);
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                   static_cast<std::size_t>(bytes.size()), nullptr)
            .code != heif_error_Ok) {
        return std::nullopt;
    }
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok)
        return std::nullopt;
    return std::pair(std::move(context), HandlePointer(handle));
}

std::uint64_t bigEndian(QByteArrayView bytes, qsizetype at, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// The bytes of the media data boxes (at the top level, and "idat" within the top level's
// "meta") that lie in the file: where the coded images are, beside the boxes that describe
// them. Nullopt when one of them runs past the end of the file. A "meta" is looked into at the
// top level only: boxes nested without end would otherwise run the stack out.
std::optional<std::int64_t> mediaDataBytes(QByteArrayView bytes, qsizetype from, qsizetype to,
                                           bool topLevel = true) {
    std::int64_t total = 0;
    // Each box: a 32-bit size (1: a 64-bit size follows the type; 0: to the end), its type.
    for (qsizetype at = from; to - at >= 8;) {
        std::uint64_t size = bigEndian(bytes, at, 4);
        const QByteArrayView type = bytes.sliced(at + 4, 4);
        qsizetype header = 8;
        if (size == 1) {
            if (to - at < 16)
                break;
            size = bigEndian(bytes, at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = static_cast<std::uint64_t>(to - at);
        }
        if (size < static_cast<std::uint64_t>(header))
            break;
        const bool media = type == "mdat" || type == "idat";
        if (size > static_cast<std::uint64_t>(to - at))
            return media ? std::nullopt : std::optional(total);
        const auto end = at + static_cast<qsizetype>(size);
        if (media) {
            total += end - at - header;
        } else if (type == "meta" && topLevel) {
            // A full box: four bytes of version and flags before its children.
            const std::optional<std::int64_t> inner =
                mediaDataBytes(bytes, at + header + 4, end, false);
            if (!inner)
                return std::nullopt;
            total += *inner;
        }
        at = end;
    }
    return total;
}

bool sideInRange(int side, const DecodeLimits& limits) {
    return side >= 1 && side <= limits.maxSide;
}

// The ICC profile stored with the image, if any.
QByteArray iccProfile(const heif_image_handle* handle) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return {};
    const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    if (size == 0 || size > static_cast<std::size_t>(kMaxIccProfileBytes))
        return {};
    QByteArray profile(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
        return {};
    return profile;
}

}  // namespace

ImageClaim heifClaim(QByteArrayView bytes) {
    ImageClaim claim;
    const std::optional<std::int64_t> mediaBytes = mediaDataBytes(bytes, 0, bytes.size());
    auto primary = openPrimary(bytes, std::numeric_limits<int>::max());
    if (!primary) {
        claim.refusal =
            mediaBytes ? LoadFailureReason::notAnImage : LoadFailureReason::truncatedImage;
        return claim;
    }
    // The size after the file's own transformations (crop, rotation), as decoded.
    claim.width = heif_image_handle_get_width(primary->second.get());
    claim.height = heif_image_handle_get_height(primary->second.get());
    if (!mediaBytes)
        claim.refusal = LoadFailureReason::truncatedImage;
    else if (!fitsRatio(static_cast<double>(claim.width) * static_cast<double>(claim.height),
                        *mediaBytes, kCompressedPixelsPerByte))
        claim.refusal = LoadFailureReason::notAnImage;
    return claim;
}

bool looksLikeHeif(QByteArrayView bytes) {
    const heif_filetype_result kind =
        heif_check_filetype(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                            static_cast<int>(std::min<qsizetype>(bytes.size(), 64)));
    return kind == heif_filetype_yes_supported || kind == heif_filetype_yes_unsupported;
}

std::optional<HeifImage> decodeHeif(QByteArrayView bytes, const DecodeLimits& limits) {
    auto primary = openPrimary(bytes, static_cast<int>(limits.maxSide));
    if (!primary)
        return std::nullopt;
    const HandlePointer& handle = primary->second;

    // The size after the file's own transformations (crop, rotation), before decoding.
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (!sideInRange(width, limits) || !sideInRange(height, limits) ||
        std::int64_t{width} * height * 4 > limits.maxDecodedBytes) {
        return std::nullopt;
    }

    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options)
        return std::nullopt;
    options->convert_hdr_to_8bit = 1;  // the drawing buffer is 8-bit anyway
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          heif_chroma_interleaved_RGBA, options.get())
            .code != heif_error_Ok) {
        return std::nullopt;
    }
    std::unique_ptr<heif_image, ImageDeleter> decoded(rawImage);
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    if (!plane || heif_image_get_width(decoded.get(), heif_channel_interleaved) != width ||
        heif_image_get_height(decoded.get(), heif_channel_interleaved) != height ||
        stride < width * 4) {
        return std::nullopt;
    }

    const bool premultiplied = heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
    HeifImage result;
    result.image =
        zeroedImage(QSize(width, height), premultiplied ? QImage::Format_RGBA8888_Premultiplied
                                                        : QImage::Format_RGBA8888);
    if (result.image.isNull())
        return std::nullopt;
    for (int y = 0; y < height; ++y) {
        std::memcpy(result.image.scanLine(y), plane + static_cast<std::size_t>(y) * stride,
                    static_cast<std::size_t>(width) * 4);
    }
    result.traits.iccProfile = iccProfile(handle.get());
    result.image.setColorSpace(QColorSpace::fromIccProfile(result.traits.iccProfile));
    result.traits.bitsPerComponent = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    return result;
}

}  // namespace velvik::fileio
