// The magic wand driven with synthetic events on a headless view at zoom 1 (view points are
// document points): the contiguous and global fills, antialiasing, the sample source, the
// combine modes, the tolerance drag and its undo record; zoomed out, the region shown at the
// view's level while the button is held and the full-resolution one recorded at the release;
// and, through the real canvas view, a tool switch in the middle of a tolerance drag.

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "canvas/CanvasPane.h"
#include "canvas/CanvasRenderer.h"
#include "canvas/CanvasView.h"
#include "canvas/tools/MagicWandToolHandler.h"
#include "canvas/tools/SelectionToolFixture.h"
#include "canvas/tools/TexturePixelReadback.h"
#include "canvas/tools/WandPreviewOverlayLayer.h"

namespace velvik::testing {
namespace {

// Grey 100 everywhere but a band of grey 140 at 40 <= x < 60: at the default tolerance of 32
// the band separates the two sides; at 40 or more it joins them.
Pixel bandPixel(std::int64_t x, std::int64_t) {
    const float grey = (x >= 40 && x < 60 ? 140 : 100) / 255.0f;
    return {grey, grey, grey, 1};
}

class MagicWandTest : public SelectionToolTest {
protected:
    void SetUp() override {
        SelectionToolTest::SetUp();
        open(ColorMode::rgb8);
        view.setRenderer(&renderer);
        // Hard edges unless a test asks for antialiasing, so a region is a rectangle.
        setSettings([](MagicWandSettings& s) { s.antialiased = false; });
    }

    // A new document of the mode holding one selected layer painted by fn.
    void open(ColorMode mode, Pixel (*fn)(std::int64_t, std::int64_t) = bandPixel) {
        document = makeDocument(*context, mode, kSide, kSide);
        ASSERT_NE(document, nullptr);
        document->setCustomZoomLevel(1.0);
        layer = makeColorLayer(*context, *document, {0, 0, 0, 0});
        fillTexture(*layer->texture(), fn);
        document->setRootNodes({layer});
        document->setSelectedNodeID(layer->id());
        view.setDocument(document);
    }
    void setSettings(const std::function<void(MagicWandSettings&)>& change) {
        MagicWandSettings settings = toolState.magicWandSettings();
        change(settings);
        toolState.setMagicWandSettings(settings);
    }
    float tolerance() const { return toolState.magicWandSettings().tolerance; }
    float maskValue(std::int64_t x, std::int64_t y) {
        return readPixel(*document->selection()->maskTexture()->texture(), x, y)[0];
    }

