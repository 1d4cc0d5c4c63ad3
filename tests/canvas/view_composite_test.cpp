#include <gtest/gtest.h>

#include <chrono>

#include <cmath>
#include <vector>

#include "CanvasTestSupport.h"
#include "canvas/CanvasRenderer.h"
#include "canvas/DocumentLayer.h"
#include "canvas/TexturePyramids.h"
#include "canvas/ViewCompositor.h"
#include "canvas/tools/LayerTransformSupport.h"
#include "engine/Selection.h"

namespace velvik {
namespace {

using testing::bytesOf;
using testing::fillTexture;
using testing::makeColorLayer;
using testing::makeDocument;
using testing::makeMask;
using testing::Pixel;
using testing::pixelsOf;
using testing::readPixel;

// Smooth, so that a reduction's averages and a composite's blends nearly commute.
Pixel gradient(std::int64_t x, std::int64_t y) {
    const float a = 0.5f + 0.5f * static_cast<float>((x + y) % 7) / 7.0f;
    return {a * static_cast<float>(x) / 80.0f, a * static_cast<float>(y) / 60.0f, a * 0.5f, a};
}

// The 2 x 2 box average of a whole texture, an odd last column or row averaged with itself.
std::vector<Pixel> halved(const std::vector<Pixel>& pixels, std::int64_t& width,
                          std::int64_t& height) {
    const std::int64_t w = (width + 1) / 2, h = (height + 1) / 2;
    std::vector<Pixel> out(static_cast<std::size_t>(w * h));
    for (std::int64_t y = 0; y < h; ++y) {
        for (std::int64_t x = 0; x < w; ++x) {
            Pixel sum{};
            for (std::int64_t dy = 0; dy < 2; ++dy) {
                for (std::int64_t dx = 0; dx < 2; ++dx) {
                    const std::int64_t sx = std::min(2 * x + dx, width - 1);
                    const std::int64_t sy = std::min(2 * y + dy, height - 1);
                    for (std::size_t c = 0; c < 4; ++c)
                        sum[c] += pixels[static_cast<std::size_t>(sy * width + sx)][c] / 4;
                }
            }
            out[static_cast<std::size_t>(y * w + x)] = sum;
        }
    }
    width = w;
    height = h;
    return out;
}

// The texture reduced `level` times by the reference average.
std::vector<Pixel> reduced(const gpu::Texture& texture, int level, std::int64_t& width,
                           std::int64_t& height) {
    width = texture.width();
    height = texture.height();
    std::vector<Pixel> pixels = pixelsOf(texture);
    for (int i = 0; i < level; ++i)
        pixels = halved(pixels, width, height);
    return pixels;
}

float largestDifference(const gpu::Texture& texture, const std::vector<Pixel>& expected,
                        std::int64_t expectedWidth, std::int64_t originX = 0,
                        std::int64_t originY = 0) {
    float largest = 0;
    for (std::int64_t y = 0; y < texture.height(); ++y) {
        for (std::int64_t x = 0; x < texture.width(); ++x) {
            const Pixel actual = readPixel(texture, x, y);
            const Pixel& wanted =
                expected[static_cast<std::size_t>((y + originY) * expectedWidth + x + originX)];
            for (std::size_t c = 0; c < 4; ++c)
                largest = std::max(largest, std::abs(actual[c] - wanted[c]));
        }
    }
    return largest;
}

class ViewCompositeTest : public ::testing::Test {
protected:
    std::unique_ptr<gpu::GpuContext> context = testing::makeTestContext();
};

TEST_F(ViewCompositeTest, PyramidLevelsAreBoxAveragesOfTheLevelBefore) {
    // Odd sizes, so that the last column and row pair with themselves.
    for (const gpu::PixelFormat format :
         {gpu::PixelFormat::RGBA16Float, gpu::PixelFormat::RGBA8Unorm,
          gpu::PixelFormat::R16Float}) {
        SCOPED_TRACE(static_cast<int>(format));
        gpu::TexturePtr texture = context->device->makeTexture({format, 37, 23});
        fillTexture(*texture, gradient);
        TexturePyramids pyramids(*context);
        for (int level = 0; level <= 3; ++level) {
            const gpu::TexturePtr reducedTexture = pyramids.level(texture, level);
            ASSERT_NE(reducedTexture, nullptr);
            std::int64_t width = 0, height = 0;
            const std::vector<Pixel> expected = reduced(*texture, level, width, height);
            EXPECT_EQ(reducedTexture->width(), width);
            EXPECT_EQ(reducedTexture->height(), height);
            // Each level rounds to the format once more than the reference does.
            const float tolerance = format == gpu::PixelFormat::RGBA8Unorm ? 3.0f / 255 : 2e-3f;
            EXPECT_LE(largestDifference(*reducedTexture, expected, width), tolerance)
                << "level " << level;
        }
    }
}

TEST_F(ViewCompositeTest, PyramidsFollowTheChangedRectangles) {
    gpu::TexturePtr texture = context->device->makeTexture({gpu::PixelFormat::RGBA16Float, 64, 48});
    fillTexture(*texture, gradient);
    TexturePyramids pyramids(*context);
    const gpu::TexturePtr level1 = pyramids.level(texture, 1);
    const gpu::TexturePtr level2 = pyramids.level(texture, 2);
    ASSERT_TRUE(level1 && level2);
    // A sentinel far from the change shows which texels are reduced again.
    const Pixel sentinel{0.25f, 0.25f, 0.25f, 0.25f};
    testing::writePixel(*level2, 15, 11, sentinel);

    // A blit of a small patch records its rectangle.
    gpu::TexturePtr patch = context->device->makeTexture({gpu::PixelFormat::RGBA16Float, 6, 5});
    fillTexture(*patch, [](std::int64_t, std::int64_t) { return Pixel{1, 0, 0, 1}; });
    gpu::CommandBufferPtr commands = context->commandQueue->makeCommandBuffer();
    gpu::BlitCommandEncoder* blit = commands->makeBlitCommandEncoder();
    blit->copyTexture(patch.get(), {0, 0}, {6, 5}, texture.get(), {9, 7});
    blit->endEncoding();
    commands->commit();
    EXPECT_EQ(pyramids.level(texture, 2), level2);  // kept, not made again

    std::int64_t width = 0, height = 0;
    std::vector<Pixel> expected = reduced(*texture, 2, width, height);
    // The change reached level 2; the sentinel, outside what changed, was not reduced again.
    EXPECT_EQ(readPixel(*level2, 15, 11), sentinel);
    expected[static_cast<std::size_t>(11 * width + 15)] = sentinel;
    EXPECT_LE(largestDifference(*level2, expected, width), 2e-3f);
    EXPECT_GT(readPixel(*level2, 2, 2)[0], 0.5f);

    // Changes beyond what the texture remembers reduce it again whole.
    for (int i = 0; i < 20; ++i)
        texture->markChanged(gpu::Region{{0, 0}, {1, 1}});
    pyramids.level(texture, 2);
    expected = reduced(*texture, 2, width, height);
    EXPECT_LE(largestDifference(*level2, expected, width), 2e-3f);
}

TEST_F(ViewCompositeTest, LevelsMadeTogetherMatchThoseMadeOneByOne) {
    // Several levels are made, and brought up to date, in passes over two levels at a time;
    // the pixels must be those of one level after the other, whatever the sizes and however a
    // change lines up with the pairs of rows and columns.
    struct Case {
        std::int64_t width, height;
        gpu::Region change;
    };
    const Case cases[] = {
        {37, 23, {{5, 3}, {9, 7}}},
        {64, 48, {{9, 7}, {6, 5}}},
        {64, 48, {{0, 0}, {64, 48}}},
        {33, 65, {{32, 64}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        gpu::TexturePtr texture =
            context->device->makeTexture({gpu::PixelFormat::RGBA16Float, c.width, c.height});
        fillTexture(*texture, gradient);
        TexturePyramids together(*context);
        ASSERT_NE(together.level(texture, 5), nullptr);
        const Pixel red{1, 0, 0, 1};
        for (std::int64_t y = 0; y < c.change.size.height; ++y) {
            for (std::int64_t x = 0; x < c.change.size.width; ++x)
                testing::writePixel(*texture, c.change.origin.x + x, c.change.origin.y + y, red);
        }
        texture->markChanged(c.change);
        TexturePyramids oneByOne(*context);
        for (int level = 1; level <= 5; ++level) {
            const gpu::TexturePtr expected = oneByOne.level(texture, level);
            const gpu::TexturePtr actual = together.level(texture, level);
            ASSERT_TRUE(expected && actual);
            EXPECT_EQ(bytesOf(*actual), bytesOf(*expected)) << "level " << level;
        }
    }
}

TEST_F(ViewCompositeTest, TexturesReportTheRectanglesChangedSinceARevision) {
    gpu::TexturePtr texture = context->device->makeTexture({gpu::PixelFormat::R16Float, 20, 10});
    const std::uint64_t start = texture->revision();
    EXPECT_EQ(texture->changedSince(start)->size.width, 0);
    texture->markChanged(gpu::Region{{2, 3}, {4, 2}});
    texture->markChanged(gpu::Region{{10, 1}, {30, 1}});  // kept inside the texture
    const std::optional<gpu::Region> changed = texture->changedSince(start);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->origin.x, 2);
    EXPECT_EQ(changed->origin.y, 1);
    EXPECT_EQ(changed->size.width, 18);
    EXPECT_EQ(changed->size.height, 4);
    EXPECT_FALSE(texture->changedSince(texture->revision() + 1));
    EXPECT_TRUE(context->fillMask(*texture, 1));  // a dispatch records its grid whole
    EXPECT_EQ(texture->changedSince(start + 2)->size.width, 20);
}

// A document of three layers (one masked, one at half opacity) in a 40 x 30 drawable.
class ViewCompositeFrameTest : public ViewCompositeTest {
protected:
    void SetUp() override {
        document = makeDocument(*context, ColorMode::rgb16, 80, 60);
        ASSERT_NE(document, nullptr);
        bottom = makeColorLayer(*context, *document, {0.2f, 0.3f, 0.4f, 1});
        middle = makeColorLayer(*context, *document, {0, 0, 0, 0}, BlendMode::normal, 0.5f);
        fillTexture(*middle->texture(), gradient);
        top = makeColorLayer(*context, *document, {0, 0, 0, 0});
        fillTexture(*top->texture(), [](std::int64_t x, std::int64_t y) {
            return x > 20 && x < 60 && y > 10 && y < 40 ? Pixel{0.6f, 0.1f, 0.1f, 1} : Pixel{};
        });
        top->setMask(makeMask(*context, *document, [](std::int64_t x, std::int64_t) {
            return static_cast<float>(x) / 80.0f;
        }));
        document->setRootNodes({bottom, middle, top});
    }

    gpu::CanvasViewUniforms uniforms(double zoom, QPointF offset) const {
        return {40, 30, 80, 60, offset.x(), offset.y(), zoom, 1};
    }

    // The largest difference between what compositor holds and the same region of the
    // document's full composite as it is now, reduced to the view's level.
    float differenceFromFullComposite(const ViewCompositor& compositor) {
        LayerTreeCompositor full(*context);
        EXPECT_EQ(full.composite(*document), LayerTreeCompositor::Outcome::composited);
        std::int64_t width = 0, height = 0;
        const ViewCompositor::View& view = compositor.view();
        const std::vector<Pixel> expected =
            reduced(*document->compositedTexture(), view.level, width, height);
        return largestDifference(*compositor.texture(), expected, width, view.region.origin.x,
                                 view.region.origin.y);
    }

    std::shared_ptr<Document> document;
    std::shared_ptr<Layer> bottom, middle, top;
};

TEST_F(ViewCompositeFrameTest, MatchesAReducedCropOfTheFullComposite) {
    struct Case {
        const char* name;
        double zoom;
        QPointF offset;
        int level;
    };
    const Case cases[] = {
        {"fit", 0.4, {0, 0}, 1},
        {"quarter", 0.25, {0, 0}, 2},
        {"zoomed in, cropped", 2.0, {30, 20}, 0},
        {"reduced and cropped", 0.6, {20, 10}, 0},
        {"half, cropped", 0.5, {30, 30}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewCompositor compositor(*context);
        const gpu::CanvasViewUniforms u = uniforms(c.zoom, c.offset);
        ASSERT_TRUE(compositor.composite(*document, u, std::nullopt, 0));
        const ViewCompositor::View& view = compositor.view();
        EXPECT_EQ(view.level, c.level);
        // At full resolution the canvas shows exactly the full composite's pixels.
        EXPECT_LE(differenceFromFullComposite(compositor), view.level == 0 ? 0.0f : 0.02f);
        // The region covers what the view shows.
        const double unit = std::ldexp(1.0, view.level);
        EXPECT_LE(static_cast<double>(view.region.origin.x) * unit, c.offset.x());
        EXPECT_GE(static_cast<double>(view.region.origin.x + view.region.size.width) * unit,
                  std::min(80.0, c.offset.x() + 40 / c.zoom));
    }
}

TEST_F(ViewCompositeFrameTest, APreviewDrawsTheLayerMovedWithoutTouchingIt) {
    struct Case {
        const char* name;
        bool mask;
    };
    for (const Case& c : {Case{"pixels", false}, Case{"mask", true}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        gpu::Texture& moved = c.mask ? *top->mask()->maskTexture()->texture() : *top->texture();
        const std::vector<Pixel> before = pixelsOf(moved);
        ViewCompositor compositor(*context);
        const gpu::CanvasViewUniforms u = uniforms(0.5, {0, 0});
        const LayerPreview preview{top->id(), c.mask, QTransform::fromTranslate(8, -6)};
        ASSERT_TRUE(compositor.composite(*document, u, preview, 1));
        EXPECT_EQ(pixelsOf(moved), before);

        // The same move made for real, composited in full and reduced.
        gpu::TexturePtr copy = copyTexture(*context, moved);
        ASSERT_TRUE(drawTranslated(*context, moved, *copy, 8, -6, document->colorMode()));
        EXPECT_LE(differenceFromFullComposite(compositor), 0.02f);
    }
}

// A Levels preview adjusts the reduced pixels of the visible region only; the same levels run
// on the layer at full resolution, composited and reduced, agree within the reduction's
// rounding, with and without a selection that limits them.
TEST_F(ViewCompositeFrameTest, ALevelsPreviewAdjustsTheViewWithoutTouchingTheLayer) {
    struct Case {
        const char* name;
        double zoom;
        QPointF offset;
        bool selected;
    };
    const Case cases[] = {
        {"fit", 0.5, {0, 0}, false},
        {"quarter, within a selection", 0.25, {0, 0}, true},
        {"full size, cropped", 1.0, {30, 20}, false},
        {"half, cropped, within a selection", 0.5, {24, 16}, true},
    };
    gpu::LevelsRecord record;
    record.colorMode = static_cast<std::uint32_t>(rawValue(ColorMode::rgb16));
    record.blackPoint = 0.1f;
    record.whitePoint = 0.8f;
    record.gamma = 1.6f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.selected) {
            SelectionPtr selection = Selection::create(80, 60, *context);
            ASSERT_TRUE(selection->selectRect(0, 0, 40, 60, 0, *context));
            document->setSelection(selection);
        }
        gpu::Texture& layer = *top->texture();
        const std::vector<Pixel> before = pixelsOf(layer);
        ViewCompositor compositor(*context);
        const gpu::CanvasViewUniforms u = uniforms(c.zoom, c.offset);
        LayerPreview preview{top->id(), false, QTransform(), record};
        ASSERT_TRUE(compositor.composite(*document, u, preview, 1));
        EXPECT_EQ(pixelsOf(layer), before);

        // The levels run on the layer itself, composited in full and reduced.
        gpu::Texture* mask =
            c.selected ? document->selection()->maskTexture()->texture().get() : nullptr;
        gpu::LevelsRecord full = record;
        full.selectionFlag = c.selected ? 1 : 0;
        ASSERT_TRUE(context->dispatch(context->levelsPipeline, layer,
                                      [&](gpu::ComputeCommandEncoder& encoder) {
                                          encoder.setTexture(&layer, 0);
                                          if (mask != nullptr)
                                              encoder.setTexture(mask, 1);
                                          encoder.setBytes(&full, sizeof full, 0);
                                      }));
        ASSERT_NE(pixelsOf(layer), before);
        EXPECT_LE(differenceFromFullComposite(compositor), 0.02f);

        // A new record is a new preview; the selection's own changes are seen too.
        ViewCompositor again(*context);
        ASSERT_TRUE(again.composite(*document, u, preview, 1));
        const std::uint64_t generation = again.generation();
        ASSERT_TRUE(again.composite(*document, u, preview, 1));
        EXPECT_EQ(again.generation(), generation);
        if (c.selected) {
            ASSERT_TRUE(document->selection()->selectRect(0, 0, 80, 60, 0, *context));
            ASSERT_TRUE(again.composite(*document, u, preview, 1));
            EXPECT_GT(again.generation(), generation);
        }
    }
}

// An edit that replaces a layer's texture leaves a pyramid behind; it is let go before the
// new texture's levels are made, so that those take its memory instead of fresh pages.
TEST_F(ViewCompositeFrameTest, ANewTexturesLevelsReuseThoseOfTheTextureItReplaced) {
    context = testing::makeTestContext(std::size_t{256} << 20,
                                       gpu::MemoryKeeping{1, std::chrono::milliseconds{60'000}});
    SetUp();
    ViewCompositor compositor(*context);
    const gpu::CanvasViewUniforms u = uniforms(0.4, {0, 0});
    ASSERT_TRUE(compositor.composite(*document, u, std::nullopt, 0));
    ASSERT_EQ(compositor.view().level, 1);
    middle->setTexture(testing::makeLayerTexture(*context, *document, {0.5f, 0.5f, 0.5f, 1}));
    const gpu::DeviceMemoryPool::Counters before = context->device->memoryPool().counters();
    ASSERT_TRUE(compositor.composite(*document, u, std::nullopt, 0));
    const gpu::DeviceMemoryPool::Counters after = context->device->memoryPool().counters();
    EXPECT_EQ(after.freshBytes, before.freshBytes);
    EXPECT_GT(after.reusedBytes, before.reusedBytes);
}

// Frames draw from the view composite, with or without a preview; the full-resolution
// composite is written only when a reader asks for it.
TEST_F(ViewCompositeFrameTest, FramesShowTheViewCompositeAndLeaveTheFullOneToReaders) {
    CanvasRenderer renderer(*context, [] { return 1.0; });
    renderer.setDocument(document);
    const gpu::TexturePtr drawable = testing::makeDrawable(*context, 40, 30);
    document->setCustomZoomLevel(0.5);
    const std::vector<Pixel> untouched = pixelsOf(*document->compositedTexture());
    const auto& documentLayer = static_cast<const DocumentLayer&>(*renderer.layers()[2]);
    for (const std::optional<LayerPreview>& preview :
         {std::optional<LayerPreview>(),
          std::optional(LayerPreview{top->id(), false, QTransform::fromTranslate(4, 4)})}) {
        SCOPED_TRACE(preview ? "preview" : "no preview");
        renderer.setLayerPreview(preview);
        ASSERT_EQ(renderer.draw(drawable, 1.0), CanvasRenderer::FrameResult::drawn);
        EXPECT_EQ(documentLayer.regionTexture(), renderer.viewCompositor().texture());
        EXPECT_EQ(pixelsOf(*document->compositedTexture()), untouched);
        EXPECT_TRUE(document->needsCompositing());
        // Frames with nothing new repeat.
        EXPECT_EQ(renderer.draw(drawable, 1.0), CanvasRenderer::FrameResult::unchanged);
    }
    renderer.setLayerPreview(std::nullopt);
    ASSERT_TRUE(renderer.compositeIfNeeded(*document));
    EXPECT_FALSE(document->needsCompositing());
    EXPECT_NE(pixelsOf(*document->compositedTexture()), untouched);
}

TEST_F(ViewCompositeFrameTest, PanningCompositesOnlyTheViewItMovesTo) {
    CanvasRenderer renderer(*context, [] { return 1.0; });
    renderer.setDocument(document);
    const gpu::TexturePtr drawable = testing::makeDrawable(*context, 40, 30);
    document->setCustomZoomLevel(1.0);
    for (const std::optional<LayerPreview>& preview :
         {std::optional<LayerPreview>(),
          std::optional(LayerPreview{top->id(), false, QTransform::fromTranslate(2, 0)})}) {
        SCOPED_TRACE(preview ? "preview" : "no preview");
        renderer.setLayerPreview(preview);
        document->setViewportOffset({20, 10});
        ASSERT_EQ(renderer.draw(drawable, 1.0), CanvasRenderer::FrameResult::drawn);
        const gpu::Region before = renderer.viewCompositor().view().region;
        document->setViewportOffset({30, 20});
        ASSERT_EQ(renderer.draw(drawable, 1.0), CanvasRenderer::FrameResult::drawn);
        const gpu::Region after = renderer.viewCompositor().view().region;
        EXPECT_EQ(after.origin.x - before.origin.x, 10);
        EXPECT_EQ(after.origin.y - before.origin.y, 10);
        EXPECT_LE(after.size.width, 42);
        EXPECT_TRUE(document->needsCompositing());
    }
}

}  // namespace
}  // namespace velvik
