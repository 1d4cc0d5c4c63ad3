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

// giflib reads the traits from memory through this.
struct MemorySource {
    QByteArrayView bytes;
    qsizetype position = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<MemorySource*>(gif->UserData);
    const qsizetype available = source->bytes.size() - source->position;
    const qsizetype n = std::clamp<qsizetype>(length, 0, available);
    std::memcpy(out, source->bytes.data() + source->position, static_cast<std::size_t>(n));
    source->position += n;
    return static_cast<int>(n);
}

using GifPointer = std::unique_ptr<GifFileType, GifFileCloser>;

GifPointer openGif(MemorySource& source) {
    int error = 0;
    return GifPointer(DGifOpen(&source, readFromMemory, &error));
}

bool allGrey(const ColorMapObject* map) {
    return std::all_of(map->Colors, map->Colors + map->ColorCount,
                       [](const GifColorType& c) { return c.Red == c.Green && c.Green == c.Blue; });
}

// The bytes of the first image's LZW data (its blocks' contents, without their sizes), from
// the file's own structure; none when the file has no image before it ends.
struct FirstFrame {
    std::int64_t left = 0, top = 0, width = 0, height = 0;
    // The LZW data: its minimum code size and its blocks' contents joined.
    int minimumCodeSize = 0;
    QByteArray codes;
};
std::optional<FirstFrame> firstFrame(QByteArrayView bytes) {
    if (bytes.size() < 13)
        return std::nullopt;
    const auto byteAt = [&](qsizetype at) { return static_cast<std::uint8_t>(bytes[at]); };
    // Skips a run of blocks (a size byte, then that many bytes) to the empty one; gives the
    // bytes they hold and where the run ends (the file's end where it is cut).
    const auto blocks = [&](qsizetype at, QByteArray* held) {
        while (at < bytes.size() && byteAt(at) != 0) {
            const qsizetype size = byteAt(at);
            if (held)
                held->append(
                    bytes.sliced(at + 1, std::min<qsizetype>(size, bytes.size() - at - 1)));
            at += 1 + size;
        }
        return std::min(at, bytes.size());
    };
    const std::uint8_t screenFlags = byteAt(10);
    qsizetype at = 13 + ((screenFlags & 0x80) ? 3 * (2 << (screenFlags & 7)) : 0);
    while (at < bytes.size()) {
        const std::uint8_t introducer = byteAt(at);
        if (introducer == 0x21 && at + 1 < bytes.size()) {
            at = blocks(at + 2, nullptr) + 1;
        } else if (introducer == 0x2C && at + 10 <= bytes.size()) {
            FirstFrame frame;
            frame.left = littleEndian16(bytes, at + 1);
            frame.top = littleEndian16(bytes, at + 3);
            frame.width = littleEndian16(bytes, at + 5);
            frame.height = littleEndian16(bytes, at + 7);
            const std::uint8_t flags = byteAt(at + 9);
            at += 10 + ((flags & 0x80) ? 3 * (2 << (flags & 7)) : 0);
            if (at < bytes.size())
                frame.minimumCodeSize = byteAt(at);
            blocks(at + 1, &frame.codes);
            return frame;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Whether LZW codes stand for at least pixels pixels, as a decoder reads them: codes of growing
// width, least significant bit first, a clear code resetting the table, the end code ending the
// data. Only their lengths are followed (a code stands for one pixel more than the code before
// it did when it was added), so this costs a step a code, not a pixel. Codes that stop early (at
// their end code or the end of their data) are cut; a code beyond the table is damage.
// codingBits: the bits of the codes that stand for pixels, up to the last pixel.
std::optional<LoadFailureReason> lzwRefusal(const FirstFrame& frame, std::int64_t& codingBits) {
    constexpr int kMostCodeBits = 12;
    constexpr int kTableSize = 1 << kMostCodeBits;
    const int minimum = frame.minimumCodeSize;
    if (minimum < 1 || minimum > 11)
        return LoadFailureReason::notAnImage;
    const std::int64_t pixels = frame.width * frame.height;
    const int clear = 1 << minimum, end = clear + 1;
    std::vector<std::uint16_t> lengths(kTableSize, 1);
    int codeBits = minimum + 1, next = clear + 2, previous = -1;
    std::int64_t covered = 0;
    const auto* data = reinterpret_cast<const std::uint8_t*>(frame.codes.constData());
    const qsizetype size = frame.codes.size();
    std::uint64_t window = 0;  // bits read ahead, the next code's lowest
    int windowBits = 0;
    qsizetype at = 0;
    while (covered < pixels) {
        while (windowBits < codeBits && at < size) {
            window |= std::uint64_t{data[at++]} << windowBits;
            windowBits += 8;
        }
        if (windowBits < codeBits)
            return LoadFailureReason::truncatedImage;
        const std::uint32_t code = static_cast<std::uint32_t>(window) & ((1u << codeBits) - 1);
        window >>= codeBits;
        windowBits -= codeBits;
        const auto c = static_cast<int>(code);
        if (c == clear) {
            codeBits = minimum + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (c == end)
            return LoadFailureReason::truncatedImage;
        codingBits += codeBits;
        if (previous < 0) {
            if (c > clear)
                return LoadFailureReason::notAnImage;
            covered += 1;
            previous = c;
            continue;
        }
        if (c > next || (c == next && next >= kTableSize))
            return LoadFailureReason::notAnImage;
        const int length = c == next ? lengths[previous] + 1 : lengths[c];
        covered += length;
        if (next < kTableSize) {
            lengths[next] = static_cast<std::uint16_t>(std::min(lengths[previous] + 1, 0xFFFF));
            ++next;
            // At or past: with a minimum code size of 1 the table starts full for two bits.
            if (next >= 1 << codeBits && codeBits < kMostCodeBits)
                ++codeBits;
        }
        previous = c;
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
    if (readUpToFirstFrame(gif.get()) && gif->Image.ColorMap)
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
    claim.width = gifImageSide(claim.width, frame->left, frame->width);
    claim.height = gifImageSide(claim.height, frame->top, frame->height);
    if (!fitsRatio(static_cast<double>(frame->width) * static_cast<double>(frame->height),
                   frame->codes.size(), kLzwBytesPerByte)) {
        claim.refusal = LoadFailureReason::notAnImage;
        return claim;
    }
    std::int64_t codingBits = 0;
    claim.refusal = lzwRefusal(*frame, codingBits);
    // The screen beyond the frame is drawn from nothing: up to a bound that costs little, its
    // pixels must be paid for by codes that stand for pixels, as the frame's are (clear codes,
    // and codes after the last pixel, stand for none).
    constexpr double kFreeScreenPixels = 4096.0 * 4096.0;
    const double screenPixels =
        static_cast<double>(claim.width) * static_cast<double>(claim.height);
    if (!claim.refusal && screenPixels > kFreeScreenPixels &&
        !fitsRatio(screenPixels, codingBits / 8 + 1, kLzwBytesPerByte)) {
        claim.refusal = LoadFailureReason::notAnImage;
    }
    return claim;
}

bool readUpToFirstFrame(GifFileType* gif, int* transparentIndex) {
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            return false;
        if (record == IMAGE_DESC_RECORD_TYPE)
            return DGifGetImageDesc(gif) != GIF_ERROR;
        if (record != EXTENSION_RECORD_TYPE)
            return false;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
            return false;
        if (transparentIndex && code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
            GraphicsControlBlock control{};
            if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                *transparentIndex = control.TransparentColor;
        }
        while (block) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                return false;
        }
    }
}

}  // namespace velvik::fileio
