#pragma once

// TIFF files written by libtiff from a layout of fields, their samples from a pattern that
// reaches 0 and the largest value in each channel: the TIFF decoder's tests and the walks over
// every decoder's files share them.

#include <tiffio.h>

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace velvik::fileio::testing {

// A file libtiff writes: every field as given, samples from a pattern that reaches 0 and the
// largest value in each channel.
struct TiffLayout {
    std::uint32_t width = 21, height = 19;
    std::uint16_t samples = 3, bits = 8;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    // The ExtraSamples field's one kind (EXTRASAMPLE_UNSPECIFIED included); none for no field.
    std::optional<std::uint16_t> extra;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint32_t tile = 0;  // the tiles' side, or 0 for strips
    std::uint32_t rowsPerStrip = 4;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;  // SAMPLEFORMAT_IEEEFP: 16, 24 or 32 bits
    std::uint16_t predictor = PREDICTOR_NONE;
    bool big = false;        // BigTIFF
    bool bigEndian = false;  // "MM": libtiff swaps the samples on writing and on reading
    bool greyPalette = false;
    int pages = 1;
    QByteArray iccProfile;
};

// A float of 1 sign, exponent and mantissa bits (IEEE's half: 5 and 10; the 24-bit float:
// 7 and 16; the 32-bit float: 8 and 23).
struct FloatBits {
    int exponent, mantissa;
};
FloatBits floatBits(int bits);

// value as stored in a float of bits, its mantissa cut short (NaN as a quiet NaN).
std::uint32_t storedFloat(double value, int bits);
// The value of a float of bits as stored.
double floatValue(std::uint32_t stored, int bits);
// A floating-point sample's 16-bit level: 0...1 the full range, clamped, NaN as 0.
std::uint32_t floatLevel16(double value);

// Sample c of pixel (x, y) of a page, as stored (a float's bits for floating-point samples).
std::uint32_t patternSample(const TiffLayout& layout, std::uint32_t x, std::uint32_t y, int c,
                            int page);
// The samples of one row of one plane (plane -1: every sample, interleaved).
std::vector<std::uint8_t> patternRow(const TiffLayout& layout, std::uint32_t y, int plane,
                                     int page);
// The file libtiff writes for the layout; empty where it cannot.
QByteArray writeTiff(const TiffLayout& layout);

}  // namespace velvik::fileio::testing
