#include "fileio/TiffDecoder.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tiffio.h>

#include <QColorSpace>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "fileio/ExifOrientation.h"
#include "fileio/ImageClaims.h"
#include "fileio/PremultipliedComponent.h"
#include "fileio/TiffClaims.h"
#include "fileio/TiffDirectory.h"
#include "fileio/TiffSamples.h"
#include "fileio/ZeroedImage.h"

namespace velvik::fileio {
namespace {

// The file in memory, as libtiff's client procedures see it.
struct MemoryFile {
    QByteArrayView bytes;
    std::uint64_t position = 0;
};

tmsize_t readMemory(thandle_t handle, void* out, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    const auto total = static_cast<std::uint64_t>(file->bytes.size());
    if (size <= 0 || file->position >= total)
        return 0;
    const std::uint64_t n = std::min(static_cast<std::uint64_t>(size), total - file->position);
    std::memcpy(out, file->bytes.data() + file->position, n);
    file->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t writeNothing(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    const std::uint64_t base = whence == SEEK_CUR   ? file->position
                               : whence == SEEK_END ? static_cast<std::uint64_t>(file->bytes.size())
                                                    : 0;
    if (offset > UINT64_MAX - base)
        return static_cast<toff_t>(-1);
    // Past the end is allowed: a read there gets nothing, which libtiff reports.
    file->position = base + offset;
    return file->position;
}

int closeNothing(thandle_t) {
    return 0;
}

toff_t memorySize(thandle_t handle) {
    return static_cast<toff_t>(static_cast<MemoryFile*>(handle)->bytes.size());
}

// The bytes serve as libtiff's mapped file, so that strips are decoded from them without a
// copy. libtiff never writes to a file it maps for reading (its own mappings are read-only).
int mapMemory(thandle_t handle, void** base, toff_t* size) {
    const auto* file = static_cast<MemoryFile*>(handle);
    *base = const_cast<char*>(file->bytes.data());
    *size = static_cast<toff_t>(file->bytes.size());
    return 1;
}

void unmapNothing(thandle_t, void*, toff_t) {}

// What libtiff said through one handle.
struct Messages {
    bool error = false;
    // An error or warning said that the coded data ran out before the samples did.
    bool dataEnded = false;
};

// libtiff's and libjpeg's words for data that stops early: a read short of a strip or tile,
// a decoder left without input, an LZW, JPEG or fax stream without its end (the fax decoder
// only warns, and leaves the strip's remaining rows unwritten).
bool saysDataEnded(const char* text) {
    for (const char* words : {"Read error", "Seek error", "Not enough data", "not terminated",
                              "Premature end", "Premature EOF"}) {
        if (std::strstr(text, words))
            return true;
    }
    return false;
}

int record(void* user, bool error, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    auto* messages = static_cast<Messages*>(user);
    messages->error = messages->error || error;
    messages->dataEnded = messages->dataEnded || saysDataEnded(text);
    return 1;  // handled: nothing is printed
}

int recordError(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    return record(user, true, format, arguments);
}

int recordWarning(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    return record(user, false, format, arguments);
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// An extra sample of unspecified meaning right after grey or RGB is what ImageMagick writes
// for alpha when asked to leave its kind open, and reads back as unassociated alpha; libtiff's
// RGBA interface would take it as associated beside RGB and drop it beside grey. The handle's
// field is made to say unassociated, so that both our conversion and libtiff's read it so.
void readUnspecifiedAlphaAsUnassociated(TIFF* tiff) {
    std::uint16_t photometric = 0, extras = 0;
    std::uint16_t* kinds = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) ||
        (photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_MINISWHITE &&
         photometric != PHOTOMETRIC_RGB) ||
        !TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extras, &kinds) || extras < 1 || !kinds ||
        kinds[0] != EXTRASAMPLE_UNSPECIFIED)
        return;
    // A copy: libtiff frees the field's values before it copies the new ones.
    std::vector<std::uint16_t> read(kinds, kinds + extras);
    read[0] = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, extras, read.data());
}

