#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <limits>
#include <vector>

#include "CanvasTestSupport.h"
#include "canvas/LevelReduction.h"
#include "canvas/TexturePyramids.h"
#include "canvas/ViewCompositor.h"
#include "canvas/tools/LayerTransformSupport.h"
#include "engine/BackgroundCompressor.h"
#include "engine/Selection.h"

namespace velvik {
namespace {

using testing::bytesOf;
using testing::fillTexture;
using testing::makeColorLayer;
using testing::makeDocument;
using testing::Pixel;
using testing::readPixel;

// Varied, so that a stand-in and the reduction differ and a stale level shows.
Pixel varied(std::int64_t x, std::int64_t y) {
    const float a = 0.5f + 0.5f * static_cast<float>((x * 3 + y) % 5) / 5.0f;
    return {a * static_cast<float>(x % 17) / 17.0f, a * static_cast<float>(y % 13) / 13.0f,
            a * 0.5f, a};
}

void waitForTheBackground() {
    BackgroundCompressor::shared().waitUntilIdle();
}

class BackgroundLevelsTest : public ::testing::Test {
protected:
    gpu::TexturePtr makeTexture(std::int64_t width = 45, std::int64_t height = 37) {
        gpu::TexturePtr texture =
            context->device->makeTexture({gpu::PixelFormat::RGBA16Float, width, height});
        fillTexture(*texture, varied);
        return texture;
    }

    // The level as made at once, from the texture as it is now.
    std::vector<std::byte> reduction(const gpu::TexturePtr& texture, int level) {
        TexturePyramids atOnce(*context, std::numeric_limits<std::size_t>::max());
        const gpu::TexturePtr made = atOnce.level(texture, level);
        EXPECT_NE(made, nullptr);
        return made ? bytesOf(*made) : std::vector<std::byte>{};
    }

    // An in-place write of a patch, as a blit makes it (and tells the texture's readers first).
    void paintPatch(gpu::Texture& texture, gpu::Origin at, Pixel colour) {
        gpu::TexturePtr patch = context->device->makeTexture({texture.pixelFormat(), 5, 4});
        fillTexture(*patch, [&](std::int64_t, std::int64_t) { return colour; });
        gpu::CommandBufferPtr commands = context->commandQueue->makeCommandBuffer();
        gpu::BlitCommandEncoder* blit = commands->makeBlitCommandEncoder();
        blit->copyTexture(patch.get(), {0, 0}, {5, 4}, &texture, at);
        blit->endEncoding();
        commands->commit();
    }

