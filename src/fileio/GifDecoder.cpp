#include "fileio/GifDecoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "fileio/GifBlocks.h"
#include "fileio/ZeroedImage.h"

namespace velvik::fileio {
namespace {

// giflib reads the file from memory through this. Past the file's end it reads zeros, which
// giflib takes for the empty block that ends a run of blocks: a file that ends right after its
// frame's codes (no terminator, no trailer) still decodes, as other readers show it, while
// codes that end early are told by the pastEnd flag.
struct ZeroPaddedSource {
    QByteArrayView bytes;
    qsizetype position = 0;
    bool pastEnd = false;
};

int readZeroPadded(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<ZeroPaddedSource*>(gif->UserData);
    const qsizetype available = source->bytes.size() - source->position;
    const qsizetype n = std::clamp<qsizetype>(length, 0, available);
    std::memcpy(out, source->bytes.data() + source->position, static_cast<std::size_t>(n));
    source->position += n;
    if (n < length) {
        std::memset(out + n, 0, static_cast<std::size_t>(length - n));
        source->pastEnd = true;
    }
    return length;
}

// Every index's pixel, premultiplied RGBA as the drawing holds it.
std::array<std::uint32_t, 256> pixelOfIndex(const ColorMapObject& map, int transparentIndex) {
    std::array<std::uint32_t, 256> pixels{};
    for (int i = 0; i < 256; ++i) {
        std::array<std::uint8_t, 4> rgba{0, 0, 0, 255};
        if (i < map.ColorCount) {
            const GifColorType& c = map.Colors[i];
            rgba = {c.Red, c.Green, c.Blue, 255};
        }
        if (i == transparentIndex)
            rgba = {0, 0, 0, 0};
        std::memcpy(&pixels[static_cast<std::size_t>(i)], rgba.data(), 4);
    }
    return pixels;
}

// The stored rows of a frame height rows high in the order they are stored: in turn, or in an
// interlaced frame's four passes.
std::vector<int> storedRowOrder(int height, bool interlaced) {
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < height; y += kStep[pass])
            order.push_back(y);
    }
    return order;
}

// Draws the frame whose descriptor gif has just read.
IOResult<QImage> drawFirstFrame(GifFileType* gif, const ZeroPaddedSource& source,
                                int transparentIndex, const DecodeLimits& limits) {
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map)
        return LoadFailureReason::notAnImage;
    const std::int64_t width = gifImageSide(gif->SWidth, frame.Left, frame.Width);
    const std::int64_t height = gifImageSide(gif->SHeight, frame.Top, frame.Height);
    if (width < 1 || height < 1 || width > limits.maxSide || height > limits.maxSide ||
        static_cast<double>(width) * static_cast<double>(height) * 4 >
            static_cast<double>(limits.maxDecodedBytes)) {
        return LoadFailureReason::tooLarge;
    }
    // What the frame does not cover is transparent: the image starts zeroed.
    QImage image = zeroedImage(QSize(static_cast<int>(width), static_cast<int>(height)),
                               QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return LoadFailureReason::tooLarge;
    if (frame.Width < 1 || frame.Height < 1)
        return image;

    const std::array<std::uint32_t, 256> pixels = pixelOfIndex(*map, transparentIndex);
    std::vector<GifPixelType> indices(static_cast<std::size_t>(frame.Width));
    for (const int y : storedRowOrder(frame.Height, frame.Interlace)) {
        if (DGifGetLine(gif, indices.data(), frame.Width) == GIF_ERROR)
            return source.pastEnd ? LoadFailureReason::truncatedImage
                                  : LoadFailureReason::notAnImage;
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(frame.Top + y)) + frame.Left;
        for (int x = 0; x < frame.Width; ++x)
            row[x] = pixels[indices[static_cast<std::size_t>(x)]];
    }
    return image;
}

}  // namespace

std::optional<IOResult<QImage>> decodeGif(QByteArrayView bytes, const DecodeLimits& limits) {
    ZeroPaddedSource source{bytes};
    int error = 0;
    const bool isGif = bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a");
    const std::unique_ptr<GifFileType, GifFileCloser> gif(
        isGif ? DGifOpen(&source, readZeroPadded, &error) : nullptr);
    int transparentIndex = -1;
    const bool framed = gif && readUpToFirstFrame(gif.get(), &transparentIndex);
    // Codes of minimum size 1 start with a full table, and giflib widens them one code earlier
    // than the claims rule and Qt's reader do. (The descriptor's reading ends with that size.)
    if (framed && !source.pastEnd && bytes[source.position - 1] == '\1')
        return std::nullopt;
    std::optional<IOResult<QImage>> decoded;
    if (framed)
        decoded.emplace(drawFirstFrame(gif.get(), source, transparentIndex, limits));
    else
        decoded.emplace(source.pastEnd ? LoadFailureReason::truncatedImage
                                       : LoadFailureReason::notAnImage);
    return decoded;
}

}  // namespace velvik::fileio
