/*
 * Draws a full-view quad over an opaque blue target with fragment functions that write constant or
 * half-and-half spans, then compares every pixel with the blended colour expected. Colours are
 * premultiplied, so the result is the source plus the target times (1 - source alpha). The cases
 * cover spans that are wholly transparent, wholly opaque and in between, where a shortcut taken
 * for a whole span must give the same result as blending.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TextureTestUtil.h"
#include "gpu/GpuContext.h"

namespace velvik::gpu {
namespace {

// Each fills its span with one premultiplied colour.
template <int R, int G, int B, int A>  // in 1/4 steps
void flatFragment(const FragmentArgs&, std::int64_t, std::int64_t x0, std::int64_t x1, float* out) {
    // The output starts at the span's first pixel, not at column 0 of the target, so the index
    // runs from 0 to x1 - x0.
    for (std::int64_t i = 0; i < x1 - x0; ++i) {
        out[4 * i] = R / 4.0f;
        out[4 * i + 1] = G / 4.0f;
        out[4 * i + 2] = B / 4.0f;
        out[4 * i + 3] = A / 4.0f;
    }
}

// Transparent on the left half of the target, opaque red on the right.
void halfFragment(const FragmentArgs& args, std::int64_t, std::int64_t x0, std::int64_t x1,
                  float* out) {
    for (std::int64_t x = x0; x < x1; ++x) {
        // Uses the absolute column, so the result is right only if spans get their true x0. With a
        // width of 1000, column 499 is transparent and 500 is the first opaque one.
        const float v = 2 * x >= args.targetWidth ? 1.0f : 0.0f;
        float* p = out + 4 * (x - x0);
        p[0] = v;
        p[1] = 0;
        p[2] = 0;
        p[3] = v;
    }
}

TEST(RenderBlendTest, EmptyAndOpaqueSpansBlendLikeAnyOther) {
    struct Case {
        const char* what;
        FragmentFunction fragment;
        std::vector<std::uint8_t> left, right;  // BGRA over opaque blue (0, 0, 1, 1)
    };
    // Worked for the half transparent case: red 0.5 + 0 = 0.5, blue 0 + 1 * 0.5 = 0.5, alpha 0.5 +
    // 1 * 0.5 = 1, stored as 128, 128 and 255. The additive case has alpha 0, so blue stays whole
    // and red gains 0.25, which is 64; skipping it as empty would lose that red.
    const Case cases[] = {
        {"transparent", flatFragment<0, 0, 0, 0>, {255, 0, 0, 255}, {255, 0, 0, 255}},
        {"additive (alpha 0, colour)",
         flatFragment<1, 0, 0, 0>,
         {255, 0, 64, 255},
         {255, 0, 64, 255}},
        {"opaque", flatFragment<0, 2, 0, 4>, {0, 128, 0, 255}, {0, 128, 0, 255}},
        {"half transparent", flatFragment<2, 0, 0, 2>, {128, 0, 128, 255}, {128, 0, 128, 255}},
        {"transparent then opaque", halfFragment, {255, 0, 0, 255}, {0, 0, 255, 255}},
    };
    for (const Case& c : cases) {
        const VertexEntry vertices[] = {{"layerVertexShader"}};
        const FragmentEntry fragments[] = {{"f", c.fragment}};
        const Library library({}, vertices, fragments);
        auto device = std::make_shared<Device>(1 << 20);
        auto queue = device->makeCommandQueue();
        // Wide enough for several spans per row.
        TexturePtr target = testing::makeTexture(*device, PixelFormat::BGRA8Unorm, 1000, 3);
        auto commandBuffer = queue->makeCommandBuffer();
        auto* encoder = commandBuffer->makeRenderCommandEncoder(
            {target.get(), LoadAction::Clear, Rgba{0, 0, 1, 1}});
        encoder->setRenderPipelineState(
            GpuContext::makeRenderPipeline(*device, library, "layerVertexShader", "f", true));
        encoder->drawFullViewQuad();
        encoder->endEncoding();
        commandBuffer->commit();
        const auto bytes = testing::readBytes(*target);
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            // i / 4 is the pixel's index over all three rows, and the remainder by the width of
            // 1000 is its column: pixel 1499 is column 499 of the second row, on the left.
            const bool right = (i / 4) % 1000 >= 500;
            const std::vector<std::uint8_t> pixel(bytes.begin() + i, bytes.begin() + i + 4);
            ASSERT_EQ(pixel, right ? c.right : c.left) << c.what << " pixel " << i / 4;
        }
    }
}

}  // namespace
}  // namespace velvik::gpu
