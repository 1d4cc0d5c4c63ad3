#include "fileio/ZipArchiveReader.h"

#include <libdeflate.h>
#include <zip.h>

#include <QFile>

#include <algorithm>
#include <array>
#include <vector>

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
    std::unique_ptr<ZipArchiveReader> reader(
        new ZipArchiveReader(archive, std::move(path), std::move(bytes)));
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        if (!statEntry(archive, index, stat)) {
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

bool ZipArchiveReader::readInto(const Entry& entry, std::span<std::byte> out) const {
    if (out.size() != entry.size)
        return false;
    if (!entry.plainDeflate) {
        std::optional<EntryStream> stream = open(entry);
        return stream && stream->read(out) && stream->finish();
    }
    // Deflate makes data at most a little larger (stored blocks); a bigger compressed size is
    // a damaged directory and must not make us allocate.
    if (entry.compressedSize > entry.size / 1000 + (std::uint64_t{1} << 20) + entry.size)
        return false;
    if (!describes(entry))
        return false;
    zip_file_t* raw = zip_fopen_index(archive_, entry.index, ZIP_FL_COMPRESSED);
    if (!raw)
        return false;
    EntryStream stream(raw);
    std::vector<std::byte> packed(static_cast<std::size_t>(entry.compressedSize));
    if (!stream.read(packed))
        return false;
    struct Decompressor {
        libdeflate_decompressor* state = libdeflate_alloc_decompressor();
        ~Decompressor() { libdeflate_free_decompressor(state); }
    } decompressor;
    std::size_t produced = 0;
    if (!decompressor.state ||
        libdeflate_deflate_decompress(decompressor.state, packed.data(), packed.size(), out.data(),
                                      out.size(), &produced) != LIBDEFLATE_SUCCESS ||
        produced != out.size()) {
        return false;
    }
    return libdeflate_crc32(0, out.data(), out.size()) == entry.crc;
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
