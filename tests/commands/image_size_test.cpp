/*
 * Runs resizeImage on small documents built in memory and checks the resulting sizes, pixels,
 * masks and undo history. The successful multi-size test takes a CanvasState before and after the
 * call, then expects undo and redo to move exactly between those two snapshots. The pixel tests
 * use greyDocument instead, so that the expected value of an output pixel can be worked out by
 * hand. The refusal tests expect a false result, an untouched document and an empty undo stack.
 */
#include <gtest/gtest.h>

#include "ResizeCommandsTestSupport.h"
#include "commands/CanvasSizeCommands.h"

namespace velvik {
namespace {

using testing::resize::consistent;
using testing::resize::CanvasState;
using testing::resize::failEachTextureCreation;
using testing::resize::hasEmptySelection;
using testing::resize::makePatternDocument;
using testing::resize::ResizeCommandsTest;
using testing::resize::samePixels;
using testing::resize::untouched;

class ImageSizeTest : public ResizeCommandsTest {
protected:
    // A one-layer RGB 8-bit document whose pixels are colorAt(x, y) (opaque grey 0...255).
    template <class GreyAt>
    std::shared_ptr<Document> greyDocument(std::int64_t width, std::int64_t height,
                                           const GreyAt& greyAt) {
        // The document starts without layers and gets its one layer only after the pixels are
        // written. The display textures come last, when the layer tree is in place.
        auto document = Document::createEmpty("Grey", width, height, ColorMode::rgb8);
        gpu::TexturePtr texture =
            context_->device->makeTexture({gpu::PixelFormat::RGBA8Unorm, width, height});
        for (std::int64_t y = 0; y < height; ++y) {
            for (std::int64_t x = 0; x < width; ++x) {
                const auto v = static_cast<std::uint8_t>(greyAt(x, y));
                const std::uint8_t rgba[4] = {v, v, v, 255};
                // A pixel takes four bytes, so x = 3 starts at byte 12 of its row. Going through
                // deviceRow for each y avoids assuming that rows follow each other without
                // padding.
                std::memcpy(texture->deviceRow(y) + 4 * x, rgba, 4);
            }
        }
        document->setRootNodes({std::make_shared<Layer>(QUuid::createUuid(), "L", texture)});
        EXPECT_TRUE(document->createDisplayTextures(*context_));
        return document;
    }
};

constexpr gpu::ResampleMethod kMethods[] = {gpu::ResampleMethod::bicubic,
                                            gpu::ResampleMethod::bilinear,
                                            gpu::ResampleMethod::nearestNeighbor};

TEST_F(ImageSizeTest, ScalesEveryLayerAndMaskWithEachMethod) {
    // From 8x6, the first size shrinks both axes, the second widens while lowering, and the third
    // narrows while heightening. A swapped width and height would show in any of them.
    const std::pair<std::int64_t, std::int64_t> sizes[] = {{4, 3}, {17, 5}, {3, 11}};
    for (const gpu::ResampleMethod method : kMethods) {
        for (const auto& [width, height] : sizes) {
            const std::string what = std::to_string(static_cast<int>(method)) + " to " +
                                     std::to_string(width) + "x" + std::to_string(height);
            auto document = makePatternDocument(8, 6, ColorMode::rgb16, *context_);
            // Everything is selected first, so the empty selection expected after the resize is a
            // real change.
            document->setSelection(Selection::create(8, 6, *context_));
            document->selection()->selectAll(*context_);
            const CanvasState before = CanvasState::of(*document);

            ASSERT_TRUE(resizeImage(*document, width, height, method, *context_)) << what;
            EXPECT_EQ(document->canvasWidth(), width);
            EXPECT_EQ(document->canvasHeight(), height);
            EXPECT_TRUE(consistent(*document)) << what;
            EXPECT_TRUE(hasEmptySelection(*document)) << what;
            // The image resize has no name of its own.
            EXPECT_EQ(document->undoStack().undoMenuTitle(), "Undo Canvas Size");
            const CanvasState after = CanvasState::of(*document);
            for (std::size_t i = 0; i < after.layers.size(); ++i) {
                EXPECT_EQ(after.layers[i].maskEnabled, before.layers[i].maskEnabled) << what;
                EXPECT_EQ(after.layers[i].texture.has_value(),
                          before.layers[i].texture.has_value());
            }

            // The second undo starts from a redone state, so it also shows that redo leaves the
            // operation able to restore the old pixels.
            document->undo();
            EXPECT_TRUE(samePixels(CanvasState::of(*document), before)) << what;
            document->redo();
            EXPECT_TRUE(samePixels(CanvasState::of(*document), after)) << what;
            document->undo();
            EXPECT_TRUE(samePixels(CanvasState::of(*document), before)) << what;
        }
    }
}

// Shrinking one-pixel stripes eight times must average them, not pick every eighth.
TEST_F(ImageSizeTest, SmoothMethodsDoNotAliasWhenShrinkingALot) {
    // Going from 64 to 8 columns, each output pixel covers eight stripes, four at 0 and four at
    // 255, which average 127.5 / 255 = 0.5. Picking single columns would give 0 or 1, far outside
    // the 0.06 allowed for filter weights and rounding.
    for (const gpu::ResampleMethod method :
         {gpu::ResampleMethod::bicubic, gpu::ResampleMethod::bilinear}) {
        auto document =
            greyDocument(64, 16, [](std::int64_t x, std::int64_t) { return x % 2 ? 255 : 0; });
        ASSERT_TRUE(resizeImage(*document, 8, 2, method, *context_));
        const gpu::Texture& texture = *Document::allLayers(document->rootNodes())[0]->texture();
        for (std::int64_t y = 0; y < 2; ++y) {
            for (std::int64_t x = 0; x < 8; ++x) {
                EXPECT_NEAR(testing::resize::readGrey(texture, x, y), 0.5f, 0.06f)
                    << static_cast<int>(method) << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(ImageSizeTest, NearestNeighbourKeepsHardEdgesWhenEnlarging) {
    // Both axes grow four times, so output pixel (7, 2) must equal source pixel (1, 0), which is
    // 200. Any blending at an edge would give a value between 30 and 200.
    const auto checker = [](std::int64_t x, std::int64_t y) { return (x + y) % 2 ? 200 : 30; };
    auto document = greyDocument(3, 2, checker);
    const LayerPtr layer = Document::allLayers(document->rootNodes())[0];
    layer->setMask(testing::resize::patternMask(*document, true, *context_));
    // The old mask texture is held from before the resize, because the layer's mask is read again
    // afterwards for the scaled one.
    const gpu::TexturePtr oldMask = layer->mask()->maskTexture()->texture();
    ASSERT_TRUE(resizeImage(*document, 12, 8, gpu::ResampleMethod::nearestNeighbor, *context_));
    // The mask is scaled by the same method as the pixels.
    const gpu::Texture& texture = *layer->texture();
    const gpu::Texture& mask = *layer->mask()->maskTexture()->texture();
    for (std::int64_t y = 0; y < 8; ++y) {
        for (std::int64_t x = 0; x < 12; ++x) {
            EXPECT_FLOAT_EQ(testing::resize::readGrey(texture, x, y),
                            static_cast<float>(checker(x / 4, y / 4)) / 255.0f)
                << x << "," << y;
            EXPECT_EQ(testing::resize::readGrey(mask, x, y),
                      testing::resize::readGrey(*oldMask, x / 4, y / 4))
                << x << "," << y;
        }
    }
}

TEST_F(ImageSizeTest, UnknownMethodChangesNothing) {
    auto document = makePatternDocument(4, 3, ColorMode::grayscale8, *context_);
    const CanvasState before = CanvasState::of(*document);
    // The cast passes a value that stands for none of the methods in kMethods. It has to be
    // refused before anything is altered or recorded.
    EXPECT_FALSE(resizeImage(*document, 2, 2, static_cast<gpu::ResampleMethod>(3), *context_));
    EXPECT_TRUE(untouched(CanvasState::of(*document), before));
    EXPECT_TRUE(document->undoStack().operations().empty());
}

TEST_F(ImageSizeTest, FailureAtAnyTextureLeavesTheDocumentUnchanged) {
    auto document = makePatternDocument(6, 4, ColorMode::rgb8, *context_);
    const CanvasState original = CanvasState::of(*document);
    // The callback returns true once a resize succeeds and false after a failed attempt. A failed
    // attempt must leave nothing behind, so the one snapshot taken at the start serves as the
    // baseline for every k.
    const std::int64_t failures = failEachTextureCreation(*context_->device, [&](std::int64_t k) {
        if (resizeImage(*document, 3, 9, gpu::ResampleMethod::bilinear, *context_))
            return true;
        EXPECT_TRUE(untouched(CanvasState::of(*document), original)) << k;
        EXPECT_TRUE(document->undoStack().operations().empty()) << k;
        return false;
    });
    // Without this check the test would also pass if no texture creation had ever failed.
    EXPECT_GT(failures, 0);
    EXPECT_TRUE(consistent(*document));
}

}  // namespace
}  // namespace velvik
