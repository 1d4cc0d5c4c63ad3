#include "fileio/HeifDecoder.h"

#include <libheif/heif.h>

#include <QColorSpace>

#include <cstring>
#include <memory>

#include "fileio/ImageClaims.h"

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

bool looksLikeHeif(const QByteArray& bytes) {
    const heif_filetype_result kind =
        heif_check_filetype(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                            static_cast<int>(std::min<qsizetype>(bytes.size(), 64)));
    return kind == heif_filetype_yes_supported || kind == heif_filetype_yes_unsupported;
}

std::optional<HeifImage> decodeHeif(const QByteArray& bytes, const DecodeLimits& limits) {
    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context)
        return std::nullopt;
    heif_context_set_maximum_image_size_limit(context.get(), static_cast<int>(limits.maxSide));
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                   static_cast<std::size_t>(bytes.size()), nullptr)
            .code != heif_error_Ok) {
        return std::nullopt;
    }
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, HandleDeleter> handle(rawHandle);

    // The size after the file's own transformations (crop, rotation), before decoding.
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (!sideInRange(width, limits) || !sideInRange(height, limits) ||
        std::int64_t{width} * height * 4 > limits.maxDecodedBytes ||
        !imageClaimsFitBytes("heif", width, height, bytes)) {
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
        QImage(width, height,
               premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888);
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
