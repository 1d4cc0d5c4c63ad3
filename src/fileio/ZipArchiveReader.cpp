#include "fileio/ZipArchiveReader.h"

#include <libdeflate.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <zip.h>
#include <zlib.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <new>
#include <vector>

#include "fileio/DeflateBound.h"

namespace velvik::fileio {
namespace {

// Not ZIP_CHECKCONS: it refuses archives that repeat a name, which a load accepts (the later
// entry wins). Every entry read is still checked against its size and CRC-32.
constexpr int kOpenFlags = ZIP_RDONLY;

// Whether bytes begin as a ZIP archive does (a local file header): an archive that libzip
// cannot open then is a damaged one (cut short, say) rather than some other kind of file.
bool startsLikeZip(const QByteArray& head) {
    return head.startsWith(QByteArrayLiteral("PK\x03\x04"));
}

// What libzip's error at opening means to the user.
LoadFailureReason openFailure(int error, bool looksLikeZip) {
    switch (error) {
        case ZIP_ER_NOENT:
        case ZIP_ER_OPEN:
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
            return LoadFailureReason::unreadableFile;
        case ZIP_ER_NOZIP:
            return looksLikeZip ? LoadFailureReason::damagedArchive
                                : LoadFailureReason::notADocument;
        default:
            return LoadFailureReason::damagedArchive;
    }
}

void report(LoadFailureReason* failure, LoadFailureReason reason) {
    if (failure != nullptr)
        *failure = reason;
}

// The directory's record of the entry at index; false when it cannot be had in full.
bool statEntry(zip* archive, zip_uint64_t index, zip_stat_t& stat) {
    zip_stat_init(&stat);
    return zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) == 0 &&
           (stat.valid & (ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_CRC)) ==
               (ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_CRC);
}

// Inflates a stream that cannot be cut into pieces on one core: with libdeflate when the
// output is one span, else streaming with zlib into the parts (no staging copy of the data).
bool inflateWhole(std::span<const std::byte> packed, WritableByteParts out, std::uint32_t crc) {
    std::uint32_t actual = 0;
    if (out.size() == 1) {
        struct Decompressor {
            libdeflate_decompressor* state = libdeflate_alloc_decompressor();
            ~Decompressor() { libdeflate_free_decompressor(state); }
        } decompressor;
        std::size_t produced = 0;
        if (!decompressor.state ||
            libdeflate_deflate_decompress(decompressor.state, packed.data(), packed.size(),
                                          out[0].data(), out[0].size(),
                                          &produced) != LIBDEFLATE_SUCCESS ||
            produced != out[0].size()) {
            return false;
        }
        actual = libdeflate_crc32(0, out[0].data(), out[0].size());
        return actual == crc;
    }
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK)
        return false;
    struct StreamEnd {
        z_stream& stream;
        ~StreamEnd() { inflateEnd(&stream); }
    } end{stream};
    std::span<const std::byte> input = packed;
    int status = Z_OK;
    // zlib counts in 32 bits: big inputs and outputs go in slices.
    constexpr std::size_t kSlice = std::size_t{1} << 30;
    for (const std::span<std::byte> part : out) {
        for (std::span<std::byte> left = part; !left.empty();) {
            if (status == Z_STREAM_END)
                return false;  // the data ends before out is full
            const std::size_t room = std::min(left.size(), kSlice);
            const std::size_t offered = std::min(input.size(), kSlice);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(input.data()));
            stream.avail_in = static_cast<uInt>(offered);
            stream.next_out = reinterpret_cast<Bytef*>(left.data());
            stream.avail_out = static_cast<uInt>(room);
            status = inflate(&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END)
                return false;
            const std::size_t produced = room - stream.avail_out;
            const std::size_t consumed = offered - stream.avail_in;
            if (produced == 0 && consumed == 0)
                return false;  // input exhausted
            actual = libdeflate_crc32(actual, left.data(), produced);
            left = left.subspan(produced);
            input = input.subspan(consumed);
        }
    }
    if (status != Z_STREAM_END) {
        // The final block may end exactly where out does, before zlib said so.
        std::byte probe{};
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(input.data()));
        stream.avail_in = static_cast<uInt>(std::min(input.size(), kSlice));
        stream.next_out = reinterpret_cast<Bytef*>(&probe);
        stream.avail_out = 1;
        if (inflate(&stream, Z_NO_FLUSH) != Z_STREAM_END || stream.avail_out != 1)
            return false;
    }
    return actual == crc;
}

}  // namespace

ZipArchiveReader::EntryStream::~EntryStream() {
    if (file_)
        zip_fclose(file_);
}

ZipArchiveReader::EntryStream::EntryStream(EntryStream&& other) noexcept : file_(other.file_) {
    other.file_ = nullptr;
}

bool ZipArchiveReader::EntryStream::read(std::span<std::byte> out) {
    while (!out.empty()) {
        const zip_int64_t got = zip_fread(file_, out.data(), out.size());
        if (got <= 0)
            return false;
        out = out.subspan(static_cast<std::size_t>(got));
    }
    return true;
}

