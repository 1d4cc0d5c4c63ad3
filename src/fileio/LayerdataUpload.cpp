#include "fileio/LayerdataUpload.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <memory>

#include "gpu/CommandQueue.h"
#include "gpu/Device.h"

namespace velvik::fileio {
namespace {

std::size_t rowBytes(const TextureLoadRequest& request) {
    return static_cast<std::size_t>(request.header.width) * request.destination->bytesPerPixel();
}

// Inflates one whole entry, its header included, into a new staging buffer (the rows follow
// the header there); null on any failure.
gpu::BufferPtr readPixels(const TextureLoadRequest& request, const ZipArchiveReader& archive,
                          gpu::Device& device) {
    gpu::BufferPtr staging = device.makeBuffer(request.entry.size);
    if (!staging ||
        !archive.readInto(request.entry, std::span(staging->contents(), request.entry.size))) {
        return nullptr;
    }
    return staging;
}

}  // namespace

IOStatus uploadTextures(const std::vector<TextureLoadRequest>& requests,
                        const ZipArchiveReader& archive, const gpu::GpuContext& context) {
    for (const TextureLoadRequest& request : requests) {
        // The builder guarantees this; a request that breaks it must not reach the copy.
        if (!request.destination ||
            request.destination->width() != static_cast<std::int64_t>(request.header.width) ||
            request.destination->height() != static_cast<std::int64_t>(request.header.height) ||
            request.entry.size !=
                LayerdataHeader::kSize + rowBytes(request) * request.header.height) {
            return DocumentIOError::loadFailed;
        }
    }
    std::vector<gpu::BufferPtr> staging(requests.size());
    std::atomic<bool> failed = false;
    // Inflating is the slow part and one stream cannot be split, so entries go in parallel.
    // A libzip archive is not shared between threads: each range of entries reads through
    // its own handle.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, requests.size(), 1),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                          std::unique_ptr<ZipArchiveReader> handle = archive.reopen();
                          for (std::size_t i = range.begin(); i != range.end(); ++i) {
                              if (failed.load())
                                  return;
                              if (handle)
                                  staging[i] = readPixels(requests[i], *handle, *context.device);
                              if (!staging[i])
                                  failed.store(true);
                          }
                      });
    if (failed.load())
        return DocumentIOError::loadFailed;
    if (requests.empty())
        return Done{};

    const gpu::CommandBufferPtr commands = context.commandQueue->makeCommandBuffer();
    gpu::BlitCommandEncoder* blit = commands ? commands->makeBlitCommandEncoder() : nullptr;
    if (!blit)
        return DocumentIOError::loadFailed;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const TextureLoadRequest& request = requests[i];
        blit->copyBufferToTexture(staging[i].get(), LayerdataHeader::kSize, rowBytes(request),
                                  {request.destination->width(), request.destination->height()},
                                  request.destination.get(), {0, 0});
    }
    blit->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    if (commands->status() != gpu::CommandBufferStatus::Completed)
        return DocumentIOError::loadFailed;
    return Done{};
}

}  // namespace velvik::fileio
