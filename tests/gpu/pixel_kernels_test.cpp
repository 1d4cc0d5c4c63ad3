/*
 * Runs the pixel kernels on small textures and checks their results as bytes or mask values. The
 * first tests check the kernel table, one mask operation and a clear whose command buffer fails.
 * The last builds a scene of layers, selection and mask, sends it through a chain of dispatches
 * that read and rewrite the same textures, and compares the bytes after a run limited to one
 * thread with those of a run without that limit. The chain depends on its order, as later steps
 * read what earlier ones wrote.
 */
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "PixelKernelTestSupport.h"
#include "gpu/GpuContext.h"

namespace velvik::gpu {
namespace {

using testing::makeMask;
using testing::makeTexture;
using testing::readBytes;

using Bytes = std::vector<std::uint8_t>;

TEST(PixelKernelsTest, LibraryHoldsEveryColourKernelWithItsValidator) {
    const std::string_view names[] = {
        "compositeLayer",   "clearTexture",      "brushStroke",
        "drawCheckerboard", "invertColors",      "fillMask",
        "invertMask",       "fillWithSelection", "fillMaskWithSelection",
        "intersectMasks",   "addMasks",          "subtractMasks",
        "unionMasks",       "levelsAdjust",      "convertTexture",
        "applyLayerMask",   "extractAlpha",      "extractChannel"};
    const auto kernels = pixelKernels();
    // The names listed are distinct, so an equal size together with a match for each name leaves
    // no room for an extra kernel. Adding a kernel means adding its name here.
    EXPECT_EQ(kernels.size(), std::size(names));
    for (std::string_view name : names) {
        const auto it = std::find_if(kernels.begin(), kernels.end(),
                                     [&](const KernelEntry& e) { return e.name == name; });
        // Must be an ASSERT: the checks below dereference the iterator, which would be the end
        // iterator for a name that was not found.
        ASSERT_NE(it, kernels.end()) << name;
        EXPECT_NE(it->function, nullptr) << name;
        // brushStroke is never dispatched and binds nothing.
        EXPECT_EQ(it->validate == nullptr, name == "brushStroke") << name;
    }
}

TEST(PixelKernelsTest, UnionMasksIsTheLargerOfBothMasks) {
    auto context = testing::makePixelKernelContext();
    auto mask = makeMask(*context->device, 3, 1, {0, 0.25f, 1});
    auto other = makeMask(*context->device, 3, 1, {0.5f, 0, 0.5f});
    // The first mask is both an input and the target, so the union replaces its values and is read
    // back from it. Per pixel: max(0, 0.5) = 0.5, max(0.25, 0) = 0.25, max(1, 0.5) = 1.
    ASSERT_TRUE(
        context->dispatch(context->unionMasksPipeline, *mask, [&](ComputeCommandEncoder& e) {
            e.setTexture(mask.get(), 0);
            e.setTexture(other.get(), 1);
        }));
    EXPECT_EQ(testing::maskValues(*mask), (std::vector<float>{0.5f, 0.25f, 1}));
}

TEST(PixelKernelsTest, OperationsDoNothingWithoutACommandBuffer) {
    auto context = testing::makePixelKernelContext();
    auto layer = makeTexture(*context->device, PixelFormat::RGBA8Unorm, 4, 4);
    // Has to come before the clear, which is the operation meant to meet the failure.
    context->device->failNextCommandBuffer();
    context->clear(*layer, ColorMode::rgb8, {1, 1, 1, 1});
    // 4 x 4 pixels of 4 bytes make 64. A clear to opaque white that did run would have left 255 in
    // them.
    EXPECT_EQ(readBytes(*layer), Bytes(64, 0));
}

// Enough pixels for several row bands, with contents that differ from pixel to pixel.
struct Scene {
    TexturePtr layer8, layer16, display, selection, mask;
};

Scene makeScene(Device& device) {
    constexpr std::int64_t kWidth = 301, kHeight = 203;
    Bytes rgba, coverage;
    std::vector<float> selection, mask;
    for (std::int64_t i = 0; i < kWidth * kHeight; ++i) {
        // 7 shares no factor with 256, so any 256 consecutive pixels go through every alpha value
        // once.
        const auto a = static_cast<std::uint8_t>(i * 7 % 256);
        // The colours are fractions of at most 1 of the alpha, which keeps the pixel validly
        // premultiplied. For i = 4, a is 28 and the pixel is (14, 28, 14, 28).
        rgba.insert(rgba.end(), {std::uint8_t(a * (i % 3) / 2), std::uint8_t(a * (i % 5) / 4),
                                 std::uint8_t(a / 2), a});
        selection.push_back(static_cast<float>(i % 9) / 8);
        mask.push_back(static_cast<float>(i % 17) / 16);
    }
    Scene scene;
    scene.layer8 = makeTexture(device, PixelFormat::RGBA8Unorm, kWidth, kHeight, rgba);
    // Created without contents; runScene fills it by converting layer8 before anything reads it.
    scene.layer16 = makeTexture(device, PixelFormat::RGBA16Float, kWidth, kHeight);
    scene.display = makeTexture(device, PixelFormat::RGBA16Float, kWidth, kHeight);
    scene.selection = makeMask(device, kWidth, kHeight, selection);
    scene.mask = makeMask(device, kWidth, kHeight, mask);
    return scene;
}

// A chain of kernels whose output bytes must not depend on how rows are shared out.
Bytes runScene(GpuContext& context) {
    // A fresh scene for every run, because the kernels below overwrite their inputs; reusing one
    // would start the second run from the first one's results.
    Scene scene = makeScene(*context.device);
    const ConversionRecord conversion{2, 3};
    // Comes first: it gives layer16 its pixels, and it has to read layer8 before the inversion
    // below changes it.
    context.dispatch(context.convertTexturePipeline, *scene.layer16, [&](ComputeCommandEncoder& e) {
        e.setTexture(scene.layer8.get(), 0);
        e.setTexture(scene.layer16.get(), 1);
        e.setBytes(&conversion, sizeof conversion, 0);
    });
    LevelsRecord levels;
    levels.colorMode = 3;
    levels.selectionFlag = 1;
    levels.blackPoint = 0.1f;
    levels.whitePoint = 0.9f;
    levels.gamma = 1.7f;
    context.dispatch(context.levelsPipeline, *scene.layer16, [&](ComputeCommandEncoder& e) {
        e.setTexture(scene.layer16.get(), 0);
        e.setTexture(scene.selection.get(), 1);
        e.setBytes(&levels, sizeof levels, 0);
    });
    context.invertColors(*scene.layer8, ColorMode::rgb8, scene.selection.get());
    // The composites below read the display as well as write it, so it needs a known backdrop
    // first.
    context.clear(*scene.display, ColorMode::rgb16, {0.2f, 0.4f, 0.6f, 1});
    for (const auto& layer : {scene.layer16, scene.layer8}) {
        CompositeRecord composite;
        composite.blendMode = static_cast<std::uint32_t>(BlendMode::overlay);
        composite.opacity = 0.8f;
        composite.maskFlag = 1;
        context.dispatch(context.compositingPipeline, *scene.display,
                         [&](ComputeCommandEncoder& e) {
                             e.setTexture(layer.get(), 0);
                             e.setTexture(scene.display.get(), 1);
                             e.setTexture(scene.mask.get(), 2);
                             e.setBytes(&composite, sizeof composite, 0);
                         });
    }
    // Done after compositing, so the display has seen layer8 before the mask is applied to it; the
    // effect shows in layer8's own bytes, which are also returned.
    context.applyLayerMask(*scene.layer8, *scene.mask, ColorMode::rgb8);
    Bytes result = readBytes(*scene.display);
    for (const auto& texture : {scene.layer8, scene.layer16}) {
        const Bytes bytes = readBytes(*texture);
        result.insert(result.end(), bytes.begin(), bytes.end());
    }
    return result;
}

TEST(PixelKernelsTest, SameBytesOnOneThreadAndOnMany) {
    auto context = testing::makePixelKernelContext();
    Bytes single;
    {
        // The limit holds for as long as this object lives. The closing brace lifts it, so the
        // second run is free to use more threads.
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
        single = runScene(*context);
    }
    const Bytes many = runScene(*context);
    ASSERT_EQ(single.size(), many.size());
    EXPECT_TRUE(single == many);
}

}  // namespace
}  // namespace velvik::gpu
