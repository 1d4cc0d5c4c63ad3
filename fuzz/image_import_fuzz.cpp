// Fuzz target of image import: any bytes go through the decoder (Qt's readers, libheif and
// the header sniffing), with limits that keep every allocation well below the fuzzer's
// memory budget. Nothing may crash, hang or read out of bounds.

#include <QByteArray>
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fileio/ImageDecoder.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Qt's image plugins are found through the application object.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static std::unique_ptr<QGuiApplication> application =
        std::make_unique<QGuiApplication>(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velvik::fileio::DecodeLimits limits;
    limits.maxSide = 2048;
    limits.maxDecodedBytes = std::int64_t{64} << 20;
    limits.maxFileBytes = std::int64_t{16} << 20;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)velvik::fileio::decodeImageData(bytes, limits);
    return 0;
}
