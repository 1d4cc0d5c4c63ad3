#include "fileio/LayerdataUpload.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "gpu/CommandQueue.h"
#include "gpu/Device.h"

namespace velvik::fileio {
namespace {

std::size_t rowBytes(const TextureLoadRequest& request) {
    return static_cast<std::size_t>(request.header.width) * request.destination->bytesPerPixel();
}

// How one entry's upload ended.
enum class EntryUpload { done, noStaging, failed };

// Reads one whole entry, its header included, into a staging buffer of its own (the rows
// follow the header there) and blit-copies the rows into the texture at once, so that at
// most one staging buffer per worker exists at any time.
EntryUpload uploadEntry(const TextureLoadRequest& request, const ZipArchiveReader& archive,
                        const gpu::GpuContext& context, LoadFailureReason& reason) {
    const gpu::BufferPtr staging = context.device->makeBuffer(request.entry.size);
    if (!staging)
        return EntryUpload::noStaging;
    if (!archive.readInto(request.entry, std::span(staging->contents(), request.entry.size))) {
        reason = LoadFailureReason::damagedArchive;
        return EntryUpload::failed;
    }
    const gpu::CommandBufferPtr commands = context.commandQueue->makeCommandBuffer();
    gpu::BlitCommandEncoder* blit = commands ? commands->makeBlitCommandEncoder() : nullptr;
    if (!blit) {
        reason = LoadFailureReason::tooLarge;
        return EntryUpload::failed;
    }
    blit->copyBufferToTexture(staging.get(), LayerdataHeader::kSize, rowBytes(request),
                              {request.destination->width(), request.destination->height()},
                              request.destination.get(), {0, 0});
    blit->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    if (commands->status() != gpu::CommandBufferStatus::Completed) {
        reason = LoadFailureReason::tooLarge;
        return EntryUpload::failed;
    }
    return EntryUpload::done;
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
            return LoadFailureReason::damagedArchive;
        }
    }
    std::atomic<bool> failed = false;
    std::mutex mutex;  // guards the two below
    LoadFailureReason reason = LoadFailureReason::damagedArchive;
    std::vector<std::size_t> deferred;
    // Inflating is the slow part and one stream cannot be split, so entries go in parallel.
    // A libzip archive is not shared between threads: each range of entries reads through
    // its own handle (which checks that it reads the same file). An entry whose staging
    // buffer cannot be had while other workers hold theirs waits for the pass below.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, requests.size(), 1),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                          std::unique_ptr<ZipArchiveReader> handle = archive.reopen();
                          for (std::size_t i = range.begin(); i != range.end(); ++i) {
                              if (failed.load())
                                  return;
                              LoadFailureReason entryReason = LoadFailureReason::damagedArchive;
                              const EntryUpload result =
                                  handle ? uploadEntry(requests[i], *handle, context, entryReason)
                                         : EntryUpload::failed;
                              if (result == EntryUpload::done)
                                  continue;
                              std::lock_guard guard(mutex);
                              if (result == EntryUpload::noStaging) {
                                  deferred.push_back(i);
                              } else {
                                  reason = handle ? entryReason : LoadFailureReason::unreadableFile;
                                  failed.store(true);
                              }
                          }
                      });
    if (failed.load())
        return reason;
    // One entry at a time: only its own staging buffer is held now.
    for (const std::size_t i : deferred) {
        LoadFailureReason entryReason = LoadFailureReason::damagedArchive;
        const EntryUpload result = uploadEntry(requests[i], archive, context, entryReason);
        if (result == EntryUpload::noStaging)
            return LoadFailureReason::tooLarge;
        if (result == EntryUpload::failed)
            return entryReason;
    }
    return Done{};
}

}  // namespace velvik::fileio
