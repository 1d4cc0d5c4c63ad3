#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Trees of every kind a composite handles: blend modes, opacity, hidden layers, masks and
// groups, in 8-bit, 16-bit and grey, on canvases larger and smaller than a thumbnail.
struct TreeCase {
    const char* name;
    ColorMode mode;
    std::int64_t width;
    std::int64_t height;
    std::function<std::vector<LayerNode>(const Document&)> tree;
};

std::vector<TreeCase> treeCases(const gpu::GpuContext& c) {
    return {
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
}

// The case's document with its full composite made; null when either fails.
std::shared_ptr<Document> compositedDocument(const gpu::GpuContext& c, const TreeCase& test) {
    auto document = makeDocument(c, test.mode, test.width, test.height);
    if (!document)
        return nullptr;
    document->setRootNodes(test.tree(*document));
    LayerTreeCompositor full(c);
    if (full.composite(*document) != LayerTreeCompositor::Outcome::composited)
        return nullptr;
    return document;
}

// Runs check on every case's composited document.
void forEachCompositedTree(
    const std::function<void(const gpu::GpuContext&, const TreeCase&, const Document&)>& check) {
    const std::unique_ptr<gpu::GpuContext> context = testing::makeTestContext();
    for (const TreeCase& test : treeCases(*context)) {
        SCOPED_TRACE(test.name);
        const auto document = compositedDocument(*context, test);
        ASSERT_NE(document, nullptr);
        check(*context, test, *document);
    }
}

// The thumbnails composited from their own samples must show exactly what sampling the full
// composite shows, for every kind of tree and for canvases both reduced and enlarged.
TEST(ReaderCompositesTest, ThumbnailSamplesEqualThoseOfTheFullComposite) {
    forEachCompositedTree([](const gpu::GpuContext& c, const TreeCase&, const Document& document) {
        const std::optional<ThumbnailSamples> expected =
            readThumbnailSamples(*document.compositedTexture(), c);
        const std::optional<ThumbnailSamples> sampled = compositeThumbnailSamples(document, c);
        ASSERT_TRUE(expected && sampled);
        EXPECT_EQ(sampled->format, expected->format);
        EXPECT_EQ(sampled->width, expected->width);
        EXPECT_EQ(sampled->height, expected->height);
        EXPECT_TRUE(sampled->pixels == expected->pixels);
    });
}

// A save's preview is made from bands of rows; each must hold exactly the rows of the full
// composite, whatever the band's height and however the last band falls short.
TEST(ReaderCompositesTest, BandsOfRowsEqualTheRowsOfTheFullComposite) {
    forEachCompositedTree([](const gpu::GpuContext& c, const TreeCase& test,
                             const Document& document) {
        const gpu::Texture& composite = *document.compositedTexture();
        const std::size_t rowBytes =
            static_cast<std::size_t>(composite.width()) * composite.bytesPerPixel();
        const fileio::CompositeRows compositeRows = compositeRowsForReading(c);
        for (const std::int64_t bandRows : {std::int64_t{1}, std::int64_t{7}, test.height}) {
            for (std::int64_t top = 0; top < test.height; top += bandRows) {
                const std::int64_t rows = std::min(bandRows, test.height - top);
                const gpu::TexturePtr band = c.device->makeTexture(
                    {composite.pixelFormat(), composite.width(), rows, gpu::StorageMode::Private,
                     gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
                ASSERT_TRUE(band && compositeRows(document, *band, top));
                for (std::int64_t y = 0; y < rows; ++y) {
                    ASSERT_EQ(
                        std::memcmp(band->deviceRow(y), composite.deviceRow(top + y), rowBytes), 0)
                        << "band of " << bandRows << ", row " << top + y;
                }
            }
        }
        // A band reaching past the canvas's last row, or not of its width, is refused.
        const gpu::TexturePtr tall = c.device->makeTexture(
            {composite.pixelFormat(), composite.width(), 2, gpu::StorageMode::Private,
             gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
        EXPECT_FALSE(compositeRows(document, *tall, test.height - 1));
        const gpu::TexturePtr narrow = c.device->makeTexture(
            {composite.pixelFormat(), composite.width() - 1, 1, gpu::StorageMode::Private,
             gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
        EXPECT_FALSE(compositeRows(document, *narrow, 0));
    });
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
