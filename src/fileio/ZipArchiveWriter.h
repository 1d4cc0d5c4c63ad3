#pragma once

#include <QDateTime>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "fileio/ParallelDeflate.h"

namespace velvik::fileio {

// Writes a ZIP archive (PKWARE application note) to a device, entry by entry, in the order
// they are added. Every entry is a plain file: UTF-8 name (general-purpose flag bit 11),
// unencrypted, stored or raw-deflated, with its CRC-32, sizes in the local header (no data
// descriptors), the DOS local date and time of the moment it was added, and Unix
// permissions 0644. ZIP64 fields appear only where an entry or the archive outgrows the
// classic ones.
//
// Deflated entries are compressed on all cores (see deflateParallel); the device is written
// by one thread at a time. The writer does not own the device, which must be seekable (a
// deflated entry's local header is completed once its data is written) and stay open until
// finish(). Any failure (the device refusing a write or a seek) is final: every later call
// returns false. One thread at a time.
class ZipArchiveWriter {
public:
    enum class Method : std::uint16_t { stored = 0, deflated = 8 };

    explicit ZipArchiveWriter(QIODevice& device);

    // Adds an entry whose data is the concatenation of parts. False on failure.
    bool addEntry(const QString& name, Method method, ByteParts parts);
    bool addEntry(const QString& name, Method method, std::span<const std::byte> bytes);
    // Adds a deflated entry of size bytes read from source chunk by chunk as they are
    // compressed; its chunks must be those deflateParallel cuts parts into (1 MiB each, no
    // window), so the entry is the one addEntry makes of the same bytes.
    bool addEntry(const QString& name, DeflateSource& source, std::uint64_t size);

    // Writes the central directory and the end records. False on failure. Nothing may be
    // added afterwards.
    bool finish();

    // When a failure came from the device refusing a write or a seek: the device's description
    // of it (for a file, the system's: "No space left on device"). Empty otherwise.
    const QString& deviceError() const { return deviceError_; }

private:
    struct Entry {
        QByteArray name;
        Method method = Method::stored;
        std::uint16_t dosTime = 0;
        std::uint16_t dosDate = 0;
        std::uint32_t crc32 = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t uncompressedSize = 0;
        std::uint64_t localHeaderOffset = 0;
    };

    using Sink = std::function<bool(std::span<const std::byte>)>;
    // The entry's record before its data; none (and failed) when its name is too long.
    std::optional<Entry> beginEntry(const QString& name, Method method, std::uint64_t size);
    // A deflated entry whose data deflate sends to the sink it is given.
    bool addDeflatedEntry(const QString& name, std::uint64_t size,
                          const std::function<bool(const Sink&, DeflateResult&)>& deflate);
    bool write(std::span<const std::byte> bytes);
    bool write(const QByteArray& bytes);
    bool seek(std::uint64_t offset);
    QByteArray localHeader(const Entry& entry, bool zip64) const;
    QByteArray centralHeader(const Entry& entry) const;

    QIODevice& device_;
    std::vector<Entry> entries_;
    std::uint64_t offset_ = 0;
    bool failed_ = false;
    QString deviceError_;
    bool finished_ = false;
};

// DOS date and time fields of a local time (years before 1980 give 1980-01-01 00:00).
std::uint16_t dosTime(const QDateTime& time);
std::uint16_t dosDate(const QDateTime& time);

}  // namespace velvik::fileio
