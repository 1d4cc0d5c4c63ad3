/*
 * Builds colour-management fixtures in memory: ICC profiles, a CMYK JPEG, and the byte blocks that
 * carry a profile or an orientation inside JPEG, WebP and PNG data. The profiles are lookup tables
 * that lcms fills by calling a sampler at each grid node, and saveProfile turns them into bytes.
 * inkColour defines what a set of inks looks like and also feeds the CMYK table, so it gives the
 * expected colour for that profile.
 */
#include "ColourFixtures.h"

// jpeglib.h needs the declarations of stdio.h first.
#include <jpeglib.h>
#include <lcms2.h>
#include <zlib.h>
#include <cstdio>

#include <algorithm>
#include <cmath>

namespace velvik::fileio::testing {
namespace {

// sRGB's linear components to CIE XYZ under the D50 white of ICC's connection space.
constexpr double kSrgbToXyzD50[3][3] = {{0.4360747, 0.3850649, 0.1430804},
                                        {0.2225045, 0.7168786, 0.0606169},
                                        {0.0139322, 0.0971045, 0.7141733}};

// Needed for the ink table only, since the RGB profile applies the same curve in its input stage.
// For example, 0.5 becomes about 0.214.
double srgbToLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// XYZ as a 16-bit connection-space value (1.0 is 32768).
void encodeXyz(const double linear[3], cmsUInt16Number out[3]) {
    for (int row = 0; row < 3; ++row) {
        double xyz = 0;
        for (int c = 0; c < 3; ++c)
            xyz += kSrgbToXyzD50[row][c] * linear[c];
        // White (1, 1, 1) has Y = 1 and so gives 32768. The long bounds match lround's result, as
        // std::clamp needs one type.
        out[row] = static_cast<cmsUInt16Number>(std::clamp(std::lround(xyz * 32768), 0L, 65535L));
    }
}

// Takes over the handle and closes it on either path, so the caller must not use it again. The
// first save, without a buffer, only yields the size; if that fails the result is empty.
QByteArray saveProfile(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    QByteArray bytes;
    if (cmsSaveProfileToMem(profile, nullptr, &size)) {
        bytes.resize(static_cast<qsizetype>(size));
        cmsSaveProfileToMem(profile, bytes.data(), &size);
    }
    cmsCloseProfile(profile);
    return bytes;
}

// A version 2 profile of the class and colour model with an XYZ connection space and, as
// its only colour tag, a lookup table: input curves (identity when none), a grid of
// gridPoints per input filled by sample, identity output curves.
QByteArray lookupTableProfile(cmsProfileClassSignature kind, cmsColorSpaceSignature model,
                              int inputs, cmsToneCurve* const* inputCurves, int gridPoints,
                              cmsSAMPLER16 sample) {
    cmsPipeline* table = cmsPipelineAlloc(nullptr, inputs, 3);
    // Stages run in the order they are inserted, and the pipeline owns them from then on, so none
    // is freed separately.
    cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, inputs, inputCurves));
    cmsStage* grid = cmsStageAllocCLut16bit(nullptr, gridPoints, inputs, 3, nullptr);
    // Visits gridPoints to the power of inputs nodes: 8 for the RGB table, 1296 for CMYK. The
    // sampler must return TRUE or the walk stops.
    cmsStageSampleCLut16bit(grid, sample, nullptr, 0);
    cmsPipelineInsertStage(table, cmsAT_END, grid);
    cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    // Set before the tags are written, because lcms picks the table's storage type by the profile
    // version.
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, kind);
    cmsSetColorSpace(profile, model);
    cmsSetPCS(profile, cmsSigXYZData);
    const cmsCIEXYZ white = {0.9642, 1.0, 0.8249};
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, &white);
    cmsWriteTag(profile, cmsSigAToB0Tag, table);
    cmsPipelineFree(table);
    return saveProfile(profile);
}

// The first channel drives blue and the third red: full first channel alone gives linear (0, 0,
// 1). Reading the pixels without the profile therefore exchanges red and blue.
cmsInt32Number swappedSample(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    // The table's input has already passed sRGB's curve: it is linear.
    const double linear[3] = {in[2] / 65535.0, in[1] / 65535.0, in[0] / 65535.0};
    encodeXyz(linear, out);
    return TRUE;
}

cmsInt32Number inkSample(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    // Six grid points put the nodes at multiples of 13107, which are exactly multiples of 51 in 8
    // bits, so this rounding loses nothing.
    const QColor colour = inkColour({static_cast<int>(std::lround(in[0] * 255.0 / 65535)),
                                     static_cast<int>(std::lround(in[1] * 255.0 / 65535)),
                                     static_cast<int>(std::lround(in[2] * 255.0 / 65535)),
                                     static_cast<int>(std::lround(in[3] * 255.0 / 65535))});
    const double linear[3] = {srgbToLinear(colour.redF()), srgbToLinear(colour.greenF()),
                              srgbToLinear(colour.blueF())};
    encodeXyz(linear, out);
    return TRUE;
}

void appendBigEndian16(QByteArray& out, int value) {
    out.append(static_cast<char>((value >> 8) & 0xFF));
    out.append(static_cast<char>(value & 0xFF));
}

void appendLittleEndian(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void appendRiffChunk(QByteArray& out, const char* type, const QByteArray& data) {
    out.append(type, 4);
    appendLittleEndian(out, static_cast<std::uint32_t>(data.size()), 4);
    out.append(data);
    // The padding byte is not counted in the size field: 5 bytes of data are stored as 6 under a
    // size of 5.
    if (data.size() % 2)
        out.append('\0');
}

}  // namespace