bool ZipArchiveReader::EntryStream::skip(std::uint64_t count) {
    std::array<std::byte, 16384> scratch;
    while (count > 0) {
        const std::size_t step =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, scratch.size()));
        if (!read(std::span(scratch).first(step)))
            return false;
        count -= step;
    }
    return true;
}

bool ZipArchiveReader::EntryStream::finish() {
    // Reading at the end makes libzip compare the CRC-32 and the size; any byte past the
    // declared size, or an error, means the entry is not what the directory says.
    std::byte probe{};
    return zip_fread(file_, &probe, 1) == 0;
}

std::unique_ptr<ZipArchiveReader> ZipArchiveReader::openFile(const QString& path,
                                                             LoadFailureReason* failure) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), kOpenFlags, &error);
    if (!archive) {
        QFile file(path);
        const bool looksLikeZip = file.open(QIODevice::ReadOnly) && startsLikeZip(file.read(4));
        report(failure, openFailure(error, looksLikeZip));
        return nullptr;
    }
    return wrap(archive, path, nullptr, failure);
}

std::unique_ptr<ZipArchiveReader> ZipArchiveReader::openBytes(
    std::shared_ptr<const QByteArray> bytes, LoadFailureReason* failure) {
    if (!bytes) {
        report(failure, LoadFailureReason::notADocument);
        return nullptr;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(
        bytes->constData(), static_cast<zip_uint64_t>(bytes->size()), 0, &error);
    zip_error_fini(&error);
    if (!source) {
        report(failure, LoadFailureReason::tooLarge);  // no memory for the source
        return nullptr;
    }
    zip_error_init(&error);
    zip_t* archive = zip_open_from_source(source, kOpenFlags, &error);
    const int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        report(failure, openFailure(code, startsLikeZip(*bytes)));
        return nullptr;
    }
    return wrap(archive, QString(), std::move(bytes), failure);
}

std::unique_ptr<ZipArchiveReader> ZipArchiveReader::wrap(zip* archive, QString path,
                                                         std::shared_ptr<const QByteArray> bytes,
                                                         LoadFailureReason* failure) {
    const auto archiveBytes =
        static_cast<zip_uint64_t>(bytes ? bytes->size() : QFileInfo(path).size());
    std::unique_ptr<ZipArchiveReader> reader(
        new ZipArchiveReader(archive, std::move(path), std::move(bytes)));
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        // An entry whose stored bytes could not fit in the archive is damage, refused before
        // anything is allocated for its size.
        if (!statEntry(archive, index, stat) ||
            ((stat.valid & ZIP_STAT_COMP_SIZE) != 0 && stat.comp_size > archiveBytes)) {
            report(failure, LoadFailureReason::damagedArchive);
            return nullptr;
        }
        constexpr zip_uint64_t kWholeEntryFacts =
            ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        const bool plainDeflate = (stat.valid & kWholeEntryFacts) == kWholeEntryFacts &&
                                  stat.comp_method == ZIP_CM_DEFLATE &&
                                  stat.encryption_method == ZIP_EM_NONE;
        // A later entry of the same name replaces an earlier one.
        const QByteArray name(stat.name);
        reader->entries_.insert(
            name, Entry{index, stat.size, stat.comp_size, name, stat.crc, plainDeflate});
    }
    return reader;
}

ZipArchiveReader::ZipArchiveReader(zip* archive, QString path,
                                   std::shared_ptr<const QByteArray> bytes)
    : archive_(archive), path_(std::move(path)), bytes_(std::move(bytes)) {}

ZipArchiveReader::~ZipArchiveReader() {
    zip_discard(archive_);
}

std::unique_ptr<ZipArchiveReader> ZipArchiveReader::reopen() const {
    return bytes_ ? openBytes(bytes_) : openFile(path_);
}

std::optional<ZipArchiveReader::Entry> ZipArchiveReader::find(const QString& name) const {
    const auto it = entries_.constFind(name.toUtf8());
    if (it == entries_.constEnd())
        return std::nullopt;
    return *it;
}

bool ZipArchiveReader::describes(const Entry& entry) const {
    // Indices say nothing once the file may have been replaced: the entry must still be the
    // one the directory described when it was found.
    zip_stat_t stat;
    return statEntry(archive_, entry.index, stat) && stat.size == entry.size &&
           stat.comp_size == entry.compressedSize && stat.crc == entry.crc &&
           QByteArray(stat.name) == entry.name;
}

std::optional<ZipArchiveReader::EntryStream> ZipArchiveReader::open(const Entry& entry) const {
    if (!describes(entry))
        return std::nullopt;
    zip_file_t* file = zip_fopen_index(archive_, entry.index, 0);
    if (!file)
        return std::nullopt;
    return EntryStream(file);
}

