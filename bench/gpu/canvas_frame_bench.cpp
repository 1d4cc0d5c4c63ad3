/*
 * Times how long drawing and committing one canvas frame takes, with everything but the frame
 * itself kept out of the timed loop. The device, queue, pipelines and textures are made once, the
 * picture and mask are filled on the CPU through their device rows, and the view is packed into
 * one record for each kind of fragment input. Each iteration then encodes the layers back to front
 * in a single render pass on the same drawable and commits it. Only the outline's animation offset
 * carries over from one frame to the next.
 */
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gpu/CanvasRecords.h"
#include "gpu/CommandQueue.h"
#include "gpu/Device.h"
#include "gpu/GpuContext.h"
#include "gpu/Half.h"
#include "gpu/Library.h"

namespace velvik::bench {
namespace {

constexpr std::int64_t kDrawableWidth = 1920;
constexpr std::int64_t kDrawableHeight = 1080;
// The square, hole and gradient split below are laid out for this size. The hole's centre is
// written as 4096, so a new size needs those numbers changed too.
constexpr std::int64_t kCanvasSize = 8192;

// One canvas frame of the five fixed layers into a 1920 x 1080 drawable, from an 8192 x 8192
// RGBA16Float composited picture with a selection outline showing, at fit zoom (argument 0)
// or at a zoom of 40 (argument 1), where the pixel grid shows too. Each layer draws when its
// layer would: the grid only from 40 drawable pixels per document pixel.
void BM_CanvasFrame(benchmark::State& state) {
    const bool zoomedIn = state.range(0) != 0;
    auto device = gpu::Device::createSystemDefault();
    auto queue = device->makeCommandQueue();
    gpu::Library library({}, gpu::vertexFunctions(), gpu::fragmentFunctions());
    // Every layer shares one vertex function, so pipelines differ only in fragment function and
    // blending.
    const auto pipeline = [&](const char* fragment, bool blending) {
        return gpu::GpuContext::makeRenderPipeline(*device, library, "layerVertexShader", fragment,
                                                   blending);
    };
    const auto background = pipeline("backgroundFragmentShader", false);
    const auto checkerboard = pipeline("checkerboardFragmentShader", true);
    const auto document = pipeline("documentFragmentShader", true);
    const auto grid = pipeline("pixelGridFragmentShader", true);
    const auto selection = pipeline("selectionOverlayFragmentShader", true);

    auto drawable =
        device->makeTexture({gpu::PixelFormat::BGRA8Unorm, kDrawableWidth, kDrawableHeight,
                             gpu::StorageMode::Private, gpu::TextureUsageRenderTarget});
    auto picture = device->makeTexture({gpu::PixelFormat::RGBA16Float, kCanvasSize, kCanvasSize});
    auto mask = device->makeTexture({gpu::PixelFormat::R16Float, kCanvasSize, kCanvasSize});
    // This must come before the fill, which writes through both pointers. At 8 and 2 bytes a
    // pixel, the picture takes 512 MiB and the mask 128 MiB.
    if (!drawable || !picture || !mask) {
        state.SkipWithError("not enough memory for the textures");
        return;
    }
    // A gradient picture, half transparent on its right half, and a selected square with a
    // round hole, so the outline has straight and curved parts.
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, kCanvasSize), [&](const auto& rows) {
        for (std::int64_t y = rows.begin(); y != rows.end(); ++y) {
            auto* pixels = reinterpret_cast<std::uint16_t*>(picture->deviceRow(y));
            auto* selected = reinterpret_cast<std::uint16_t*>(mask->deviceRow(y));
            for (std::int64_t x = 0; x < kCanvasSize; ++x) {
                const float alpha = x < kCanvasSize / 2 ? 1.0f : 0.5f;
                // Colour is scaled by alpha, so no channel exceeds it. At x = 5000, y = 0, alpha
                // is 0.5 and v is 904 / 4096 * 0.5, about 0.11, which leaves about 0.39 for green.
                const float v = static_cast<float>((x + y) % 4096) / 4096.0f * alpha;
                pixels[4 * x] = gpu::floatToHalf(v);
                pixels[4 * x + 1] = gpu::floatToHalf(alpha - v);
                pixels[4 * x + 2] = gpu::floatToHalf(0.25f * alpha);
                pixels[4 * x + 3] = gpu::floatToHalf(alpha);
                const std::int64_t dx = x - 4096, dy = y - 4096;
                const bool inSquare = x >= 1024 && x < 7168 && y >= 1024 && y < 7168;
                // 0x3C00 is 1.0 as a half float. The circle's rim is unselected: at x = 4096, y =
                // 2596 gives exactly 1500 * 1500 and stays 0, while y = 2595 is selected.
                selected[x] = inSquare && dx * dx + dy * dy > 1500 * 1500 ? 0x3C00 : 0;
            }
        }
    });

