// Fuzz target of the document load: any bytes go through the archive reader, the manifest
// decoder and the tree and pixel building, on a device whose memory limit keeps every
// allocation well below the fuzzer's budget. Nothing may crash, hang or read out of bounds;
// a bad file only fails the load.
//
// An input that starts with "QFZ1\n" is not an archive but its entries spelled out: the
// manifest's text, then for each entry the marker line "\n@@entry@@ NAME\n" and its bytes.
// The target zips them (with correct CRCs) before loading, so that mutations reach the
// manifest and the layer data checks instead of dying at the archive's checksums.

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <memory>

#include <QBuffer>

#include "fileio/DocumentLoad.h"
#include "fileio/ZipArchiveWriter.h"
#include "gpu/CommandQueue.h"
#include "gpu/Device.h"
#include "gpu/GpuContext.h"
#include "gpu/Library.h"

namespace {

void dropQtMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

velvik::gpu::GpuContext& fuzzContext() {
    static const std::unique_ptr<velvik::gpu::GpuContext> context = [] {
        qInstallMessageHandler(dropQtMessage);
        auto device = std::make_shared<velvik::gpu::Device>(std::size_t{64} << 20);
        return velvik::gpu::GpuContext::create(device, device->makeCommandQueue(),
                                               velvik::gpu::Library::makeDefault());
    }();
    return *context;
}

QByteArray zipSpelledOut(const QByteArray& input) {
    static const QByteArray marker = "\n@@entry@@ ";
    QByteArray archive;
    QBuffer buffer(&archive);
    buffer.open(QIODevice::WriteOnly);
    velvik::fileio::ZipArchiveWriter writer(buffer);
    qsizetype at = input.indexOf(marker, 5);
    writer.addEntry(
        "manifest.json", velvik::fileio::ZipArchiveWriter::Method::stored,
        std::as_bytes(std::span(input.constData() + 5,
                                static_cast<std::size_t>((at < 0 ? input.size() : at) - 5))));
    while (at >= 0) {
        const qsizetype nameStart = at + marker.size();
        const qsizetype nameEnd = input.indexOf('\n', nameStart);
        if (nameEnd < 0)
            break;
        const qsizetype next = input.indexOf(marker, nameEnd + 1);
        const qsizetype end = next < 0 ? input.size() : next;
        writer.addEntry(QString::fromUtf8(input.mid(nameStart, nameEnd - nameStart)),
                        velvik::fileio::ZipArchiveWriter::Method::stored,
                        std::as_bytes(std::span(input.constData() + nameEnd + 1,
                                                static_cast<std::size_t>(end - nameEnd - 1))));
        at = next;
    }
    writer.finish();
    return archive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (input.startsWith("QFZ1\n"))
        input = zipSpelledOut(input);
    auto bytes = std::make_shared<const QByteArray>(std::move(input));
    (void)velvik::fileio::loadDocumentSync(std::move(bytes), fuzzContext());
    return 0;
}
