#pragma once

#include <QByteArray>

#include <cstdint>
#include <string>

namespace velvik::thumbnailer {

// The name of the entry that holds a document's flattened preview.
inline constexpr const char* kPreviewEntryName = "preview.png";

struct PreviewEntry {
    enum class Status {
        ok,                 // bytes holds the whole entry
        unreadableArchive,  // the file cannot be opened as a ZIP archive, or the entry cannot
                            // be read or inflated (bad data, checksum mismatch)
        noPreview,          // the archive has no entry named exactly "preview.png"
        tooLarge,           // the entry inflates to more than the allowed bytes
    };
    Status status = Status::unreadableArchive;
    QByteArray bytes;     // the entry's uncompressed bytes; empty unless status is ok
    std::string message;  // one line saying what went wrong; empty when status is ok
};

// Reads the "preview.png" entry of the document archive at path (a file-system path, taken
// byte for byte), read-only, in 16384-byte chunks with the entry's checksum verified. Only
// regular files are opened, so a FIFO or a device never blocks the caller. The entry is
// refused as tooLarge when its declared size, or the bytes it actually inflates to, exceed
// maxBytes; nothing larger than maxBytes is ever buffered. Never throws.
PreviewEntry readPreviewEntry(const std::string& path, std::int64_t maxBytes);

}  // namespace velvik::thumbnailer
