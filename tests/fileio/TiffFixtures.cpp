/*
 * Writes TIFF files through libtiff and computes, by the same functions, the samples they hold.
 * patternSample gives one sample from its coordinates, channel and page; patternRow packs samples
 * into a row as libtiff takes it; writeTiff sets the fields of each page, then feeds it such rows
 * as strips or tiles. Because a sample depends on nothing else, a test can ask for the expected
 * value of any pixel without reading the file. The float helpers convert between doubles and the
 * 16, 24 and 32-bit stored forms.
 */
#include "TiffFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace velvik::fileio::testing {

// Any width other than 16 or 24 gets the layout of the 32-bit float.
FloatBits floatBits(int bits) {
    return bits == 16 ? FloatBits{5, 10} : bits == 24 ? FloatBits{7, 16} : FloatBits{8, 23};
}

// value as stored in a float of bits, its mantissa cut short (NaN as a quiet NaN).
std::uint32_t storedFloat(double value, int bits) {
    const auto [exponentBits, mantissaBits] = floatBits(bits);
    const std::uint32_t sign = std::signbit(value) ? 1u << (bits - 1) : 0;
    const std::uint32_t allOnes = (1u << exponentBits) - 1;
    const int bias = (1 << (exponentBits - 1)) - 1;
    const double magnitude = std::fabs(value);
    // NaN leaves here without its sign; in 16 bits it is 0x7E00.
    if (std::isnan(value))
        return allOnes << mantissaBits | 1u << (mantissaBits - 1);
    int exponent = 0;
    const double fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction x 2^exponent
    // frexp's fraction lies in 0.5...1, so the stored exponent is one less than the one it
    // returns. Infinity is tested first, as frexp leaves its exponent unspecified. A value too
    // large becomes infinity: 65536 in 16 bits gives 16 + 15 = 31, all ones.
    if (std::isinf(value) || exponent - 1 + bias >= static_cast<int>(allOnes))
        return sign | allOnes << mantissaBits;
    if (magnitude == 0 || exponent - 1 + bias <= 0) {  // zero or denormal: units of 2^(1 - bias)
        // In 16 bits the scale is 2^24: 1e-6 becomes 16.78, cut to 16. Zero needs its own test
        // above, since frexp returns exponent 0 for it, which would pass for a normal number.
        const auto units =
            static_cast<std::uint32_t>(std::ldexp(magnitude, mantissaBits - (1 - bias)));
        return sign | units;
    }
    const auto field = static_cast<std::uint32_t>(exponent - 1 + bias);
    // Doubling the fraction and taking 1 away drops the leading one, which is not stored. 1.5 in
    // 16 bits is 0.75 x 2^1: field 15, mantissa 512, stored as 0x3E00.
    const auto mantissa = static_cast<std::uint32_t>(std::ldexp(2 * fraction - 1, mantissaBits));
    return sign | field << mantissaBits | mantissa;
}

// The value of a float of bits as stored.
double floatValue(std::uint32_t stored, int bits) {
    const auto [exponentBits, mantissaBits] = floatBits(bits);
    const std::uint32_t allOnes = (1u << exponentBits) - 1;
    const int bias = (1 << (exponentBits - 1)) - 1;
    const std::uint32_t field = stored >> mantissaBits & allOnes;
    const std::uint32_t mantissa = stored & ((1u << mantissaBits) - 1);
    const double sign = stored >> (bits - 1) & 1 ? -1 : 1;
    if (field == allOnes)
        return mantissa ? std::nan("") : sign * INFINITY;
    if (field == 0)
        return sign * std::ldexp(mantissa, 1 - bias - mantissaBits);
    // The leading one is put back: 0x3E00 gives 1536 x 2^(15 - 15 - 10) = 1.5.
    return sign * std::ldexp(static_cast<double>(mantissa | 1u << mantissaBits),
                             static_cast<int>(field) - bias - mantissaBits);
}

