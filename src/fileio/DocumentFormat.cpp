/*
 * Converts ids, entry names and pixel formats to the forms kept in the document archive and back,
 * and packs and unpacks the header of layer data entries. No state is shared. The writing and
 * reading halves mirror each other: encode and parseLayerdataHeader use the same byte offsets, and
 * the two format switches the same pairs, so a change to one half needs its match in the other.
 */
#include "fileio/DocumentFormat.h"

#include <cstring>

namespace velvik::fileio {
namespace {

// Plain ASCII ranges, since Qt's own digit test also accepts digits of other scripts.
bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

template <class T>
void putLittleEndian(std::byte* out, T value) {
    // Shifting yields the low byte first on any machine: 0x4D515058 is written as 58 50 51 4D.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
}

template <class T>
T getLittleEndian(const std::byte* in) {
    T value = 0;
    // Each byte is widened to T before the shift, because shifting a std::byte would drop the bits
    // moved past its eighth.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<T>(static_cast<T>(in[i]) << (8 * i));
    return value;
}

}  // namespace

// QUuid writes lower-case digits, hence toUpper.
QString idText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseIDText(const QString& text) {
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The groups of 8-4-4-4-12 digits put the hyphens at 8, 8+1+4 = 13, 18 and 23.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != u'-' : !isHexDigit(text[i]))
            return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    // The nil id is a valid text (all zeros); fromString also gives nil for bad text, which
    // the checks above have already ruled out.
    return id;
}

QString layerEntryName(const QString& layerIDText) {
    return QStringLiteral("layers/") + layerIDText + QStringLiteral(".layerdata");
}

QString maskEntryName(const QString& layerIDText) {
    return QStringLiteral("layers/") + layerIDText + QStringLiteral(".mask.layerdata");
}

LayerdataFormat layerdataFormatForLayer(gpu::PixelFormat format) {
    switch (format) {
        case gpu::PixelFormat::RG8Unorm:
            return LayerdataFormat::rg8Unorm;
        case gpu::PixelFormat::RG16Unorm:
            return LayerdataFormat::rg16Unorm;
        case gpu::PixelFormat::RGBA8Unorm:
            return LayerdataFormat::rgba8Unorm;
        case gpu::PixelFormat::R16Float:
            return LayerdataFormat::r16Float;
        default:
            return LayerdataFormat::rgba16Float;
    }
}

gpu::PixelFormat pixelFormatForLayerdata(std::uint16_t code) {
    // The enum's underlying type is fixed, so casting an unlisted code is well defined; such a
    // code matches no case and reaches the final return, as rgba16Float does by its break.
    switch (static_cast<LayerdataFormat>(code)) {
        case LayerdataFormat::rg8Unorm:
            return gpu::PixelFormat::RG8Unorm;
        case LayerdataFormat::rg16Unorm:
            return gpu::PixelFormat::RG16Unorm;
        case LayerdataFormat::rgba8Unorm:
            return gpu::PixelFormat::RGBA8Unorm;
        case LayerdataFormat::r16Float:
            return gpu::PixelFormat::R16Float;
        case LayerdataFormat::rgba16Float:
            break;
    }
    return gpu::PixelFormat::RGBA16Float;
}

// The row size comes from format, not code, so the two must describe the same layout. Width,
// height and row size must each fit 32 bits, as the casts keep only the low 32. A 100-pixel row of
// RGBA8Unorm takes 400 bytes.
LayerdataHeader LayerdataHeader::make(LayerdataFormat code, gpu::PixelFormat format,
                                      std::int64_t width, std::int64_t height) {
    LayerdataHeader header;
    header.pixelFormat = static_cast<std::uint16_t>(code);
    header.width = static_cast<std::uint32_t>(width);
    header.height = static_cast<std::uint32_t>(height);
    header.bytesPerRow =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(width) * gpu::bytesPerPixel(format));
    return header;
}

std::array<std::byte, LayerdataHeader::kSize> LayerdataHeader::encode() const {
    std::array<std::byte, kSize> bytes{};
    // Each field's type decides how many bytes are written, so widening a field would overlap the
    // next offset. The sizes 4+2+2+4+4+4+4 add up to kSize.
    putLittleEndian(bytes.data() + 0, magic);
    putLittleEndian(bytes.data() + 4, headerVersion);
    putLittleEndian(bytes.data() + 6, pixelFormat);
    putLittleEndian(bytes.data() + 8, width);
    putLittleEndian(bytes.data() + 12, height);
    putLittleEndian(bytes.data() + 16, bytesPerRow);
    putLittleEndian(bytes.data() + 20, flags);
    return bytes;
}

IOResult<LayerdataHeader> parseLayerdataHeader(std::span<const std::byte> data) {
    // This check keeps the reads below in bounds, the last ending at 20+4 = 24. Longer data
    // passes, since only the header is read here.
    if (data.size() < LayerdataHeader::kSize)
        return LoadFailureReason::damagedArchive;
    LayerdataHeader header;
    header.magic = getLittleEndian<std::uint32_t>(data.data() + 0);
    if (header.magic != LayerdataHeader::kMagic)
        return LoadFailureReason::damagedArchive;
    header.headerVersion = getLittleEndian<std::uint16_t>(data.data() + 4);
    header.pixelFormat = getLittleEndian<std::uint16_t>(data.data() + 6);
    header.width = getLittleEndian<std::uint32_t>(data.data() + 8);
    header.height = getLittleEndian<std::uint32_t>(data.data() + 12);
    header.bytesPerRow = getLittleEndian<std::uint32_t>(data.data() + 16);
    header.flags = getLittleEndian<std::uint32_t>(data.data() + 20);
    return header;
}

}  // namespace velvik::fileio
