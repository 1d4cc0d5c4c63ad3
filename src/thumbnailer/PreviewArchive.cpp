#include "thumbnailer/PreviewArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace velvik::thumbnailer {

namespace {

constexpr std::int64_t kChunkBytes = 16384;

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryFile = std::unique_ptr<zip_file_t, EntryCloser>;

PreviewEntry failure(PreviewEntry::Status status, std::string message) {
    PreviewEntry entry;
    entry.status = status;
    entry.message = std::move(message);
    return entry;
}

std::string openErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Opens path without blocking (a FIFO with no writer would block a plain open) and accepts
// only a regular file, then hands the descriptor to libzip. Returns a null archive and sets
// message on failure.
Archive openArchive(const std::string& path, std::string& message) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        message = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        message = "Not a regular file";
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int code = ZIP_ER_OK;
    zip_t* archive = zip_fdopen(fd, 0, &code);
    if (archive == nullptr) {
        // zip_fdopen takes the descriptor only when it succeeds.
        ::close(fd);
        message = openErrorText(code);
        return nullptr;
    }
    return Archive(archive);
}

std::string tooLargeText(std::int64_t maxBytes) {
    return std::string(kPreviewEntryName) + " is larger than " + std::to_string(maxBytes) +
           " bytes";
}

}  // namespace

PreviewEntry readPreviewEntry(const std::string& path, std::int64_t maxBytes) {
    using Status = PreviewEntry::Status;
    std::string message;
    const Archive archive = openArchive(path, message);
    if (!archive) {
        return failure(Status::unreadableArchive, message);
    }

    const zip_int64_t index = zip_name_locate(archive.get(), kPreviewEntryName, 0);
    if (index < 0) {
        return failure(Status::noPreview, std::string("no ") + kPreviewEntryName + " entry");
    }

    // The declared size is only a first filter (a hostile archive can understate it); the
    // read loop below holds the real limit.
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
        return failure(Status::unreadableArchive, zip_strerror(archive.get()));
    }
    if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > static_cast<zip_uint64_t>(maxBytes)) {
        return failure(Status::tooLarge, tooLargeText(maxBytes));
    }

    const EntryFile file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
    if (!file) {
        return failure(Status::unreadableArchive, zip_strerror(archive.get()));
    }

    PreviewEntry entry;
    if ((stat.valid & ZIP_STAT_SIZE) != 0) {
        entry.bytes.reserve(static_cast<qsizetype>(stat.size));
    }
    char chunk[kChunkBytes];
    for (;;) {
        // libzip checks the CRC-32 when the entry's end is reached, so the loop must run to a
        // zero-byte read for a damaged entry to be reported.
        const zip_int64_t got = zip_fread(file.get(), chunk, kChunkBytes);
        if (got < 0) {
            return failure(Status::unreadableArchive,
                           zip_error_strerror(zip_file_get_error(file.get())));
        }
        if (got == 0) {
            break;
        }
        if (entry.bytes.size() + got > maxBytes) {
            return failure(Status::tooLarge, tooLargeText(maxBytes));
        }
        entry.bytes.append(chunk, static_cast<qsizetype>(got));
    }
    entry.status = Status::ok;
    return entry;
}

}  // namespace velvik::thumbnailer
