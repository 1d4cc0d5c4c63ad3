/*
 * Writes a ZIP archive to a seekable device, entry by entry, and closes it with the central
 * directory. Each entry is begun with its name, time and offset, then its local header and data go
 * out, and its record is kept for the directory. Stored data is checksummed before its header is
 * written; deflated data is streamed first and its header rewritten afterwards. All output passes
 * through one write function that keeps the running offset, from which header and directory
 * positions are taken. A failure sticks: later entries and the finish are refused. The finish
 * comes once, after the last entry.
 */
#include "fileio/ZipArchiveWriter.h"

#include <zlib.h>

#include <array>
#include <limits>
#include <optional>

namespace velvik::fileio {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t kZip64ExtraID = 0x0001;
// Set in both headers because names are stored as UTF-8.
constexpr std::uint16_t kUtf8NameFlag = 0x0800;
constexpr std::uint16_t kVersionClassic = 20;  // deflate
constexpr std::uint16_t kVersionZip64 = 45;
// Made by Unix (3), so that readers take the permissions from the upper half of the
// external attributes.
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | kVersionZip64;
// A regular file, rw-r--r--.
constexpr std::uint32_t kExternalAttributes = std::uint32_t{0100644} << 16;
// The largest 32-bit and 16-bit values double as the mark for "see the ZIP64 field", so a real
// value equal to one must go to ZIP64 too; hence the >= comparisons below.
constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
constexpr std::uint64_t kMax16 = 0xFFFF;

// Appends integers of fixed width to a byte array it only refers to; each call returns the
// appender, so a record reads as a chain in field order.
class Appender {
public:
    explicit Appender(QByteArray& out) : out_(out) {}
    Appender& u16(std::uint64_t value) { return put(value, 2); }
    Appender& u32(std::uint64_t value) { return put(value, 4); }
    Appender& u64(std::uint64_t value) { return put(value, 8); }
    Appender& bytes(const QByteArray& bytes) {
        out_.append(bytes);
        return *this;
    }

private:
    // Low byte first, as ZIP requires whatever the machine's byte order: 0x04034b50 in 4 bytes
    // becomes 50 4B 03 04.
    Appender& put(std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            out_.append(static_cast<char>((value >> (8 * i)) & 0xFF));
        return *this;
    }
    QByteArray& out_;
};

std::uint64_t clamp32(std::uint64_t value) {
    return value >= kMax32 ? kMax32 : value;
}

}  // namespace