// A floating-point sample's 16-bit level: 0...1 the full range, clamped, NaN as 0.
std::uint32_t floatLevel16(double value) {
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // gives 0.
    if (!(value > 0))
        return 0;
    return static_cast<std::uint32_t>(std::floor(std::min(value, 1.0) * 65535 + 0.5));
}

std::uint32_t patternSample(const TiffLayout& layout, std::uint32_t x, std::uint32_t y, int c,
                            int page) {
    const std::uint32_t value = x * 37 + y * 91 + static_cast<std::uint32_t>(c * 53 + page * 101);
    if (layout.sampleFormat == SAMPLEFORMAT_IEEEFP) {
        // Values across -0.1...1.1 in fine steps, and every kind of value that lies outside
        // 0...1 or on a 16-bit level's rounding edge.
        constexpr double kSpecial[] = {0,    1,   0.5,  NAN,  INFINITY,      -INFINITY,
                                       -0.5, 1.5, 1e-6, -0.0, 100.5 / 65535, 0.5 / 65535};
        // Where value modulo 97 is below 12 the sample is one of the special values, so they are
        // scattered over the image; the rest take a fraction of 0...1 in steps of 1/10006,
        // stretched to -0.1...1.1.
        const std::uint32_t k = value % 97;
        const double v = k < std::size(kSpecial)
                             ? kSpecial[k]
                             : -0.1 + 1.2 * ((value * 2897 + x * y * 13) % 10007) / 10006.0;
        return storedFloat(v, layout.bits);
    }
    // The factor spreads the small sums over all 16 bits; narrower samples just keep the low bits,
    // so 259 in 8 bits is 3.
    if (layout.bits == 16)
        return (value * 2897 + x * y * 13) & 0xFFFF;
    return value & ((1u << layout.bits) - 1);
}