std::optional<std::uint64_t> ZipArchiveReader::storedBytes(const Entry& entry) {
    if (!entry.plainDeflate)
        return std::uint64_t{0};
    // Deflate makes data at most a little larger (stored blocks), and only so much smaller.
    if (entry.compressedSize > entry.size / 1000 + (std::uint64_t{1} << 20) + entry.size ||
        entry.size > mostInflatedBytes(entry.compressedSize)) {
        return std::nullopt;
    }
    return entry.compressedSize;
}

bool ZipArchiveReader::readInto(const Entry& entry, std::span<std::byte> out) const {
    const std::span<std::byte> parts[] = {out};
    return readInto(entry, parts);
}

bool ZipArchiveReader::readStoredSlice(const Entry& entry, std::uint64_t offset,
                                       std::span<std::byte> out, bool& unseekable) const {
    zip_file_t* raw = zip_fopen_index(archive_, entry.index, ZIP_FL_COMPRESSED);
    if (!raw)
        return false;
    EntryStream stream(raw);
    if (offset > 0 && zip_fseek(raw, static_cast<zip_int64_t>(offset), SEEK_SET) != 0) {
        unseekable = true;
        return false;
    }
    return stream.read(out);
}

bool ZipArchiveReader::readStored(const Entry& entry, std::span<std::byte> out) const {
    // One thread copies from the file cache at a fraction of memory speed, and a big entry's
    // pages are touched for the first time here: slices go on every core, each through a
    // handle of its own (which checks that its file still holds the entry).
    constexpr std::size_t kSlice = std::size_t{4} << 20;
    bool unseekable = false;
    if (out.size() >= 2 * kSlice) {
        const std::size_t slices = (out.size() + kSlice - 1) / kSlice;
        tbb::enumerable_thread_specific<std::unique_ptr<ZipArchiveReader>> handles;
        std::atomic<bool> failed = false;
        std::atomic<bool> cannotSeek = false;
        tbb::parallel_for(std::size_t{0}, slices, [&](std::size_t slice) {
            if (failed.load())
                return;
            std::unique_ptr<ZipArchiveReader>& handle = handles.local();
            if (!handle) {
                handle = reopen();
                if (!handle || !handle->describes(entry)) {
                    failed.store(true);
                    return;
                }
            }
            const std::size_t offset = slice * kSlice;
            bool sliceUnseekable = false;
            if (!handle->readStoredSlice(entry, offset,
                                         out.subspan(offset, std::min(kSlice, out.size() - offset)),
                                         sliceUnseekable)) {
                if (sliceUnseekable)
                    cannotSeek.store(true);
                failed.store(true);
            }
        });
        if (!failed.load())
            return true;
        // A source that cannot seek is read from the start on this handle instead.
        if (!cannotSeek.load())
            return false;
    }
    return readStoredSlice(entry, 0, out, unseekable);
}

bool ZipArchiveReader::readInto(const Entry& entry, WritableByteParts out,
                                std::span<std::byte> scratch, ParallelInflater* inflater) const {
    std::uint64_t outSize = 0;
    for (const std::span<std::byte> part : out)
        outSize += part.size();
    if (outSize != entry.size)
        return false;
    if (!entry.plainDeflate) {
        std::optional<EntryStream> stream = open(entry);
        if (!stream)
            return false;
        for (const std::span<std::byte> part : out) {
            if (!stream->read(part))
                return false;
        }
        return stream->finish();
    }
    const std::optional<std::uint64_t> stored = storedBytes(entry);
    if (!stored || !describes(entry))
        return false;
    const auto packedSize = static_cast<std::size_t>(*stored);
    std::unique_ptr<std::byte[]> ownBuffer;
    if (scratch.size() < packedSize) {
        // Not value-initialised: every byte is read into before use.
        ownBuffer.reset(new (std::nothrow) std::byte[packedSize]);
        if (!ownBuffer)
            return false;
        scratch = std::span(ownBuffer.get(), packedSize);
    }
    const std::span<std::byte> packed = scratch.first(packedSize);
    if (!readStored(entry, packed))
        return false;
    const ParallelInflateOutcome outcome = inflater ? inflater->inflate(packed, out, entry.crc)
                                                    : inflateParallel(packed, out, entry.crc);
    switch (outcome) {
        case ParallelInflateOutcome::done:
            return true;
        case ParallelInflateOutcome::damaged:
            return false;
        case ParallelInflateOutcome::unsuitable:
            break;
    }
    return inflateWhole(packed, out, entry.crc);
}

std::optional<QByteArray> ZipArchiveReader::readAll(const Entry& entry,
                                                    std::int64_t maxBytes) const {
    if (maxBytes < 0 || entry.size > static_cast<std::uint64_t>(maxBytes))
        return std::nullopt;
    std::optional<EntryStream> stream = open(entry);
    if (!stream)
        return std::nullopt;
    QByteArray bytes(static_cast<qsizetype>(entry.size), Qt::Uninitialized);
    if (!stream->read(std::as_writable_bytes(
            std::span(bytes.data(), static_cast<std::size_t>(bytes.size())))) ||
        !stream->finish()) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace velvik::fileio
