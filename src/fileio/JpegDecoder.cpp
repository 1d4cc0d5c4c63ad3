#include "fileio/JpegDecoder.h"

// jpeglib.h needs the declarations of stdio.h first.
#include <jerror.h>
#include <jpeglib.h>
#include <tbb/parallel_for.h>
#include <csetjmp>
#include <cstdio>

#include <QColorSpace>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "fileio/IccConversion.h"
#include "fileio/ImageClaims.h"
#include "fileio/ZeroedImage.h"

namespace velvik::fileio {
namespace {

// The libjpeg decompressor and what its callbacks find. libjpeg reports a fatal error by
// calling error_exit, which must not return: it jumps back to the step that called libjpeg.
// Each step below sets the jump itself and holds no object with a destructor across it.
struct Decoder {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    LoadFailureReason reason = LoadFailureReason::notAnImage;
    // The components that a scan of DC coefficients has started for (an image's first scan of
    // a component always holds its DC coefficients).
    std::array<bool, MAX_COMPONENTS> dcScanned{};
    // Whether the file ended without its end marker.
    bool endedEarly = false;
};

Decoder& decoderOf(j_common_ptr info) {
    return *static_cast<Decoder*>(info->client_data);
}

[[noreturn]] void failWith(j_common_ptr info, LoadFailureReason reason) {
    Decoder& decoder = decoderOf(info);
    decoder.reason = reason;
    std::longjmp(decoder.jump, 1);
}

[[noreturn]] void exitOnError(j_common_ptr info) {
    const int code = info->err->msg_code;
    failWith(info, code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE
                       ? LoadFailureReason::tooLarge
                       : LoadFailureReason::notAnImage);
}

// Warnings are mostly damage libjpeg decodes around, as every viewer does. But entropy-coded
// data that runs out would be filled with zeros: the image data ends early, so the decode
// stops at once. Arithmetic coding may legally read zeros past its data's end, so there only
// the file's end in the middle of a scan (before its last row of blocks) tells.
void emitMessage(j_common_ptr info, int level) {
    if (level >= 0)
        return;  // a trace message
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    const int code = info->err->msg_code;
    decoderOf(info).endedEarly |= code == JWRN_JPEG_EOF;
    if (code == JWRN_HIT_MARKER || (code == JWRN_JPEG_EOF && decompress->arith_code &&
                                    decompress->input_iMCU_row + 1 < decompress->total_iMCU_rows)) {
        failWith(info, LoadFailureReason::truncatedImage);
    }
}

// Called before each step of input; notes the components of the scan being read.
void noteScan(j_common_ptr info) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->Ss != 0)
        return;
    Decoder& decoder = decoderOf(info);
    for (int i = 0; i < decompress->comps_in_scan; ++i) {
        const int component = decompress->cur_comp_info[i]->component_index;
        if (component >= 0 && component < MAX_COMPONENTS)
            decoder.dcScanned[static_cast<std::size_t>(component)] = true;
    }
}

// The memory libjpeg needs for the declared image: the coefficients of the whole image when it
// comes in more than one scan, and its row buffers (a few rows of blocks of every component at
// each stage, generously).
std::int64_t memoryClaim(const jpeg_decompress_struct& info, bool multiScan) {
    std::int64_t claim = std::int64_t{4} << 20;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const std::int64_t columns = component.width_in_blocks + component.h_samp_factor;
        const std::int64_t rows = component.height_in_blocks + component.v_samp_factor;
        if (multiScan)
            claim += columns * rows * DCTSIZE2 * std::int64_t{sizeof(JCOEF)};
        claim += columns * DCTSIZE * info.max_v_samp_factor * DCTSIZE * 8;
    }
    claim += std::int64_t{info.image_width + 64} * info.max_v_samp_factor * DCTSIZE * 4 * 4;
    return claim;
}

// Sets the decompressor up; fails only for want of memory.
bool create(Decoder& decoder, const DecodeLimits& limits) {
    if (setjmp(decoder.jump))
        return false;
    jpeg_create_decompress(&decoder.info);
    decoder.info.progress = &decoder.progress;
    // The header's own allocations (tables) are small.
    decoder.info.mem->max_memory_to_use =
        std::min<long>(64 << 20, static_cast<long>(limits.maxDecodedBytes));
    return true;
}