    CanvasRenderer renderer{*context};
    std::shared_ptr<Layer> layer;
    MagicWandToolHandler wand{state, toolState};
};

// Every pixel differs from its four neighbours: (x + 2y) mod 5 steps of 20.
Pixel noisePixel(std::int64_t x, std::int64_t y) {
    const float grey = static_cast<float>(50 + 20 * ((x + 2 * y) % 5)) / 255.0f;
    return {grey, grey, grey, 1};
}

TEST_F(MagicWandTest, AtToleranceZeroTheSeedIsAlwaysSelected) {
    open(ColorMode::rgb16, noisePixel);
    setSettings([](MagicWandSettings& s) { s.tolerance = 0; });
    dragGesture(wand, {33.5, 44.5}, {33.5, 44.5});
    EXPECT_EQ(selectedBounds(), QRect(33, 44, 1, 1));

    setSettings([](MagicWandSettings& s) { s.antialiased = true; });
    dragGesture(wand, {70.5, 10.5}, {70.5, 10.5});
    EXPECT_GT(maskValue(70, 10), 0);
    EXPECT_EQ(selectedBounds(), QRect(69, 9, 3, 3));  // the seed softened into its neighbours
}

// The four colour modes: RGB layers are sampled as they are, grey ones through an RGB copy.
TEST_F(MagicWandTest, ContiguousSelectsTheConnectedRegionInEveryMode) {
    for (ColorMode mode : kAllColorModes) {
        SCOPED_TRACE(rawValue(mode));
        open(mode);
        dragGesture(wand, {10, 10}, {10, 10});
        EXPECT_EQ(selectedBounds(), QRect(0, 0, 40, 100));
        EXPECT_TRUE(document->selection()->hasSelection());
        EXPECT_FALSE(document->selection()->isFullSelection());
    }
}

TEST_F(MagicWandTest, GlobalModeSelectsEveryMatchingPixel) {
    setSettings([](MagicWandSettings& s) { s.contiguous = false; });
    dragGesture(wand, {10, 10}, {10, 10});
    EXPECT_TRUE(selected(39, 50));
    EXPECT_FALSE(selected(40, 50));
    EXPECT_FALSE(selected(59, 50));
    EXPECT_TRUE(selected(60, 50));
    dragGesture(wand, {50, 10}, {50, 10});
    EXPECT_EQ(selectedBounds(), QRect(40, 0, 20, 100));
}

// The 3 x 3 binomial blur of a hard edge: 3/4 inside it, 1/4 outside it.
TEST_F(MagicWandTest, AntialiasingSoftensTheEdge) {
    setSettings([](MagicWandSettings& s) { s.antialiased = true; });
    dragGesture(wand, {10, 10}, {10, 10});
    EXPECT_EQ(maskValue(38, 50), 1.0f);
    EXPECT_EQ(maskValue(39, 50), 0.75f);
    EXPECT_EQ(maskValue(40, 50), 0.25f);
    EXPECT_EQ(maskValue(41, 50), 0.0f);
}

// 20 right and 10 up raise 32 to 42, which joins the band; the way back gives the first
// result again; the ends clamp; the release restores 32; the gesture is one undo step.
TEST_F(MagicWandTest, DraggingChangesTheToleranceForThisSelectionOnly) {
    press(wand, {10, 50});
    EXPECT_EQ(selectedBounds(), QRect(0, 0, 40, 100));
    drag(wand, {30, 40});
    EXPECT_EQ(tolerance(), 42);
    EXPECT_TRUE(document->selection()->contains(99, 99, *context));
    drag(wand, {10, 50});
    EXPECT_EQ(tolerance(), 32);
    EXPECT_EQ(selectedBounds(), QRect(0, 0, 40, 100));
    drag(wand, {-1000, 50});
    EXPECT_EQ(tolerance(), 0);
    drag(wand, {10, 1000});
    EXPECT_EQ(tolerance(), 255);
    drag(wand, {10.25, 50});
    EXPECT_EQ(tolerance(), 32.25f);
    release(wand, {10.25, 50});
    EXPECT_EQ(tolerance(), 32);
    EXPECT_EQ(undoNames(), (std::vector<QString>{"Magic Wand"}));
    EXPECT_FALSE(wand.isGestureOpen());

    document->undo();
    EXPECT_FALSE(document->selection()->hasSelection());
    EXPECT_EQ(selectedBounds(), std::nullopt);
}

TEST_F(MagicWandTest, EachPressLeavesOneStepThatUndoesToTheOneBefore) {
    dragGesture(wand, {10, 10}, {10, 10});
    press(wand, {70, 10});
    drag(wand, {71, 10});
    drag(wand, {72, 12});
    release(wand, {72, 12});
    EXPECT_EQ(selectedBounds(), QRect(60, 0, 40, 100));
    EXPECT_EQ(undoNames(), (std::vector<QString>{"Magic Wand", "Magic Wand"}));
    document->undo();
    EXPECT_EQ(selectedBounds(), QRect(0, 0, 40, 100));
}

// Over a selection of x 30..50, y 0..20, a press at (10, 50) in the left region with Shift
// adds, with Alt subtracts, with both intersects, and without either replaces. Each drag
// re-run starts from the selection before the press, so going to 42 and back changes nothing.
TEST_F(MagicWandTest, ModifiersCombineTheRegionWithTheSelection) {
    struct Case {
        Qt::KeyboardModifiers modifiers;
        bool both, oldOnly, newOnly;
    };
    for (const Case& c :
         {Case{Qt::ShiftModifier, true, true, true}, Case{Qt::AltModifier, false, true, false},
          Case{Qt::ShiftModifier | Qt::AltModifier, true, false, false},
          Case{Qt::NoModifier, true, false, true}}) {
        SCOPED_TRACE(c.modifiers.toInt());
        selectRect(30, 0, 20, 20);
        view.setModifiers(c.modifiers);
        press(wand, {10, 50});
        drag(wand, {20, 50});
        view.setModifiers(Qt::NoModifier);  // the press's modifiers hold for the gesture
        drag(wand, {10, 50});
        release(wand, {10, 50});
        EXPECT_EQ(selected(35, 10), c.both);
        EXPECT_EQ(selected(45, 10), c.oldOnly);
        EXPECT_EQ(selected(10, 50), c.newOnly);
        EXPECT_FALSE(selected(45, 50));
    }
}

TEST_F(MagicWandTest, APressInsideTheSelectionMovesItUnlessShiftOrAltIsHeld) {
    selectRect(60, 0, 10, 10);
    view.setModifiers(Qt::ShiftModifier);
    dragGesture(wand, {65, 5}, {65, 5});
    EXPECT_EQ(selectedBounds(), QRect(60, 0, 40, 100));

    selectRect(60, 0, 10, 10);
    view.setModifiers(Qt::NoModifier);
    dragGesture(wand, {65, 5}, {75, 8});
    EXPECT_EQ(selectedBounds(), QRect(70, 3, 10, 10));
    EXPECT_EQ(undoNames().back(), "Move Selection");
    EXPECT_EQ(tolerance(), 32);
}

// The selected layer is empty: sampled alone every pixel matches; the flattened image shows
// the band layer below it.
TEST_F(MagicWandTest, SampleAllLayersReadsTheFlattenedImageWhateverIsSelected) {
    auto empty = makeColorLayer(*context, *document, {0, 0, 0, 0});
    document->setRootNodes({layer, empty});
    document->setSelectedNodeID(empty->id());
    dragGesture(wand, {10, 10}, {10, 10});
    EXPECT_EQ(selectedBounds(), QRect(0, 0, 100, 100));

    // Each press is made with nothing selected, so that it selects rather than moves.
    document->selection()->deselect(*context);
    setSettings([](MagicWandSettings& s) { s.sampleAllLayers = true; });
    dragGesture(wand, {10, 10}, {10, 10});
    EXPECT_EQ(selectedBounds(), QRect(0, 0, 40, 100));

    // The composite is brought up to date first: an edit since the last frame counts.
    fillTexture(*layer->texture(), [](std::int64_t, std::int64_t) {
        return Pixel{0.4f, 0.4f, 0.4f, 1};
    });
    document->setNeedsCompositing(true);
    document->selection()->deselect(*context);
    dragGesture(wand, {10, 10}, {10, 10});
    EXPECT_EQ(selectedBounds(), QRect(0, 0, 100, 100));
}

TEST_F(MagicWandTest, AFolderSelectedOrAPressOffTheCanvasDoesNothing) {
    auto folder = makeFolder({});
    document->setRootNodes({layer, folder});
    document->setSelectedNodeID(folder->id());
    dragGesture(wand, {10, 10}, {20, 10});
    EXPECT_EQ(selectedBounds(), std::nullopt);
    EXPECT_TRUE(undoNames().empty());
    EXPECT_EQ(tolerance(), 32);

    document->setSelectedNodeID(layer->id());
    dragGesture(wand, {150, 10}, {160, 10});
    EXPECT_TRUE(undoNames().empty());
    EXPECT_EQ(tolerance(), 32);
}

// ---- zoomed out: the region at the level the view draws while the button is held ----

// Pictures of the zoomed-out gestures. Smooth: a gradient in red and green, so the region
// grows and shrinks with the tolerance.
Pixel smoothPixel(std::int64_t x, std::int64_t y) {
    return {0.2f + 0.006f * static_cast<float>(x), 0.3f + 0.004f * static_cast<float>(y), 0.5f, 1};
}

// Noisy: every pixel a grey of its own between 70 and 130.
Pixel grainPixel(std::int64_t x, std::int64_t y) {
    const auto hash = static_cast<std::uint32_t>((x * 73856093) ^ (y * 19349663)) >> 7;
    const float grey = static_cast<float>(70 + hash % 61) / 255.0f;
    return {grey, grey, grey, 1};
}

// Grey 100 cut in three by walls of grey 220 at x = 33 and x = 66, each crossed by a bridge
// one pixel wide (at y = 71 and y = 12); and two squares of grey 100 in a wall-coloured corner
// that touch only diagonally at (84, 84) - (85, 85).
Pixel bridgePixel(std::int64_t x, std::int64_t y) {
    bool wall = (x == 33 && y != 71) || (x == 66 && y != 12);
    if (x >= 80 && y >= 80)
        wall = !((x <= 84 && y <= 84) || (x >= 85 && y >= 85));
    const float grey = (wall ? 220 : 100) / 255.0f;
    return {grey, grey, grey, 1};
}

// A frame three pixels wide along every edge, darker than the inside, which holds a darker
// blob touching the right edge.
Pixel edgePixel(std::int64_t x, std::int64_t y) {
    const bool frame = x < 3 || y < 3 || x >= 97 || y >= 97;
    const bool blob = x >= 70 && y >= 40 && y < 60;
    const float grey = (frame ? 60 : blob ? 75 : 150) / 255.0f;
    return {grey, grey, grey, 1};
}

class MagicWandZoomTest : public MagicWandTest {
protected:
    // Drags from the press by the view offsets in moves, checks that the view shows the
    // region (its own outline zoomed out below 50%, else the selection) and that the selection
    // stays hidden meanwhile, and releases at the last; returns the tolerance of the release.
    float gestureAt(QPointF point, const std::vector<QPointF>& moves) {
        press(wand, point);
        QPointF last = point;
        for (const QPointF& move : moves) {
            last = point + move;
            drag(wand, last);
        }
        const auto* overlay =
            static_cast<const WandPreviewOverlayLayer*>(wand.overlayLayer().get());
        const bool reduced = view.drawnLevel(*document) > 0;
        EXPECT_EQ(overlay->mask() != nullptr, reduced);
        EXPECT_EQ(document->selection() && document->selection()->hasSelection(), !reduced);
        const float dragged = tolerance();
        release(wand, last);
        EXPECT_EQ(overlay->mask(), nullptr);
        return dragged;
    }

