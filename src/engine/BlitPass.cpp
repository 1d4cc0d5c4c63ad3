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

}  // namespace velvik
