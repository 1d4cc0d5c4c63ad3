// Fuzz target of image import: any bytes go through the decoder (Qt's readers, libheif and
// the header sniffing), with limits that keep every allocation well below the fuzzer's
// memory budget. Nothing may crash, hang or read out of bounds.

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

#include "fileio/ImageDecoder.h"

namespace {

void dropQtMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        qInstallMessageHandler(dropQtMessage);
        return true;
    }();
    (void)quiet;
    velvik::fileio::DecodeLimits limits;
    limits.maxSide = 2048;
    limits.maxDecodedBytes = std::int64_t{64} << 20;
    limits.maxFileBytes = std::int64_t{16} << 20;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)velvik::fileio::decodeImageData(bytes, limits);
    return 0;
}
