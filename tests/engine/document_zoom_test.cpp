/*
 * Checks how Document turns its zoom state into a scale and a text, and how stepping, fitting and
 * resetting change that state. The state is an index into zoomLevels and an optional custom zoom,
 * which wins while it is set. Steps, actual size and the initial zoom remove the custom zoom and
 * choose an index, while zoomToFit sets a custom zoom and leaves the index alone. Only the canvas
 * size matters for this, so the documents are empty.
 */
#include <gtest/gtest.h>

#include "DocumentTestSupport.h"
#include "engine/Document.h"

namespace velvik {
namespace {

using testing::SignalCounter;

// The default size serves tests in which the canvas plays no part; those for fitting pass their
// own.
DocumentPtr makeDocument(std::int64_t width = 100, std::int64_t height = 100) {
    return Document::createEmpty("zoom", width, height, ColorMode::rgb8);
}

TEST(DocumentZoomTest, TableLevelsAndTheirTexts) {
    // Levels up to 8 are written as percentages and those from 12 on as multiples. Decimals are
    // cut off, not rounded: 2/3 is 66.666...% and gives 66.66%.
    const char* const texts[] = {
        "1%",   "1.5%",   "2%",  "3%",     "4%",   "5%",   "6.25%", "8.33%", "12.5%", "16.66%",
        "25%",  "33.33%", "50%", "66.66%", "100%", "200%", "300%",  "400%",  "500%",  "600%",
        "700%", "800%",   "12x", "16x",    "32x",  "64x",  "100x",  "200x",  "400x"};
    const DocumentPtr document = makeDocument();
    // Has to hold before the loop, which reads both tables with the same index from 0 to 28.
    ASSERT_EQ(std::size(texts), Document::zoomLevels.size());
    for (std::int64_t i = 0; i <= 28; ++i) {
        document->setZoomLevelIndex(i);
        EXPECT_EQ(document->zoom(), Document::zoomLevels[static_cast<std::size_t>(i)]);
        EXPECT_EQ(document->zoomDisplayText(), QString(texts[i])) << "index " << i;
    }
    EXPECT_EQ(Document::zoomLevels[7], 1.0 / 12.0);
    EXPECT_EQ(Document::zoomLevels[13], 2.0 / 3.0);
}

TEST(DocumentZoomTest, CustomZoomTexts) {
    // 8 is still a percentage, while 8.5 is a multiple. Percentages are cut to two decimals, so
    // 12.3456 gives 12.34 and 0.00001 gives 0, but multiples are rounded, so 1234.5678 gives
    // 1234.57.
    const std::pair<double, const char*> cases[] = {
        {3.0 / 8.0, "37.5%"}, {9.5, "9.5x"}, {12, "12x"},          {2.5, "250%"},
        {8, "800%"},          {8.5, "8.5x"}, {0.123456, "12.34%"}, {1234.5678, "1234.57x"},
        {0.0001, "0.01%"},    {1e-7, "0%"},  {1e20, "1e+20x"},
    };
    const DocumentPtr document = makeDocument();
    for (const auto& [zoom, text] : cases) {
        document->setCustomZoomLevel(zoom);
        EXPECT_EQ(document->zoom(), zoom);
        EXPECT_EQ(document->zoomDisplayText(), QString(text)) << zoom;
    }
}

TEST(DocumentZoomTest, StepsStopAtTheEndsOfTheTable) {
    const DocumentPtr document = makeDocument();
    document->setZoomLevelIndex(28);
    SignalCounter index(document.get(), &Document::zoomLevelIndexChanged);
    document->zoomIn();
    EXPECT_EQ(document->zoom(), 400.0);
    document->setZoomLevelIndex(0);
    document->zoomOut();
    EXPECT_EQ(document->zoom(), 0.01);
    EXPECT_EQ(index.count(), 1) << "only the assignment moved the index";
    document->zoomIn();
    EXPECT_EQ(document->zoomLevelIndex(), 1);
    document->zoomOut();
    EXPECT_EQ(document->zoomLevelIndex(), 0);
    // The assignment to 0, one step in and one step out. The two steps blocked at the ends emit
    // nothing.
    EXPECT_EQ(index.count(), 3);
}

TEST(DocumentZoomTest, StepsFromACustomZoomGoToTheNeighbouringLevels) {
    struct Case {
        double custom;
        // The expected indexes after zoomIn and after zoomOut, each starting from the custom zoom.
        std::int64_t in, out;
    };
    // zoomIn takes the nearest level above the custom zoom and zoomOut the nearest below: 0.3 lies
    // between 0.25 at index 10 and 1/3 at index 11. Where no such level exists, the end of the
    // table is used, so 0.005 goes to index 0 in both directions.
    const Case cases[] = {
        {0.3, 11, 10},   // 1/3 and 0.25
        {0.5, 13, 11},   // a custom zoom equal to a level steps past it
        {0.005, 0, 0},   // below the table
        {1000, 28, 28},  // above it
        {0.01, 1, 0},   {400, 28, 27},
    };
    const DocumentPtr document = makeDocument();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.custom);
        document->setCustomZoomLevel(c.custom);
        document->zoomIn();
        EXPECT_FALSE(document->customZoomLevel().has_value());
        EXPECT_EQ(document->zoomLevelIndex(), c.in);
        // Set again, because zoomIn has removed it and zoomOut would otherwise step from the
        // index.
        document->setCustomZoomLevel(c.custom);
        document->zoomOut();
        EXPECT_FALSE(document->customZoomLevel().has_value());
        EXPECT_EQ(document->zoomLevelIndex(), c.out);
    }
}