// One libtiff handle over the bytes, its first directory read (an unspecified alpha read as
// unassociated); null when libtiff refuses it. file and messages must outlive the handle.
TiffHandle openTiff(MemoryFile& file, Messages& messages, std::uint64_t allocationCap) {
    std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                             &TIFFOpenOptionsFree);
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(allocationCap));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &recordError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &recordWarning, &messages);
    TiffHandle tiff(TIFFClientOpenExt("tiff", "r", &file, &readMemory, &writeNothing, &seekMemory,
                                      &closeNothing, &memorySize, &mapMemory, &unmapNothing,
                                      options.get()));
    if (tiff)
        readUnspecifiedAlphaAsUnassociated(tiff.get());
    return tiff;
}

// Whether some strip or tile's bytes run past the end of the file.
bool stripsRunPastEnd(TIFF* tiff, std::uint64_t fileSize) {
    const std::uint32_t count =
        TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    for (std::uint32_t i = 0; i < count; ++i) {
        int failed = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &failed);
        const std::uint64_t bytes = TIFFGetStrileByteCountWithErr(tiff, i, &failed);
        if (failed || bytes > fileSize || offset > fileSize - bytes)
            return true;
    }
    return false;
}

// For a palette image, whether every entry is grey, as libtiff reads the colour map (8-bit
// entries where every value is below 256, else the high bits); none for another image.
std::optional<bool> paletteGreyness(TIFF* tiff) {
    std::uint16_t photometric = 0, bits = 1;
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) ||
        photometric != PHOTOMETRIC_PALETTE)
        return std::nullopt;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (bits > 16 || !TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue))
        return std::nullopt;
    const std::size_t entries = std::size_t{1} << bits;
    const bool eightBit =
        std::all_of(red, red + entries, [](std::uint16_t v) { return v < 256; }) &&
        std::all_of(green, green + entries, [](auto v) { return v < 256; }) &&
        std::all_of(blue, blue + entries, [](auto v) { return v < 256; });
    const auto value = [&](std::uint16_t v) { return eightBit ? v : v / 257; };
    for (std::size_t i = 0; i < entries; ++i) {
        if (value(red[i]) != value(green[i]) || value(green[i]) != value(blue[i]))
            return false;
    }
    return true;
}

// Premultiplies grey pixels (red, green and blue equal) by their alpha, rounding as libtiff
// does for colour.
void premultiplyGrey(std::uint32_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t pixel = pixels[i];
        const std::uint32_t alpha = pixel >> 24;
        const std::uint32_t grey = premultipliedComponent(pixel & 0xFF, alpha);
        pixels[i] = alpha << 24 | grey * 0x010101;
    }
}

// Decodes rows first...first + count of the image, as stored, into raster (count rows of width
// pixels), stopping at the first error.
bool decodeRows(TIFF* tiff, std::uint32_t* raster, std::uint32_t width, std::uint32_t first,
                std::uint32_t count) {
    TIFFRGBAImage image;
    char message[1024];
    if (!TIFFRGBAImageBegin(&image, tiff, 1, message))
        return false;
    // Asking for the file's own orientation leaves the rows as they are stored; the image is
    // turned upright afterwards, as a whole.
    image.req_orientation = image.orientation;
    image.row_offset = static_cast<int>(first);
    image.col_offset = 0;
    const bool decoded = TIFFRGBAImageGet(&image, raster, width, count) != 0;
    // libtiff premultiplies unassociated alpha for colour samples but hands grey ones on as
    // they are; associated alpha it hands on as stored, colour above alpha included.
    const bool grey =
        image.photometric == PHOTOMETRIC_MINISBLACK || image.photometric == PHOTOMETRIC_MINISWHITE;
    if (decoded && grey && image.alpha == EXTRASAMPLE_UNASSALPHA)
        premultiplyGrey(raster, std::size_t{width} * count);
    if (decoded && image.alpha == EXTRASAMPLE_ASSOCALPHA)
        clampColourToAlpha(reinterpret_cast<std::uint8_t*>(raster), std::size_t{width} * count);
    TIFFRGBAImageEnd(&image);
    return decoded;
}

