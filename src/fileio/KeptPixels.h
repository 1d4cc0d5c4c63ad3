#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik::fileio {

// A texture's pixels as they were when a save was asked for, kept for the save's writer while
// the document goes on being edited. Nothing is copied up front: most edits give a layer a new
// texture and leave the old one as it is, which the save then reads as it stands. Only when the
// document is about to change the texture in place before the writer is done with it is it
// copied first, on the editing thread (the texture tells its readers before every change). The
// writer reads it a chunk at a time, so a change waits at most for one chunk's copy.
class KeptPixels final : public gpu::Texture::ChangeReader {
public:
    // Keeps texture's pixels from now on; the context must outlive what is kept.
    static std::shared_ptr<KeptPixels> keep(gpu::TexturePtr texture,
                                            const gpu::GpuContext& context);

    KeptPixels(gpu::TexturePtr texture, const gpu::GpuContext& context);
    KeptPixels(const KeptPixels&) = delete;
    KeptPixels& operator=(const KeptPixels&) = delete;

    // Copies the bytes [offset, offset + out.size()) of the pixels as they were into out. Safe
    // from several threads at once. False when a change needed a copy that could not be made,
    // the range is outside the pixels, or after finish().
    bool copyBytes(std::size_t offset, std::span<std::byte> out);
    // For a reader that is done quickly, once: calls read with the pixels as they were, in
    // place (a change waits until read returns), then finishes. False without calling read when
    // a change needed a copy that could not be made, or after finish(); else what read returns.
    bool read(const std::function<bool(gpu::Texture&)>& read);
    // The writer is done: later changes copy nothing, and the pixels are let go.
    void finish();

    // The texture is about to change: unless finished, copies it first.
    void pixelsWillChange(const gpu::Texture& texture) override;

private:
    const gpu::GpuContext& context_;
    std::mutex mutex_;
    gpu::TexturePtr texture_;
    // Made before a change, when texture_ is let go (both null: the copy failed).
    gpu::TexturePtr copy_;
    bool finished_ = false;
    // The thread inside read(), if any.
    std::atomic<std::thread::id> reader_;
};

}  // namespace velvik::fileio
