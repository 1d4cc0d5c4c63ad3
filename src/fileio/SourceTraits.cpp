#include "fileio/SourceTraits.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fileio/JpegMarkers.h"
#include "fileio/PngChunks.h"
#include "fileio/TiffDirectory.h"
#include "fileio/WebpChunks.h"

namespace velvik::fileio {
namespace {

// TIFF: the first image file directory's PhotometricInterpretation (0 or 1: grey),
// BitsPerSample (the first sample's count) and ICC profile.
std::optional<SourceTraits> tiffTraits(QByteArrayView bytes) {
    const std::optional<TiffDirectory> directory = TiffDirectory::first(bytes);
    if (!directory)
        return std::nullopt;
    constexpr std::uint32_t kPhotometric = 262, kBitsPerSample = 258, kIccProfile = 34675;
    SourceTraits traits;
    traits.bitsPerComponent = 1;  // the TIFF default when the tag is absent
    bool complete = true;
    const bool whole = directory->forEachEntry([&](const TiffDirectory::Entry& entry) {
        if (entry.tag == kPhotometric) {
            const auto value = directory->u16(entry.at);
            traits.grey = value && (*value == 0 || *value == 1);
        } else if (entry.tag == kBitsPerSample && entry.type == 3) {
            const auto bits = directory->firstShort(entry);
            complete = complete && bits.has_value();
            if (bits)
                traits.bitsPerComponent = static_cast<int>(*bits);
        } else if (entry.tag == kIccProfile && entry.count <= kMaxIccProfileBytes) {
            if (const auto profile = directory->byteValues(entry))
                traits.iccProfile = profile->toByteArray();
        }
    });
    if (!whole || !complete)
        return std::nullopt;
    return traits;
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
    if (!bytes.startsWith("GIF87a") && !bytes.startsWith("GIF89a"))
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
    if (auto traits = readPngTraits(file))
        return *traits;
    if (auto traits = readJpegTraits(file))
        return *traits;
    if (auto traits = readWebpTraits(file))
        return *traits;
    if (auto traits = tiffTraits(file))
        return *traits;
    if (auto traits = gifTraits(file))
        return *traits;
    return {};
}

}  // namespace velvik::fileio
