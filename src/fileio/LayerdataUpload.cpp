#include "fileio/LayerdataUpload.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>

#include "gpu/Buffer.h"
#include "gpu/Device.h"

namespace velvik::fileio {
namespace {

// Entries of at least this size are inflated one after another, each on every core, through
// one shared buffer for their compressed bytes; smaller ones go side by side, each on a core.
constexpr std::uint64_t kLargeEntryBytes = std::uint64_t{8} << 20;

std::size_t rowBytes(const TextureLoadRequest& request) {
    return static_cast<std::size_t>(request.header.width) * request.destination->bytesPerPixel();
}

// Inflates one whole entry straight into its texture (whose rows lie one after another as
// in the entry); the header, already checked when the request was made, goes to a scratch
// array. The texture is new and not yet in use, so nothing else reads it meanwhile.
bool uploadEntry(const TextureLoadRequest& request, const ZipArchiveReader& archive,
                 std::span<std::byte> scratch, ParallelInflater* inflater) {
    std::array<std::byte, LayerdataHeader::kSize> header;
    const std::span<std::byte> parts[] = {
        header, std::span(request.destination->deviceData(), request.destination->byteSize())};
    return archive.readInto(request.entry, parts, scratch, inflater);
}

}  // namespace

IOStatus uploadTextures(const std::vector<TextureLoadRequest>& requests,
                        const ZipArchiveReader& archive, const gpu::GpuContext& context) {
    std::uint64_t largestStored = 0;
    std::vector<const TextureLoadRequest*> large;
    std::vector<const TextureLoadRequest*> small;
    for (const TextureLoadRequest& request : requests) {
        // The builder guarantees this; a request that breaks it must not reach the texture.
        if (!request.destination ||
            request.destination->width() != static_cast<std::int64_t>(request.header.width) ||
            request.destination->height() != static_cast<std::int64_t>(request.header.height) ||
            request.entry.size !=
                LayerdataHeader::kSize + rowBytes(request) * request.header.height) {
            return LoadFailureReason::damagedArchive;
        }
        const std::optional<std::uint64_t> stored = ZipArchiveReader::storedBytes(request.entry);
        if (!stored)
            return LoadFailureReason::damagedArchive;
        if (request.entry.size >= kLargeEntryBytes) {
            large.push_back(&request);
            largestStored = std::max(largestStored, *stored);
        } else {
            small.push_back(&request);
        }
    }
    // Small entries: several at a time, each with a buffer of its own, each through its own
    // handle (a libzip archive is not shared between threads; each handle checks that it
    // reads the same file).
    std::atomic<bool> unreadable = false;
    std::atomic<bool> damaged = false;
    tbb::parallel_for(std::size_t{0}, small.size(), [&](std::size_t i) {
        if (unreadable.load() || damaged.load())
            return;
        const std::unique_ptr<ZipArchiveReader> handle = archive.reopen();
        if (!handle)
            unreadable.store(true);
        else if (!uploadEntry(*small[i], *handle, {}, nullptr))
            damaged.store(true);
    });
    if (unreadable.load())
        return LoadFailureReason::unreadableFile;
    if (damaged.load())
        return LoadFailureReason::damagedArchive;
    if (large.empty())
        return Done{};
    // Large entries: one at a time, each cut into pieces inflated on every core, through one
    // buffer for the compressed bytes that is counted in the device's budget (and, being
    // large, gets huge pages where the system has them: first touches of small pages cost
    // more than the inflating).
    const gpu::BufferPtr scratch = context.device->makeBuffer(
        static_cast<std::size_t>(std::max<std::uint64_t>(1, largestStored)));
    if (!scratch)
        return LoadFailureReason::tooLarge;
    ParallelInflater inflater;
    for (const TextureLoadRequest* request : large) {
        if (!uploadEntry(*request, archive, std::span(scratch->contents(), scratch->length()),
                         &inflater))
            return LoadFailureReason::damagedArchive;
    }
    return Done{};
}

}  // namespace velvik::fileio
