/*
 * Drives a LevelsWindow with simulated mouse and key input and compares three things: the record
 * it previews, the bytes of the layer, and the undo stack. The fixture opens an 8 by 4 pattern
 * document before each of its tests and keeps the starting bytes in original. The window gets two
 * functions that only queue work, so histogram counts and deferred previews run when a test calls
 * runAt() or runTurns(). Moving a value changes the model and then the previewed record; layer
 * bytes change only when OK commits. The later tests change, resize or drop the document while an
 * adjustment is open and check that it ends without touching the history.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>

#include "app/DialogTestSupport.h"
#include "app/dialogs/HistogramView.h"
#include "app/dialogs/LevelsAdjustment.h"
#include "app/dialogs/LevelsValueRow.h"
#include "app/dialogs/LevelsWindow.h"
#include "commands/CanvasSizeCommands.h"
#include "commands/LayerTreeCommands.h"
#include "commands/PixelCommands.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/Selection.h"

namespace velvik {
namespace {

using testing::dialogs::layerBytes;
using testing::dialogs::patternDocument;
using testing::dialogs::typeInto;

// Histogram counts wait here until the test runs them, in any order.
struct PendingCounts {
    // One request from the window: the result of task is the argument of deliver, so nothing
    // reaches the window until both have run.
    struct Count {
        LevelsWindow::HistogramTask task;
        LevelsWindow::HistogramDelivery deliver;
    };
    // Runs one waiting count to its end. at() throws on an index out of range, and the indexes
    // behind the removed entry move down by one.
    void runAt(std::size_t index) {
        Count count = std::move(counts.at(index));
        // The entry leaves the queue before it runs, so a delivery that asks for a further count
        // can append to the deque without disturbing this one.
        counts.erase(counts.begin() + static_cast<std::ptrdiff_t>(index));
        count.deliver(count.task());
    }
    // In the order of the requests, oldest at index 0.
    std::deque<Count> counts;
};

// Owns the context, the queues, the window and the document. The order of the members matters:
// each is built after those it uses and destroyed before them.
class LevelsWindowTest : public ::testing::Test {
protected:
    void SetUp() override { open(ColorMode::rgb8); }

    // Replaces document and original together, so a test may call it again for another colour
    // mode. A failed assertion only leaves this function; called from SetUp() it also keeps the
    // test body from running.
    void open(ColorMode mode) {
        document = patternDocument(8, 4, mode, *context);
        ASSERT_NE(document, nullptr);
        // Read before present(), so that a later comparison also catches anything written while
        // opening.
        original = layerBytes(*document);
        window.present(document);
        ASSERT_TRUE(window.isAdjusting());
        // Qt gives keyboard focus only within an active window, and the field tests depend on
        // focus coming and going.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // One slider step up, as the keyboard makes it.
    void nudge(LevelsValueRow* row) { QTest::keyClick(row->slider(), Qt::Key_PageUp); }

    std::size_t undoCount() const { return document->undoStack().operations().size(); }

    // The points of the record the window previews (0...255 scale), or none.
    std::optional<std::array<float, 3>> shown() const {
        // The record is absent until a value has changed, and again after the adjustment has
        // ended; callers compare with std::nullopt for that.
        const std::optional<gpu::LevelsRecord> record = window.previewRecord();
        if (!record)
            return std::nullopt;
        // The record holds the points as fractions of 1. Scaling 10/255 back by 255 may miss 10 by
        // a rounding error, so the points are rounded to allow exact comparison. Gamma is passed
        // through unrounded. The order is black, gamma, white.
        return std::array<float, 3>{std::round(record->blackPoint * 255), record->gamma,
                                    std::round(record->whitePoint * 255)};
    }

    // The original layer through the levels kernel with these values, as OK writes it: the
    // same pattern made again and adjusted in place.
    std::vector<std::uint8_t> levelled(ColorMode mode, float black, float white, float gamma) {
        // A fresh document keeps this reference independent of the window and of the undo stack
        // under test.
        const std::shared_ptr<Document> copy = patternDocument(8, 4, mode, *context);
        gpu::Texture& texture = *copy->rootNodes().front().layer()->texture();
        // The arguments run black, white, gamma, unlike the order in shown(). The false leaves the
        // selection flag at 0, so the whole layer is adjusted.
        const gpu::LevelsRecord record = makeLevelsRecord(mode, false, black, white, gamma);
        EXPECT_TRUE(context->dispatch(context->levelsPipeline, texture,
                                      [&](gpu::ComputeCommandEncoder& encoder) {
                                          encoder.setTexture(&texture, 0);
                                          encoder.setBytes(&record, sizeof record, 0);
                                      }));
        return layerBytes(*copy);
    }

    // Declared first because the window's constructor takes it; being destroyed last, it outlives
    // the window and the document.
    std::unique_ptr<gpu::GpuContext> context = testing::makeTestContext();
    // The centre of a slider's handle, where a drag starts.
    static QPoint handleCentre(QSlider* slider) {
        // QSlider's own initStyleOption() is protected, so the fields that place the handle are
        // filled in here. The result is in the slider's coordinates, as QTest's mouse functions
        // expect, and holds only for the slider's present value.
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->value();
        option.sliderValue = slider->value();
        return slider->style()
            ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
            .center();
    }

    // Runs the work the window left for the next turns of the main loop.
    void runTurns() {
        // Goes on until the queue is empty, so turns that are queued by a running turn are run as
        // well.
        while (!turns.empty()) {
            std::function<void()> turn = std::move(turns.front());
            // Removed before the call: the turn may push to the same deque.
            turns.pop_front();
            turn();
        }
    }

    // This queue and the next are declared before the window, because its two functions write to
    // them through this for as long as the window lives.
    PendingCounts pending;
    std::deque<std::function<void()>> turns;
    // Both functions only store what they are given. No count and no deferred preview runs by
    // itself, which makes the order of events in each test fixed.
    LevelsWindow window{*context, nullptr,
                        [this](auto task, auto deliver) {
                            pending.counts.push_back({std::move(task), std::move(deliver)});
                        },
                        [this](std::function<void()> turn) { turns.push_back(std::move(turn)); }};
    // Declared after the window, so at teardown this reference is given up while the window still
    // exists.
    std::shared_ptr<Document> document;
    std::vector<std::uint8_t> original;
};

TEST_F(LevelsWindowTest, OkWithoutChangesRecordsOneLevelsStepThatUndoesToTheSamePixels) {
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Levels");
    // No value was moved, so no preview exists at this point; OK must still record a step.
    QTest::mouseClick(window.okButton(), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isAdjusting());
    ASSERT_EQ(undoCount(), 1u);
    EXPECT_EQ(document->undoStack().undoActionName(), "Levels");
    EXPECT_TRUE(document->isDirty());
    document->undo();
    EXPECT_EQ(layerBytes(*document), original);
}

// The slider steps are shown by the canvas alone: the layer keeps its bytes until OK writes
// the last values into it at full resolution.
TEST_F(LevelsWindowTest, APreviewIsRecordedByOkAndUndoRedoRoundTrips) {
    EXPECT_EQ(shown(), std::nullopt);
    // Page Up moves the black slider by 10, from 0 to 10.
    nudge(window.blackRow());
    EXPECT_EQ(window.model().blackPoint(), 10.0f);
    EXPECT_EQ(window.blackRow()->field()->text(), "10");
    EXPECT_EQ(shown(), (std::array<float, 3>{10, 1, 255}));
    EXPECT_EQ(layerBytes(*document), original);
    EXPECT_FALSE(document->isDirty());
    EXPECT_EQ(undoCount(), 0u);

    // Every preview starts from the pixels of the start: a second step is not cumulative.
    nudge(window.gammaRow());
    // Only the direction is checked here. The Page Down that follows must bring gamma back to
    // exactly 1, which it could not do if steps built on one another.
    EXPECT_GT((*shown())[1], 1.0f);
    QTest::keyClick(window.gammaRow()->slider(), Qt::Key_PageDown);
    EXPECT_EQ(window.model().gamma(), 1.0f);
    EXPECT_EQ(shown(), (std::array<float, 3>{10, 1, 255}));
    EXPECT_EQ(layerBytes(*document), original);

    // Sent to the window itself rather than to a value field, so it acts as OK.
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_EQ(undoCount(), 1u);
    EXPECT_TRUE(document->needsCompositing());
    const std::vector<std::uint8_t> adjusted = layerBytes(*document);
    // The reference comes from running the kernel directly with the previewed values.
    EXPECT_EQ(adjusted, levelled(ColorMode::rgb8, 10, 255, 1));
    // Without this, a pattern that black 10 leaves unchanged would let an OK that writes nothing
    // pass.
    EXPECT_NE(adjusted, original);
    document->undo();
    EXPECT_EQ(layerBytes(*document), original);
    document->redo();
    EXPECT_EQ(layerBytes(*document), adjusted);
    document->undo();
    EXPECT_EQ(layerBytes(*document), original);
}

TEST_F(LevelsWindowTest, CancelEscapeAndTheCloseBoxEndThePreviewAndRecordNothing) {
    // One function for each way out: the button, Escape with the focus on a slider, and closing
    // the window.
    const std::function<void()> ends[] = {
        [&] { QTest::mouseClick(window.cancelButton(), Qt::LeftButton); },
        [&] { QTest::keyClick(window.blackRow()->slider(), Qt::Key_Escape); },
        [&] { window.close(); },
    };
    for (const auto& end : ends) {
        // The first round uses the adjustment opened by SetUp(); the later ones need a new one,
        // because the round before has ended it.
        if (!window.isAdjusting())
            window.present(document);
        // White already stands at its top, so this step up has no effect. The two steps down then
        // give 255, 245, 235.
        nudge(window.whiteRow());
        QTest::keyClick(window.whiteRow()->slider(), Qt::Key_PageDown);
        QTest::keyClick(window.whiteRow()->slider(), Qt::Key_PageDown);
        ASSERT_EQ(shown(), (std::array<float, 3>{0, 1, 235}));
        ASSERT_EQ(layerBytes(*document), original);
        // The preview is checked just before this call, so the empty record afterwards is due to
        // the ending alone.
        end();
        EXPECT_EQ(shown(), std::nullopt);
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(window.isAdjusting());
        EXPECT_EQ(layerBytes(*document), original);
        EXPECT_EQ(undoCount(), 0u);
        EXPECT_FALSE(document->isDirty());
    }
}

TEST_F(LevelsWindowTest, ATypedValueOutsideTheSliderIsStoredAsTypedAndMadeSafeForTheKernel) {
    // The click gives the field the focus, which Tab then takes away; losing it is what commits
    // the text.
    QTest::mouseClick(window.blackRow()->field(), Qt::LeftButton);
    typeInto(window.blackRow()->field(), "300");
    QTest::keyClick(window.blackRow()->field(), Qt::Key_Tab);  // leaving the field commits it
    EXPECT_EQ(window.model().blackPoint(), 300.0f);
    // The slider can only go to its end, but must not write that end back: the model and the
    // histogram view keep 300. The limit for the kernel is applied later, in makeLevelsRecord().
    EXPECT_EQ(window.blackRow()->slider()->value(), window.blackRow()->slider()->maximum());
    EXPECT_EQ(window.histogramView()->blackPoint(), 300.0f);
    EXPECT_TRUE(window.isAdjusting());

    // Text that does not read as a finite number changes nothing.
    for (const char* text : {"abc", "nan", "inf", "1e999", ""}) {
        // Each text fails in its own way: "abc" and the empty text are no numbers, "nan" and "inf"
        // can be read as numbers but are not finite, and "1e999" is beyond the range of a double.
        QTest::mouseClick(window.gammaRow()->field(), Qt::LeftButton);
        typeInto(window.gammaRow()->field(), text);
        QTest::keyClick(window.gammaRow()->field(), Qt::Key_Tab);
        EXPECT_EQ(window.model().gamma(), 1.0f) << text;
        // The rejected text is replaced by the stored value with two decimals, so the field does
        // not go on showing something the model never took.
        EXPECT_EQ(window.gammaRow()->field()->text(), "1.00");
    }
}

// Return in a value field commits what was typed to the preview, as Tab does; it is OK only
// outside the fields.
TEST_F(LevelsWindowTest, ReturnInAFieldPreviewsTheTypedValueAndKeepsTheWindowOpen) {
    // Key_Return is the main key and Key_Enter the one on the keypad; both must commit the field
    // without closing the window.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        // Resets black to 0. Otherwise the second key would find 40 left over from the first and
        // the checks would pass without it.
        window.present(document);
        QTest::mouseClick(window.blackRow()->field(), Qt::LeftButton);
        typeInto(window.blackRow()->field(), "40");
        QTest::keyClick(window.blackRow()->field(), key);
        EXPECT_EQ(window.model().blackPoint(), 40.0f);
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(window.isAdjusting());
        EXPECT_EQ(shown(), (std::array<float, 3>{40, 1, 255}));
        EXPECT_EQ(layerBytes(*document), original);
        EXPECT_EQ(undoCount(), 0u);
    }
    // Outside the fields Return is OK.
    window.blackRow()->slider()->setFocus();
    // The black point is still 40 from the last round, so this OK has a change to write.
    QTest::keyClick(window.blackRow()->slider(), Qt::Key_Return);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(document->undoStack().undoActionName(), "Levels");
}

TEST(LevelsRecordTest, ValuesAreClampedBeforeTheyReachTheKernel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float black, white, gamma;
        float expectedBlack, expectedWhite, expectedGamma;  // on the 0...255 scale
    };
    // Black is held to 0...254 first, then white to at least black + 1 and at most 255. So 300 and
    // 255 become 254 and 255, while 200 and 50 become 200 and 201. Gamma is held to 0.01...100. A
    // NaN is replaced by the neutral value of its field: 0, 255 or 1.
    const Case cases[] = {
        {0, 255, 1, 0, 255, 1},      {10, 200, 2.5f, 10, 200, 2.5f},
        {300, 255, 1, 254, 255, 1},  // black beyond white
        {120, 120, 1, 120, 121, 1},  // black at white
        {200, 50, 1, 200, 201, 1},   {-20, 400, 1, 0, 255, 1},
        {nan, nan, nan, 0, 255, 1},  {0, 255, 0, 0, 255, 0.01f},
        {0, 255, -3, 0, 255, 0.01f}, {0, 255, 1000, 0, 255, 100},
    };
    for (const Case& c : cases) {
        const gpu::LevelsRecord record =
            makeLevelsRecord(ColorMode::rgb8, false, c.black, c.white, c.gamma);
        // Dividing by 255 and multiplying again can change the last bits, hence the comparison
        // with a tolerance of a few units in the last place.
        EXPECT_FLOAT_EQ(record.blackPoint * 255, c.expectedBlack) << c.black;
        EXPECT_FLOAT_EQ(record.whitePoint * 255, c.expectedWhite) << c.white;
        EXPECT_FLOAT_EQ(record.gamma, c.expectedGamma) << c.gamma;
        // The gap of one step must survive the division by 255, so that the two points never
        // coincide in the record.
        EXPECT_LT(record.blackPoint, record.whitePoint);
        // The mode is stored as a number: 2 for rgb8 here, 1 for grayscale16 below.
        EXPECT_EQ(record.colorMode, 2u);
        EXPECT_EQ(record.selectionFlag, 0u);
        EXPECT_EQ(record.zero, 0u);
    }
    EXPECT_EQ(makeLevelsRecord(ColorMode::grayscale16, true, 0, 255, 1).colorMode, 1u);
    EXPECT_EQ(makeLevelsRecord(ColorMode::grayscale16, true, 0, 255, 1).selectionFlag, 1u);
}

TEST_F(LevelsWindowTest, GreySixteenBitLayersAdjustAndRestore) {
    // Ends the adjustment SetUp() opened on the rgb8 document before open() replaces that
    // document.
    QTest::mouseClick(window.cancelButton(), Qt::LeftButton);
    open(ColorMode::grayscale16);
    nudge(window.blackRow());
    EXPECT_EQ(layerBytes(*document), original);
    QTest::mouseClick(window.okButton(), Qt::LeftButton);
    const std::vector<std::uint8_t> adjusted = layerBytes(*document);
    // The points stay on the 0...255 scale for 16-bit layers too, so one slider step is again 10.
    EXPECT_EQ(adjusted, levelled(ColorMode::grayscale16, 10, 255, 1));
    EXPECT_NE(adjusted, original);
    document->undo();
    EXPECT_EQ(layerBytes(*document), original);
    document->redo();
    EXPECT_EQ(layerBytes(*document), adjusted);
}

TEST_F(LevelsWindowTest, OnlyTheSelectionIsAdjustedWhenThereIsOne) {
    QTest::mouseClick(window.cancelButton(), Qt::LeftButton);
    // A selection that selects nothing binds no mask: the whole layer changes.
    document->setSelection(Selection::create(8, 4, *context));
    window.present(document);
    nudge(window.blackRow());
    // A selection object exists but is empty, so the flag must follow its content and not its mere
    // presence.
    EXPECT_EQ(window.previewRecord()->selectionFlag, 0u);
    QTest::mouseClick(window.okButton(), Qt::LeftButton);
    // Kept as the reference for the selected half in the second part.
    const std::vector<std::uint8_t> whole = layerBytes(*document);
    EXPECT_EQ(whole, levelled(ColorMode::rgb8, 10, 255, 1));
    // Brings the pixels back, so that the second adjustment starts from the same bytes as the
    // first.
    document->undo();

    // The left half selected: the right half keeps its pixels.
    ASSERT_TRUE(document->selection()->selectRect(0, 0, 4, 4, 0, *context));
    window.present(document);
    nudge(window.blackRow());
    EXPECT_EQ(window.previewRecord()->selectionFlag, 1u);
    QTest::mouseClick(window.okButton(), Qt::LeftButton);
    const std::vector<std::uint8_t> half = layerBytes(*document);
    for (std::size_t row = 0; row < 4; ++row) {
        for (std::size_t byte = 0; byte < 32; ++byte) {
            // A row is 8 pixels of 4 bytes, 32 in all, and the selected left 4 pixels are its
            // first 16 bytes. In row 1, byte 16 is index 48, the first byte that must keep its old
            // value.
            const std::size_t i = row * 32 + byte;
            EXPECT_EQ(half[i], byte < 16 ? whole[i] : original[i])
                << "row " << row << " byte " << byte;
        }
    }
}

TEST_F(LevelsWindowTest, PresentingAgainEndsTheOpenAdjustmentAndResetsTheValues) {
    // All three values are moved first, so that a reset which forgets one of them is noticed.
    nudge(window.blackRow());
    nudge(window.gammaRow());
    QTest::keyClick(window.whiteRow()->slider(), Qt::Key_PageDown);
    // Called while an adjustment is open: the first one must end as if cancelled, without a step
    // or a written pixel, before the second begins.
    window.present(document);
    EXPECT_TRUE(window.isAdjusting());
    EXPECT_EQ(shown(), std::nullopt);
    EXPECT_EQ(layerBytes(*document), original);
    EXPECT_EQ(window.model().blackPoint(), 0.0f);
    EXPECT_EQ(window.model().gamma(), 1.0f);
    EXPECT_EQ(window.model().whitePoint(), 255.0f);
    EXPECT_EQ(window.blackRow()->field()->text(), "0");
    EXPECT_EQ(window.gammaRow()->field()->text(), "1.00");
    EXPECT_EQ(window.whiteRow()->field()->text(), "255");

    // The snapshot is of the layer's own pixels: Cancel now gives them back.
    nudge(window.blackRow());
    QTest::mouseClick(window.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(layerBytes(*document), original);
}

TEST_F(LevelsWindowTest, PresentingWithAFolderOrNothingSelectedLeavesTheAdjustmentAlone) {
    nudge(window.blackRow());
    const QUuid layerID = *document->selectedNodeID();
    document->setSelectedNodeID(std::nullopt);
    // There is no layer to adjust, so the call must return before it ends or resets anything; the
    // black point of 10 stays in the preview.
    window.present(document);
    EXPECT_TRUE(window.isAdjusting());
    EXPECT_EQ(shown(), (std::array<float, 3>{10, 1, 255}));
    document->setSelectedNodeID(layerID);
}

TEST_F(LevelsWindowTest, TheHistogramStaysEmptyUntilCountedAndALateCountIsDropped) {
    // This is the count asked for by SetUp(). It has not run, so the model still holds a histogram
    // of zeros.
    ASSERT_EQ(pending.counts.size(), 1u);
    EXPECT_EQ(window.model().histogram(), LevelsHistogram{});

    // A second layer, all white, presented while the first count is still out.
    addLayer(*document, QStringLiteral("White"), *context);
    gpu::Texture& white = *document->selectedLayer()->layer()->texture();
    // Setting each byte to 0xFF makes all channels of all pixels 255, which puts the whole count
    // into the last bin.
    std::fill(white.deviceData(), white.deviceData() + white.byteSize(), std::byte{0xFF});
    window.present(document);
    ASSERT_EQ(pending.counts.size(), 2u);

    pending.runAt(1);  // the newer count arrives first
    // 8 by 4 pixels, all in bin 255, give 32.
    EXPECT_EQ(window.model().histogram()[255], 32);
    EXPECT_EQ(window.histogramView()->histogram()[255], 32);
    // Removing index 1 left the older request at index 0. Its histogram belongs to the pattern
    // layer, so accepting it would show the wrong layer's counts.
    pending.runAt(0);  // the older one must not replace it
    EXPECT_EQ(window.model().histogram()[255], 32);
}

// The layer does not change before OK, so neither do its thumbnails: a drag only holds back
// composite thumbnails while it runs, and OK marks the layer's thumbnails dirty.
TEST_F(LevelsWindowTest, ASliderDragHoldsBackCompositeThumbnailsUntilItEnds) {
    ThumbnailManager& thumbnails = document->thumbnailManager();
    const QUuid layerID = *document->selectedNodeID();
    QSlider* slider = window.gammaRow()->slider();
    // Worked out before the press, while the slider still has its starting value; the moves below
    // are offsets from this point.
    const QPoint handle = handleCentre(slider);
    QTest::mousePress(slider, Qt::LeftButton, {}, handle);
    // The press alone starts the hold, before any value changes. It has to be matched by exactly
    // one release, or composite thumbnails would stay held back.
    EXPECT_EQ(thumbnails.continuousEditingCount(), 1);
    QTest::mouseMove(slider, handle + QPoint(30, 0));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, handle + QPoint(30, 0));
    EXPECT_EQ(thumbnails.continuousEditingCount(), 0);
    EXPECT_FALSE(thumbnails.dirtyLayerIDs().count(layerID));
    QTest::mouseClick(window.okButton(), Qt::LeftButton);
    EXPECT_TRUE(thumbnails.dirtyLayerIDs().count(layerID));
}

TEST_F(LevelsWindowTest, ADragPreviewsOnlyItsNewestValueOnTheNextTurn) {
    QSlider* slider = window.gammaRow()->slider();
    const QPoint handle = handleCentre(slider);
    QTest::mousePress(slider, Qt::LeftButton, {}, handle);
    QTest::mouseMove(slider, handle + QPoint(20, 0));
    QTest::mouseMove(slider, handle + QPoint(40, 0));
    // Shows that the moves reached the slider; without it, the missing preview below would mean
    // nothing.
    ASSERT_GT(window.model().gamma(), 1.0f);
    EXPECT_EQ(shown(), std::nullopt);
    EXPECT_EQ(turns.size(), 1u);  // one preview waits, however many values passed

    // The waiting turn reads the model when it runs, so it previews the second move and not the
    // first.
    runTurns();
    const float dragged = window.model().gamma();
    EXPECT_EQ(shown(), (std::array<float, 3>{0, dragged, 255}));
    window.applyPreview();  // the newest values, previewed directly
    EXPECT_EQ(shown(), (std::array<float, 3>{0, dragged, 255}));

    // The drag's end shows its last value at once.
    QTest::mouseMove(slider, handle + QPoint(60, 0));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, handle + QPoint(60, 0));
    const float released = window.model().gamma();
    // The last move must change the value, or the next check could not tell a new preview from the
    // old one.
    EXPECT_NE(released, dragged);
    // No turn has run since the release, so this record was made by the release itself.
    EXPECT_EQ(shown(), (std::array<float, 3>{0, released, 255}));
    // A turn left over from the last move may still be queued; running it must not bring back an
    // older value.
    runTurns();
    EXPECT_EQ(shown(), (std::array<float, 3>{0, released, 255}));
    EXPECT_EQ(layerBytes(*document), original);
}

TEST_F(LevelsWindowTest, OkDuringADragRecordsTheValueTheSliderShows) {
    QSlider* slider = window.blackRow()->slider();
    const QPoint handle = handleCentre(slider);
    QTest::mousePress(slider, Qt::LeftButton, {}, handle);
    QTest::mouseMove(slider, handle + QPoint(40, 0));
    ASSERT_GT(window.model().blackPoint(), 0.0f);
    ASSERT_EQ(layerBytes(*document), original);
    // Commits with the button still down and the preview turn still queued, so the value has to
    // come from the model rather than from a record already shown.
    window.commit();
    const std::vector<std::uint8_t> committed = layerBytes(*document);
    EXPECT_NE(committed, original);
    ASSERT_EQ(undoCount(), 1u);
    runTurns();  // the preview that waited has nothing left to do
    EXPECT_EQ(layerBytes(*document), committed);
    // The release arrives after the adjustment has ended and must neither write to the layer nor
    // alter the recorded step.
    QTest::mouseRelease(slider, Qt::LeftButton, {}, handle + QPoint(40, 0));
    EXPECT_EQ(layerBytes(*document), committed);
    document->undo();
    EXPECT_EQ(layerBytes(*document), original);
}

// Levels copies nothing: opening takes no memory, and OK writes the adjusted pixels into a new
// texture while the old one, as it is, becomes the undo step's snapshot.
TEST_F(LevelsWindowTest, OpeningCopiesNothingAndOkKeepsTheOldPixelsAsTheSnapshot) {
    QTest::mouseClick(window.cancelButton(), Qt::LeftButton);
    const std::size_t layerSize = document->rootNodes().front().layer()->texture()->byteSize();
    // Measured with no adjustment open, so that the equality below covers all memory taken by
    // opening.
    const std::size_t closed = context->device->allocatedSize();
    window.present(document);
    ASSERT_TRUE(window.isAdjusting());
    EXPECT_EQ(context->device->allocatedSize(), closed);
    nudge(window.blackRow());
    runTurns();
    QTest::mouseClick(window.okButton(), Qt::LeftButton);
    EXPECT_EQ(undoCount(), 1u);
    EXPECT_NE(layerBytes(*document), original);
    // The new texture accounts for one layerSize. The old texture lives on as the snapshot and was
    // already counted in closed, so a separate copy would break this limit.
    EXPECT_LE(context->device->allocatedSize(), closed + layerSize);
    ASSERT_TRUE(document->undo().ok());
    EXPECT_EQ(layerBytes(*document), original);
}

// Without memory for the new texture or a snapshot, OK changes nothing and records nothing; a
// layer that cannot be read opens the window without an adjustment.
TEST_F(LevelsWindowTest, WithoutMemoryOrAReadableLayerOkChangesNothing) {
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "no memory" : "unreadable");
        // Closes the adjustment left by SetUp() or by the end of the round before, so that the
        // memory is measured with the window closed.
        QTest::mouseClick(window.cancelButton(), Qt::LeftButton);
        const std::size_t countsBefore = pending.counts.size();
        // Leaves 16 bytes, far less than the 128 bytes of an 8 by 4 layer with 4 bytes a pixel, so
        // OK cannot get its new texture.
        context->device->setWorkingSetLimit(context->device->allocatedSize() + 16);
        // In the second round the next command buffer fails as well, and present() is the next to
        // need one to read the layer.
        if (!readable)
            context->device->failNextCommandBuffer();
        window.present(document);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.isAdjusting(), readable);
        // A histogram is only asked for when the layer could be read.
        EXPECT_EQ(pending.counts.size(), countsBefore + (readable ? 1 : 0));
        nudge(window.blackRow());
        runTurns();
        EXPECT_EQ(layerBytes(*document), original);
        // The window closes even though nothing could be written; a failure must leave neither an
        // undo step nor changed pixels.
        QTest::mouseClick(window.okButton(), Qt::LeftButton);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(undoCount(), 0u);
        EXPECT_EQ(layerBytes(*document), original);
        // Gives the next round an open window to cancel. Opening takes no texture memory, so it
        // works under the limit still in force.
        window.present(document);
    }
}

// ---- the document changing under an open adjustment ----

TEST_F(LevelsWindowTest, TheShellEndsTheAdjustmentBeforeItChangesTheDocument) {
    nudge(window.blackRow());
    const std::shared_ptr<Document> other = patternDocument(2, 2, ColorMode::rgb8, *context);
    // A warning about a different document must leave this adjustment open; only the same
    // document, passed next, ends it.
    window.documentWillChange(*other);
    EXPECT_TRUE(window.isAdjusting());
    window.documentWillChange(*document);
    EXPECT_FALSE(window.isAdjusting());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(layerBytes(*document), original);
    EXPECT_EQ(undoCount(), 0u);
}

TEST_F(LevelsWindowTest, AnotherCommandOrAnUndoEndsItAsCancel) {
    // A step of another layer: recorded before the adjustment, undone during it.
    QTest::mouseClick(window.cancelButton(), Qt::LeftButton);
    const QUuid background = *document->selectedNodeID();
    addLayer(*document, QStringLiteral("Other"), *context);
    // The new layer had taken the selection, so it is handed back to the background before the
    // adjustment opens.
    document->setSelectedNodeID(background);
    window.present(document);
    nudge(window.blackRow());
    // Removes the other layer and touches no pixel of the adjusted one, yet any move in the
    // history ends the adjustment.
    document->undo();
    EXPECT_FALSE(window.isAdjusting());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(layerBytes(*document), original);

    // A new command that leaves the layer's pixels alone.
    window.present(document);
    nudge(window.blackRow());
    addLayer(*document, QStringLiteral("Another"), *context);
    EXPECT_FALSE(window.isAdjusting());
    // The added layer has changed the tree and the selection, so the background is looked up by
    // its ID and its texture read directly.
    const std::optional<LayerNode> layer = Document::findNode(background, document->rootNodes());
    EXPECT_EQ(testing::storedBytes(*layer->layer()->texture()), original);
}

TEST_F(LevelsWindowTest, ACommandThatRewroteTheLayerIsNotUndoneBehindTheHistorysBack) {
    nudge(window.blackRow());
    // A preview writes nothing, so despite the name these are the layer's bytes as they were
    // before the slider moved.
    const std::vector<std::uint8_t> adjusted = layerBytes(*document);
    invert(*document, *context);  // over the preview: the shell did not warn the window
    EXPECT_FALSE(window.isAdjusting());
    const std::vector<std::uint8_t> inverted = layerBytes(*document);
    EXPECT_NE(inverted, adjusted);
    // The window must not put the starting pixels back when it ends here: that would wipe out the
    // inversion while its step stayed in the history.
    EXPECT_NE(inverted, original);
    document->undo();
    EXPECT_EQ(layerBytes(*document), adjusted);
}

TEST_F(LevelsWindowTest, AResizeUnderItEndsItWithoutWritingTheOldSize) {
    nudge(window.blackRow());
    ASSERT_TRUE(resizeCanvas(*document, 5, 3, 0, 0, *context));
    EXPECT_FALSE(window.isAdjusting());
    // Both calls come after the end, when the canvas is already 5 by 3, and must do nothing with
    // what was kept for 8 by 4.
    window.applyPreview();
    window.cancel();
    EXPECT_EQ(document->canvasWidth(), 5);
    // A single undo brings back the width of 8, so neither call has recorded a step on top of the
    // resize.
    document->undo();
    EXPECT_EQ(document->canvasWidth(), 8);
}

TEST_F(LevelsWindowTest, ADocumentClosedUnderItEndsIt) {
    nudge(window.blackRow());
    // Gives up the fixture's reference. The window must not own the document itself, or it would
    // live on and the adjustment with it.
    document.reset();
    EXPECT_FALSE(window.isAdjusting());
    window.applyPreview();
    // With no document left, OK has nothing to write but must still close the window.
    QTest::mouseClick(window.okButton(), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace velvik
