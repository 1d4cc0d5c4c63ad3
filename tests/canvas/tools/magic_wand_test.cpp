// The magic wand driven with synthetic events on a headless view at zoom 1 (view points are
// document points): the contiguous and global fills, antialiasing, the sample source, the
// combine modes, the tolerance drag and its undo record; zoomed out, the region shown at the
// view's level while the button is held and the full-resolution one recorded at the release;
// and, through the real canvas view, a tool switch in the middle of a tolerance drag.

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cstring>
#include <functional>

#include "canvas/CanvasPane.h"
#include "canvas/CanvasRenderer.h"
#include "canvas/CanvasView.h"
#include "canvas/tools/MagicWandToolHandler.h"
#include "canvas/tools/SelectionToolFixture.h"
#include "canvas/tools/TexturePixelReadback.h"
#include "canvas/tools/WandPreviewOverlayLayer.h"
#include "gpu/Half.h"
#include "gpu/KernelRecords.h"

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
    // The global wand's region of the layer, unsoftened.
    std::vector<std::byte> matchesOf(PixelPoint seed, float tolerance) {
        gpu::TexturePtr mask = context->device->makeTexture(
            {gpu::PixelFormat::R16Float, kSide, kSide, gpu::StorageMode::Private,
             gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
        const std::optional<gpu::Rgba> seedColor =
            readRgbaPixel(*layer->texture(), seed.x, seed.y, *context);
        EXPECT_TRUE(mask && seedColor);
        if (!mask || !seedColor)
            return {};
        const gpu::WandRecord record{*seedColor, tolerance / 255.0f, {}};
        EXPECT_TRUE(context->dispatch(context->magicWandNonContiguousPipeline, *layer->texture(),
                                      [&](gpu::ComputeCommandEncoder& encoder) {
                                          encoder.setTexture(layer->texture().get(), 0);
                                          encoder.setTexture(mask.get(), 1);
                                          encoder.setBytes(&record, sizeof record, 0);
                                      }));
        return bytesOf(*mask);
    }
    std::vector<std::byte> selectionBytes() {
        return bytesOf(*document->selection()->maskTexture()->texture());
    }
    // The value at (x, y) of an R16Float mask of the document's size given by its bytes.
    static float valueAt(const std::vector<std::byte>& mask, std::int64_t x, std::int64_t y) {
        std::uint16_t half = 0;
        std::memcpy(&half, mask.data() + 2 * static_cast<std::size_t>(y * kSide + x), 2);
        return gpu::halfToFloat(half);
    }

    // A gesture pressed with modifiers at point and dragged 12 view points right; check runs
    // while the button is held. Returns the tolerance of the release.
    float gestureWithModifiers(QPointF point, Qt::KeyboardModifiers modifiers,
                               const std::function<void()>& check = {}) {
        view.setModifiers(modifiers);
        press(wand, point);
        view.setModifiers(Qt::NoModifier);  // the press's modifiers hold for the gesture
        drag(wand, point + QPointF(12, 0));
        if (check)
            check();
        const float dragged = tolerance();
        release(wand, point + QPointF(12, 0));
        return dragged;
    }

    // The document pixel at the centre of level pixel i of a level of 2^level pixels.
    static std::int64_t centreOf(std::int64_t i, int level) {
        return std::min((i << level) + (std::int64_t{1} << level) / 2, kSide - 1);
    }

    // The overlay shows a mask of level's size, each level pixel (x, y) selected where
    // expected(x, y) says so.
    void expectPreview(int level, const std::function<bool(std::int64_t, std::int64_t)>& expected) {
        const gpu::TexturePtr mask =
            static_cast<const WandPreviewOverlayLayer*>(wand.overlayLayer().get())->mask();
        ASSERT_NE(mask, nullptr);
        const std::int64_t step = std::int64_t{1} << level;
        ASSERT_EQ(mask->width(), (kSide + step - 1) / step);
        int wrong = 0;
        for (std::int64_t y = 0; y < mask->height(); ++y) {
            for (std::int64_t x = 0; x < mask->width(); ++x) {
                const bool want = expected(x, y);
                if ((readPixel(*mask, x, y)[0] > 0) != want && ++wrong <= 5)
                    ADD_FAILURE() << "preview pixel (" << x << ", " << y << ") should be "
                                  << (want ? "selected" : "clear");
            }
        }
        EXPECT_EQ(wrong, 0);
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

// Two stripes of a gradient: red rises across each 50 pixels and starts again, green rises
// down the height. Around a seed in the left stripe the contiguous region keeps to that stripe,
// the global one takes the same columns of the right stripe too.
Pixel stripesPixel(std::int64_t x, std::int64_t y) {
    return {0.2f + 0.006f * static_cast<float>(x % 50), 0.3f + 0.004f * static_cast<float>(y), 0.5f,
            1};
}

// Combining, the release records the full-resolution region combined with the selection
// before the press, pixel for pixel as the unzoomed gesture does, whatever the zoom; zoomed
// out, the outline shown while the button is held is the selection before the press combined
// with the region at the view's level. One undo step gives back the selection before.
TEST_F(MagicWandZoomTest, CombiningRecordsTheFullResolutionResultAtEveryZoom) {
    struct Mode {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        // Whether a pixel shows selected, from whether it was selected, and whether the
        // region touches it (it or, softened, a neighbour) and covers it whole.
        bool (*combine)(bool selected, bool touched, bool covered);
    };
    const Mode modes[] = {
        {"add", Qt::ShiftModifier, [](bool s, bool touched, bool) { return s || touched; }},
        {"subtract", Qt::AltModifier, [](bool s, bool, bool covered) { return s && !covered; }},
        {"intersect", Qt::ShiftModifier | Qt::AltModifier,
         [](bool s, bool touched, bool) { return s && touched; }},
    };
    open(ColorMode::rgb8, stripesPixel);
    const QPointF seedPoint(25.5, 50.5);
    // Across both stripes and the region's top edge: every mode keeps, adds and removes pixels.
    const auto selectBefore = [&] { selectRect(30, 20, 40, 20); };
    for (const Mode& mode : modes) {
        for (const bool contiguous : {true, false}) {
            for (const bool antialias : {false, true}) {
                setSettings([&](MagicWandSettings& s) {
                    s.tolerance = 10;
                    s.contiguous = contiguous;
                    s.antialiased = antialias;
                });
                // The unzoomed gesture is the full-resolution path, run on every step.
                document->setCustomZoomLevel(1.0);
                selectBefore();
                const std::vector<std::byte> before = selectionBytes();
                gestureWithModifiers(*view.documentToView(seedPoint), mode.modifiers);
                const std::vector<std::byte> unzoomed = selectionBytes();
                EXPECT_NE(unzoomed, before);
                document->undo();
                for (const double zoom : {0.6, 0.4, 0.2}) {
                    SCOPED_TRACE(::testing::Message()
                                 << mode.name << " contiguous " << contiguous << " antialias "
                                 << antialias << " zoom " << zoom);
                    document->setCustomZoomLevel(zoom);
                    selectBefore();
                    const std::int64_t index = document->undoStack().currentIndex();
                    const QPointF point = *view.documentToView(seedPoint);
                    const std::optional<PixelPoint> seed = view.viewToPixel(point);
                    ASSERT_TRUE(seed);
                    const int level = view.drawnLevel(*document);
                    const float dragged = gestureWithModifiers(point, mode.modifiers, [&] {
                        if (level == 0)
                            return;
                        // The preview: at the centre of each level pixel, the selection
                        // before combined with the region there, softened as the release
                        // softens it: the 3 x 3 blur touches a pixel beside the region and
                        // covers one whose neighbours all lie in it.
                        const std::vector<std::byte> region =
                            contiguous ? floodOf(*seed, 22, false) : matchesOf(*seed, 22);
                        const auto inRegion = [&](std::int64_t x, std::int64_t y) {
                            return valueAt(region, centreOf(x, level), centreOf(y, level)) > 0;
                        };
                        const std::int64_t last = (kSide - 1) >> level;
                        expectPreview(level, [&](std::int64_t x, std::int64_t y) {
                            bool touched = inRegion(x, y);
                            bool covered = touched;
                            for (std::int64_t dy = -1; antialias && dy <= 1; ++dy) {
                                for (std::int64_t dx = -1; dx <= 1; ++dx) {
                                    const bool in =
                                        inRegion(std::clamp<std::int64_t>(x + dx, 0, last),
                                                 std::clamp<std::int64_t>(y + dy, 0, last));
                                    touched = touched || in;
                                    covered = covered && in;
                                }
                            }
                            return mode.combine(
                                valueAt(before, centreOf(x, level), centreOf(y, level)) > 0,
                                touched, covered);
                        });
                    });
                    EXPECT_EQ(dragged, 22);
                    EXPECT_EQ(selectionBytes(), unzoomed);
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

// Subtracting a softened region from the selection it made leaves its soft rim selected
// (each rim pixel keeps its share of what the region leaves), which the outline shows; the
// preview, softened as the release softens, shows that rim too rather than nothing.
TEST_F(MagicWandZoomTest, SubtractingASoftenedRegionFromItselfShowsTheRimItLeaves) {
    setSettings([](MagicWandSettings& s) { s.antialiased = true; });
    dragGesture(wand, {10.5, 50.5}, {10.5, 50.5});
    document->setCustomZoomLevel(0.2);
    const QPointF point = *view.documentToView({10.5, 50.5});
    view.setModifiers(Qt::AltModifier);
    press(wand, point);
    view.setModifiers(Qt::NoModifier);
    const gpu::TexturePtr mask =
        static_cast<const WandPreviewOverlayLayer*>(wand.overlayLayer().get())->mask();
    ASSERT_NE(mask, nullptr);
    // The band begins at x = 40: the last level pixel before it, at the rim, stays selected;
    // the inside goes.
    EXPECT_GT(readPixel(*mask, 9, 12)[0], 0);
    EXPECT_EQ(readPixel(*mask, 5, 12)[0], 0);
    release(wand, point);
    EXPECT_EQ(selectedBounds(), QRect(39, 0, 2, 100));
}

// The level kept from the last press is taken again only for the same pixels: after an edit
// of the layer, or on another layer, the preview shows the new pixels.
TEST_F(MagicWandZoomTest, ThePreviewSamplesTheLayerAgainAfterAnEditOrOnAnotherLayer) {
    const auto flat = [](std::int64_t, std::int64_t) { return Pixel{0.4f, 0.4f, 0.4f, 1}; };
    auto other = makeColorLayer(*context, *document, {0, 0, 0, 0});
    fillTexture(*other->texture(), flat);
    document->setRootNodes({layer, other});
    document->setCustomZoomLevel(0.2);
    const QPointF point = *view.documentToView({10.5, 50.5});
    // The band stops the region at x = 40; on the flat pixels it covers the whole picture.
    const auto previewBounds = [&] {
        press(wand, point);
        const gpu::TexturePtr mask =
            static_cast<const WandPreviewOverlayLayer*>(wand.overlayLayer().get())->mask();
        QRect bounds;
        for (std::int64_t y = 0; mask && y < mask->height(); ++y)
            for (std::int64_t x = 0; x < mask->width(); ++x)
                if (readPixel(*mask, x, y)[0] > 0)
                    bounds |= QRect(static_cast<int>(x), static_cast<int>(y), 1, 1);
        release(wand, point);
        document->undo();  // so that the next press selects rather than moves
        return bounds;
    };
    const QRect band(0, 0, 10, 25);  // x < 40 at level 2, of 25 x 25
    const QRect whole(0, 0, 25, 25);
    EXPECT_EQ(previewBounds(), band);

    document->setSelectedNodeID(other->id());
    EXPECT_EQ(previewBounds(), whole);
    document->setSelectedNodeID(layer->id());
    EXPECT_EQ(previewBounds(), band);

    fillTexture(*layer->texture(), flat);
    layer->texture()->markChanged();
    EXPECT_EQ(previewBounds(), whole);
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

// The real canvas view: what a zoomed-out gesture keeps for the next one (the level, its mask
// and scratch), and the canvas-sized mask a combining release draws its region into, belong
// to the view's document, and go when the view shows another document or none (as when the
// last one closes), not only when the tool is put away.
TEST(MagicWandViewTest, TheKeptMemoryGoesWithItsDocument) {
    std::unique_ptr<gpu::GpuContext> context = makeTestContext();
    ToolState toolState;
    CanvasPane pane(*context, toolState);
    pane.resize(400, 300);
    pane.show();
    const auto makeBandDocument = [&] {
        std::shared_ptr<Document> document = makeDocument(*context, ColorMode::rgb8, 400, 400);
        auto layer = makeColorLayer(*context, *document, {0, 0, 0, 1});
        fillTexture(*layer->texture(), bandPixel);
        document->setRootNodes({layer});
        document->setSelectedNodeID(layer->id());
        return document;
    };
    std::shared_ptr<Document> first = makeBandDocument();
    std::shared_ptr<Document> second = makeBandDocument();
    CanvasView& view = pane.canvasView();
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    view.setModifierSource([&] { return modifiers; });
    toolState.selectTool(Tool::magicWand);
    auto* wand = dynamic_cast<MagicWandToolHandler*>(view.handler(Tool::magicWand));
    ASSERT_NE(wand, nullptr);

    const auto click = [&](QPointF documentPoint) {
        const QPointF point = *view.documentToView(documentPoint);
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, point, view.mapToGlobal(point), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              modifiers);
            QApplication::sendEvent(&view, &event);
        }
    };
    // At 20%, where the view draws a reduced level: a click left of the band, then a
    // Shift-click right of it, which adds.
    const auto selectBothSides = [&](const std::shared_ptr<Document>& document) {
        pane.setDocument(document);
        document->setCustomZoomLevel(0.2);
        ASSERT_GT(view.drawnLevel(*document), 0);
        modifiers = Qt::NoModifier;
        click({10.5, 50.5});
        modifiers = Qt::ShiftModifier;
        click({80.5, 50.5});
        modifiers = Qt::NoModifier;
        EXPECT_EQ(document->undoStack().operations().size(), 2u);
        EXPECT_TRUE(document->selection()->contains(80, 50, *context));
        EXPECT_GT(wand->previewMemoryBytes(), 0u);
        EXPECT_TRUE(view.selectionToolState().holdsCombineScratch());
    };
    selectBothSides(first);
    pane.setDocument(second);
    EXPECT_EQ(wand->previewMemoryBytes(), 0u);
    EXPECT_FALSE(view.selectionToolState().holdsCombineScratch());
    selectBothSides(second);
    pane.setDocument(nullptr);
    EXPECT_EQ(wand->previewMemoryBytes(), 0u);
    EXPECT_FALSE(view.selectionToolState().holdsCombineScratch());
}

}  // namespace
}  // namespace velvik::testing