    // The smaller ratio wins so that the whole canvas fits: 1920 / 8192 is about 0.234 and 1080 /
    // 8192 about 0.132, so height decides.
    const double fit = std::min(static_cast<double>(kDrawableWidth) / kCanvasSize,
                                static_cast<double>(kDrawableHeight) / kCanvasSize);
    const double zoom = zoomedIn ? 40.0 : fit;
    // Zoomed in, the view shows an edge of the selected square and of its hole.
    const gpu::CanvasViewUniforms view{
        kDrawableWidth,          kDrawableHeight,         kCanvasSize, kCanvasSize,
        zoomedIn ? 1000.0 : 0.0, zoomedIn ? 2580.0 : 0.0, zoom,        1};
    // The bound is inclusive, so a zoom of 40 at a scale factor of 1 just turns the grid on.
    const bool showGrid = view.zoom * view.scaleFactor >= 40.0;
    const gpu::BackgroundFragmentRecord backgroundBytes{gpu::packViewUniforms(view)};
    const gpu::ViewUniformsFragmentRecord uniformBytes{gpu::packViewUniforms(view)};
    const gpu::DocumentFragmentRecord documentBytes{gpu::packViewUniforms(view)};
    gpu::SelectionOverlayFragmentRecord selectionBytes{gpu::packViewUniforms(view)};
    const gpu::SamplerState nearest;

    for (auto _ : state) {
        // Advancing the offset makes each frame's selection record differ from the last.
        selectionBytes.animationOffset += 0.33f;
        auto commandBuffer = queue->makeCommandBuffer();
        auto* encoder = commandBuffer->makeRenderCommandEncoder(
            {drawable.get(), gpu::LoadAction::DontCare, {}});
        // The pass does not load the drawable's old contents, so this unblended full-view layer
        // has to come first.
        encoder->setRenderPipelineState(background);
        encoder->setFragmentBytes(&backgroundBytes, sizeof backgroundBytes, 0);
        encoder->drawFullViewQuad();
        encoder->setRenderPipelineState(checkerboard);
        encoder->setFragmentBytes(&uniformBytes, sizeof uniformBytes, 0);
        encoder->drawFullViewQuad();
        encoder->setRenderPipelineState(document);
        encoder->setFragmentTexture(picture.get(), 0);
        encoder->setFragmentSamplerState(nearest, 0);
        encoder->setFragmentBytes(&documentBytes, sizeof documentBytes, 0);
        encoder->drawFullViewQuad();
        if (showGrid) {
            encoder->setRenderPipelineState(grid);
            // The document layer put its own record in slot 0, so the shared uniforms are bound
            // again.
            encoder->setFragmentBytes(&uniformBytes, sizeof uniformBytes, 0);
            encoder->drawFullViewQuad();
        }
        encoder->setRenderPipelineState(selection);
        // Replaces the picture in texture slot 0.
        encoder->setFragmentTexture(mask.get(), 0);
        encoder->setFragmentBytes(&selectionBytes, sizeof selectionBytes, 0);
        encoder->drawFullViewQuad();
        encoder->endEncoding();
        commandBuffer->commit();
        benchmark::DoNotOptimize(drawable->deviceData());
    }
    // The rate counts bytes of the drawable, not of the much larger textures it samples.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(drawable->byteSize()));
}
BENCHMARK(BM_CanvasFrame)
    ->ArgName("zoomedIn")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velvik::bench
