#include "fileio/GifBlocks.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fileio/ImageClaims.h"

namespace velvik::fileio {
namespace {

bool isGif(QByteArrayView bytes) {
    return bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a");
}

std::uint32_t littleEndian16(QByteArrayView bytes, qsizetype at) {
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8;
}

// giflib reads from memory through this: the file's bytes, then a tail of its own (an empty
// block and the trailer), so that a frame whose codes are whole is read to its end even where
// the file stops just after them.
struct MemorySource {
    QByteArrayView bytes;
    QByteArrayView tail;
    qsizetype position = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<MemorySource*>(gif->UserData);
    int done = 0;
    while (done < length) {
        const bool inFile = source->position < source->bytes.size();
        const QByteArrayView from = inFile ? source->bytes : source->tail;
        const qsizetype at = inFile ? source->position : source->position - source->bytes.size();
        const qsizetype n = std::min<qsizetype>(length - done, from.size() - at);
        if (n <= 0)
            break;
        std::memcpy(out + done, from.data() + at, static_cast<std::size_t>(n));
        done += static_cast<int>(n);
        source->position += n;
    }
    return done;
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifPointer = std::unique_ptr<GifFileType, GifCloser>;

GifPointer openGif(MemorySource& source) {
    int error = 0;
    return GifPointer(DGifOpen(&source, readFromMemory, &error));
}

// Reads one extension record through to its last block; false on a broken file.
bool skipExtension(GifFileType* gif) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        return false;
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return false;
    }
    return true;
}

// Reads up to the first image's descriptor; false when there is none.
bool readFirstImageDescriptor(GifFileType* gif) {
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            return false;
        if (record == IMAGE_DESC_RECORD_TYPE)
            return DGifGetImageDesc(gif) != GIF_ERROR;
        if (record != EXTENSION_RECORD_TYPE || !skipExtension(gif))
            return false;
    }
}

bool allGrey(const ColorMapObject* map) {
    return std::all_of(map->Colors, map->Colors + map->ColorCount,
                       [](const GifColorType& c) { return c.Red == c.Green && c.Green == c.Blue; });
}

// The bytes of the first image's LZW data (its blocks' contents, without their sizes), from
// the file's own structure; none when the file has no image before it ends.
struct FirstFrame {
    std::int64_t left = 0, top = 0, width = 0, height = 0;
    std::int64_t codeBytes = 0;
    // Where its blocks end: at their empty block, or the end of the file.
    qsizetype codesEnd = 0;
};
std::optional<FirstFrame> firstFrame(QByteArrayView bytes) {
    if (bytes.size() < 13)
        return std::nullopt;
    const auto byteAt = [&](qsizetype at) { return static_cast<std::uint8_t>(bytes[at]); };
    // Skips a run of blocks (a size byte, then that many bytes) to the empty one; gives the
    // bytes they hold and where the run ends (the file's end where it is cut).
    const auto blocks = [&](qsizetype at, std::int64_t& held) {
        while (at < bytes.size() && byteAt(at) != 0) {
            const qsizetype size = byteAt(at);
            held += std::min<qsizetype>(size, bytes.size() - at - 1);
            at += 1 + size;
        }
        return std::min(at, bytes.size());
    };
    const std::uint8_t screenFlags = byteAt(10);
    qsizetype at = 13 + ((screenFlags & 0x80) ? 3 * (2 << (screenFlags & 7)) : 0);
    while (at < bytes.size()) {
        const std::uint8_t introducer = byteAt(at);
        if (introducer == 0x21 && at + 1 < bytes.size()) {
            std::int64_t ignored = 0;
            at = blocks(at + 2, ignored) + 1;
        } else if (introducer == 0x2C && at + 10 <= bytes.size()) {
            FirstFrame frame;
            frame.left = littleEndian16(bytes, at + 1);
            frame.top = littleEndian16(bytes, at + 3);
            frame.width = littleEndian16(bytes, at + 5);
            frame.height = littleEndian16(bytes, at + 7);
            const std::uint8_t flags = byteAt(at + 9);
            at += 10 + ((flags & 0x80) ? 3 * (2 << (flags & 7)) : 0);
            frame.codesEnd = blocks(at + 1, frame.codeBytes);  // after the LZW minimum code size
            return frame;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Whether the first image's codes stand for every one of its pixels: giflib decodes them row by
// row into one row of scratch. Codes that stop early (at their end code, their last block or
// the end of the file) are cut; codes that make no sense are damage.
std::optional<LoadFailureReason> checkFirstFrameCodes(QByteArrayView bytes,
                                                      const FirstFrame& frame) {
    MemorySource source{bytes, QByteArrayView("\0;", 2)};
    const GifPointer gif = openGif(source);
    const auto failure = [&] {
        const bool ranOut =
            gif && (gif->Error == D_GIF_ERR_EOF_TOO_SOON || source.position >= frame.codesEnd);
        return ranOut ? LoadFailureReason::truncatedImage : LoadFailureReason::notAnImage;
    };
    if (!gif || !readFirstImageDescriptor(gif.get()))
        return failure();
    const int width = gif->Image.Width, height = gif->Image.Height;
    if (width < 1 || height < 1)
        return LoadFailureReason::notAnImage;
    std::vector<GifPixelType> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        if (DGifGetLine(gif.get(), row.data(), width) == GIF_ERROR)
            return failure();
    }
    return std::nullopt;
}

}  // namespace

std::optional<SourceTraits> readGifTraits(QByteArrayView bytes) {
    if (!isGif(bytes))
        return std::nullopt;
    MemorySource source{bytes, {}};
    const GifPointer gif = openGif(source);
    if (!gif)
        return std::nullopt;
    SourceTraits traits;
    traits.bitsPerComponent = 8;
    // The palette the first image is drawn with: its local one, else the screen's global one.
    const ColorMapObject* palette = gif->SColorMap;
    if (readFirstImageDescriptor(gif.get()) && gif->Image.ColorMap)
        palette = gif->Image.ColorMap;
    if (palette)
        traits.paletteIsGrey = allGrey(palette);
    return traits;
}

ImageClaim gifClaim(QByteArrayView bytes) {
    ImageClaim claim;
    if (!isGif(bytes) || bytes.size() < 13) {
        claim.refusal = LoadFailureReason::notAnImage;
        return claim;
    }
    const std::optional<FirstFrame> frame = firstFrame(bytes);
    // The reader draws the first image on the logical screen, grown to hold the image.
    claim.width = littleEndian16(bytes, 6);
    claim.height = littleEndian16(bytes, 8);
    if (!frame) {
        claim.refusal = LoadFailureReason::truncatedImage;
        return claim;
    }
    claim.width = std::max(claim.width, frame->left + frame->width);
    claim.height = std::max(claim.height, frame->top + frame->height);
    // An LZW code of 12 bits stands for at most 4096 pixels.
    constexpr std::int64_t kPixelsPerByte = 4096 * 8 / 12 + 1;
    if (!fitsRatio(static_cast<double>(claim.width) * static_cast<double>(claim.height),
                   frame->codeBytes, kPixelsPerByte)) {
        claim.refusal = LoadFailureReason::notAnImage;
        return claim;
    }
    claim.refusal = checkFirstFrameCodes(bytes, *frame);
    return claim;
}

}  // namespace velvik::fileio
