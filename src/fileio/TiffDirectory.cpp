#include "fileio/TiffDirectory.h"

#include <algorithm>
#include <iterator>

namespace velvik::fileio {
namespace {

constexpr std::uint32_t kTypeByte = 1;
constexpr std::uint32_t kTypeShort = 3;
constexpr std::uint32_t kTypeUndefined = 7;
constexpr std::uint32_t kOrientationTag = 0x0112;

}  // namespace

std::optional<TiffDirectory> TiffDirectory::first(QByteArrayView bytes) {
    const bool little = bytes.startsWith(QByteArrayView("II*\0", 4));
    if (!little && !bytes.startsWith(QByteArrayView("MM\0*", 4)))
        return std::nullopt;
    TiffDirectory directory(bytes, little);
    const auto offset = directory.u32(4);
    if (!offset)
        return std::nullopt;
    const auto count = directory.u16(static_cast<qsizetype>(*offset));
    if (!count)
        return std::nullopt;
    directory.offset_ = static_cast<qsizetype>(*offset);
    directory.count_ = *count;
    return directory;
}

std::uint32_t TiffDirectory::offsetOfFirst(QByteArrayView bytes) {
    const TiffDirectory header(bytes, bytes.startsWith(QByteArrayView("II", 2)));
    return header.u32(4).value_or(0);
}

std::optional<std::uint32_t> TiffDirectory::firstShort(const Entry& entry) const {
    if (entry.type != kTypeShort || entry.count == 0)
        return std::nullopt;
    // Up to two SHORTs sit in the entry itself, more at the offset it holds.
    qsizetype at = entry.at;
    if (entry.count > 2) {
        const auto offset = u32(entry.at);
        if (!offset)
            return std::nullopt;
        at = static_cast<qsizetype>(*offset);
    }
    return u16(at);
}

std::optional<std::uint32_t> TiffDirectory::unsignedAt(const Entry& entry,
                                                       std::uint32_t index) const {
    // The integer types a reader converts a count or a size from, by their size in bytes.
    struct IntegerType {
        std::uint32_t type;
        int bytes;
        bool isSigned;
    };
    constexpr IntegerType kIntegerTypes[] = {
        {1, 1, false}, {3, 2, false}, {4, 4, false},  {6, 1, true},
        {8, 2, true},  {9, 4, true},  {16, 8, false}, {17, 8, true},
    };
    const auto* integer = std::find_if(std::begin(kIntegerTypes), std::end(kIntegerTypes),
                                       [&](const IntegerType& t) { return t.type == entry.type; });
    if (integer == std::end(kIntegerTypes) || index >= entry.count)
        return std::nullopt;
    // Values of up to four bytes in all sit in the entry itself, more at the offset it holds.
    qsizetype at = entry.at;
    if (std::uint64_t{entry.count} * static_cast<std::uint64_t>(integer->bytes) > 4) {
        const auto offset = u32(entry.at);
        if (!offset)
            return std::nullopt;
        at = static_cast<qsizetype>(*offset);
    }
    at += static_cast<qsizetype>(index) * integer->bytes;
    if (at < 0 || at > bytes_.size() - integer->bytes)
        return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < integer->bytes; ++i) {
        const int byte = little_ ? integer->bytes - 1 - i : i;
        value = value << 8 | static_cast<std::uint8_t>(bytes_[at + byte]);
    }
    const int bits = 8 * integer->bytes;
    if (integer->isSigned && (value >> (bits - 1)) != 0)
        return std::nullopt;  // negative: no count or size
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
}

std::optional<QByteArrayView> TiffDirectory::byteValues(const Entry& entry) const {
    if (entry.type != kTypeUndefined && entry.type != kTypeByte)
        return std::nullopt;
    qsizetype at = entry.at;
    if (entry.count > 4) {
        const auto offset = u32(entry.at);
        if (!offset)
            return std::nullopt;
        at = static_cast<qsizetype>(*offset);
    }
    if (at < 0 || at > bytes_.size() ||
        entry.count > static_cast<std::uint64_t>(bytes_.size() - at))
        return std::nullopt;
    return bytes_.sliced(at, static_cast<qsizetype>(entry.count));
}

std::optional<std::uint32_t> TiffDirectory::u16(qsizetype at) const {
    if (at < 0 || at > bytes_.size() - 2)
        return std::nullopt;
    const std::uint32_t a = static_cast<std::uint8_t>(bytes_[at]);
    const std::uint32_t b = static_cast<std::uint8_t>(bytes_[at + 1]);
    return little_ ? (a | b << 8) : (a << 8 | b);
}

std::optional<std::uint32_t> TiffDirectory::u32(qsizetype at) const {
    const auto low = u16(little_ ? at : at + 2);
    const auto high = u16(little_ ? at + 2 : at);
    if (!low || !high)
        return std::nullopt;
    return *low | *high << 16;
}

int exifOrientation(QByteArrayView exif) {
    if (exif.startsWith(QByteArrayView("Exif\0\0", 6)))
        exif = exif.sliced(6);
    const std::optional<TiffDirectory> directory = TiffDirectory::first(exif);
    if (!directory)
        return 0;
    int orientation = 0;
    directory->forEachEntry([&](const TiffDirectory::Entry& entry) {
        if (entry.tag != kOrientationTag)
            return;
        const auto value = directory->firstShort(entry);
        if (value && *value >= 1 && *value <= 8)
            orientation = static_cast<int>(*value);
    });
    return orientation;
}

}  // namespace velvik::fileio