// The samples of one row of one plane (plane -1: every sample, interleaved).
std::vector<std::uint8_t> patternRow(const TiffLayout& layout, std::uint32_t y, int plane,
                                     int page) {
    const int first = plane < 0 ? 0 : plane;
    const int count = plane < 0 ? layout.samples : 1;
    // Rounded up to whole bytes: 21 pixels of three 1-bit samples are 63 bits, 8 bytes.
    std::vector<std::uint8_t> row((layout.width * count * layout.bits + 7) / 8);
    std::uint64_t bit = 0;
    for (std::uint32_t x = 0; x < layout.width; ++x) {
        for (int c = first; c < first + count; ++c, bit += layout.bits) {
            const std::uint32_t value = patternSample(layout, x, y, c, page);
            if (layout.bits >= 16) {
                // native order, as libtiff takes it
                std::memcpy(&row[bit / 8], &value, layout.bits / 8);
            } else {
                // Samples below 16 bits are packed from the highest bit of each byte down, so of
                // two 4-bit samples the first takes the high half.
                for (int b = layout.bits - 1; b >= 0; --b, ++bit) {
                    if (value >> b & 1)
                        row[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
                }
                // The inner loop has already moved past the sample, and the outer loop's step will
                // do so again.
                bit -= layout.bits;
            }
        }
    }
    return row;
}

QByteArray writeTiff(const TiffLayout& layout) {
    // The folder is removed when the function returns, so the file has to be read into memory
    // before that.
    const QTemporaryDir dir;
    const QString path = dir.filePath("a.tif");
    // In libtiff's modes, 8 asks for BigTIFF, and b or l sets the byte order of the file.
    const std::string mode =
        std::string("w") + (layout.big ? "8" : "") + (layout.bigEndian ? "b" : "l");
    TIFF* tiff = TIFFOpen(path.toLocal8Bit().constData(), mode.c_str());
    if (!tiff)
        return {};
    // TIFFWriteDirectory ends a page and leaves libtiff with an empty directory, so every field is
    // set again for each page.
    for (int page = 0; page < layout.pages; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.planar);
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, layout.sampleFormat);
        // The predictor and the JPEG settings below belong to the codec, which libtiff only sets
        // up once the compression field is set.
        if (layout.predictor != PREDICTOR_NONE)
            TIFFSetField(tiff, TIFFTAG_PREDICTOR, layout.predictor);
        if (layout.extra) {
            const std::uint16_t kinds[] = {*layout.extra};
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, kinds);
        }
        if (layout.compression == COMPRESSION_JPEG) {
            TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 90);
            // Every strip a whole JPEG stream, tables included, so that the files laid out by
            // hand below need no JPEGTables field.
            TIFFSetField(tiff, TIFFTAG_JPEGTABLESMODE, 0);
        }
        if (!layout.iccProfile.isEmpty()) {
            TIFFSetField(tiff, TIFFTAG_ICCPROFILE,
                         static_cast<std::uint32_t>(layout.iccProfile.size()),
                         layout.iccProfile.constData());
        }
        std::vector<std::uint16_t> map[3];
        if (layout.photometric == PHOTOMETRIC_PALETTE) {
            const std::size_t entries = std::size_t{1} << layout.bits;
            for (std::size_t i = 0; i < entries; ++i) {
                // The ramp runs from 0 to 65535 whatever the depth: with 16 entries the step is
                // 4369.
                const auto grey = static_cast<std::uint16_t>(i * 65535 / (entries - 1));
                map[0].push_back(grey);
                map[1].push_back(layout.greyPalette ? grey : static_cast<std::uint16_t>(i * 7919));
                map[2].push_back(layout.greyPalette ? grey : static_cast<std::uint16_t>(~grey));
            }
            TIFFSetField(tiff, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
        }
        const int planes = layout.planar == PLANARCONFIG_SEPARATE ? layout.samples : 1;
        if (layout.tile) {
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tile);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tile);
            const std::uint16_t tileSamples = planes > 1 ? 1 : layout.samples;
            const std::size_t rowBytes = (layout.tile * tileSamples * layout.bits + 7) / 8;
            for (int plane = 0; plane < planes; ++plane) {
                for (std::uint32_t ty = 0; ty < layout.height; ty += layout.tile) {
                    for (std::uint32_t tx = 0; tx < layout.width; tx += layout.tile) {
                        // Tiles are written at full size even where they reach past the image;
                        // what lies outside stays zero.
                        std::vector<std::uint8_t> tile(rowBytes * layout.tile);
                        for (std::uint32_t y = ty; y < std::min(ty + layout.tile, layout.height);
                             ++y) {
                            const std::vector<std::uint8_t> row =
                                patternRow(layout, y, planes > 1 ? plane : -1, page);
                            // Tile sides are multiples of 16 in TIFF, so a tile starts on a whole
                            // byte even at 1 bit a sample.
                            const std::size_t at = tx * tileSamples * layout.bits / 8;
                            // The last tile across takes what is left: a row of 63 bytes in tiles
                            // of 48 gives it 15.
                            const std::size_t n = std::min(rowBytes, row.size() - at);
                            std::memcpy(&tile[(y - ty) * rowBytes], &row[at], n);
                        }
                        TIFFWriteTile(tiff, tile.data(), tx, ty, 0,
                                      static_cast<std::uint16_t>(plane));
                    }
                }
            }
        } else {
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
            for (int plane = 0; plane < planes; ++plane) {
                // Rows go in order within a plane, as a compressed strip cannot be written out of
                // order. Each is made afresh, since libtiff may swap its bytes in place.
                for (std::uint32_t y = 0; y < layout.height; ++y) {
                    std::vector<std::uint8_t> row =
                        patternRow(layout, y, planes > 1 ? plane : -1, page);
                    TIFFWriteScanline(tiff, row.data(), y, static_cast<std::uint16_t>(plane));
                }
            }
        }
        TIFFWriteDirectory(tiff);
    }
    // Closing writes out what libtiff still holds, so it comes before the file is read back.
    TIFFClose(tiff);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace velvik::fileio::testing