// Two-second steps: 13:45:31 gives 13 << 11 | 45 << 5 | 15 = 28079, read back as 13:45:30. Years
// before 1980 give midnight, to go with the date below.
std::uint16_t dosTime(const QDateTime& time) {
    if (time.date().year() < 1980)
        return 0;
    const QTime t = time.time();
    return static_cast<std::uint16_t>((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
}

// Years count from 1980 in 7 bits, so they are held between 1980 and 2107; an earlier date becomes
// 1 January 1980. 15 March 2024 gives 44 << 9 | 3 << 5 | 15 = 22639.
std::uint16_t dosDate(const QDateTime& time) {
    const QDate d = time.date();
    if (d.year() < 1980)
        return (1 << 5) | 1;
    const int year = std::min(d.year() - 1980, 127);
    return static_cast<std::uint16_t>((year << 9) | (d.month() << 5) | d.day());
}

ZipArchiveWriter::ZipArchiveWriter(QIODevice& device) : device_(device) {}

bool ZipArchiveWriter::write(std::span<const std::byte> bytes) {
    if (failed_)
        return false;
    const char* data = reinterpret_cast<const char*>(bytes.data());
    std::size_t left = bytes.size();
    // A device may take fewer bytes than offered, so the rest is offered again; offset_ advances
    // only by what was taken.
    while (left > 0) {
        const qint64 step = device_.write(data, static_cast<qint64>(left));
        if (step <= 0) {
            failed_ = true;
            deviceError_ = device_.errorString();
            return false;
        }
        data += step;
        left -= static_cast<std::size_t>(step);
        offset_ += static_cast<std::uint64_t>(step);
    }
    return true;
}

bool ZipArchiveWriter::write(const QByteArray& bytes) {
    return write(
        std::as_bytes(std::span(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

// offset_ moves together with the device position, or the offsets recorded afterwards would be
// wrong.
bool ZipArchiveWriter::seek(std::uint64_t offset) {
    if (!device_.seek(static_cast<qint64>(offset))) {
        failed_ = true;
        deviceError_ = device_.errorString();
        return false;
    }
    offset_ = offset;
    return true;
}

// The length depends only on the name and zip64, not on the sizes or CRC, so a header can be
// rewritten in place with final values.
QByteArray ZipArchiveWriter::localHeader(const Entry& entry, bool zip64) const {
    QByteArray out;
    Appender(out)
        .u32(kLocalHeaderSignature)
        .u16(zip64 ? kVersionZip64 : kVersionClassic)
        .u16(kUtf8NameFlag)
        .u16(static_cast<std::uint16_t>(entry.method))
        .u16(entry.dosTime)
        .u16(entry.dosDate)
        .u32(entry.crc32)
        .u32(zip64 ? kMax32 : entry.compressedSize)
        .u32(zip64 ? kMax32 : entry.uncompressedSize)
        .u16(static_cast<std::uint64_t>(entry.name.size()))
        .u16(zip64 ? 20 : 0)
        .bytes(entry.name);
    // The local extra carries both sizes even if just one is large: 4 bytes of tag and length plus
    // 16 of data make the 20 declared above.
    if (zip64) {
        Appender(out)
            .u16(kZip64ExtraID)
            .u16(16)
            .u64(entry.uncompressedSize)
            .u64(entry.compressedSize);
    }
    return out;
}

QByteArray ZipArchiveWriter::centralHeader(const Entry& entry) const {
    // The ZIP64 extra holds, in this order, exactly the fields too large for their slot.
    QByteArray extra;
    Appender extras(extra);
    if (entry.uncompressedSize >= kMax32)
        extras.u64(entry.uncompressedSize);
    if (entry.compressedSize >= kMax32)
        extras.u64(entry.compressedSize);
    if (entry.localHeaderOffset >= kMax32)
        extras.u64(entry.localHeaderOffset);
    // The tag and length go in front once the length is known: an entry with only its offset too
    // large has 8 bytes of data and a 12-byte extra.
    if (!extra.isEmpty()) {
        QByteArray tagged;
        Appender(tagged).u16(kZip64ExtraID).u16(static_cast<std::uint64_t>(extra.size()));
        extra.prepend(tagged);
    }
    QByteArray out;
    Appender(out)
        .u32(kCentralHeaderSignature)
        .u16(kVersionMadeBy)
        .u16(extra.isEmpty() ? kVersionClassic : kVersionZip64)
        .u16(kUtf8NameFlag)
        .u16(static_cast<std::uint16_t>(entry.method))
        .u16(entry.dosTime)
        .u16(entry.dosDate)
        .u32(entry.crc32)
        .u32(clamp32(entry.compressedSize))
        .u32(clamp32(entry.uncompressedSize))
        .u16(static_cast<std::uint64_t>(entry.name.size()))
        .u16(static_cast<std::uint64_t>(extra.size()))
        .u16(0)  // comment
        .u16(0)  // disk
        .u16(0)  // internal attributes
        .u32(kExternalAttributes)
        .u32(clamp32(entry.localHeaderOffset))
        .bytes(entry.name)
        .bytes(extra);
    return out;
}

bool ZipArchiveWriter::addEntry(const QString& name, Method method,
                                std::span<const std::byte> bytes) {
    const std::array<std::span<const std::byte>, 1> parts{bytes};
    return addEntry(name, method, parts);
}

bool ZipArchiveWriter::addEntry(const QString& name, Method method, ByteParts parts) {
    if (method == Method::deflated) {
        return addDeflatedEntry(name, partsSize(parts), [&](const Sink& sink, DeflateResult& out) {
            return deflateParallel(parts, sink, out);
        });
    }
    std::optional<Entry> entry = beginEntry(name, Method::stored, partsSize(parts));
    if (!entry)
        return false;
    // The parts are read twice, first for the CRC and then for writing, so the header is complete
    // at once and no seek back is needed.
    uLong crc = crc32_z(0, nullptr, 0);
    for (const std::span<const std::byte> part : parts)
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(part.data()), part.size());
    entry->crc32 = static_cast<std::uint32_t>(crc);
    entry->compressedSize = entry->uncompressedSize;
    const bool zip64 = entry->uncompressedSize >= kMax32;
    if (!write(localHeader(*entry, zip64)))
        return false;
    for (const std::span<const std::byte> part : parts) {
        if (!write(part))
            return false;
    }
    entries_.push_back(std::move(*entry));
    return true;
}

// size goes into the headers as given, so it must be the number of bytes source yields; the CRC-32
// is asked for because the headers need it.
bool ZipArchiveWriter::addEntry(const QString& name, DeflateSource& source, std::uint64_t size) {
    return addDeflatedEntry(name, size, [&](const Sink& sink, DeflateResult& out) {
        return deflateParallel(source, sink, DeflateChecksum::crc32, out);
    });
}

std::optional<ZipArchiveWriter::Entry> ZipArchiveWriter::beginEntry(const QString& name,
                                                                    Method method,
                                                                    std::uint64_t size) {
    if (failed_ || finished_)
        return std::nullopt;
    Entry entry;
    entry.name = name.toUtf8();
    // A name's length has a 16-bit field: 65535 bytes of UTF-8 still fit, one more fails the whole
    // writer.
    if (entry.name.size() > static_cast<qsizetype>(kMax16)) {
        failed_ = true;
        return std::nullopt;
    }
    entry.method = method;
    const QDateTime now = QDateTime::currentDateTime();
    entry.dosTime = dosTime(now);
    entry.dosDate = dosDate(now);
    entry.uncompressedSize = size;
    // Taken before the header is written, so it points at the header itself, where
    // addDeflatedEntry seeks back to and the directory refers.
    entry.localHeaderOffset = offset_;
    return entry;
}

bool ZipArchiveWriter::addDeflatedEntry(
    const QString& name, std::uint64_t size,
    const std::function<bool(const Sink&, DeflateResult&)>& deflate) {
    std::optional<Entry> entry = beginEntry(name, Method::deflated, size);
    if (!entry)
        return false;
    // The sizes and CRC are known only once the data is out; the header is written with the
    // room it will need (ZIP64 when the data might outgrow 32 bits) and completed after.
    const bool zip64 = entry->uncompressedSize >= kMax32 ||
                       deflateParallelBound(entry->uncompressedSize) >= kMax32;
    if (!write(localHeader(*entry, zip64)))
        return false;
    DeflateResult result;
    // The compressed bytes go through write, which moves offset_ along. A failure on the deflating
    // side must set failed_ as well, since the device then holds half an entry.
    if (!deflate([this](std::span<const std::byte> bytes) { return write(bytes); }, result)) {
        failed_ = true;
        return false;
    }
    entry->crc32 = result.crc32;
    entry->compressedSize = result.compressedSize;
    const std::uint64_t end = offset_;
    // The same zip64 choice as before keeps the header's length, so the rewrite stops just where
    // the data begins; with a name of 8 bytes and ZIP64 that is 30 + 8 + 20 = 58 bytes. Going back
    // to end lets the next record follow the data.
    if (!seek(entry->localHeaderOffset) || !write(localHeader(*entry, zip64)) || !seek(end))
        return false;
    entries_.push_back(std::move(*entry));
    return true;
}

bool ZipArchiveWriter::finish() {
    if (failed_ || finished_)
        return false;
    // Set before anything is written, so a finish that fails halfway cannot be repeated.
    finished_ = true;
    const std::uint64_t directoryOffset = offset_;
    for (const Entry& entry : entries_) {
        if (!write(centralHeader(entry)))
            return false;
    }
    const std::uint64_t directorySize = offset_ - directoryOffset;
    const std::uint64_t count = entries_.size();
    QByteArray end;
    Appender out(end);
    // One value out of range is enough to need the ZIP64 records: 65535 entries do, 65534 in a
    // small archive do not.
    if (count >= kMax16 || directorySize >= kMax32 || directoryOffset >= kMax32) {
        const std::uint64_t zip64EndOffset = offset_;
        // The 44 is 2 + 2 + 4 + 4 for the versions and disk numbers, plus four 8-byte values.
        out.u32(kZip64EndSignature)
            .u64(44)  // the record's size after this field
            .u16(kVersionMadeBy)
            .u16(kVersionZip64)
            .u32(0)
            .u32(0)
            .u64(count)
            .u64(count)
            .u64(directorySize)
            .u64(directoryOffset);
        // The locator stands right before the classic end record, where readers look for it, and
        // gives the offset of the ZIP64 record.
        out.u32(kZip64LocatorSignature).u32(0).u64(zip64EndOffset).u32(1);
    }
    // Written in either case, since readers find the directory by starting from this record;
    // values that do not fit hold their all-ones mark.
    out.u32(kEndSignature)
        .u16(0)
        .u16(0)
        .u16(count >= kMax16 ? kMax16 : count)
        .u16(count >= kMax16 ? kMax16 : count)
        .u32(clamp32(directorySize))
        .u32(clamp32(directoryOffset))
        .u16(0);
    return write(end);
}

}  // namespace velvik::fileio
