#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gpu/Buffer.h"
#include "gpu/Geometry.h"
#include "gpu/Library.h"
#include "gpu/Texture.h"

namespace velvik::gpu {

class Device;
class CommandBuffer;

enum class CommandBufferStatus { NotEnqueued, Committed, Completed, Error };

// Records one compute pass: a pipeline, bindings, and dispatches. Bindings persist across
// dispatches of the same encoder, as on a GPU.
class ComputeCommandEncoder {
public:
    void setComputePipelineState(ComputePipelinePtr pipeline);
    void setTexture(Texture* texture, int index);
    // Copies length bytes (at most kMaxInlineBytes) to bind at index.
    void setBytes(const void* bytes, std::size_t length, int index);
    void setBuffer(Buffer* buffer, std::size_t offset, int index);
    void setSamplerState(const SamplerState& sampler, int index);
    // Runs the bound kernel over threadgroups x threadsPerGroup threads (when committed).
    void dispatchThreadgroups(GridSize threadgroups, GridSize threadsPerThreadgroup);
    void endEncoding();

private:
    friend class CommandBuffer;
    explicit ComputeCommandEncoder(CommandBuffer& owner) : owner_(owner) {}
    CommandBuffer& owner_;
    ComputePipelinePtr pipeline_;
    KernelArgs args_;
    SamplerState sampler_;
    bool hasSampler_ = false;
    bool ended_ = false;
};

// Records copies between textures and buffers. Copies that reach outside their source or
// destination, or join textures of different formats, mark the command buffer as failed and
// copy nothing.
class BlitCommandEncoder {
public:
    void copyTexture(Texture* source, Origin sourceOrigin, Size size, Texture* destination,
                     Origin destinationOrigin);
    // Whole-texture copy between textures of equal size and format.
    void copyTexture(Texture* source, Texture* destination);
    void copyTextureToBuffer(Texture* source, Origin sourceOrigin, Size size, Buffer* destination,
                             std::size_t destinationOffset, std::size_t destinationBytesPerRow);
    void copyBufferToTexture(Buffer* source, std::size_t sourceOffset,
                             std::size_t sourceBytesPerRow, Size size, Texture* destination,
                             Origin destinationOrigin);
    void fillBuffer(Buffer* buffer, std::size_t offset, std::size_t length, std::uint8_t value);
    // Makes a managed texture's device-side changes visible to the CPU (nothing to do here,
    // kept so callers read back exactly as they would from a GPU).
    void synchronize(Texture* texture);
    void endEncoding();

private:
    friend class CommandBuffer;
    explicit BlitCommandEncoder(CommandBuffer& owner) : owner_(owner) {}
    CommandBuffer& owner_;
    bool ended_ = false;
};

enum class LoadAction { DontCare, Load, Clear };

struct RenderPassDescriptor {
    Texture* colorAttachment = nullptr;  // BGRA8Unorm drawable
    LoadAction loadAction = LoadAction::Clear;
    Rgba clearColor{0, 0, 0, 0};  // premultiplied
};

// Records draws into one colour attachment. A draw covers the whole viewport (the full-view
// quad): the pipeline's fragment function is run over the target's pixels, row span by row
// span, and its colours stored (or blended, when the pipeline blends).
class RenderCommandEncoder {
public:
    void setRenderPipelineState(RenderPipelinePtr pipeline);
    void setFragmentTexture(const Texture* texture, int index);
    void setFragmentBytes(const void* bytes, std::size_t length, int index);
    void setFragmentBuffer(Buffer* buffer, std::size_t offset, int index);
    void setFragmentSamplerState(const SamplerState& sampler, int index);
    // Draws the full-view quad (a triangle strip of 4 vertices).
    void drawFullViewQuad();
    void endEncoding();
    ~RenderCommandEncoder();

private:
    friend class CommandBuffer;
    struct Pass;
    RenderCommandEncoder(CommandBuffer& owner, const RenderPassDescriptor& pass);
    CommandBuffer& owner_;
    RenderPassDescriptor pass_;
    std::shared_ptr<Pass> recorded_;
    RenderPipelinePtr pipeline_;
    FragmentArgs args_;
    std::array<SamplerState, 2> samplers_{};
    bool ended_ = false;
};

// A list of encoded work. Nothing runs until commit(); commit runs the work in order on the
// calling thread (each dispatch in parallel across the device's workers) and completes it,
// so waitUntilCompleted() returns at once. An encoder can be taken only while no other
// encoder of the same buffer is open; otherwise null is returned.
//
// Lifetime of resources: encoders take textures and buffers as raw pointers, but the command
// buffer holds a strong reference to every texture and buffer bound, copied, filled or drawn
// into (all are made shared by Device) until its work has run, so a caller may drop its own
// references right after encoding. The references go at commit (or with the buffer).
class CommandBuffer {
public:
    explicit CommandBuffer(std::shared_ptr<Device> device);
    ~CommandBuffer();

    ComputeCommandEncoder* makeComputeCommandEncoder();
    BlitCommandEncoder* makeBlitCommandEncoder();
    RenderCommandEncoder* makeRenderCommandEncoder(const RenderPassDescriptor& pass);

    void addCompletedHandler(std::function<void(CommandBuffer&)> handler);
    void commit();
    void waitUntilCompleted() {}
    CommandBufferStatus status() const { return status_; }

    // Used by encoders: appends work, or marks the buffer failed (its work is then skipped).
    void enqueue(std::function<void()> work);
    // Used by encoders: keeps the resource alive until the work has run (null: nothing).
    void retain(const Texture* texture);
    void retain(const Buffer* buffer);
    void markFailed() { failed_ = true; }

private:
    std::shared_ptr<Device> device_;
    std::vector<std::function<void()>> work_;
    std::vector<std::shared_ptr<const void>> retained_;  // see the lifetime rule above
    std::vector<std::function<void(CommandBuffer&)>> completedHandlers_;
    std::unique_ptr<ComputeCommandEncoder> computeEncoder_;
    std::unique_ptr<BlitCommandEncoder> blitEncoder_;
    std::unique_ptr<RenderCommandEncoder> renderEncoder_;
    CommandBufferStatus status_ = CommandBufferStatus::NotEnqueued;
    bool failed_ = false;
};

using CommandBufferPtr = std::shared_ptr<CommandBuffer>;

class CommandQueue {
public:
    explicit CommandQueue(std::shared_ptr<Device> device) : device_(std::move(device)) {}
    // A new command buffer, or null when a failure was injected on the device.
    CommandBufferPtr makeCommandBuffer();
    Device& device() { return *device_; }

private:
    std::shared_ptr<Device> device_;
};

}  // namespace velvik::gpu
