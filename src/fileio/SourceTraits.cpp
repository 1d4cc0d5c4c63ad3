#include "fileio/SourceTraits.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velvik::fileio {
namespace {

std::uint8_t byteAt(QByteArrayView bytes, qsizetype offset) {
    return static_cast<std::uint8_t>(bytes[offset]);
}

bool startsWith(QByteArrayView bytes, QByteArrayView prefix) {
    return bytes.size() >= prefix.size() &&
           std::memcmp(bytes.data(), prefix.data(), static_cast<std::size_t>(prefix.size())) == 0;
}

// PNG: the IHDR chunk follows the 8-byte signature; bit depth at byte 24, colour type at 25
// (0 grey, 4 grey with alpha).
std::optional<SourceTraits> pngTraits(QByteArrayView bytes) {
    if (!startsWith(bytes, "\x89PNG\r\n\x1a\n") || bytes.size() < 26 ||
        bytes.sliced(12, 4) != QByteArrayView("IHDR")) {
        return std::nullopt;
    }
    const std::uint8_t depth = byteAt(bytes, 24);
    const std::uint8_t colourType = byteAt(bytes, 25);
    SourceTraits traits;
    traits.grey = colourType == 0 || colourType == 4;
    // A palette's entries are 8-bit whatever the index depth.
    traits.bitsPerComponent = colourType == 3 ? 8 : depth;
    return traits;
}

// TIFF: the first image file directory's PhotometricInterpretation (0 or 1: grey) and
// BitsPerSample (the first sample's count).
class TiffReader {
public:
    explicit TiffReader(QByteArrayView bytes) : bytes_(bytes), little_(byteAt(bytes, 0) == 'I') {}

    std::optional<SourceTraits> traits() const {
        const auto ifd = u32(4);
        if (!ifd)
            return std::nullopt;
        const auto count = u16(*ifd);
        if (!count)
            return std::nullopt;
        SourceTraits traits;
        traits.bitsPerComponent = 1;  // the TIFF default when the tag is absent
        for (std::uint32_t i = 0; i < *count; ++i) {
            const qsizetype entry = static_cast<qsizetype>(*ifd) + 2 + 12 * i;
            const auto tag = u16(entry);
            const auto type = u16(entry + 2);
            const auto valueCount = u32(entry + 4);
            if (!tag || !type || !valueCount)
                return std::nullopt;
            if (*tag == 262) {  // PhotometricInterpretation
                const auto value = u16(entry + 8);
                traits.grey = value && (*value == 0 || *value == 1);
            } else if (*tag == 258 && *type == 3) {  // BitsPerSample, SHORT values
                // Up to two SHORTs sit in the entry itself, more at the offset it holds.
                qsizetype at = entry + 8;
                if (*valueCount > 2) {
                    const auto offset = u32(entry + 8);
                    if (!offset)
                        return std::nullopt;
                    at = static_cast<qsizetype>(*offset);
                }
                const auto bits = u16(at);
                if (!bits)
                    return std::nullopt;
                traits.bitsPerComponent = *bits;
            }
        }
        return traits;
    }

private:
    std::optional<std::uint32_t> u16(qsizetype at) const {
        if (at < 0 || at > bytes_.size() - 2)
            return std::nullopt;
        const std::uint32_t a = byteAt(bytes_, at), b = byteAt(bytes_, at + 1);
        return little_ ? (a | b << 8) : (a << 8 | b);
    }
    std::optional<std::uint32_t> u32(qsizetype at) const {
        const auto low = u16(little_ ? at : at + 2);
        const auto high = u16(little_ ? at + 2 : at);
        if (!low || !high)
            return std::nullopt;
        return *low | *high << 16;
    }

    QByteArrayView bytes_;
    bool little_;
};

std::optional<SourceTraits> tiffTraits(QByteArrayView bytes) {
    if (!startsWith(bytes, QByteArrayView("II*\0", 4)) &&
        !startsWith(bytes, QByteArrayView("MM\0*", 4))) {
        return std::nullopt;
    }
    return TiffReader(bytes).traits();
}

// GIF: giflib reads the screen's global palette and, record by record, the first image's
// descriptor with its local palette; the palette that image uses decides.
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

bool allGrey(const ColorMapObject* map) {
    return std::all_of(map->Colors, map->Colors + map->ColorCount,
                       [](const GifColorType& c) { return c.Red == c.Green && c.Green == c.Blue; });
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

// The palette the first image is drawn with: its local one, else the screen's global one.
const ColorMapObject* firstImagePalette(GifFileType* gif) {
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            return gif->SColorMap;
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_ERROR && gif->Image.ColorMap)
                return gif->Image.ColorMap;
            return gif->SColorMap;
        }
        if (record != EXTENSION_RECORD_TYPE || !skipExtension(gif))
            return gif->SColorMap;
    }
}

std::optional<SourceTraits> gifTraits(QByteArrayView bytes) {
    if (!startsWith(bytes, "GIF87a") && !startsWith(bytes, "GIF89a"))
        return std::nullopt;
    MemorySource source{bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, readFromMemory, &error);
    if (!gif)
        return std::nullopt;
    SourceTraits traits;
    traits.bitsPerComponent = 8;
    if (const ColorMapObject* palette = firstImagePalette(gif))
        traits.paletteIsGrey = allGrey(palette);
    DGifCloseFile(gif, &error);
    return traits;
}

}  // namespace

SourceTraits sniffSourceTraits(QByteArrayView file) {
    if (auto traits = pngTraits(file))
        return *traits;
    if (auto traits = tiffTraits(file))
        return *traits;
    if (auto traits = gifTraits(file))
        return *traits;
    return {};
}

}  // namespace velvik::fileio
