#pragma once

// A renderer drawing a small rgb8 document into a 64 x 48 drawable, for tests that look at the
// pixels of whole frames.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CanvasTestSupport.h"
#include "canvas/CanvasRenderer.h"

namespace velvik::testing {

class CanvasFrameTest : public ::testing::Test {
protected:
    // A 16 x 12 document whose pixel (x, y) has its own opaque colour (documentColor).
    void SetUp() override {
        document = makeDocument(*context, ColorMode::rgb8, 16, 12);
        ASSERT_NE(document, nullptr);
        auto layer = makeColorLayer(*context, *document, {0, 0, 0, 1});
        fillTexture(*layer->texture(), [](std::int64_t x, std::int64_t y) {
            const Bgra c = documentColor(x, y);
            return Pixel{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1};
        });
        document->setRootNodes({layer});
        renderer.setDocument(document);
    }

    static Bgra documentColor(std::int64_t x, std::int64_t y) {
        return {100, static_cast<std::uint8_t>(y * 20 + 5), static_cast<std::uint8_t>(x * 15 + 5),
                255};
    }

    // Draws one frame at the zoom (document offset 0 unless given); a frame with nothing new
    // keeps the drawable as it is.
    void drawFrame(double zoom, double scaleFactor = 1.0, QPointF offset = {0, 0}) {
        document->setCustomZoomLevel(zoom);
        document->setViewportOffset(offset);
        ASSERT_NE(renderer.draw(drawable, scaleFactor), CanvasRenderer::FrameResult::notDrawn);
    }

    Bgra at(std::int64_t x, std::int64_t y) const { return drawablePixel(*drawable, x, y); }

    std::vector<std::uint8_t> frameBytes() const {
        std::vector<std::uint8_t> bytes(drawable->byteSize());
        std::memcpy(bytes.data(), drawable->deviceData(), bytes.size());
        return bytes;
    }

    std::unique_ptr<gpu::GpuContext> context = makeTestContext();
    CanvasRenderer renderer{*context};
    gpu::TexturePtr drawable = makeDrawable(*context);
    std::shared_ptr<Document> document;
};

}  // namespace velvik::testing