// The allocation cap however low the image's limit: reading a directory takes a few
// allocations of its own.
constexpr std::int64_t kLeastCap = std::int64_t{1} << 20;

// A band of rows decoded through a handle of its own costs reading the directory again; below
// this many pixels that would weigh.
constexpr std::uint64_t kBandPixels = std::uint64_t{1} << 18;

// The sample layout of the image as our own conversion takes it; none where libtiff's RGBA
// interface must read it (YCbCr stored as it is, Lab, LogLuv, old-style JPEG, signed samples,
// unusual depths). A JPEG-coded YCbCr image is read as RGB, which libjpeg makes (see
// prepareHandle).
std::optional<TiffSampleLayout> ownLayout(TIFF* tiff) {
    std::uint16_t photometric = 0, bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
    std::uint16_t inkSet = INKSET_CMYK;
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        return std::nullopt;  // libtiff's RGBA interface guesses one
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
    if ((sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_IEEEFP) ||
        compression == COMPRESSION_OJPEG)
        return std::nullopt;
    TiffSampleLayout layout;
    layout.bits = bits;
    layout.floating = sampleFormat == SAMPLEFORMAT_IEEEFP;
    layout.samples = samples;
    layout.separate = planar == PLANARCONFIG_SEPARATE;
    switch (photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
            layout.model = TiffSampleLayout::Model::grey;
            layout.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
            layout.alphaSample = 1;
            break;
        case PHOTOMETRIC_RGB:
            layout.model = TiffSampleLayout::Model::rgb;
            layout.alphaSample = 3;
            break;
        case PHOTOMETRIC_YCBCR:
            if (compression != COMPRESSION_JPEG || layout.separate || bits != 8 || samples != 3)
                return std::nullopt;
            layout.model = TiffSampleLayout::Model::rgb;
            break;
        case PHOTOMETRIC_PALETTE:
            layout.model = TiffSampleLayout::Model::palette;
            break;
        case PHOTOMETRIC_SEPARATED:
            if (inkSet != INKSET_CMYK)
                return std::nullopt;
            layout.model = TiffSampleLayout::Model::cmyk;
            break;
        default:
            return std::nullopt;
    }
    // Alpha as libtiff's RGBA interface takes it: the first extra sample, associated or not
    // (one of unspecified meaning after grey or RGB the handle already calls unassociated);
    // a fourth sample of RGB that no field explains is associated alpha.
    std::uint16_t extras = 0;
    std::uint16_t* kinds = nullptr;
    TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extras, &kinds);
    if (extras >= 1 && kinds) {
        if (kinds[0] == EXTRASAMPLE_ASSOCALPHA)
            layout.alpha = TiffSampleLayout::Alpha::associated;
        else if (kinds[0] == EXTRASAMPLE_UNASSALPHA)
            layout.alpha = TiffSampleLayout::Alpha::unassociated;
    } else if (samples == 4 && photometric == PHOTOMETRIC_RGB) {
        layout.alpha = TiffSampleLayout::Alpha::associated;
    }
    // CMYK and palette images are opaque, as libtiff's RGBA interface shows them.
    if (layout.model == TiffSampleLayout::Model::cmyk ||
        layout.model == TiffSampleLayout::Model::palette || photometric == PHOTOMETRIC_YCBCR)
        layout.alpha = TiffSampleLayout::Alpha::none;
    if (layout.model == TiffSampleLayout::Model::palette) {
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (bits > 8 || !TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue))
            return std::nullopt;
        const std::size_t entries = std::size_t{1} << bits;
        // A map whose every entry is below 256 was written with 8-bit entries, as libtiff
        // takes it; otherwise the high bits.
        const bool eightBit = std::all_of(red, red + entries, [](auto v) { return v < 256; }) &&
                              std::all_of(green, green + entries, [](auto v) { return v < 256; }) &&
                              std::all_of(blue, blue + entries, [](auto v) { return v < 256; });
        const auto level = [&](std::uint16_t v) {
            return static_cast<std::uint8_t>(eightBit ? v : v >> 8);
        };
        for (std::size_t i = 0; i < entries; ++i)
            layout.palette[i] = {level(red[i]), level(green[i]), level(blue[i]), 255};
    }
    return layout;
}

