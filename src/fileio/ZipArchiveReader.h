#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "fileio/DocumentIOError.h"
#include "fileio/ParallelInflate.h"

struct zip;
struct zip_file;

namespace velvik::fileio {

// Reads entries of a ZIP archive (through libzip) without trusting it: nothing is inflated
// until asked for, every read is bounded by the entry's declared size, and an entry counts as
// read only when its data ends exactly at that size and matches its CRC-32.
//
// One handle is used by one thread at a time; reopen() gives an independent handle on the
// same file or bytes for another thread. An Entry remembers the name, size and CRC-32 the
// directory gave it, and a handle opens it only when its own entry at that index still has
// them: a file replaced between two opens (an atomic save by another program) never hands
// out another entry's data.
class ZipArchiveReader {
public:
    // An entry as the central directory lists it.
    struct Entry {
        std::uint64_t index = 0;
        std::uint64_t size = 0;            // declared uncompressed size, bytes
        std::uint64_t compressedSize = 0;  // declared stored size, bytes
        QByteArray name;                   // as stored
        std::uint32_t crc = 0;             // declared CRC-32 of the uncompressed data
        bool plainDeflate = false;         // deflated and not encrypted
    };

    // Sequential reading of one entry's uncompressed data.
    class EntryStream {
    public:
        ~EntryStream();
        EntryStream(EntryStream&& other) noexcept;
        EntryStream& operator=(EntryStream&&) = delete;

        // Fills out completely with the next bytes; false on a read error or when the entry
        // ends first.
        bool read(std::span<std::byte> out);
        // Skips count bytes; false as read.
        bool skip(std::uint64_t count);
        // True when the data ends here and its CRC-32 matched (libzip checks it at the end).
        bool finish();

    private:
        friend class ZipArchiveReader;
        explicit EntryStream(zip_file* file) : file_(file) {}
        zip_file* file_;
    };

    // The archive in a file, or in bytes kept alive by the reader. None when it cannot be
    // opened or is no consistent ZIP archive; then *failure (when given) says which: the file
    // cannot be read, it is no ZIP archive, or the archive is damaged.
    static std::unique_ptr<ZipArchiveReader> openFile(const QString& path,
                                                      LoadFailureReason* failure = nullptr);
    static std::unique_ptr<ZipArchiveReader> openBytes(std::shared_ptr<const QByteArray> bytes,
                                                       LoadFailureReason* failure = nullptr);

    ~ZipArchiveReader();
    ZipArchiveReader(const ZipArchiveReader&) = delete;
    ZipArchiveReader& operator=(const ZipArchiveReader&) = delete;

    // Another handle on the same archive; none when it cannot be opened again.
    std::unique_ptr<ZipArchiveReader> reopen() const;

    // The last entry named exactly name (bytes as stored); none when there is none.
    std::optional<Entry> find(const QString& name) const;

    // The entry's whole data when its declared size is at most maxBytes; none otherwise or
    // when it cannot be read in full (see EntryStream).
    std::optional<QByteArray> readAll(const Entry& entry, std::int64_t maxBytes) const;

    // Fills out (exactly entry.size bytes) with the entry's whole data. A deflated entry is
    // read as stored in one go (a large one in slices on every core, through handles of their
    // own) and inflated on every core where it has flush points to cut it at (see
    // inflateParallel; documents we write have one every MiB), otherwise whole on one core
    // (into one span with libdeflate, several times faster than a stream; into several with
    // zlib, without a staging copy); others are streamed. True only when the data has the
    // declared size and CRC-32; out holds unspecified bytes otherwise. While a deflated entry
    // is inflated, its compressed bytes are held in memory.
    bool readInto(const Entry& entry, std::span<std::byte> out) const;
    // The same into the concatenation of out's parts (exactly entry.size bytes in all). The
    // compressed bytes go to scratch when it holds at least storedBytes(entry) bytes, to a
    // buffer of their own otherwise; the pieces are inflated with inflater when one is given
    // (so that its buffers serve several entries).
    bool readInto(const Entry& entry, WritableByteParts out, std::span<std::byte> scratch = {},
                  ParallelInflater* inflater = nullptr) const;

    // The room readInto needs for entry's compressed bytes; none when the directory claims
    // more than deflate can make of the entry's size, or a size its compressed bytes cannot
    // inflate to (a damaged directory, which must not make us allocate).
    static std::optional<std::uint64_t> storedBytes(const Entry& entry);

    // A stream over the entry's data; none when it cannot be opened (unsupported method,
    // encryption, a damaged header) or this handle's entry at that index is not the one
    // described (another name, size or CRC-32).
    std::optional<EntryStream> open(const Entry& entry) const;

private:
    ZipArchiveReader(zip* archive, QString path, std::shared_ptr<const QByteArray> bytes);
    static std::unique_ptr<ZipArchiveReader> wrap(zip* archive, QString path,
                                                  std::shared_ptr<const QByteArray> bytes,
                                                  LoadFailureReason* failure);
    // Fills out with entry's stored (compressed) bytes, read in slices on every core when
    // there are many; false when they cannot be read in full.
    bool readStored(const Entry& entry, std::span<std::byte> out) const;
    // Fills out with entry's stored bytes from offset on, through this handle; unseekable is
    // set when the source cannot start there.
    bool readStoredSlice(const Entry& entry, std::uint64_t offset, std::span<std::byte> out,
                         bool& unseekable) const;
    // Whether this handle's entry at entry.index is still the one described (name, sizes,
    // CRC-32): another program may have replaced the file since it was listed.
    bool describes(const Entry& entry) const;

    zip* archive_;
    QString path_;
    std::shared_ptr<const QByteArray> bytes_;
    QHash<QByteArray, Entry> entries_;
};

}  // namespace velvik::fileio