TEST(DocumentZoomTest, ActualSizeRemovesTheCustomZoomAndKeepsTheOffset) {
    const DocumentPtr document = makeDocument();
    document->setCustomZoomLevel(3.7);
    // Moved away from the default 14, so that the check below shows a real reset.
    document->setZoomLevelIndex(3);
    document->setViewportOffset(QPointF(5, 6));
    document->zoomActualSize();
    EXPECT_FALSE(document->customZoomLevel().has_value());
    EXPECT_EQ(document->zoomLevelIndex(), 14);
    EXPECT_EQ(document->zoom(), 1.0);
    EXPECT_EQ(document->viewportOffset(), QPointF(5, 6));
}

TEST(DocumentZoomTest, FitUsesAFortyPointMarginWithinTheLimits) {
    struct Case {
        std::int64_t canvasWidth, canvasHeight;
        double viewWidth, viewHeight;
        std::optional<double> zoom;  // none: nothing changes
    };
    // The zoom is the smaller of (view - 40) / canvas over both sides. For 100 by 50 in 1040 by
    // 1040 these are 10 and 20, so 10 is used. 160 / 16384 is just under 0.01 and is raised to it.
    // At 40 points no room is left, so the call does nothing.
    const Case cases[] = {
        {100, 100, 40, 500, std::nullopt},
        {100, 100, 500, 40, std::nullopt},
        {100, 100, 1040, 1040, 10.0},
        {100, 50, 1040, 1040, 10.0},     // the narrower side decides
        {16384, 16384, 200, 200, 0.01},  // never below 1%
        {1, 1, 100000, 100000, 400.0},   // never above 400
        {100, 100, 41, 41, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewWidth);
        const DocumentPtr document = makeDocument(c.canvasWidth, c.canvasHeight);
        document->setViewportOffset(QPointF(3, 4));
        document->setZoomLevelIndex(20);
        document->zoomToFit(c.viewWidth, c.viewHeight);
        EXPECT_EQ(document->customZoomLevel(), c.zoom);
        EXPECT_EQ(document->zoomLevelIndex(), 20);
        // The offset is reset only when a zoom was set; a view that is too small leaves it as it
        // was.
        EXPECT_EQ(document->viewportOffset(), c.zoom ? QPointF(0, 0) : QPointF(3, 4));
    }
}

TEST(DocumentZoomTest, InitialZoomIsTheLargestLevelThatFitsUpToActualSize) {
    struct Case {
        std::int64_t canvasWidth, canvasHeight;
        double viewWidth, viewHeight;
        std::int64_t index;
    };
    // No margin is taken off here, unlike in zoomToFit: 1000 / 4000 and 800 / 3000 give 0.25 as
    // the smaller, exactly the level at index 10. A ratio of 0.66 misses 2/3 and drops to 50% at
    // index 12.
    const Case cases[] = {
        {4000, 3000, 1000, 800, 10},                            // 0.25
        {100, 100, 100, 100, 14},                               // never above 1
        {100, 100, 5000, 5000, 14},   {100, 100, 66, 100, 12},  // 0.66 is just below 2/3
        {100000, 100, 1000, 1000, 0},                           // below the second level
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewWidth);
        const DocumentPtr document = makeDocument(c.canvasWidth, c.canvasHeight);
        // The custom zoom and the offset start away from their defaults, so the checks below prove
        // that both are reset.
        document->setCustomZoomLevel(2.5);
        document->setViewportOffset(QPointF(7, 8));
        document->applyInitialZoom(c.viewWidth, c.viewHeight);
        EXPECT_EQ(document->zoomLevelIndex(), c.index);
        EXPECT_FALSE(document->customZoomLevel().has_value());
        EXPECT_EQ(document->viewportOffset(), QPointF(0, 0));
        EXPECT_FALSE(document->needsInitialZoom());
    }
}

}  // namespace
}  // namespace velvik