    std::unique_ptr<gpu::GpuContext> context = testing::makeTestContext();
};

TEST_F(BackgroundLevelsTest, ASampledLevelTakesTheCentrePairOfEachBlock) {
    struct Case {
        gpu::PixelFormat format;
        std::int64_t width, height;
        int level;
    };
    const Case cases[] = {
        {gpu::PixelFormat::RGBA16Float, 64, 48, 1},
        {gpu::PixelFormat::RGBA16Float, 45, 37, 2},  // partial last blocks
        {gpu::PixelFormat::RGBA16Float, 45, 37, 3},
        {gpu::PixelFormat::RGBA8Unorm, 30, 21, 2},
        {gpu::PixelFormat::R16Float, 33, 9, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " level " +
                     std::to_string(c.level));
        gpu::TexturePtr source = context->device->makeTexture({c.format, c.width, c.height});
        fillTexture(*source, varied);
        const gpu::Size size = reducedLevelSize(c.width, c.height, c.level);
        gpu::TexturePtr sampled = context->device->makeTexture({c.format, size.width, size.height});
        ASSERT_TRUE(sampleLevel(*context, *source, *sampled, c.level));
        const std::int64_t step = std::int64_t{1} << c.level;
        const float tolerance = c.format == gpu::PixelFormat::RGBA8Unorm ? 2.0f / 255 : 2e-3f;
        for (std::int64_t y = 0; y < size.height; ++y) {
            for (std::int64_t x = 0; x < size.width; ++x) {
                const std::int64_t row = std::min(y * step + step / 2 - 1, c.height - 1);
                const std::int64_t column = std::min(x * step + step / 2 - 1, c.width - 1);
                const Pixel left = readPixel(*source, column, row);
                const Pixel right = readPixel(*source, std::min(column + 1, c.width - 1), row);
                const Pixel actual = readPixel(*sampled, x, y);
                for (std::size_t i = 0; i < 4; ++i)
                    ASSERT_NEAR(actual[i], (left[i] + right[i]) / 2, tolerance)
                        << "at " << x << ", " << y;
            }
        }
    }
}

TEST_F(BackgroundLevelsTest, AStandInIsShownUntilTheReductionLands) {
    const gpu::TexturePtr texture = makeTexture();
    TexturePyramids pyramids(*context, 0);
    std::atomic<int> landings{0};
    pyramids.setLandedHandler([&] { ++landings; });

    gpu::TexturePtr standIn;
    {
        const BackgroundCompressor::Hold held(BackgroundCompressor::shared());
        standIn = pyramids.level(texture, 2);
        ASSERT_NE(standIn, nullptr);
        EXPECT_FALSE(pyramids.prepare(texture, 2));
    }
    const gpu::Size size = reducedLevelSize(texture->width(), texture->height(), 2);
    EXPECT_EQ(standIn->width(), size.width);
    EXPECT_EQ(standIn->height(), size.height);
    EXPECT_NE(bytesOf(*standIn), reduction(texture, 2));

    waitForTheBackground();
    EXPECT_EQ(landings.load(), 1);
    EXPECT_EQ(pyramids.landedCount(), 1u);
    EXPECT_TRUE(pyramids.prepare(texture, 2));
    const gpu::TexturePtr landed = pyramids.level(texture, 2);
    ASSERT_NE(landed, nullptr);
    EXPECT_EQ(bytesOf(*landed), reduction(texture, 2));
    EXPECT_EQ(bytesOf(*pyramids.level(texture, 1)), reduction(texture, 1));
    // A deeper level is made at once from the ones that landed.
    EXPECT_TRUE(pyramids.prepare(texture, 3));
    EXPECT_EQ(bytesOf(*pyramids.level(texture, 3)), reduction(texture, 3));
}

// A change while the build may read the texture stops it: its levels would mix the two states.
// A change once it has read every row does not: it is brought in when the levels land.
TEST_F(BackgroundLevelsTest, ChangesDuringABuildEndInCurrentLevels) {
    struct Case {
        const char* name;
        bool changedBeforeTheBuildRuns;
    };
    for (const Case& c : {Case{"before it runs", true}, Case{"after it has read", false}}) {
        SCOPED_TRACE(c.name);
        const gpu::TexturePtr texture = makeTexture();
        TexturePyramids pyramids(*context, 0);
        {
            const BackgroundCompressor::Hold held(BackgroundCompressor::shared());
            ASSERT_NE(pyramids.level(texture, 2), nullptr);
            if (c.changedBeforeTheBuildRuns)
                paintPatch(*texture, {9, 7}, {1, 0, 0, 1});
        }
        waitForTheBackground();
        if (c.changedBeforeTheBuildRuns) {
            EXPECT_EQ(pyramids.landedCount(), 0u);       // stopped, never landed
            EXPECT_FALSE(pyramids.prepare(texture, 2));  // made again
            waitForTheBackground();
        } else {
            EXPECT_EQ(pyramids.landedCount(), 1u);
            paintPatch(*texture, {30, 20}, {0, 1, 0, 1});
        }
        EXPECT_TRUE(pyramids.prepare(texture, 2));
        EXPECT_EQ(bytesOf(*pyramids.level(texture, 2)), reduction(texture, 2));
    }
}

// Writers and builds on other threads at once: whatever the timing, the levels end current,
// and no build reads a row while it is written (which the thread sanitizer would report).
TEST_F(BackgroundLevelsTest, WritesRacingBuildsLeaveCurrentLevels) {
    const gpu::TexturePtr texture = makeTexture(256, 192);
    TexturePyramids pyramids(*context, 0);
    for (int i = 0; i < 30; ++i) {
        ASSERT_NE(pyramids.level(texture, 3), nullptr);
        paintPatch(*texture, {(i * 37) % 250, (i * 23) % 188},
                   {static_cast<float>(i % 3) / 2, 0.5f, 0, 1});
    }
    while (!pyramids.prepare(texture, 3))
        waitForTheBackground();
    EXPECT_EQ(bytesOf(*pyramids.level(texture, 3)), reduction(texture, 3));
}

// A build whose device work fails leaves the texture's levels to be made at once, from then on.
TEST_F(BackgroundLevelsTest, AFailedBuildFallsBackOnMakingTheLevelsAtOnce) {
    const gpu::TexturePtr texture = makeTexture();
    TexturePyramids pyramids(*context, 0);
    {
        const BackgroundCompressor::Hold held(BackgroundCompressor::shared());
        ASSERT_NE(pyramids.level(texture, 2), nullptr);
        context->device->failNextCommandBuffer();
    }
    waitForTheBackground();
    EXPECT_EQ(pyramids.landedCount(), 1u);  // the view is told, and draws again
    EXPECT_TRUE(pyramids.prepare(texture, 2));
    EXPECT_EQ(bytesOf(*pyramids.level(texture, 2)), reduction(texture, 2));
    paintPatch(*texture, {0, 0}, {1, 1, 1, 1});
    texture->markChanged();  // as a change all over
    EXPECT_TRUE(pyramids.prepare(texture, 2));
}

TEST_F(BackgroundLevelsTest, AForgottenTexturesBuildStopsWithoutLanding) {
    const gpu::TexturePtr texture = makeTexture();
    TexturePyramids pyramids(*context, 0);
    {
        const BackgroundCompressor::Hold held(BackgroundCompressor::shared());
        ASSERT_NE(pyramids.level(texture, 2), nullptr);
        pyramids.keepOnly({});
    }
    waitForTheBackground();
    EXPECT_EQ(pyramids.landedCount(), 0u);
}

// A texture replaced before its levels were made (an edit straight after the document was
// shown): the replacement's build makes its levels in the memory of the forgotten build's, at
// once, rather than in fresh memory while the forgotten build waits in the queue.
TEST_F(BackgroundLevelsTest, AReplacementsBuildTakesTheMemoryOfTheForgottenBuildsLevels) {
    // Keeps every block, small as the levels are here.
    context = testing::makeTestContext(std::size_t{256} << 20,
                                       gpu::MemoryKeeping{1, std::chrono::milliseconds{60'000}});
    const gpu::TexturePtr texture = makeTexture();
    const gpu::TexturePtr replacement = makeTexture();
    TexturePyramids pyramids(*context, 0);
    const gpu::DeviceMemoryPool& pool = context->device->memoryPool();
    {
        const BackgroundCompressor::Hold held(BackgroundCompressor::shared());
        ASSERT_NE(pyramids.level(texture, 2), nullptr);
        const gpu::DeviceMemoryPool::Counters before = pool.counters();
        pyramids.keepOnly({replacement.get()});
        ASSERT_NE(pyramids.level(replacement, 2), nullptr);
        EXPECT_EQ(pool.counters().freshBytes, before.freshBytes);
    }
    waitForTheBackground();
    EXPECT_EQ(bytesOf(*pyramids.level(replacement, 2)), reduction(replacement, 2));
}

// A document of two layers in a 40 x 30 drawable, whose view composite makes every level in
// the background.
class BackgroundViewTest : public BackgroundLevelsTest {
protected:
    void SetUp() override {
        document = makeDocument(*context, ColorMode::rgb16, 80, 60);
        ASSERT_NE(document, nullptr);
        bottom = makeColorLayer(*context, *document, {0.2f, 0.3f, 0.4f, 1});
        top = makeColorLayer(*context, *document, {0, 0, 0, 0});
        fillTexture(*top->texture(), varied);
        document->setRootNodes({bottom, top});
    }

    static gpu::CanvasViewUniforms fit() { return {40, 30, 80, 60, 0, 0, 0.5, 1}; }

    // Composites until the levels have landed, as the frames after a landing do.
    void compositeSettled(ViewCompositor& compositor,
                          const std::optional<LayerPreview>& preview = std::nullopt,
                          std::uint64_t previewRevision = 0) {
        ASSERT_TRUE(compositor.composite(*document, fit(), preview, previewRevision));
        waitForTheBackground();
        ASSERT_TRUE(compositor.composite(*document, fit(), preview, previewRevision));
        ASSERT_EQ(compositor.view().level, 1);
    }

    // top moved by (8, -6) into a new texture, as the move tool commits it.
    void commitMove() {
        const gpu::TexturePtr moved = testing::makeLayerTexture(*context, *document, {0, 0, 0, 0});
        ASSERT_TRUE(drawTranslated(*context, *moved, *top->texture(), 8, -6, ColorMode::rgb16));
        top->setTexture(moved);
    }

    std::shared_ptr<Document> document;
    std::shared_ptr<Layer> bottom, top;
};

TEST_F(BackgroundViewTest, UntilALayersLevelsLandTheViewIsOneLevelCoarser) {
    ViewCompositor compositor(*context, 0);
    compositeSettled(compositor);
    const std::vector<std::byte> settled = bytesOf(*compositor.texture());

    commitMove();
    ASSERT_TRUE(compositor.composite(*document, fit(), std::nullopt, 0));
    EXPECT_EQ(compositor.view().level, 2);
    waitForTheBackground();
    ASSERT_TRUE(compositor.composite(*document, fit(), std::nullopt, 0));
    EXPECT_EQ(compositor.view().level, 1);
    EXPECT_NE(bytesOf(*compositor.texture()), settled);

    // The same as a compositor that made the moved layer's levels at once.
    ViewCompositor atOnce(*context, std::numeric_limits<std::size_t>::max());
    ASSERT_TRUE(atOnce.composite(*document, fit(), std::nullopt, 0));
    EXPECT_EQ(bytesOf(*compositor.texture()), bytesOf(*atOnce.texture()));
}

// The frame after a gesture commits keeps its preview, which already shows the change, until
// the levels of the committed layer land; a gesture that ends without a change shows the
// layer as it is at once.
TEST_F(BackgroundViewTest, AGesturesPreviewStaysUntilTheCommittedLevelsLand) {
    enum class End { committed, cancelled, committedThenChanged };
    struct Case {
        const char* name;
        End end;
    };
    const Case cases[] = {
        {"committed", End::committed},
        {"cancelled", End::cancelled},
        {"committed, then changed before its levels land", End::committedThenChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ViewCompositor compositor(*context, 0);
        compositeSettled(compositor);
        const LayerPreview preview{top->id(), false, QTransform::fromTranslate(8, -6)};
        ASSERT_TRUE(compositor.composite(*document, fit(), preview, 1));
        const std::uint64_t previewed = compositor.generation();
        const std::vector<std::byte> previewPixels = bytesOf(*compositor.texture());

        if (c.end != End::cancelled)
            commitMove();
        ASSERT_TRUE(compositor.composite(*document, fit(), std::nullopt, 2));
        if (c.end == End::cancelled) {
            EXPECT_GT(compositor.generation(), previewed);
            EXPECT_NE(bytesOf(*compositor.texture()), previewPixels);
            EXPECT_TRUE(compositor.showsFinalLevels());
            continue;
        }
        EXPECT_EQ(compositor.generation(), previewed);
        EXPECT_EQ(bytesOf(*compositor.texture()), previewPixels);
        EXPECT_FALSE(compositor.showsFinalLevels());
        if (c.end == End::committedThenChanged) {
            // An invert, a fill or an undo in place: the preview no longer shows the layer.
            paintPatch(*top->texture(), {30, 20}, {0, 1, 0, 1});
            ASSERT_TRUE(compositor.composite(*document, fit(), std::nullopt, 3));
            EXPECT_GT(compositor.generation(), previewed);
        }

        waitForTheBackground();
        ASSERT_TRUE(compositor.composite(*document, fit(), std::nullopt, 4));
        EXPECT_GT(compositor.generation(), previewed);
        EXPECT_TRUE(compositor.showsFinalLevels());
        ViewCompositor atOnce(*context, std::numeric_limits<std::size_t>::max());
        ASSERT_TRUE(atOnce.composite(*document, fit(), std::nullopt, 0));
        EXPECT_EQ(bytesOf(*compositor.texture()), bytesOf(*atOnce.texture()));
    }
}

// A Levels preview within a selection reads the selection's levels every frame: they are
// kept from one frame to the next, not made again for each.
TEST_F(BackgroundViewTest, ALevelsPreviewKeepsTheSelectionsLevels) {
    SelectionPtr selection = Selection::create(80, 60, *context);
    ASSERT_TRUE(selection->selectRect(0, 0, 40, 60, 0, *context));
    document->setSelection(selection);
    ViewCompositor compositor(*context, 0);
    compositeSettled(compositor);
    gpu::LevelsRecord record;
    record.colorMode = static_cast<std::uint32_t>(rawValue(ColorMode::rgb16));
    record.blackPoint = 0.1f;
    record.whitePoint = 0.8f;
    record.gamma = 1.6f;
    LayerPreview preview{top->id(), false, QTransform(), record};
    compositeSettled(compositor, preview, 1);
    record.gamma = 1.2f;
    preview.levels = record;
    ASSERT_TRUE(compositor.composite(*document, fit(), preview, 2));
    EXPECT_TRUE(compositor.pyramids().prepare(selection->maskTexture()->texture(), 1));
    EXPECT_TRUE(compositor.showsFinalLevels());
}

}  // namespace
}  // namespace velvik
