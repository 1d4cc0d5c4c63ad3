#pragma once

#include <QByteArrayView>

#include <bitset>
#include <cstdint>
#include <optional>

namespace velvik::fileio {

// Whether the bytes start with a TIFF header: classic ("II*\0" or "MM\0*") or BigTIFF
// ("II+\0" or "MM\0+").
bool looksLikeTiff(QByteArrayView bytes);

// The first image file directory of a TIFF structure: a TIFF file (classic, or BigTIFF with
// its 8-byte offsets and counts and 20-byte entries), or the EXIF block that photos carry.
// Reads bounds-checked values only; a structure cut short or malformed gives none instead of
// reading past the bytes.
class TiffDirectory {
public:
    // One directory entry (12 bytes, or 20 in BigTIFF).
    struct Entry {
        std::uint32_t tag = 0;
        std::uint32_t type = 0;   // 3 SHORT, 4 LONG, 7 UNDEFINED, 16 LONG8, ...
        std::uint64_t count = 0;  // number of values
        qsizetype at = 0;         // offset of the entry's value field
    };

    // The first directory of bytes that start with a TIFF header (looksLikeTiff).
    static std::optional<TiffDirectory> first(QByteArrayView bytes);
    // Where the header says the first directory is; 0 where the bytes hold no whole header.
    static std::uint64_t offsetOfFirst(QByteArrayView bytes);

    // Calls visit(entry) for every entry in order; false when the directory is cut short.
    template <class Visit>
    bool forEachEntry(const Visit& visit) const {
        const qsizetype entryBytes = big_ ? 20 : 12;
        const qsizetype first = offset_ + (big_ ? 8 : 2);
        for (std::uint64_t i = 0; i < count_; ++i) {
            const qsizetype at = first + entryBytes * static_cast<qsizetype>(i);
            const auto tag = u16(at), type = u16(at + 2);
            const std::optional<std::uint64_t> valueCount = wide(at + 4);
            if (!tag || !type || !valueCount)
                return false;
            visit(Entry{*tag, *type, *valueCount, at + (big_ ? 12 : 8)});
        }
        return true;
    }

    // Calls visit(entry) for the first entry of each tag, in order: a reader ignores a tag's
    // repeats (libtiff does), so the first is the one that holds. False when the directory is
    // cut short.
    template <class Visit>
    bool forEachFirstEntry(const Visit& visit) const {
        std::bitset<65536> seen;
        return forEachEntry([&](const Entry& entry) {
            if (seen.test(entry.tag))
                return;
            seen.set(entry.tag);
            visit(entry);
        });
    }

    // The first SHORT value of an entry of type SHORT, else none.
    std::optional<std::uint32_t> firstShort(const Entry& entry) const;
    // The first value of an entry of any integer type (BYTE, SHORT, LONG, their signed kinds,
    // and the 8-byte ones), which a reader converts alike to a count or a size; none for
    // another type or a negative value, and values beyond 32 bits at 2^32 - 1.
    std::optional<std::uint32_t> firstUnsigned(const Entry& entry) const;
    // The value at index (below the entry's count) of an entry of any integer type, whole (up
    // to 64 bits), as in a list of strip offsets; none for another type or a negative value.
    std::optional<std::uint64_t> unsignedAt(const Entry& entry, std::uint64_t index) const;
    // The bytes of an entry of one-byte values (UNDEFINED or BYTE), held inline or at the
    // offset the entry gives; none when they lie outside the structure.
    std::optional<QByteArrayView> byteValues(const Entry& entry) const;

    std::optional<std::uint32_t> u16(qsizetype at) const;
    std::optional<std::uint32_t> u32(qsizetype at) const;
    std::optional<std::uint64_t> u64(qsizetype at) const;
    // A count or an offset: 8 bytes in BigTIFF, 4 in a classic TIFF.
    std::optional<std::uint64_t> wide(qsizetype at) const;

private:
    TiffDirectory(QByteArrayView bytes, bool little, bool big)
        : bytes_(bytes), little_(little), big_(big) {}

    // Where an entry's values lie: in its value field when they fit (4 bytes, 8 in BigTIFF),
    // else at the offset the field holds; none when that offset lies past the bytes.
    std::optional<qsizetype> valuesAt(const Entry& entry, std::uint64_t valueBytes) const;

    QByteArrayView bytes_;
    bool little_;
    bool big_;
    qsizetype offset_ = 0;
    std::uint64_t count_ = 0;
};

// The orientation (1...8, as EXIF numbers it) in an EXIF block, with or without its
// "Exif\0\0" prefix; 0 when there is none or it is out of range.
int exifOrientation(QByteArrayView exif);

}  // namespace velvik::fileio
