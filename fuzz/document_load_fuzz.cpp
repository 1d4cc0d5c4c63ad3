// Fuzz target of the document load: any bytes go through the archive reader, the manifest
// decoder and the tree and pixel building, on a device whose memory limit keeps every
// allocation well below the fuzzer's budget. Nothing may crash, hang or read out of bounds;
// a bad file only fails the load.

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fileio/DocumentLoad.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto bytes = std::make_shared<const QByteArray>(reinterpret_cast<const char*>(data),
                                                    static_cast<qsizetype>(size));
    (void)velvik::fileio::loadDocumentSync(std::move(bytes), fuzzContext());
    return 0;
}
