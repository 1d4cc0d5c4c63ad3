#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "CanvasTestSupport.h"
#include "canvas/CanvasRenderer.h"
#include "canvas/LayerTreeCompositor.h"
#include "canvas/ReaderComposites.h"
#include "commands/CropCommands.h"

namespace velvik {
namespace {

using testing::makeColorLayer;
using testing::makeDocument;
using testing::makeFolder;
using testing::makeMask;
using testing::Pixel;

// A layer whose pixels vary with x and y (premultiplied), so that sampling the wrong
// position shows.
std::shared_ptr<Layer> makeVariedLayer(const gpu::GpuContext& context, const Document& document,
                                       float phase, BlendMode mode = BlendMode::normal,
                                       float opacity = 1.0f) {
    auto layer = makeColorLayer(context, document, {0, 0, 0, 0}, mode, opacity);
    testing::fillTexture(*layer->texture(), [&](std::int64_t x, std::int64_t y) {
        const float a = 0.25f + 0.75f * static_cast<float>((x * 7 + y * 3) % 11) / 10.0f;
        const float r = std::fmod(static_cast<float>(x) * 0.013f + phase, 1.0f);
        const float g = std::fmod(static_cast<float>(y) * 0.021f + phase, 1.0f);
        return Pixel{r * a, g * a, (1 - r) * a, a};
    });
    return layer;
}

// The thumbnails composited from their own samples must show exactly what sampling the full
// composite shows, for every kind of tree and for canvases both reduced and enlarged.
TEST(ReaderCompositesTest, ThumbnailSamplesEqualThoseOfTheFullComposite) {
    const std::unique_ptr<gpu::GpuContext> context = testing::makeTestContext();
    struct Case {
        const char* name;
        ColorMode mode;
        std::int64_t width;
        std::int64_t height;
        std::function<std::vector<LayerNode>(const Document&)> tree;
    };
    const auto& c = *context;
    const std::vector<Case> cases = {
        {"one layer, reduced", ColorMode::rgb8, 301, 157,
         [&](const Document& d) { return std::vector<LayerNode>{makeVariedLayer(c, d, 0)}; }},
        {"modes, opacity and a hidden layer, 16-bit", ColorMode::rgb16, 250, 90,
         [&](const Document& d) {
             auto hidden = makeVariedLayer(c, d, 0.5f);
             hidden->setIsVisible(false);
             return std::vector<LayerNode>{makeVariedLayer(c, d, 0),
                                           makeVariedLayer(c, d, 0.3f, BlendMode::multiply, 0.6f),
                                           hidden};
         }},
        {"masked layer in a group", ColorMode::rgb8, 200, 120,
         [&](const Document& d) {
             auto masked = makeVariedLayer(c, d, 0.2f, BlendMode::screen);
             masked->setMask(makeMask(c, d, [](std::int64_t x, std::int64_t y) {
                 return static_cast<float>((x + y) % 5) / 4.0f;
             }));
             return std::vector<LayerNode>{
                 makeVariedLayer(c, d, 0),
                 makeFolder({masked, makeVariedLayer(c, d, 0.7f)}, 0.5f, BlendMode::overlay)};
         }},
        {"grey, enlarged", ColorMode::grayscale16, 5, 3,
         [&](const Document& d) {
             return std::vector<LayerNode>{makeVariedLayer(c, d, 0),
                                           makeVariedLayer(c, d, 0.4f, BlendMode::normal, 0.5f)};
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto document = makeDocument(c, test.mode, test.width, test.height);
        ASSERT_NE(document, nullptr);
        document->setRootNodes(test.tree(*document));
        LayerTreeCompositor full(c);
        ASSERT_EQ(full.composite(*document), LayerTreeCompositor::Outcome::composited);
        const std::optional<ThumbnailSamples> expected =
            readThumbnailSamples(*document->compositedTexture(), c);
        const std::optional<ThumbnailSamples> sampled = compositeThumbnailSamples(*document, c);
        ASSERT_TRUE(expected && sampled);
        EXPECT_EQ(sampled->format, expected->format);
        EXPECT_EQ(sampled->width, expected->width);
        EXPECT_EQ(sampled->height, expected->height);
        EXPECT_TRUE(sampled->pixels == expected->pixels);
    }
}

// Trim reads the whole flattened image: on a document a canvas shows, it gets the current
// one although no frame wrote it.
TEST(ReaderCompositesTest, TrimOnAShownDocumentReadsTheCurrentComposite) {
    gpu::GpuContext& context = gpu::GpuContext::shared();
    auto document = makeDocument(context, ColorMode::rgb8, 12, 10);
    ASSERT_NE(document, nullptr);
    auto layer = makeColorLayer(context, *document, {0, 0, 0, 0});
    document->setRootNodes({layer});
    CanvasRenderer renderer(context);
    renderer.setDocument(document);
    ASSERT_TRUE(renderer.compositeIfNeeded(*document));  // an empty composite

    testing::writePixel(*layer->texture(), 3, 2, {1, 0, 0, 1});
    testing::writePixel(*layer->texture(), 7, 5, {0, 1, 0, 1});
    document->setNeedsCompositing(true);
    QString failure;
    ASSERT_TRUE(trim(*document, context, &failure)) << failure.toStdString();
    EXPECT_EQ(document->canvasWidth(), 5);
    EXPECT_EQ(document->canvasHeight(), 4);
}

}  // namespace
}  // namespace velvik
