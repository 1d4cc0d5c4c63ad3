/*
 * Records compute, blit and render commands as closures and runs them on the CPU when the command
 * buffer commits. Encoder calls check their arguments at once, retain the resources they name and
 * queue work; a bad argument marks the command buffer failed, and commit then runs none of it.
 * Otherwise commit runs the closures in encoding order on the calling thread, spreading rows over
 * workers inside a closure, then calls the completion handlers. A render pass is queued when its
 * encoder is made, and later draws reach it through a shared Pass. An encoder must be ended before
 * the next is made.
 */
#include "gpu/CommandQueue.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/Device.h"
#include "gpu/ParallelRows.h"
#include "gpu/PixelRows.h"

namespace velvik::gpu {
namespace {

// Subtracting the size from the texture's extent, after the sign checks, avoids the overflow that
// origin plus size could have. In a texture 100 wide, a region 30 wide may start at x 70 at most;
// an empty one may start at 100.
bool regionInside(const Texture& texture, Origin origin, Size size) {
    return origin.x >= 0 && origin.y >= 0 && size.width >= 0 && size.height >= 0 &&
           origin.x <= texture.width() - size.width && origin.y <= texture.height() - size.height;
}

// Whether two rectangles of one size, at the two origins, share a pixel.
bool rectanglesOverlap(Origin a, Origin b, Size size) {
    // The rectangles are half-open, so touching edges do not count: with width 10, origins at x 0
    // and x 10 give 10 < 10, which is false. An empty size overlaps nothing, not even itself.
    return a.x < b.x + size.width && b.x < a.x + size.width && a.y < b.y + size.height &&
           b.y < a.y + size.height;
}

// Bytes a buffer region of `rows` rows of rowBytes each, bytesPerRow apart, needs.
bool bufferRegionFits(const Buffer& buffer, std::size_t offset, std::size_t bytesPerRow,
                      std::size_t rowBytes, std::int64_t rows) {
    // An empty region touches no bytes, so only its offset is checked; the offset may equal the
    // buffer's length.
    if (rows <= 0 || rowBytes == 0)
        return offset <= buffer.length();
    if (bytesPerRow < rowBytes)
        return false;
    // The last row needs its pixels but not the gap after them: 3 rows of 100 bytes, 256 apart,
    // need 2 x 256 + 100 = 612 bytes, not 768.
    const std::size_t needed = bytesPerRow * static_cast<std::size_t>(rows - 1) + rowBytes;
    // The offset is compared first, so the subtraction cannot wrap below zero.
    return offset <= buffer.length() && needed <= buffer.length() - offset;
}

// How a span of premultiplied fragment colours covers the target under source-over blending.
// Most canvas layers draw little (an outline, a grid) or cover wholly (the picture, the
// checkerboard); telling those spans apart skips the blend without changing a byte.
enum class SpanCover {
    Empty,   // every colour is (0, 0, 0, 0): the target stays as it is
    Opaque,  // every alpha is at least 1: the target takes the colours as they are
    Mixed,
};

SpanCover spanCover(const float* colors, std::size_t count) {
    std::uint32_t anyColor = 0;
    std::uint32_t allOpaque = 1;
    for (std::size_t i = 0; i < count; ++i) {
        const float* c = colors + 4 * i;
        // Colour channels count as well as alpha: a premultiplied colour with alpha 0 but red
        // above 0 still adds to the target under source-over, so such a span is not Empty.
        anyColor |=
            static_cast<std::uint32_t>(c[0] != 0.0f) | static_cast<std::uint32_t>(c[1] != 0.0f) |
            static_cast<std::uint32_t>(c[2] != 0.0f) | static_cast<std::uint32_t>(c[3] != 0.0f);
        // One pixel with alpha below 1 clears the flag for the whole span, which then has to be
        // blended.
        allOpaque &= static_cast<std::uint32_t>(c[3] >= 1.0f);
    }
    return anyColor == 0 ? SpanCover::Empty : allOpaque ? SpanCover::Opaque : SpanCover::Mixed;
}

// colors := colors + under x (1 - colors alpha), pixel by pixel. One pixel is one 4-float
// vector (GCC vector extension: SSE on x86-64, the target's own vectors elsewhere), which
// the compiler does not find by itself in the interleaved channel loop.
void blendSourceOver(float* colors, const float* under, std::size_t count) {
    using Float4 = float __attribute__((vector_size(16)));
    for (std::size_t i = 0; i < count; ++i) {
        Float4 source, destination;
        // Copied in and out with memcpy because a plain float array need not have the 16-byte
        // alignment of the vector type.
        std::memcpy(&source, colors + 4 * i, sizeof source);
        std::memcpy(&destination, under + 4 * i, sizeof destination);
        // Element 3 is alpha. With source red 0.25 at alpha 0.25 over red 0.5, keep is 0.75 and
        // the result is 0.25 + 0.5 x 0.75 = 0.625. Alpha goes through the same formula.
        const float keep = 1.0f - source[3];
        source += destination * keep;
        std::memcpy(colors + 4 * i, &source, sizeof source);
    }
}

// Binds bytes (copied) or a buffer at index of a binding table; false for a bad index, bytes
// longer than the inline limit, or an offset past the buffer's end.
bool bindBytes(std::array<BufferBinding, kMaxBufferBindings>& bindings, const void* bytes,
               std::size_t length, int index) {
    // A null pointer is refused even when the length is 0.
    if (index < 0 || index >= kMaxBufferBindings || length > kMaxInlineBytes || bytes == nullptr) {
        return false;
    }
    BufferBinding& binding = bindings[static_cast<std::size_t>(index)];
    // Resetting the slot first drops a buffer bound there earlier, so a binding holds either
    // inline bytes or a buffer, not both.
    binding = BufferBinding{};
    std::memcpy(binding.inlineBytes.data(), bytes, length);
    binding.inlineLength = length;
    return true;
}

bool bindBuffer(std::array<BufferBinding, kMaxBufferBindings>& bindings, Buffer* buffer,
                std::size_t offset, int index) {
    // A null buffer is accepted and leaves the slot without one; its offset is then not checked.
    // An offset equal to the buffer's length also passes.
    if (index < 0 || index >= kMaxBufferBindings || (buffer && offset > buffer->length())) {
        return false;
    }
    BufferBinding& binding = bindings[static_cast<std::size_t>(index)];
    binding = BufferBinding{};
    binding.buffer = buffer;
    binding.offset = offset;
    return true;
}

}  // namespace

// ---- compute ----

void ComputeCommandEncoder::setComputePipelineState(ComputePipelinePtr pipeline) {
    pipeline_ = std::move(pipeline);
}

void ComputeCommandEncoder::setTexture(Texture* texture, int index) {
    if (index < 0 || index >= kMaxTextureBindings)
        return owner_.markFailed();
    // The binding is a raw pointer, so the command buffer holds a reference that keeps the texture
    // alive until the queued work has run, even if the caller lets go of it before commit.
    owner_.retain(texture);
    args_.textures[static_cast<std::size_t>(index)] = texture;
}

void ComputeCommandEncoder::setBytes(const void* bytes, std::size_t length, int index) {
    if (!bindBytes(args_.buffers, bytes, length, index))
        owner_.markFailed();
}

void ComputeCommandEncoder::setBuffer(Buffer* buffer, std::size_t offset, int index) {
    if (!bindBuffer(args_.buffers, buffer, offset, index))
        return owner_.markFailed();
    owner_.retain(buffer);
}

void ComputeCommandEncoder::setSamplerState(const SamplerState& sampler, int index) {
    // Compute work has a single sampler slot, index 0.
    if (index != 0)
        return owner_.markFailed();
    sampler_ = sampler;
    hasSampler_ = true;
}

void ComputeCommandEncoder::dispatchThreadgroups(GridSize threadgroups,
                                                 GridSize threadsPerThreadgroup) {
    if (ended_ || !pipeline_ || pipeline_->function == nullptr)
        return owner_.markFailed();
    // A snapshot of the bindings: later set calls on this encoder change later dispatches, not
    // this one. Bindings stay in place from one dispatch to the next until they are replaced.
    KernelArgs args = args_;
    // The grid is counted in threads, not groups: 4 x 3 groups of 8 x 8 threads give a grid of 32
    // x 24.
    args.grid = {threadgroups.width * threadsPerThreadgroup.width,
                 threadgroups.height * threadsPerThreadgroup.height};
    const ComputePipelinePtr pipeline = pipeline_;
    const bool hasSampler = hasSampler_;
    const SamplerState sampler = sampler_;
    // A plain pointer is enough, since the closure is stored in and run by this same command
    // buffer.
    CommandBuffer* owner = &owner_;
    owner_.enqueue([owner, pipeline, args, hasSampler, sampler]() mutable {
        // The pointer is set only now because it must refer to the sampler held in this closure;
        // an address taken while encoding would be that of a local variable gone by commit.
        if (hasSampler)
            args.sampler = &sampler;
        // Validation runs at commit. A refusal here skips this dispatch and ends the command
        // buffer in error, but closures queued after it still run.
        if (pipeline->validate && !pipeline->validate(args))
            return owner->markFailed();
        // An empty grid is not an error, though its arguments have still been validated.
        if (args.grid.width == 0 || args.grid.height == 0)
            return;
        // Setup runs once per dispatch, before the row bands start. The local shared pointer owns
        // its result while the bands read it through the raw pointer in args.
        const std::shared_ptr<const void> prepared =
            pipeline->setup ? pipeline->setup(args) : nullptr;
        args.prepared = prepared.get();
        const KernelFunction kernel = pipeline->function;
        forEachRowBand(args.grid.width, args.grid.height, pipeline->bands,
                       [&](const GridRange& range) { kernel(args, range); });
    });
}

void ComputeCommandEncoder::endEncoding() {
    ended_ = true;
}

// ---- blit ----

void BlitCommandEncoder::copyTexture(Texture* source, Origin sourceOrigin, Size size,
                                     Texture* destination, Origin destinationOrigin) {
    // Rows are copied as raw bytes without conversion, so both textures must have the same pixel
    // format.
    if (ended_ || !source || !destination || source->pixelFormat() != destination->pixelFormat() ||
        !regionInside(*source, sourceOrigin, size) ||
        !regionInside(*destination, destinationOrigin, size)) {
        return owner_.markFailed();
    }
    owner_.retain(source);
    owner_.retain(destination);
    // Called while encoding, before the copy is queued; the matching markChanged comes at commit,
    // once the pixels are written.
    destination->willChange();
    // Decided from the copied rectangles, not just the textures, so a copy between separate parts
    // of one texture can still run in parallel.
    const bool overlapping =
        source == destination && rectanglesOverlap(sourceOrigin, destinationOrigin, size);
    owner_.enqueue([=] {
        const std::size_t pixel = source->bytesPerPixel();
        const std::size_t rowBytes = static_cast<std::size_t>(size.width) * pixel;
        const auto copyRow = [&](std::int64_t y) {
            std::memmove(destination->deviceRow(destinationOrigin.y + y) +
                             static_cast<std::size_t>(destinationOrigin.x) * pixel,
                         source->deviceRow(sourceOrigin.y + y) +
                             static_cast<std::size_t>(sourceOrigin.x) * pixel,
                         rowBytes);
        };
        if (!overlapping) {
            parallelForRows(size.height, size.width, copyRow);
            destination->markChanged(Region{destinationOrigin, size});
            return;
        }
        // Within one texture the rows written may be rows still to be read: copy in the
        // order that reads each row before it is overwritten (memmove takes care of a row
        // that overlaps itself).
        if (destinationOrigin.y > sourceOrigin.y) {
            // Moving rows 0 to 9 down by 2 writes row 11 from row 9 first, and row 9 is
            // overwritten from row 7 only after it was read. Going upwards from row 0 would
            // replace row 2 before its turn to be copied.
            for (std::int64_t y = size.height - 1; y >= 0; --y)
                copyRow(y);
        } else {
            for (std::int64_t y = 0; y < size.height; ++y)
                copyRow(y);
        }
        destination->markChanged(Region{destinationOrigin, size});
    });
}

void BlitCommandEncoder::copyTexture(Texture* source, Texture* destination) {
    // Only null pointers and unequal sizes are refused here; the region overload called below
    // checks the formats and whether the encoder has ended.
    if (!source || !destination || source->width() != destination->width() ||
        source->height() != destination->height()) {
        return owner_.markFailed();
    }
    copyTexture(source, {0, 0}, {source->width(), source->height()}, destination, {0, 0});
}

void BlitCommandEncoder::copyTextureToBuffer(Texture* source, Origin sourceOrigin, Size size,
                                             Buffer* destination, std::size_t destinationOffset,
                                             std::size_t destinationBytesPerRow) {
    if (ended_ || !source || !destination || !regionInside(*source, sourceOrigin, size)) {
        return owner_.markFailed();
    }
    const std::size_t rowBytes = static_cast<std::size_t>(size.width) * source->bytesPerPixel();
    // The stride may exceed rowBytes but not fall short of it; the bytes between one row's end and
    // the next row's start are left as they were.
    if (!bufferRegionFits(*destination, destinationOffset, destinationBytesPerRow, rowBytes,
                          size.height)) {
        return owner_.markFailed();
    }
    owner_.retain(source);
    owner_.retain(destination);
    owner_.enqueue([=] {
        const std::size_t pixel = source->bytesPerPixel();
        std::byte* out = destination->contents() + destinationOffset;
        // Workers may take the rows in any order, because the stride check keeps the output rows
        // from overlapping.
        parallelForRows(size.height, size.width, [&](std::int64_t y) {
            std::memcpy(out + static_cast<std::size_t>(y) * destinationBytesPerRow,
                        source->deviceRow(sourceOrigin.y + y) +
                            static_cast<std::size_t>(sourceOrigin.x) * pixel,
                        rowBytes);
        });
    });
}

void BlitCommandEncoder::copyBufferToTexture(Buffer* source, std::size_t sourceOffset,
                                             std::size_t sourceBytesPerRow, Size size,
                                             Texture* destination, Origin destinationOrigin) {
    if (ended_ || !source || !destination || !regionInside(*destination, destinationOrigin, size)) {
        return owner_.markFailed();
    }
    // The row length comes from the destination's format, as a buffer has none: its bytes are
    // taken to be pixels of that format already.
    const std::size_t rowBytes =
        static_cast<std::size_t>(size.width) * destination->bytesPerPixel();
    if (!bufferRegionFits(*source, sourceOffset, sourceBytesPerRow, rowBytes, size.height)) {
        return owner_.markFailed();
    }
    owner_.retain(source);
    owner_.retain(destination);
    destination->willChange();
    owner_.enqueue([=] {
        const std::size_t pixel = destination->bytesPerPixel();
        const std::byte* in = source->contents() + sourceOffset;
        parallelForRows(size.height, size.width, [&](std::int64_t y) {
            std::memcpy(destination->deviceRow(destinationOrigin.y + y) +
                            static_cast<std::size_t>(destinationOrigin.x) * pixel,
                        in + static_cast<std::size_t>(y) * sourceBytesPerRow, rowBytes);
        });
        destination->markChanged(Region{destinationOrigin, size});
    });
}

void BlitCommandEncoder::fillBuffer(Buffer* buffer, std::size_t offset, std::size_t length,
                                    std::uint8_t value) {
    // The length is compared with what remains after the offset, so a huge length cannot wrap the
    // sum and pass. A length of 0 is accepted.
    if (ended_ || !buffer || offset > buffer->length() || length > buffer->length() - offset) {
        return owner_.markFailed();
    }
    owner_.retain(buffer);
    owner_.enqueue([=] { std::memset(buffer->contents() + offset, value, length); });
}

void BlitCommandEncoder::synchronize(Texture* texture) {
    // Queues no work. Commands run one after another at commit, so those encoded earlier have
    // finished before a later one starts.
    if (ended_ || !texture)
        owner_.markFailed();
}

void BlitCommandEncoder::endEncoding() {
    ended_ = true;
}

// ---- render ----

namespace {

// One draw of a pass as it will run: the pipeline with copies of its bindings.
struct RecordedDraw {
    RenderPipelinePtr pipeline;
    FragmentArgs args;
    // Kept by value beside args, whose sampler pointers are aimed at these elements when the pass
    // runs. Setting them earlier would leave them dangling when the vector of draws grows and
    // moves its elements.
    std::array<SamplerState, 2> samplers{};
};

void runDrawOnRow(const RecordedDraw& draw, std::int64_t y, std::byte* row, std::int64_t width) {
    const FragmentArgs& args = draw.args;
    float colors[4 * kRowChunkPixels];
    float under[4 * kRowChunkPixels];
    // The row is shaded in chunks so that the float colours fit in fixed stack arrays. A row two
    // and a half chunks wide takes three rounds, the last with half the count.
    for (std::int64_t x0 = 0; x0 < width; x0 += kRowChunkPixels) {
        const std::int64_t x1 = std::min<std::int64_t>(width, x0 + kRowChunkPixels);
        const auto count = static_cast<std::size_t>(x1 - x0);
        draw.pipeline->fragment(args, y, x0, x1, colors);
        // Without blending the fragment colours replace the target whatever their alpha, so the
        // span counts as Opaque and even all-zero colours are stored.
        const SpanCover cover =
            draw.pipeline->blendingEnabled ? spanCover(colors, count) : SpanCover::Opaque;
        // The stored bytes are left alone, with no round trip through floats.
        if (cover == SpanCover::Empty)
            continue;
        // The target is read only for this case. What it holds now includes the clear and the
        // earlier draws on this row, so the order of draws matters.
        if (cover == SpanCover::Mixed) {
            // Premultiplied source-over: src + dst x (1 - src alpha).
            loadRowFloat4(PixelFormat::BGRA8Unorm, row + 4 * x0, count, under);
            blendSourceOver(colors, under, count);
        }
        storeRowFloat4(PixelFormat::BGRA8Unorm, colors, count, row + 4 * x0);
    }
}

}  // namespace

// The draws of a pass, run together when the command buffer commits.
struct RenderCommandEncoder::Pass {
    // The clear colour already packed as one target pixel; empty when the pass keeps the target's
    // contents.
    std::optional<std::array<std::byte, 4>> clearPixel;
    std::vector<RecordedDraw> draws;
};

// Queues the whole pass at once, before any draw exists. This fixes its place among the command
// buffer's other work, and a pass without draws still clears its target.
RenderCommandEncoder::RenderCommandEncoder(CommandBuffer& owner, const RenderPassDescriptor& pass)
    : owner_(owner), pass_(pass), recorded_(std::make_shared<Pass>()) {
    Texture* target = pass_.colorAttachment;
    if (!target || target->pixelFormat() != PixelFormat::BGRA8Unorm) {
        // Nothing is queued for a missing target or one of another format; the command buffer is
        // already failed, so its commit runs no work.
        owner_.markFailed();
        return;
    }
    owner_.retain(target);
    args_.targetWidth = target->width();
    args_.targetHeight = target->height();
    if (pass_.loadAction == LoadAction::Clear) {
        const Rgba clear = pass_.clearColor;
        const float pixel[4] = {clear.r, clear.g, clear.b, clear.a};
        std::array<std::byte, 4> packed{};
        // Converted once by the same routine that stores drawn colours, so clearing costs one
        // 4-byte copy per pixel.
        storeRowFloat4(PixelFormat::BGRA8Unorm, pixel, 1, packed.data());
        recorded_->clearPixel = packed;
    }
    // Every draw of the pass covers the whole target and each row depends only on the same
    // row before it, so the pass runs row by row with all its draws in order: each row stays
    // in cache from the first draw to the last, and the workers meet once per pass instead of
    // once per draw.
    owner_.enqueue([target, pass = recorded_] {
        // Encoding is over, so the draws stay where they are: point each at its own samplers
        // once, not on every row.
        for (RecordedDraw& draw : pass->draws) {
            for (std::size_t i = 0; i < draw.samplers.size(); ++i)
                draw.args.samplers[i] = &draw.samplers[i];
        }
        const std::int64_t width = target->width();
        parallelForRows(target->height(), width, [&](std::int64_t y) {
            std::byte* row = target->deviceRow(y);
            // The clear happens inside the row's own task, before its first draw, rather than as a
            // separate sweep over the target.
            if (pass->clearPixel) {
                for (std::int64_t x = 0; x < width; ++x)
                    std::memcpy(row + 4 * x, pass->clearPixel->data(), 4);
            }
            for (const RecordedDraw& draw : pass->draws)
                runDrawOnRow(draw, y, row, width);
        });
    });
}

RenderCommandEncoder::~RenderCommandEncoder() = default;

void RenderCommandEncoder::setRenderPipelineState(RenderPipelinePtr pipeline) {
    pipeline_ = std::move(pipeline);
}

void RenderCommandEncoder::setFragmentTexture(const Texture* texture, int index) {
    if (index < 0 || index >= kMaxTextureBindings)
        return owner_.markFailed();
    owner_.retain(texture);
    args_.textures[static_cast<std::size_t>(index)] = texture;
}

void RenderCommandEncoder::setFragmentBytes(const void* bytes, std::size_t length, int index) {
    if (!bindBytes(args_.buffers, bytes, length, index))
        owner_.markFailed();
}

void RenderCommandEncoder::setFragmentBuffer(Buffer* buffer, std::size_t offset, int index) {
    if (!bindBuffer(args_.buffers, buffer, offset, index))
        return owner_.markFailed();
    owner_.retain(buffer);
}

void RenderCommandEncoder::setFragmentSamplerState(const SamplerState& sampler, int index) {
    // The sampler is held by value, so the caller's object may go away after the call.
    if (index < 0 || index >= static_cast<int>(samplers_.size()))
        return owner_.markFailed();
    samplers_[static_cast<std::size_t>(index)] = sampler;
    args_.samplers[static_cast<std::size_t>(index)] = nullptr;  // set when the draw runs
}

void RenderCommandEncoder::drawFullViewQuad() {
    if (ended_ || !pass_.colorAttachment || !pipeline_ || !pipeline_->fragment)
        return owner_.markFailed();
    // Stores copies of the bindings, so changing them afterwards affects only later draws. The
    // draw joins the pass already queued by the constructor and runs in the order recorded.
    recorded_->draws.push_back({pipeline_, args_, samplers_});
}

void RenderCommandEncoder::endEncoding() {
    ended_ = true;
}

// ---- command buffer and queue ----

CommandBuffer::CommandBuffer(std::shared_ptr<Device> device) : device_(std::move(device)) {}
CommandBuffer::~CommandBuffer() = default;

ComputeCommandEncoder* CommandBuffer::makeComputeCommandEncoder() {
    // The three encoder factories share these rules: null once commit has begun, and null while an
    // encoder of any kind is still open. A null here does not mark the command buffer failed.
    if (status_ != CommandBufferStatus::NotEnqueued)
        return nullptr;
    if ((computeEncoder_ && !computeEncoder_->ended_) || (blitEncoder_ && !blitEncoder_->ended_) ||
        (renderEncoder_ && !renderEncoder_->ended_)) {
        return nullptr;
    }
    // Destroys the previous compute encoder, so a pointer returned for it must no longer be used.
    // Work it queued is unaffected, since the closures do not refer to their encoder.
    computeEncoder_.reset(new ComputeCommandEncoder(*this));
    return computeEncoder_.get();
}

BlitCommandEncoder* CommandBuffer::makeBlitCommandEncoder() {
    if (status_ != CommandBufferStatus::NotEnqueued)
        return nullptr;
    if ((computeEncoder_ && !computeEncoder_->ended_) || (blitEncoder_ && !blitEncoder_->ended_) ||
        (renderEncoder_ && !renderEncoder_->ended_)) {
        return nullptr;
    }
    blitEncoder_.reset(new BlitCommandEncoder(*this));
    return blitEncoder_.get();
}

RenderCommandEncoder* CommandBuffer::makeRenderCommandEncoder(const RenderPassDescriptor& pass) {
    if (status_ != CommandBufferStatus::NotEnqueued)
        return nullptr;
    if ((computeEncoder_ && !computeEncoder_->ended_) || (blitEncoder_ && !blitEncoder_->ended_) ||
        (renderEncoder_ && !renderEncoder_->ended_)) {
        return nullptr;
    }
    renderEncoder_.reset(new RenderCommandEncoder(*this, pass));
    return renderEncoder_.get();
}

void CommandBuffer::addCompletedHandler(std::function<void(CommandBuffer&)> handler) {
    // Handlers run inside commit, so one has to be added before commit to be called.
    completedHandlers_.push_back(std::move(handler));
}

void CommandBuffer::retain(const Texture* texture) {
    if (texture != nullptr && status_ == CommandBufferStatus::NotEnqueued) {
        // The lock yields null for a texture that no shared pointer owns; such a texture is not
        // kept alive, and its caller must keep it until commit.
        if (std::shared_ptr<const Texture> owned = texture->weak_from_this().lock())
            retained_.push_back(std::move(owned));
    }
}

void CommandBuffer::retain(const Buffer* buffer) {
    if (buffer != nullptr && status_ == CommandBufferStatus::NotEnqueued) {
        if (std::shared_ptr<const Buffer> owned = buffer->weak_from_this().lock())
            retained_.push_back(std::move(owned));
    }
}

void CommandBuffer::enqueue(std::function<void()> work) {
    // Work offered once commit has begun is dropped without marking a failure.
    if (status_ == CommandBufferStatus::NotEnqueued)
        work_.push_back(std::move(work));
}

void CommandBuffer::commit() {
    if (status_ != CommandBufferStatus::NotEnqueued)
        return;
    // Set before the work runs, so that enqueue and retain refuse additions and the lists stay
    // unchanged while they are walked. It also makes a second commit do nothing.
    status_ = CommandBufferStatus::Committed;
    if (!failed_) {
        for (auto& work : work_)
            work();
    }
    // The closures go first, then the references that kept their raw pointers valid. Both are gone
    // before the handlers run.
    work_.clear();
    retained_.clear();
    // Read after the work, so a validation refused while running also gives Error.
    status_ = failed_ ? CommandBufferStatus::Error : CommandBufferStatus::Completed;
    // Handlers run on the committing thread and see the final status.
    for (auto& handler : completedHandlers_)
        handler(*this);
    completedHandlers_.clear();
}

CommandBufferPtr CommandQueue::makeCommandBuffer() {
    // Callers must be ready for null: the device can make this request fail.
    if (device_->takeCommandBufferFailure())
        return nullptr;
    // The command buffer shares ownership of the device, so it may outlive this queue.
    return std::make_shared<CommandBuffer>(device_);
}

}  // namespace velvik::gpu