// Sets up a handle for our own conversion: libjpeg turns JPEG-coded YCbCr into RGB.
void prepareHandle(TIFF* tiff) {
    std::uint16_t photometric = 0, compression = COMPRESSION_NONE;
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG)
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
}

// How the image's strips or tiles cut it: blocks of blockWidth x blockRows pixels (strips are
// the image's width), each plane's block rowBytes a row.
struct BlockGeometry {
    bool tiled = false;
    std::uint32_t blockWidth = 0, blockRows = 0;
    std::uint64_t rowBytes = 0;
    // The planes read: the samples the conversion looks at (every one when interleaved).
    int planes = 1;
};

std::optional<BlockGeometry> blockGeometry(TIFF* tiff, const TiffSampleLayout& layout,
                                           std::uint32_t width, std::uint32_t height) {
    BlockGeometry geometry;
    geometry.tiled = TIFFIsTiled(tiff) != 0;
    if (geometry.tiled) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &geometry.blockWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &geometry.blockRows);
        geometry.rowBytes = TIFFTileRowSize64(tiff);
    } else {
        geometry.blockWidth = width;
        geometry.blockRows = height;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &geometry.blockRows);
        geometry.blockRows = std::clamp<std::uint32_t>(geometry.blockRows, 1, height);
        geometry.rowBytes = TIFFScanlineSize64(tiff);
    }
    if (geometry.blockWidth < 1 || geometry.blockRows < 1)
        return std::nullopt;
    // What one row of a block must hold for the conversion to stay within it.
    const std::uint64_t rowSamples =
        std::uint64_t{geometry.blockWidth} * (layout.separate ? 1 : layout.samples);
    if (geometry.rowBytes < (rowSamples * layout.bits + 7) / 8)
        return std::nullopt;
    if (layout.separate) {
        const int colourSamples = layout.model == TiffSampleLayout::Model::rgb    ? 3
                                  : layout.model == TiffSampleLayout::Model::cmyk ? 4
                                                                                  : 1;
        geometry.planes =
            layout.alpha != TiffSampleLayout::Alpha::none ? layout.alphaSample + 1 : colourSamples;
    }
    return geometry;
}

// Decodes the blocks of rows first...first + count (first on a block's edge) through our own
// conversion into raster (width pixels a row, starting at row first), stopping at the first
// error.
bool decodeOwnRows(TIFF* tiff, const TiffRowConverter& converter, const BlockGeometry& geometry,
                   std::uint32_t* raster, std::uint32_t width, std::uint32_t height,
                   std::uint32_t first, std::uint32_t count) {
    const std::uint64_t blockBytes = geometry.rowBytes * geometry.blockRows;
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers;
    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(geometry.planes));
    for (int plane = 0; plane < geometry.planes; ++plane) {
        // Zeroed: a decoder that stops short of a block without a word leaves no stale bytes.
        buffers.emplace_back(new (std::nothrow) std::uint8_t[blockBytes]());
        if (!buffers.back())
            return false;
    }
    auto* out = reinterpret_cast<std::uint8_t*>(raster);
    for (std::uint32_t top = first; top < first + count; top += geometry.blockRows) {
        const std::uint32_t blockRows = std::min(geometry.blockRows, height - top);
        for (std::uint32_t left = 0; left < width; left += geometry.blockWidth) {
            const std::uint32_t pixels = std::min(geometry.blockWidth, width - left);
            // A tile is decoded whole, padding included; a strip down to the image's last row.
            const auto wanted = static_cast<tmsize_t>(geometry.rowBytes * blockRows);
            for (int plane = 0; plane < geometry.planes; ++plane) {
                const auto sample = static_cast<std::uint16_t>(plane);
                const tmsize_t got =
                    geometry.tiled ? TIFFReadEncodedTile(
                                         tiff, TIFFComputeTile(tiff, left, top, 0, sample),
                                         buffers[plane].get(), static_cast<tmsize_t>(blockBytes))
                                   : TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, top, sample),
                                                          buffers[plane].get(), wanted);
                if (got < wanted)
                    return false;
            }
            for (std::uint32_t y = 0; y < blockRows; ++y) {
                for (int plane = 0; plane < geometry.planes; ++plane)
                    rows[plane] = buffers[plane].get() + y * geometry.rowBytes;
                converter.convert(rows.data(), pixels,
                                  out + (std::size_t{top - first + y} * width + left) * 4);
            }
        }
    }
    return true;
}

}  // namespace

