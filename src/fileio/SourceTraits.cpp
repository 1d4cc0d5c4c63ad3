/*
 * Finds an image file's traits by offering its bytes to one format reader after another; the first
 * that returns a value decides, and default traits remain when none does. The TIFF reader is
 * defined here and walks the directory's entries, while the other formats have readers elsewhere.
 */
#include "fileio/SourceTraits.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fileio/GifBlocks.h"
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
    // The callback returns nothing, so a bit depth that cannot be read is remembered here and
    // rejects the result after the walk.
    bool complete = true;
    const bool whole = directory->forEachFirstEntry([&](const TiffDirectory::Entry& entry) {
        if (entry.tag == kPhotometric) {
            const auto value = directory->u16(entry.at);
            traits.grey = value && (*value == 0 || *value == 1);
        } else if (entry.tag == kBitsPerSample && entry.type == 3) {
            // One value stands for all samples: an RGB image with 8, 8, 8 gives 8.
            const auto bits = directory->firstShort(entry);
            complete = complete && bits.has_value();
            if (bits)
                traits.bitsPerComponent = static_cast<int>(*bits);
        } else if (entry.tag == kIccProfile &&
                   entry.count <= static_cast<std::uint64_t>(kMaxIccProfileBytes)) {
            // An unreadable or oversized profile leaves iccProfile empty but keeps the other
            // traits. The bytes are copied, so the result does not depend on the file's buffer.
            if (const auto profile = directory->byteValues(entry))
                traits.iccProfile = profile->toByteArray();
        }
    });
    if (!whole || !complete)
        return std::nullopt;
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
    if (auto traits = readGifTraits(file))
        return *traits;
    return {};
}

}  // namespace velvik::fileio