    // The full-resolution region of the layer around seed, as the wand computes it unzoomed.
    std::vector<std::byte> floodOf(PixelPoint seed, float tolerance, bool antialias) {
        gpu::TexturePtr mask = context->device->makeTexture(
            {gpu::PixelFormat::R16Float, kSide, kSide, gpu::StorageMode::Private,
             gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
        const std::optional<gpu::Rgba> seedColor =
            readRgbaPixel(*layer->texture(), seed.x, seed.y, *context);
        gpu::WandScratch scratch;
        EXPECT_TRUE(mask && seedColor &&
                    context->magicWandContiguous(*layer->texture(), *mask, seed.x, seed.y,
                                                 *seedColor, tolerance / 255.0f, antialias,
                                                 scratch));
        return mask ? bytesOf(*mask) : std::vector<std::byte>{};
    }
    std::vector<std::byte> selectionBytes() {
        return bytesOf(*document->selection()->maskTexture()->texture());
    }
};

// Whatever the zoom, the selection the release records is the full-resolution region at the
// tolerance the drag left, pixel for pixel, as one undo step that gives back the selection
// before the press; a drag that grows the region and then shrinks it below the press's
// tolerance included.
TEST_F(MagicWandZoomTest, TheReleaseRecordsTheFullResolutionRegionAtEveryZoom) {
    struct Picture {
        const char* name;
        Pixel (*fn)(std::int64_t, std::int64_t);
        QPointF seed;
    };
    const Picture pictures[] = {{"smooth", smoothPixel, {50.5, 50.5}},
                                {"grain", grainPixel, {20.5, 30.5}},
                                {"bridges", bridgePixel, {10.5, 50.5}},
                                {"edges", edgePixel, {0.5, 50.5}}};
    const std::vector<std::vector<QPointF>> drags = {{{20, 0}}, {{20, 0}, {-15, 0}}};
    for (const Picture& picture : pictures) {
        open(ColorMode::rgb8, picture.fn);
        for (const double zoom : {1.0, 0.4, 0.2, 0.1}) {
            document->setCustomZoomLevel(zoom);
            const QPointF point = *view.documentToView(picture.seed);
            const std::optional<PixelPoint> seed = view.viewToPixel(point);
            ASSERT_TRUE(seed);
            for (const float start : {10.0f, 32.0f}) {
                for (const std::vector<QPointF>& moves : drags) {
                    for (const bool antialias : {false, true}) {
                        SCOPED_TRACE(::testing::Message()
                                     << picture.name << " zoom " << zoom << " from " << start
                                     << " moves " << moves.size() << " antialias " << antialias);
                        setSettings([&](MagicWandSettings& s) {
                            s.tolerance = start;
                            s.antialiased = antialias;
                        });
                        // A selection away from the seed, hidden during a zoomed-out drag.
                        selectRect(90, 5, 5, 5);
                        const std::vector<std::byte> before = selectionBytes();
                        const std::int64_t index = document->undoStack().currentIndex();
                        const float dragged = gestureAt(point, moves);
                        EXPECT_EQ(selectionBytes(), floodOf(*seed, dragged, antialias));
                        EXPECT_TRUE(document->selection()->hasSelection());
                        EXPECT_EQ(tolerance(), start);
                        ASSERT_EQ(document->undoStack().currentIndex(), index + 1);
                        EXPECT_EQ(document->undoStack().undoActionName(), "Magic Wand");
                        document->undo();
                        EXPECT_EQ(selectionBytes(), before);
                        EXPECT_TRUE(document->selection()->hasSelection());
                    }
                }
            }
        }
    }
}

// The global wand zoomed out records what it records unzoomed.
TEST_F(MagicWandZoomTest, TheGlobalWandRecordsTheSameSelectionZoomedOut) {
    open(ColorMode::rgb16, bridgePixel);
    setSettings([](MagicWandSettings& s) { s.contiguous = false; });
    const QPointF seed(10.5, 50.5);
    std::optional<std::vector<std::byte>> unzoomed;
    for (const double zoom : {1.0, 0.2}) {
        SCOPED_TRACE(zoom);
        document->setCustomZoomLevel(zoom);
        if (document->selection())
            document->selection()->deselect(*context);
        gestureAt(*view.documentToView(seed), {{12, 0}});
        if (!unzoomed)
            unzoomed = selectionBytes();
        else
            EXPECT_EQ(selectionBytes(), *unzoomed);
    }
}

// The real canvas view: Space during a tolerance drag pushes the temporary hand, and the view
// ends the wand's gesture first, so its record is pushed and the tolerance put back; the drag
// that follows belongs to nobody.
TEST(MagicWandViewTest, ASwitchToTheHandMidDragRecordsTheGestureAndRestoresTheTolerance) {
    std::unique_ptr<gpu::GpuContext> context = makeTestContext();
    ToolState toolState;
    CanvasPane pane(*context, toolState);
    pane.resize(400, 300);
    pane.show();
    std::shared_ptr<Document> document = makeDocument(*context, ColorMode::rgb8, 100, 100);
    ASSERT_NE(document, nullptr);
    auto layer = makeColorLayer(*context, *document, {0, 0, 0, 1});
    fillTexture(*layer->texture(), bandPixel);
    document->setRootNodes({layer});
    document->setSelectedNodeID(layer->id());
    pane.setDocument(document);
    document->setCustomZoomLevel(1.0);
    CanvasView& view = pane.canvasView();
    view.setModifierSource([] { return Qt::NoModifier; });
    toolState.selectTool(Tool::magicWand);

    const auto send = [&](QEvent::Type type, QPointF documentPoint, Qt::MouseButtons buttons) {
        const QPointF point = *view.documentToView(documentPoint);
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, point, view.mapToGlobal(point), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    };
    send(QEvent::MouseButtonPress, {10, 50}, Qt::LeftButton);
    send(QEvent::MouseMove, {20, 50}, Qt::LeftButton);
    ASSERT_EQ(toolState.magicWandSettings().tolerance, 42);

    view.spaceKey({Qt::Key_Space}, true);
    ASSERT_EQ(toolState.currentTool(), Tool::hand);
    EXPECT_EQ(toolState.magicWandSettings().tolerance, 32);
    ASSERT_EQ(document->undoStack().operations().size(), 1u);
    EXPECT_EQ(document->undoStack().operations()[0]->actionName(), "Magic Wand");
    EXPECT_TRUE(document->selection()->contains(99, 50, *context));  // the 42 result stands

    send(QEvent::MouseMove, {10, 50}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {10, 50}, Qt::NoButton);
    EXPECT_EQ(toolState.magicWandSettings().tolerance, 32);
    EXPECT_EQ(document->undoStack().operations().size(), 1u);
    EXPECT_TRUE(document->selection()->contains(99, 50, *context));
}

}  // namespace
}  // namespace velvik::testing
