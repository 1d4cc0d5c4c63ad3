// Fuzzes pictlet's path twice over on each input: the bytes as a document file (read as an
// archive, its preview entry extracted, decoded and drawn at 128 pixels), and the same bytes
// as the preview entry itself, decoded and drawn; the archive's checksum would otherwise turn
// away nearly every mutation before it reached the decoder. The limits of
// PreviewLimits.h (16 MB entry, 4096 pixels a side) keep each run far below the fuzzer's
// memory budget.

#include <sys/mman.h>
#include <unistd.h>

#include <QImageReader>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "thumbnailer/PreviewDecoder.h"
#include "thumbnailer/PreviewLimits.h"
#include "thumbnailer/ThumbnailProvider.h"
#include "thumbnailer/ThumbnailSize.h"

namespace {

void dropQtMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velvik::thumbnailer;
    static const bool configured = [] {
        qInstallMessageHandler(dropQtMessage);
        QImageReader::setAllocationLimit(kDecodeAllocationLimitMB);
        return true;
    }();
    (void)configured;

    // The reader opens a path, as pictlet does; an in-memory file gives it one without disk.
    const int fd = ::memfd_create("pictlet-fuzz", MFD_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0) {
            ::close(fd);
            return 0;
        }
        written += static_cast<std::size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const auto result = ThumbnailProvider().provideThumbnail(path, QSizeF(128, 128));
    if (const auto* reply = std::get_if<ThumbnailReply>(&result)) {
        (void)reply->draw();
    }
    ::close(fd);

    const DecodedPreview decoded =
        decodePreview(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
                      kMaxPreviewSide);
    if (!decoded.image.isNull()) {
        const QSizeF imageSize(decoded.image.width(), decoded.image.height());
        (void)ThumbnailReply{decoded.image, thumbnailContextSize(QSizeF(128, 128), imageSize)}
            .draw();
    }
    return 0;
}