IOResult<TiffImage> decodeTiff(QByteArrayView bytes, const DecodeLimits& limits) {
    if (!looksLikeTiff(bytes) || bytes.size() < 8)
        return LoadFailureReason::notAnImage;
    const auto fileSize = static_cast<std::uint64_t>(bytes.size());
    // No strip or tile of a file codes more than 65536 bytes a byte, as the claims rule has
    // it for compressed data; nor does anything need more than the image's limit.
    // (The directory's own arrays need a little whatever the image's limit.)
    const std::uint64_t allocationCap = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(std::max<std::int64_t>(limits.maxDecodedBytes, kLeastCap)),
        fileSize > (UINT64_MAX >> 16) ? UINT64_MAX : fileSize << 16);

    // The claims rule reads the directory as libtiff does; where libtiff cannot, it tells a
    // file cut before its directory from one that is no TIFF.
    const TiffClaim claim = tiffClaimOfSamples(bytes);
    MemoryFile file{bytes};
    Messages messages;
    const TiffHandle tiff = openTiff(file, messages, allocationCap);
    if (!tiff)
        return claim.image.refusal.value_or(LoadFailureReason::notAnImage);
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height)) {
        return LoadFailureReason::notAnImage;
    }
    if (width < 1 || height < 1 || width > limits.maxSide || height > limits.maxSide ||
        std::int64_t{width} * height * 4 > limits.maxDecodedBytes) {
        return LoadFailureReason::tooLarge;
    }
    // The claims rule and libtiff read the same directory the same way (the first of a tag
    // that occurs twice); an image other than the one the claim was held to is refused before
    // anything is allocated for it.
    if (claim.image.refusal)
        return *claim.image.refusal;
    std::uint16_t bits = 1, samples = 1;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (claim.image.width != width || claim.image.height != height || claim.bits != bits ||
        claim.samples != samples)
        return LoadFailureReason::notAnImage;

    // Our own conversion where it takes the samples; libtiff's RGBA interface for the rest.
    const std::optional<TiffSampleLayout> layout = ownLayout(tiff.get());
    std::optional<TiffRowConverter> converter;
    std::optional<BlockGeometry> geometry;
    if (layout)
        converter = TiffRowConverter::forLayout(*layout);
    if (converter) {
        prepareHandle(tiff.get());
        geometry = blockGeometry(tiff.get(), *layout, width, height);
        if (!geometry)
            return LoadFailureReason::notAnImage;
        // The blocks are decoded into memory of our own, held to libtiff's cap.
        if (geometry->rowBytes > allocationCap / geometry->blockRows)
            return LoadFailureReason::notAnImage;
    } else {
        // libtiff's RGBA interface would take floating-point samples for integers.
        std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &sampleFormat);
        char message[1024];
        if (sampleFormat == SAMPLEFORMAT_IEEEFP || !TIFFRGBAImageOK(tiff.get(), message))
            return LoadFailureReason::notAnImage;
    }
    if (stripsRunPastEnd(tiff.get(), fileSize))
        return LoadFailureReason::truncatedImage;

    TiffImage result;
    result.paletteIsGrey = paletteGreyness(tiff.get());
    result.image = zeroedImage(QSize(static_cast<int>(width), static_cast<int>(height)),
                               QImage::Format_RGBA8888_Premultiplied);
    if (result.image.isNull())
        return LoadFailureReason::tooLarge;
    auto* raster = reinterpret_cast<std::uint32_t*>(result.image.bits());

    // Bands of whole strips or tile rows, each decoded once, through a handle of its own: a
    // handle is not for two threads. Old-style JPEG reads its strips in order only.
    std::uint32_t blockRows = height;
    if (TIFFIsTiled(tiff.get()))
        TIFFGetField(tiff.get(), TIFFTAG_TILELENGTH, &blockRows);
    else
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ROWSPERSTRIP, &blockRows);
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    blockRows = std::clamp<std::uint32_t>(blockRows, 1, height);
    const std::uint32_t blocks = (height - 1) / blockRows + 1;
    const auto threads = static_cast<std::uint32_t>(tbb::this_task_arena::max_concurrency());
    const std::uint64_t blockPixels = std::uint64_t{blockRows} * width;
    const std::uint32_t blocksPerBand =
        compression == COMPRESSION_OJPEG
            ? blocks
            : std::max({(blocks - 1) / (4 * threads) + 1,
                        static_cast<std::uint32_t>((kBandPixels - 1) / blockPixels + 1)});
    const std::uint32_t bands = (blocks - 1) / blocksPerBand + 1;

    const auto decodeRowsOf = [&](TIFF* handle, std::uint32_t* rows, std::uint32_t first,
                                  std::uint32_t count) {
        if (!converter)
            return decodeRows(handle, rows, width, first, count);
        return decodeOwnRows(handle, *converter, *geometry, rows, width, height, first, count);
    };
    std::vector<Messages> bandMessages(bands);
    std::atomic<bool> failed = false;
    const auto decodeBand = [&](std::uint32_t band) {
        const std::uint32_t first = band * blocksPerBand * blockRows;
        const std::uint32_t count = std::min(height - first, blocksPerBand * blockRows);
        std::uint32_t* rows = raster + std::size_t{first} * width;
        if (failed)
            return;
        if (bands == 1) {
            if (!decodeRowsOf(tiff.get(), rows, first, count))
                failed = true;
            bandMessages[band] = messages;
            return;
        }
        MemoryFile own{bytes};
        const TiffHandle handle = openTiff(own, bandMessages[band], allocationCap);
        if (handle && converter)
            prepareHandle(handle.get());
        if (!handle || !decodeRowsOf(handle.get(), rows, first, count))
            failed = true;
    };
    if (bands == 1) {
        decodeBand(0);
    } else {
        tbb::parallel_for(std::uint32_t{0}, bands, decodeBand);
    }
    if (failed) {
        const bool dataEnded = std::any_of(bandMessages.begin(), bandMessages.end(),
                                           [](const Messages& m) { return m.dataEnded; });
        return dataEnded ? LoadFailureReason::truncatedImage : LoadFailureReason::notAnImage;
    }
    // A JPEG stream that ends early is only a warning to libjpeg, which makes up the rest.
    if (std::any_of(bandMessages.begin(), bandMessages.end(),
                    [](const Messages& m) { return m.dataEnded; })) {
        return LoadFailureReason::truncatedImage;
    }

    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
    result.image = orientedByExif(std::move(result.image), orientation);
    if (result.image.isNull())
        return LoadFailureReason::tooLarge;  // no memory for the turned image
    std::uint32_t iccBytes = 0;
    void* icc = nullptr;
    if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &iccBytes, &icc) && icc && iccBytes > 0) {
        const QColorSpace space = QColorSpace::fromIccProfile(
            QByteArray(static_cast<const char*>(icc), static_cast<qsizetype>(iccBytes)));
        if (space.isValid())
            result.image.setColorSpace(space);
    }
    return result;
}

}  // namespace velvik::fileio
