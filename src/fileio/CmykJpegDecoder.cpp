#include "fileio/CmykJpegDecoder.h"

// jpeglib.h needs the declarations of stdio.h first.
#include <jpeglib.h>
#include <csetjmp>
#include <cstdio>

#include <cstdint>
#include <vector>

#include "fileio/IccConversion.h"

namespace velvik::fileio {
namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back
// to the decode, which then cleans up. Warnings (a damaged but decodable scan) are not fatal.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void jumpOnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void stayQuiet(j_common_ptr, int) {}

// The raw samples of the decode, as libjpeg leaves them: 4 bytes per pixel.
struct CmykSamples {
    int width = 0;
    int height = 0;
    bool inverted = false;
    std::vector<std::uint8_t> bytes;
};

// The libjpeg part; holds no object with a destructor across the jump except those declared
// before setjmp, which stay valid. False on any failure.
bool readCmyk(const QByteArray& file, const DecodeLimits& limits, CmykSamples& out) {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpOnError;
    errors.base.emit_message = stayQuiet;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.constData()),
                 static_cast<unsigned long>(file.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.num_components != 4) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const std::int64_t width = info.image_width, height = info.image_height;
    if (width < 1 || height < 1 || width > limits.maxSide || height > limits.maxSide ||
        width * height * 8 > limits.maxDecodedBytes) {  // the samples and the RGBA result
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_CMYK;  // YCCK files are turned into CMYK by libjpeg
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    // Adobe's writers, which add their APP14 marker, store CMYK inverted.
    out.inverted = info.saw_Adobe_marker;
    out.bytes.assign(static_cast<std::size_t>(width * height * 4), 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            out.bytes.data() + static_cast<std::size_t>(info.output_scanline) * width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

std::optional<QImage> decodeCmykJpeg(const QByteArray& bytes, QByteArrayView profile,
                                     const DecodeLimits& limits) {
    CmykSamples samples;
    if (!readCmyk(bytes, limits, samples))
        return std::nullopt;
    return convertCmykToSrgb(samples.bytes.data(), static_cast<std::size_t>(samples.width) * 4,
                             samples.width, samples.height, profile, samples.inverted);
}

}  // namespace velvik::fileio
