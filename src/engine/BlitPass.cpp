/*
 * Runs copies or host work in a command buffer of its own and blocks the calling thread until that
 * buffer has completed.
 */
#include "engine/BlitPass.h"

namespace velvik {

bool runBlitPass(const gpu::GpuContext& context,
                 const std::function<void(gpu::BlitCommandEncoder&)>& encode) {
    const gpu::CommandBufferPtr commandBuffer = context.commandQueue->makeCommandBuffer();
    if (!commandBuffer)
        return false;
    gpu::BlitCommandEncoder* encoder = commandBuffer->makeBlitCommandEncoder();
    if (encoder == nullptr)
        return false;
    encode(*encoder);
    encoder->endEncoding();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    return commandBuffer->status() == gpu::CommandBufferStatus::Completed;
}

bool runDeviceWork(const gpu::GpuContext& context, const std::function<bool()>& work) {
    const gpu::CommandBufferPtr commandBuffer = context.commandQueue->makeCommandBuffer();
    if (!commandBuffer)
        return false;
    bool succeeded = false;
    // Capturing locals by reference relies on the wait below, which keeps them alive until the
    // work has run. succeeded stays false if the work never runs.
    commandBuffer->enqueue([&] { succeeded = work(); });
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    return succeeded && commandBuffer->status() == gpu::CommandBufferStatus::Completed;
}

}  // namespace velvik
