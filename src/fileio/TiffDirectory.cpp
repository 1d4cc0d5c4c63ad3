/*
 * Parses the first directory of a TIFF structure held in memory, and reads the orientation of an
 * EXIF block through that same parser. The header settles the byte order and the entry size, then
 * first() stores the directory's offset and entry count, which the entry walk needs. An entry
 * carries the position of its value field, so the value readers go through valuesAt to find the
 * data and then check its length themselves. Wider reads are put together from u16, whose bounds
 * check therefore covers them too.
 */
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

bool looksLikeTiff(QByteArrayView bytes) {
    // The length of 4 is passed explicitly because each header contains a NUL, where measuring it
    // as a C string would stop.
    for (const char* header : {"II*\0", "MM\0*", "II+\0", "MM\0+"}) {
        if (bytes.startsWith(QByteArrayView(header, 4)))
            return true;
    }
    return false;
}

std::optional<TiffDirectory> TiffDirectory::first(QByteArrayView bytes) {
    if (!looksLikeTiff(bytes))
        return std::nullopt;
    const bool little = bytes[0] == 'I';
    // The '+' is the low byte of a 16-bit number, so it sits at index 2 in II files and at index 3
    // in MM files.
    const bool big = bytes[2] == '+' || bytes[3] == '+';
    TiffDirectory directory(bytes, little, big);
    const std::uint64_t offset = offsetOfFirst(bytes);
    // Zero also stands for a header that could not be read. Comparing with the size while still
    // unsigned keeps the cast below from overflowing.
    if (offset == 0 || offset >= static_cast<std::uint64_t>(bytes.size()))
        return std::nullopt;
    directory.offset_ = static_cast<qsizetype>(offset);
    // The count of entries: 8 bytes in BigTIFF, 2 in a classic TIFF.
    if (big) {
        const std::optional<std::uint64_t> count = directory.u64(directory.offset_);
        if (!count)
            return std::nullopt;
        // Kept as the file claims it, however large: forEachEntry stops with false at the first
        // entry whose tag, type or count cannot be read.
        directory.count_ = *count;
    } else {
        const std::optional<std::uint32_t> count = directory.u16(directory.offset_);
        if (!count)
            return std::nullopt;
        directory.count_ = *count;
    }
    return directory;
}

std::uint64_t TiffDirectory::offsetOfFirst(QByteArrayView bytes) {
    if (!looksLikeTiff(bytes))
        return 0;
    const bool big = bytes[2] == '+' || bytes[3] == '+';
    // Serves only for its byte-order-aware reads; its offset and count stay 0.
    const TiffDirectory header(bytes, bytes[0] == 'I', big);
    if (!big)
        return header.u32(4).value_or(0);
    // BigTIFF: the size of an offset (8) and a zero, then the offset.
    if (header.u16(4) != 8u || header.u16(6) != 0u)
        return 0;
    return header.u64(8).value_or(0);
}

std::optional<qsizetype> TiffDirectory::valuesAt(const Entry& entry,
                                                 std::uint64_t valueBytes) const {
    // Dividing avoids the overflow that count x valueBytes could have with a 64-bit count. In a
    // classic TIFF, 2-byte values give 4 / 2 = 2, so two lie inline and three lie at an offset.
    if (entry.count <= (big_ ? 8 : 4) / valueBytes)
        return entry.at;
    const std::optional<std::uint64_t> offset = wide(entry.at);
    // An offset equal to the size passes, since only the start is checked here; callers check that
    // the values fit after it.
    if (!offset || *offset > static_cast<std::uint64_t>(bytes_.size()))
        return std::nullopt;
    return static_cast<qsizetype>(*offset);
}

std::optional<std::uint32_t> TiffDirectory::firstShort(const Entry& entry) const {
    if (entry.type != kTypeShort || entry.count == 0)
        return std::nullopt;
    const std::optional<qsizetype> at = valuesAt(entry, 2);
    return at ? u16(*at) : std::nullopt;
}