QByteArray swappedRgbProfile() {
    const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    // lcms copies the curves into the stage, so one curve can serve three channels and is freed
    // once.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    // Linear light to XYZ is linear, so a grid of two points per axis holds it exactly.
    QByteArray profile =
        lookupTableProfile(cmsSigDisplayClass, cmsSigRgbData, 3, curves, 2, swappedSample);
    cmsFreeToneCurve(curve);
    return profile;
}

// Full ink is 255. Cyan also dims green by up to 30% and magenta dims blue by up to 20%, so full
// cyan gives (0, 0.7, 1) where the plain CMYK formula gives (0, 1, 1).
QColor inkColour(const Inks& inks) {
    const double c = inks[0] / 255.0, m = inks[1] / 255.0, y = inks[2] / 255.0, k = inks[3] / 255.0;
    return QColor::fromRgbF(static_cast<float>((1 - c) * (1 - k)),
                            static_cast<float>((1 - m) * (1 - 0.3 * c) * (1 - k)),
                            static_cast<float>((1 - y) * (1 - 0.2 * m) * (1 - k)));
}

QByteArray cmykProfile() {
    return lookupTableProfile(cmsSigOutputClass, cmsSigCmykData, 4, nullptr, 6, inkSample);
}

QByteArray cmykJpeg(const std::vector<Inks>& blocks, const QByteArray& profile) {
    // A multiple of the 8-pixel DCT block, so no DCT block mixes two inks.
    constexpr int kBlock = 16;
    const int width = kBlock * static_cast<int>(blocks.size());
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 4; ++c)
            row[static_cast<std::size_t>(x * 4 + c)] =
                static_cast<std::uint8_t>(255 - blocks[static_cast<std::size_t>(x / kBlock)][c]);
    }
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates the memory itself, and the caller must free it.
    // Pointer and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = kBlock;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, JCS_CMYK);  // with Adobe's marker: inverted samples
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (!profile.isEmpty()) {
        // Markers must go in after jpeg_start_compress and before the first scanline.
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(profile.constData()),
                               static_cast<unsigned int>(profile.size()));
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    std::free(buffer);
    return bytes;
}

QByteArray exifOrientationBlock(int orientation) {
    // The explicit length keeps the zero bytes. This is the bare TIFF block, without the Exif
    // prefix a JPEG segment carries.
    QByteArray exif("MM\0*\0\0\0\x08", 8);  // header, first directory at 8
    appendBigEndian16(exif, 1);             // one entry
    appendBigEndian16(exif, 0x0112);        // orientation
    appendBigEndian16(exif, 3);             // SHORT
    exif.append(QByteArray("\0\0\0\x01", 4));
    // A SHORT fills the first half of the four-byte value field; the next two bytes pad it.
    appendBigEndian16(exif, orientation);
    appendBigEndian16(exif, 0);
    exif.append(QByteArray(4, '\0'));  // no next directory
    return exif;
}

QByteArray withJpegSegment(const QByteArray& jpeg, std::uint8_t marker, const QByteArray& data) {
    QByteArray segment;
    segment.append('\xFF');
    segment.append(static_cast<char>(marker));
    // The length includes its own two bytes but not the marker, so data can hold at most 65533
    // bytes.
    appendBigEndian16(segment, static_cast<int>(data.size()) + 2);
    segment.append(data);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QByteArray withJpegProfile(const QByteArray& jpeg, const QByteArray& profile) {
    // The trailing ones mean segment 1 of 1, so the profile must fit in one segment: 65519 bytes
    // at most.
    return withJpegSegment(jpeg, 0xE2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + profile);
}

QByteArray withWebpChunks(const QByteArray& webp, int width, int height, const QByteArray& icc,
                          const QByteArray& exif) {
    QByteArray header;
    header.append(static_cast<char>((icc.isEmpty() ? 0 : 0x20) | (exif.isEmpty() ? 0 : 0x08)));
    header.append(QByteArray(3, '\0'));
    // Sizes are stored minus one: a width of 4 is written as 3.
    appendLittleEndian(header, static_cast<std::uint32_t>(width - 1), 3);
    appendLittleEndian(header, static_cast<std::uint32_t>(height - 1), 3);
    QByteArray chunks;
    appendRiffChunk(chunks, "VP8X", header);
    if (!icc.isEmpty())
        appendRiffChunk(chunks, "ICCP", icc);
    chunks.append(webp.mid(12));  // the image chunk of the simple file
    if (!exif.isEmpty())
        appendRiffChunk(chunks, "EXIF", exif);
    QByteArray file("RIFF");
    // Counts the WEBP tag and the chunks, but not RIFF or this field.
    appendLittleEndian(file, static_cast<std::uint32_t>(chunks.size() + 4), 4);
    file.append("WEBP");
    return file + chunks;
}

QByteArray iccpChunkData(const QByteArray& profile) {
    // Starts as the worst-case size; compress replaces it with the real one, to which the buffer
    // is then cut.
    uLongf packedSize = compressBound(static_cast<uLong>(profile.size()));
    QByteArray packed(static_cast<qsizetype>(packedSize), '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
             reinterpret_cast<const Bytef*>(profile.constData()),
             static_cast<uLong>(profile.size()));
    packed.resize(static_cast<qsizetype>(packedSize));
    // Profile name, its terminating zero, then compression method 0, which is zlib.
    return QByteArray("icc\0\0", 5) + packed;
}

}  // namespace velvik::fileio::testing