bool readHeader(Decoder& decoder, QByteArrayView bytes) {
    if (setjmp(decoder.jump))
        return false;
    jpeg_mem_src(&decoder.info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    return jpeg_read_header(&decoder.info, TRUE) == JPEG_HEADER_OK;
}

// Whether a progressive image's scans brought every coefficient of every component to its last
// bit.
bool progressionDone(const jpeg_decompress_struct& info) {
    for (int c = 0; c < info.num_components; ++c) {
        for (int k = 0; k < DCTSIZE2; ++k) {
            if (info.coef_bits[c][k] != 0)
                return false;
        }
    }
    return true;
}

// Reads every scan a file of more than one scan holds, then checks that each component had its
// DC coefficients coded, and that a progressive file that ends without its end marker ends after
// its last scan, not between two.
bool start(Decoder& decoder, bool multiScan) {
    if (setjmp(decoder.jump))
        return false;
    jpeg_start_decompress(&decoder.info);
    if (!multiScan)
        return true;
    for (int c = 0; c < decoder.info.num_components; ++c) {
        const bool coded = decoder.info.progressive_mode ? decoder.info.coef_bits[c][0] >= 0
                                                         : decoder.dcScanned[std::size_t(c)];
        if (!coded) {
            decoder.reason = LoadFailureReason::truncatedImage;
            return false;
        }
    }
    if (decoder.info.progressive_mode && decoder.endedEarly && !progressionDone(decoder.info)) {
        decoder.reason = LoadFailureReason::truncatedImage;
        return false;
    }
    return true;
}

// Decodes every row into rows + y x stride.
bool readRows(Decoder& decoder, std::uint8_t* rows, std::size_t stride) {
    if (setjmp(decoder.jump))
        return false;
    jpeg_decompress_struct& info = decoder.info;
    constexpr JDIMENSION kBatch = 16;
    JSAMPROW batch[kBatch];
    while (info.output_scanline < info.output_height) {
        const JDIMENSION count = std::min(kBatch, info.output_height - info.output_scanline);
        for (JDIMENSION i = 0; i < count; ++i)
            batch[i] = rows + std::size_t{info.output_scanline + i} * stride;
        jpeg_read_scanlines(&info, batch, count);
    }
    return true;
}

// Qt's reader's conversion of CMYK without a profile: the samples as Adobe's writers store
// them (inverted), each of cyan, magenta and yellow darkened by black.
QImage plainCmyk(const std::vector<std::uint8_t>& samples, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    tbb::parallel_for(0, height, [&](int y) {
        const std::uint8_t* in = samples.data() + static_cast<std::size_t>(y) * stride;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, in += 4) {
            const int k = in[3];
            out[x] = qRgb(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
        }
    });
    return image;
}

IOResult<QImage> decode(Decoder& decoder, QByteArrayView bytes, const SourceTraits& traits,
                        const DecodeLimits& limits) {
    jpeg_decompress_struct& info = decoder.info;
    if (!readHeader(decoder, bytes))
        return decoder.reason;
    const std::int64_t width = info.image_width, height = info.image_height;
    const int components = info.num_components;
    if (components != 1 && components != 3 && components != 4)
        return LoadFailureReason::notAnImage;
    const bool cmyk = components == 4;
    // CMYK is decoded to its samples, then converted to RGBA: 8 bytes a pixel in all.
    const std::int64_t bytesPerPixel = components == 1 ? 1 : cmyk ? 8 : 4;
    if (width < 1 || height < 1 || width > limits.maxSide || height > limits.maxSide ||
        width * height * bytesPerPixel > limits.maxDecodedBytes) {
        return LoadFailureReason::tooLarge;
    }
    if (const ImageClaim claim = jpegClaim(bytes); claim.refusal)
        return *claim.refusal;

    // Qt's reader's settings, for the same pixels: the accurate integer transform and smooth
    // upsampling of subsampled colour.
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = TRUE;
    info.out_color_space = components == 1 ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    const bool multiScan = info.progressive_mode || info.comps_in_scan < components;
    info.mem->max_memory_to_use =
        static_cast<long>(std::min(memoryClaim(info, multiScan), limits.maxDecodedBytes));

    QImage image;
    std::vector<std::uint8_t> samples;
    if (cmyk) {
        samples.resize(static_cast<std::size_t>(width * height * 4));
    } else {
        image = zeroedImage(QSize(static_cast<int>(width), static_cast<int>(height)),
                            components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
        if (image.isNull())
            return LoadFailureReason::tooLarge;
    }
    if (!start(decoder, multiScan))
        return decoder.reason;
    const bool read =
        cmyk ? readRows(decoder, samples.data(), static_cast<std::size_t>(width) * 4)
             : readRows(decoder, image.bits(), static_cast<std::size_t>(image.bytesPerLine()));
    if (!read)
        return decoder.reason;

    if (cmyk) {
        if (!traits.iccProfile.isEmpty()) {
            // Adobe's writers, which add their APP14 marker, store CMYK inverted.
            if (std::optional<QImage> converted = convertCmykToSrgb(
                    samples.data(), static_cast<std::size_t>(width) * 4, static_cast<int>(width),
                    static_cast<int>(height), traits.iccProfile, info.saw_Adobe_marker)) {
                return std::move(*converted);
            }
        }
        image = plainCmyk(samples, static_cast<int>(width), static_cast<int>(height));
        if (image.isNull())
            return LoadFailureReason::tooLarge;
        return image;
    }
    if (!traits.iccProfile.isEmpty()) {
        const QColorSpace space = QColorSpace::fromIccProfile(traits.iccProfile);
        if (space.isValid())
            image.setColorSpace(space);
    }
    return image;
}

}  // namespace

IOResult<QImage> decodeJpeg(QByteArrayView bytes, const SourceTraits& traits,
                            const DecodeLimits& limits) {
    Decoder decoder;
    decoder.info.err = jpeg_std_error(&decoder.errors);
    decoder.errors.error_exit = exitOnError;
    decoder.errors.emit_message = emitMessage;
    decoder.progress.progress_monitor = noteScan;
    decoder.info.client_data = &decoder;
    if (!create(decoder, limits))
        return LoadFailureReason::tooLarge;
    IOResult<QImage> result = decode(decoder, bytes, traits, limits);
    jpeg_destroy_decompress(&decoder.info);
    return result;
}

}  // namespace velvik::fileio