std::optional<std::uint32_t> TiffDirectory::firstUnsigned(const Entry& entry) const {
    const std::optional<std::uint64_t> value = unsignedAt(entry, 0);
    if (!value)
        return std::nullopt;
    // A plain cast would wrap, turning 2^32 + 1 into 1.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(*value, UINT32_MAX));
}

std::optional<std::uint64_t> TiffDirectory::unsignedAt(const Entry& entry,
                                                       std::uint64_t index) const {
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
    const std::optional<qsizetype> values =
        valuesAt(entry, static_cast<std::uint64_t>(integer->bytes));
    // The index within the bytes: at most the bytes' size over the value's.
    if (!values || index > static_cast<std::uint64_t>(bytes_.size()))
        return std::nullopt;
    const qsizetype at = *values + static_cast<qsizetype>(index) * integer->bytes;
    if (at < 0 || at > bytes_.size() - integer->bytes)
        return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < integer->bytes; ++i) {
        // Bytes are taken from the most significant down: little-endian 34 12 is read as 0x12,
        // then 0x34, giving 0x1234.
        const int byte = little_ ? integer->bytes - 1 - i : i;
        value = value << 8 | static_cast<std::uint8_t>(bytes_[at + byte]);
    }
    const int bits = 8 * integer->bytes;
    // The value is not sign-extended, so its sign is the top bit of its own width: bit 15 for a
    // 2-byte type.
    if (integer->isSigned && (value >> (bits - 1)) != 0)
        return std::nullopt;  // negative: no count or size
    return value;
}

std::optional<QByteArrayView> TiffDirectory::byteValues(const Entry& entry) const {
    if (entry.type != kTypeUndefined && entry.type != kTypeByte)
        return std::nullopt;
    const std::optional<qsizetype> values = valuesAt(entry, 1);
    if (!values)
        return std::nullopt;
    const qsizetype at = *values;
    // The position is checked first so that the size minus it cannot be negative when cast to
    // unsigned.
    if (at < 0 || at > bytes_.size() ||
        entry.count > static_cast<std::uint64_t>(bytes_.size() - at))
        return std::nullopt;
    return bytes_.sliced(at, static_cast<qsizetype>(entry.count));
}

std::optional<std::uint32_t> TiffDirectory::u16(qsizetype at) const {
    // Subtracting from the signed size cannot overflow as at + 2 could; with fewer than 2 bytes
    // the limit is negative and each position is refused.
    if (at < 0 || at > bytes_.size() - 2)
        return std::nullopt;
    const std::uint32_t a = static_cast<std::uint8_t>(bytes_[at]);
    const std::uint32_t b = static_cast<std::uint8_t>(bytes_[at + 1]);
    return little_ ? (a | b << 8) : (a << 8 | b);
}

std::optional<std::uint32_t> TiffDirectory::u32(qsizetype at) const {
    // The half holding the low 16 bits comes first in little-endian data and second in big-endian;
    // u64 splits its 8 bytes the same way.
    const auto low = u16(little_ ? at : at + 2);
    const auto high = u16(little_ ? at + 2 : at);
    if (!low || !high)
        return std::nullopt;
    return *low | *high << 16;
}

std::optional<std::uint64_t> TiffDirectory::wide(qsizetype at) const {
    if (big_)
        return u64(at);
    const std::optional<std::uint32_t> value = u32(at);
    if (!value)
        return std::nullopt;
    return *value;
}

std::optional<std::uint64_t> TiffDirectory::u64(qsizetype at) const {
    const auto low = u32(little_ ? at : at + 4);
    const auto high = u32(little_ ? at + 4 : at);
    if (!low || !high)
        return std::nullopt;
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
    return *low | std::uint64_t{*high} << 32;
}

int exifOrientation(QByteArrayView exif) {
    // The TIFF header follows the prefix and offsets count from that header, so the prefix has to
    // go before parsing.
    if (exif.startsWith(QByteArrayView("Exif\0\0", 6)))
        exif = exif.sliced(6);
    const std::optional<TiffDirectory> directory = TiffDirectory::first(exif);
    if (!directory)
        return 0;
    int orientation = 0;
    // The walk's result is ignored, so an orientation found before a directory breaks off still
    // counts. A value outside 1...8 leaves the result as it was.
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
