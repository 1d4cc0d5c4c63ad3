// The canvas pane and view driven with real Qt events: dispatch to the current tool's handler,
// the temporary hand, the zoom keys, document cycling, wheel scrolling, the scroll indicators
// and re-targeting on a document switch.

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CanvasTestSupport.h"
#include "canvas/CanvasPane.h"
#include "canvas/CanvasRenderer.h"
#include "canvas/CanvasView.h"
#include "canvas/OverlayScrollIndicator.h"
#include "canvas/tools/SelectionToolState.h"
#include "engine/BackgroundCompressor.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "engine/ToolState.h"

namespace velvik::testing {
namespace {

// Records every call it receives, with view points rounded to whole numbers.
class LoggingHandler final : public CanvasToolHandler {
public:
    // The log belongs to the caller and is held by reference, so handlers of two tools can write
    // to separate logs and show which of them a call reached.
    LoggingHandler(Tool tool, std::vector<std::string>& log)
        : CanvasToolHandler({tool}), log_(log) {}

    QCursor cursor(Tool, Qt::KeyboardModifiers, const ToolContext&) override {
        return Qt::CrossCursor;
    }
    void activate(const ToolContext&) override { log_.push_back("activate"); }
    void deactivate(const ToolContext&) override { log_.push_back("deactivate"); }
    // The click count is appended to the entry that record() has just pushed, so record() has to
    // run first.
    void mouseDown(const ToolMouseEvent& e, const ToolContext& c) override {
        record("down", e, c);
        log_.back() += " clicks " + std::to_string(e.clickCount);
    }
    void mouseDragged(const ToolMouseEvent& e, const ToolContext& c) override {
        record("dragged", e, c);
    }
    void mouseUp(const ToolMouseEvent& e, const ToolContext& c) override { record("up", e, c); }
    void mouseMoved(const ToolMouseEvent& e, const ToolContext& c) override {
        record("moved", e, c);
    }
    bool hasOpenEdit() const override { return openEdit; }
    void finishOpenEdit(const ToolContext&) override { log_.push_back("finish"); }
    // Logs the request by its enum number: in the expectations below, 0 is confirm and 1 is
    // cancel. The answer is the openEdit flag, so one switch sets both what hasOpenEdit() reports
    // and whether a request counts as handled.
    bool handleRequest(ToolRequest request, const ToolContext&) override {
        log_.push_back("request " + std::to_string(static_cast<int>(request)));
        return openEdit;
    }
    // A key equal to consumedKey is reported as used up, which keeps the view from acting on it.
    // The default of 0 lets Space through to the view.
    bool keyDown(const ToolKeyEvent& e, const ToolContext&) override {
        log_.push_back("keyDown " + std::to_string(e.key));
        return e.key == consumedKey;
    }
    void flagsChanged(Qt::KeyboardModifiers modifiers, const ToolContext&) override {
        log_.push_back("flags " + std::to_string(modifiers.toInt()));
    }
    // Logs the name of the document in the context, which shows whether the call comes while the
    // old document is still the current one.
    void documentWillChange(const ToolContext& c) override {
        log_.push_back(c.document ? "leaving " + c.document->name().toStdString() : "leaving");
    }

    int consumedKey = 0;
    bool openEdit = false;

private:
    // Leaves out the context's document while there is one and marks its absence, so a call made
    // without a document fails the comparison of logs.
    void record(const char* what, const ToolMouseEvent& e, const ToolContext& c) {
        log_.push_back(std::string(what) + " " + std::to_string(qRound(e.point.x())) + "," +
                       std::to_string(qRound(e.point.y())) + (c.document ? "" : " no document"));
    }
    std::vector<std::string>& log_;
};

// A 500 x 300 pane showing a 100 x 100 document, with logging handlers for the move and hand tools
// and move selected. The other tools keep what the pane gave them. Events are sent synchronously
// to the view, so their effects can be checked right after the call, except for those the view
// delays.
class CanvasViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        pane.resize(500, 300);
        pane.show();
        document = makeDocument(*context, ColorMode::rgb8, 100, 100);
        ASSERT_NE(document, nullptr);
        pane.setDocument(document);
        auto handler = std::make_unique<LoggingHandler>(Tool::move, log);
        // The raw pointer is taken before ownership passes to the view, and lets a test set the
        // handler's flags later.
        moveHandler = handler.get();
        view().registerHandler(std::move(handler));
        view().registerHandler(std::make_unique<LoggingHandler>(Tool::hand, handLog));
        toolState.selectTool(Tool::move);
        // Drops whatever registering and selecting have logged, so that each test starts from an
        // empty log with move already active.
        log.clear();
    }

    CanvasView& view() { return pane.canvasView(); }

    // Builds the event as Qt would deliver it: a move names no button of its own, and buttons is
    // the state after the event, which is why release() passes none. The timestamp advances before
    // each event, so timestampStep is the time since the one before.
    void mouse(QEvent::Type type, QPointF point, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, point, view().mapToGlobal(point), button, buttons, modifiers);
        timestamp += timestampStep;
        event.setTimestamp(timestamp);
        QApplication::sendEvent(&view(), &event);
    }
    void press(QPointF p) { mouse(QEvent::MouseButtonPress, p, Qt::LeftButton); }
    void drag(QPointF p) { mouse(QEvent::MouseMove, p, Qt::LeftButton); }
    void release(QPointF p) { mouse(QEvent::MouseButtonRelease, p, Qt::NoButton); }

    // The modifiers are those held before the key changes, as X11 reports them: a press of Shift
    // comes without Shift, its release with it.
    void key(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             bool autoRepeat = false) {
        QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
        QApplication::sendEvent(&view(), &event);
    }

    std::vector<QString> observe(std::initializer_list<QString> names) {
        for (const QString& name : names)
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(
                name, &pane, [this, name](Document*) { posted.push_back(name); }));
        return {};
    }
    void TearDown() override {
        for (auto token : tokens)
            NotificationCenter::defaultCenter().removeObserver(token);
    }

    std::unique_ptr<gpu::GpuContext> context = makeTestContext();
    ToolState toolState;
    // Built from the context and the tool state, so it has to stay declared below both: members
    // are constructed in order of declaration and destroyed in reverse.
    CanvasPane pane{*context, toolState};
    std::shared_ptr<Document> document;
    std::vector<std::string> log;
    std::vector<std::string> handLog;
    LoggingHandler* moveHandler = nullptr;
    std::uint64_t timestamp = 0;
    // Far apart by default: no double clicks unless a test says so.
    std::uint64_t timestampStep = 1000;
    std::vector<NotificationCenter::Token> tokens;
    std::vector<QString> posted;
};

// Showing a document readies memory of its selected layer's size in the background, so that
// the first whole-layer edit writes its result into mapped pages instead of fresh ones.
// The memory is held while the document is shown, however long the pool keeps other blocks,
// follows its size, and is let go when it no longer is shown.
TEST(CanvasViewFirstEditTest, ShowingADocumentReadiesMemoryForItsFirstEdit) {
    // Keeps every block, small as the layer is here, for a millisecond.
    const auto context = makeTestContext(std::size_t{256} << 20,
                                         gpu::MemoryKeeping{1, std::chrono::milliseconds{1}});
    ToolState toolState;
    CanvasPane pane{*context, toolState};
    const std::shared_ptr<Document> document = makeDocument(*context, ColorMode::rgb16, 100, 100);
    ASSERT_NE(document, nullptr);
    const auto selected = makeColorLayer(*context, *document, {0.2f, 0.3f, 0.4f, 1});
    document->setRootNodes({selected});
    document->setSelectedNodeID(selected->id());
    const gpu::Texture& layer = *selected->texture();
    const gpu::DeviceMemoryPool& pool = context->device->memoryPool();
    ASSERT_EQ(pool.keptBytes(), 0u);

    // The memory is readied and let go in the background, so the count is polled, for ten seconds
    // at most. The last comparison tells success from a timeout.
    const auto keepsInTime = [&pool](std::size_t bytes) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pool.keptBytes() != bytes && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return pool.keptBytes() == bytes;
    };
    pane.setDocument(document);
    ASSERT_TRUE(keepsInTime(layer.byteSize()));
    // Twenty times the millisecond for which the pool keeps a block by itself: if the bytes are
    // still there, it is the shown document that holds them.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(pool.keptBytes(), layer.byteSize());

    const gpu::DeviceMemoryPool::Counters before = pool.counters();
    // The same format and size as the layer, as a whole-layer edit would ask for. The request has
    // to be met from the kept block: the fresh count stands still and the reused count grows by
    // exactly one layer.
    gpu::TexturePtr result = context->device->makeTextureForOverwrite(
        {layer.pixelFormat(), layer.width(), layer.height()});
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(pool.counters().freshBytes, before.freshBytes);
    EXPECT_EQ(pool.counters().reusedBytes, before.reusedBytes + layer.byteSize());

    // The texture has to be let go before the next wait, for its block counts as kept again only
    // once nobody uses it.
    result.reset();
    ASSERT_TRUE(keepsInTime(layer.byteSize()));
    // It follows the size of the document's layers (here as a resize sets it).
    document->setCanvasWidth(50);
    // A width of 50 instead of 100 at the same height and format takes half the bytes.
    ASSERT_TRUE(keepsInTime(layer.byteSize() / 2));
    pane.setDocument(nullptr);
    EXPECT_TRUE(keepsInTime(0));
}

// A move with the left button held arrives as a drag, one without it as a plain move. Points count
// from the top left corner of the view, not from that of the canvas.
TEST_F(CanvasViewTest, MouseEventsReachTheCurrentHandlerWithTopLeftPoints) {
    press({10, 20});
    drag({15, 25});
    release({30, 40});
    mouse(QEvent::MouseMove, {31, 41}, Qt::NoButton);
    EXPECT_EQ(log, (std::vector<std::string>{"down 10,20 clicks 1", "dragged 15,25", "up 30,40",
                                             "moved 31,41"}));
}

TEST_F(CanvasViewTest, SecondPressCloseInTimeAndPlaceCountsAsADoubleClick) {
    press({10, 10});
    // The press before this line came at 1000, the release comes at 1050 and the second press at
    // 1100: 100 ms and one point apart. Both are sent as plain presses, so the view has to count
    // the clicks itself.
    timestampStep = 50;
    release({10, 10});
    press({11, 10});
    release({11, 10});
    EXPECT_EQ(log[2], "down 11,10 clicks 2");
}

TEST_F(CanvasViewTest, ToolChangeDuringADragEndsTheGestureOfTheOldHandler) {
    press({10, 20});
    drag({50, 60});
    // The old handler gets a release at the last dragged point, 50,60, before it is deactivated,
    // so it is never left in the middle of a gesture. The drag and release that follow belong to
    // no handler.
    toolState.selectTool(Tool::hand);
    drag({70, 80});
    release({70, 80});
    EXPECT_EQ(log, (std::vector<std::string>{"down 10,20 clicks 1", "dragged 50,60", "up 50,60",
                                             "deactivate"}));
    // The new handler sees nothing of the old gesture.
    EXPECT_EQ(handLog, (std::vector<std::string>{"activate"}));
}

// A tool key pressed while a marquee is dragged: the marquee is finished where the pointer
// was, its undo step recorded and its outline cleared, instead of being left half-done.
TEST_F(CanvasViewTest, ToolChangeDuringAMarqueeDragRecordsItAndClearsTheOutline) {
    toolState.selectTool(Tool::rectangleSelect);
    // At zoom 1 the canvas begins at (200, 100) in the view, so the marquee goes from document
    // point (10, 10) to (30, 40) by the time the tool changes.
    press({210, 110});
    drag({230, 140});
    ASSERT_TRUE(view().selectionToolState().dragPathLayer()->dragPath());
    toolState.selectTool(Tool::move);
    release({240, 150});
    EXPECT_FALSE(view().selectionToolState().dragPathLayer()->dragPath());
    ASSERT_EQ(document->undoStack().operations().size(), 1u);
    EXPECT_EQ(document->undoStack().operations()[0]->actionName(), "Rectangle Select");
    EXPECT_TRUE(document->selection()->contains(25, 35, *context));
    // The late release at (240, 150) is document point (40, 50). Had it still stretched the
    // marquee, (35, 45) would be selected too.
    EXPECT_FALSE(document->selection()->contains(35, 45, *context));
    EXPECT_EQ(document->dragSize(), std::nullopt);
}

// The shell's requests reach the current handler after a drag under way has been finished as
// if released, so that the drag's step lands first.
TEST_F(CanvasViewTest, RequestsAndFinishingReachTheCurrentHandlerAfterTheDragEnds) {
    EXPECT_FALSE(view().hasOpenEdit());
    press({10, 20});
    drag({50, 60});
    // The handler's own flag is still false here: a drag under way counts as an open edit by
    // itself.
    EXPECT_TRUE(view().hasOpenEdit());
    // False is the handler's answer, passed on by the view. The drag has been ended all the same,
    // as if released at 50,60, so the later drag and release reach nobody.
    EXPECT_FALSE(view().offerRequest(ToolRequest::cancel));
    EXPECT_FALSE(view().hasOpenEdit());
    drag({70, 80});
    release({70, 80});
    EXPECT_EQ(log, (std::vector<std::string>{"down 10,20 clicks 1", "dragged 50,60", "up 50,60",
                                             "request 1"}));

    log.clear();
    moveHandler->openEdit = true;
    EXPECT_TRUE(view().hasOpenEdit());
    EXPECT_TRUE(view().offerRequest(ToolRequest::confirm));
    press({5, 5});
    // Ends the press first, with a release at 5,5, and then asks the handler to finish what it has
    // open. In the other order the release could start or change an edit after the finish.
    view().finishOpenEdits();
    EXPECT_EQ(log,
              (std::vector<std::string>{"request 0", "down 5,5 clicks 1", "up 5,5", "finish"}));
}

TEST_F(CanvasViewTest, UndoRefreshesTheMoveToolOnlyWhileItIsCurrent) {
    NotificationCenter::defaultCenter().post(notifications::undoRedoPerformed);
    // The refresh is a second activate, without a deactivate before it.
    EXPECT_EQ(log, (std::vector<std::string>{"activate"}));
    toolState.selectTool(Tool::hand);
    // Removes the deactivate that the change of tool has logged, so that the check below sees just
    // the effect of the notification.
    log.clear();
    NotificationCenter::defaultCenter().post(notifications::activeLayerChanged);
    EXPECT_TRUE(log.empty());
}

TEST_F(CanvasViewTest, ReselectingTheSameToolKeepsItsHandlerActive) {
    toolState.selectTool(Tool::move);
    // An empty log rules out a deactivate and activate pair as well as a lone call.
    EXPECT_TRUE(log.empty());
}

TEST_F(CanvasViewTest, BrushHasNoHandlerAndTheOldHandlerIsDeactivated) {
    toolState.selectTool(Tool::brush);
    press({10, 10});
    release({10, 10});
    // The press and the release are dropped: with no handler for the tool, the view must not fall
    // back on the one before it.
    EXPECT_EQ(log, (std::vector<std::string>{"deactivate"}));
    EXPECT_EQ(view().currentToolHandler(), nullptr);
}

TEST_F(CanvasViewTest, SpaceHoldsTheHandAndIgnoresRepeatsOfPressAndRelease) {
    const auto space = [this](bool pressed, bool autoRepeat) {
        view().spaceKey({Qt::Key_Space, Qt::NoModifier, autoRepeat}, pressed);
    };
    space(true, false);
    EXPECT_EQ(toolState.toolStack(), (std::vector<Tool>{Tool::move, Tool::hand}));
    // Repeats marked as such, and a repeat that X11 sends as a plain release and press.
    space(true, true);
    space(false, true);
    space(true, true);
    // A release only starts a delay, and a press within it calls the release off. This pair
    // therefore leaves the hand where it was, without popping and pushing it.
    space(false, false);
    space(true, false);
    // Twice the delay, so that a release still pending from the pair above would have taken effect
    // by now.
    QTest::qWait(2 * CanvasView::kSpaceReleaseDelayMs);
    EXPECT_EQ(toolState.toolStack(), (std::vector<Tool>{Tool::move, Tool::hand}));
    // The real release ends the hand a moment later.
    space(false, false);
    EXPECT_EQ(toolState.toolStack(), (std::vector<Tool>{Tool::move, Tool::hand}));
    // However late a busy machine runs the delay.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return toolState.toolStack() == std::vector<Tool>{Tool::move}; }));
}

TEST_F(CanvasViewTest, APressRightAfterTheSpaceReleaseGoesToTheToolUnderTheHand) {
    view().spaceKey({Qt::Key_Space}, true);
    // No event loop runs between this release and the press below, so the delay cannot have ended
    // by itself: it is the press that ends the hand early.
    view().spaceKey({Qt::Key_Space}, false);
    log.clear();
    press({10, 20});
    EXPECT_EQ(toolState.toolStack(), (std::vector<Tool>{Tool::move}));
    // The activate comes after the log was cleared, which places the return to the move tool at
    // the press, and before the down, so the handler is active when it gets the press.
    EXPECT_EQ(log, (std::vector<std::string>{"activate", "down 10,20 clicks 1"}));
    EXPECT_EQ(handLog, (std::vector<std::string>{"activate", "deactivate"}));
}

TEST_F(CanvasViewTest, SpaceConsumedByTheHandlerPushesNothing) {
    moveHandler->consumedKey = Qt::Key_Space;
    // The handler is offered the key before the view uses it for the hand. A handler that takes
    // Space, as an editor of text might, thus keeps the tool from changing under it.
    view().spaceKey({Qt::Key_Space}, true);
    EXPECT_EQ(toolState.toolStack(), (std::vector<Tool>{Tool::move}));
}

TEST_F(CanvasViewTest, ModifierKeysReachTheHandlerAsTheNewState) {
    // Qt's event still carries the state before the key, so the view has to add Shift on the press
    // and take it away on the release.
    key(QEvent::KeyPress, Qt::Key_Shift);
    key(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(log,
              (std::vector<std::string>{"flags " + std::to_string(Qt::ShiftModifier), "flags 0"}));
}

TEST_F(CanvasViewTest, ZoomKeyAndRequestsZoomAboutTheViewCentre) {
    // Large enough that the offsets needed to hold the centre stay within their limits at each
    // zoom used. A canvas smaller than the view would be centred instead and the point would move.
    auto big = makeDocument(*context, ColorMode::rgb8, 2000, 2000);
    pane.setDocument(big);
    big->setZoomLevelIndex(Document::kActualSizeZoomIndex);
    big->setCustomZoomLevel(std::nullopt);
    big->setViewportOffset({600, 700});
    const QPointF centre(250, 150);
    const QPointF before = *view().viewToDocument(centre);
    QTest::keyClick(&view(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(big->zoom(), 2.0);
    // The centre shows document point (600 + 250, 700 + 150) = (850, 850). At zoom 2 the view
    // spans 250 x 150 document points, so the offset has to become (725, 775).
    EXPECT_EQ(*view().viewToDocument(centre), before);
    // The other zoom keys are the menu's; they reach the canvas as its requests.
    NotificationCenter::defaultCenter().post(notifications::zoomOut);
    NotificationCenter::defaultCenter().post(notifications::zoomOut);
    // Two steps down the table from 2: first 1, then 2/3.
    EXPECT_DOUBLE_EQ(big->zoom(), 2.0 / 3.0);
    EXPECT_EQ(*view().viewToDocument(centre), before);
    NotificationCenter::defaultCenter().post(notifications::zoomActualSize);
    EXPECT_EQ(big->zoom(), 1.0);
    NotificationCenter::defaultCenter().post(notifications::zoomFitOnScreen);
    // Fitting leaves 20 points free on each side. The height decides: 260 / 2000 = 0.13 is less
    // than 460 / 2000 = 0.23. The canvas is then 260 points each way and fits the view, so its
    // offset is zero.
    EXPECT_DOUBLE_EQ(big->zoom(), (300.0 - 40) / 2000);
    EXPECT_EQ(big->viewportOffset(), QPointF(0, 0));
    // Ctrl-Shift is not Ctrl: nothing happens.
    QTest::keyClick(&view(), Qt::Key_Equal, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(big->zoom(), (300.0 - 40) / 2000);
}

TEST_F(CanvasViewTest, WheelScrollsByPixelsOrFortyPerNotchOverTheZoom) {
    auto big = makeDocument(*context, ColorMode::rgb8, 2000, 2000);
    pane.setDocument(big);
    big->setCustomZoomLevel(2.0);
    big->setViewportOffset({500, 500});
    // Carries both a pixel delta and a full notch, and the pixels win: 10 / 2 = 5 document points,
    // from 500 to 495. The notch would have given 480.
    QWheelEvent precise({100, 100}, view().mapToGlobal(QPointF(100, 100)), QPoint(0, 10),
                        QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view(), &precise);
    EXPECT_EQ(big->viewportOffset(), QPointF(500, 495));
    // Without a pixel delta the notch counts: 40 view points at zoom 2 are 20 document points, and
    // a negative delta raises the offset, from 495 to 515.
    QWheelEvent notch({100, 100}, view().mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view(), &notch);
    EXPECT_EQ(big->viewportOffset(), QPointF(500, 515));
}

TEST_F(CanvasViewTest, AltWheelZoomsOneLevelPerNotchAboutThePointer) {
    auto big = makeDocument(*context, ColorMode::rgb8, 2000, 2000);
    pane.setDocument(big);
    big->setCustomZoomLevel(std::nullopt);
    big->setZoomLevelIndex(Document::kActualSizeZoomIndex);
    big->setViewportOffset({500, 500});
    const QPointF pointer(100, 80);
    const QPointF before = *view().viewToDocument(pointer);
    QWheelEvent notch(pointer, view().mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::AltModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view(), &notch);
    EXPECT_EQ(big->zoom(), 2.0);
    // The pointer is over (600, 580) at zoom 1, and the offset has to go from (500, 500) to (550,
    // 540) for it to stay there at zoom 2.
    EXPECT_EQ(*view().viewToDocument(pointer), before);
}

TEST_F(CanvasViewTest, IndicatorsShowTheVisibleExtentAndHideWhenTheCanvasFits) {
    EXPECT_TRUE(pane.horizontalIndicator().isHidden());
    EXPECT_TRUE(pane.verticalIndicator().isHidden());
    auto wide = makeDocument(*context, ColorMode::rgb8, 2000, 100);
    pane.setDocument(wide);
    wide->setCustomZoomLevel(1.0);
    wide->setViewportOffset({0, 0});
    pane.updateScrollIndicators();
    EXPECT_FALSE(pane.horizontalIndicator().isHidden());
    EXPECT_TRUE(pane.verticalIndicator().isHidden());
    // The scrollable extent includes the half view allowed beyond either edge: 250 + 2000 + 250 =
    // 2500, of which the view shows 500, hence 0.2.
    EXPECT_DOUBLE_EQ(pane.horizontalIndicator().knobProportion(), 0.2);
    // The offset runs from -250 to 1750, so an offset of 0 lies 250 / 2000 = 0.125 of the way
    // along.
    EXPECT_DOUBLE_EQ(pane.horizontalIndicator().value(), 0.125);
}

TEST_F(CanvasViewTest, KnobGeometryKeepsAMinimumLengthAndPutsValueZeroAtTheStart) {
    OverlayScrollIndicator horizontal(Qt::Horizontal);
    horizontal.resize(200, 10);
    horizontal.setKnobProportion(0.05);
    horizontal.setValue(1.0);
    // A proportion of 0.05 would give a knob of 10 points, which is raised to 24. At value 1 it
    // ends with the track, so it starts at 200 - 24 = 176.
    EXPECT_EQ(horizontal.knobRect(), QRectF(176, 0, 24, 10));
    OverlayScrollIndicator vertical(Qt::Vertical);
    vertical.resize(10, 200);
    vertical.setKnobProportion(0.5);
    vertical.setValue(0.0);
    EXPECT_EQ(vertical.knobRect(), QRectF(0, 0, 10, 100));
}

TEST_F(CanvasViewTest, DraggingTheKnobToTheEndScrollsToTheLastVisibleExtent) {
    auto wide = makeDocument(*context, ColorMode::rgb8, 2000, 100);
    pane.setDocument(wide);
    wide->setCustomZoomLevel(1.0);
    // Gives the indicator the proportion and value of the new document, on which the knob's
    // rectangle below depends.
    pane.updateScrollIndicators();
    OverlayScrollIndicator& indicator = pane.horizontalIndicator();
    const QPointF knob = indicator.knobRect().center();
    QTest::mousePress(&indicator, Qt::LeftButton, {}, knob.toPoint());
    // Goes far past the end of the track, so the value has to stop at 1 and the offset at its
    // upper limit of 1750, half a view before the right edge.
    QMouseEvent move(QEvent::MouseMove, knob + QPointF(1000, 0),
                     indicator.mapToGlobal(knob + QPointF(1000, 0)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&indicator, &move);
    EXPECT_DOUBLE_EQ(wide->viewportOffset().x(), 2000 - 250);
}

TEST_F(CanvasViewTest, SwitchingDocumentsRetargetsWithoutRebuildingHandlers) {
    auto second = makeDocument(*context, ColorMode::rgb8, 50, 50);
    second->setName(QStringLiteral("Second"));
    CanvasView* viewBefore = &view();
    pane.setDocument(second);
    EXPECT_EQ(&view(), viewBefore);
    EXPECT_EQ(view().document(), second);
    EXPECT_EQ(pane.renderer().document(), second);
    EXPECT_EQ(view().handler(Tool::move), moveHandler);
    // The notice comes while the context still holds the old document, so a handler can finish its
    // work there. No deactivate is logged, as the tool stays the same.
    EXPECT_EQ(log, (std::vector<std::string>{"leaving Test"}));
    // A newly shown document gets its initial zoom at once, the pane having a size.
    EXPECT_FALSE(second->needsInitialZoom());
}

TEST_F(CanvasViewTest, PointerOutsideTheCanvasClearsTheCursorPosition) {
    // The 100 x 100 canvas lies centred at (200, 100) at zoom 1.
    document->setCustomZoomLevel(1.0);
    // The pointer is 12.7 and 3.2 points into the canvas, and the position kept is the whole pixel
    // below, (12, 3).
    mouse(QEvent::MouseMove, {212.7, 103.2}, Qt::NoButton);
    EXPECT_EQ(document->cursorDocumentPosition(), QPointF(12, 3));
    // Only 0.1 to the left of the canvas: cutting -0.1 off towards zero would give pixel 0 and
    // take the point for one inside.
    mouse(QEvent::MouseMove, {199.9, 105}, Qt::NoButton);
    EXPECT_EQ(document->cursorDocumentPosition(), std::nullopt);
}

TEST_F(CanvasViewTest, DropsAcceptOnlyImageExtensionsInAnyCase) {
    struct Case {
        const char* path;
        bool accepted;
    };
    // The paths are mere names, for which no file is created here, so the answer has to come from
    // the extension alone.
    for (const Case& c :
         {Case{"/tmp/photo.JPG", true}, Case{"/tmp/a.webp", true}, Case{"/tmp/scan.bmp", false},
          Case{"/tmp/art.quelm", false}, Case{"/tmp/notes.txt", false}})
        EXPECT_EQ(CanvasView::isAcceptedImageFile(QString::fromUtf8(c.path)), c.accepted) << c.path;

    std::vector<QString> dropped;
    pane.setOnImageFileDropped([&](const QString& path) { dropped.push_back(path); });
    QMimeData mime;
    // One accepted file is enough for the drag to be taken. The drop then passes on the accepted
    // paths in their order and leaves out b.bmp.
    mime.setUrls({QUrl::fromLocalFile("/tmp/a.png"), QUrl::fromLocalFile("/tmp/b.bmp"),
                  QUrl::fromLocalFile("/tmp/c.TIF")});
    QDragEnterEvent enter({10, 10}, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view(), &drop);
    EXPECT_EQ(dropped, (std::vector<QString>{"/tmp/a.png", "/tmp/c.TIF"}));

    QMimeData refused;
    refused.setUrls({QUrl::fromLocalFile("/tmp/doc.pdf")});
    QDragEnterEvent refusedEnter({10, 10}, Qt::CopyAction, &refused, Qt::LeftButton,
                                 Qt::NoModifier);
    QApplication::sendEvent(&view(), &refusedEnter);
    EXPECT_FALSE(refusedEnter.isAccepted());
}

TEST_F(CanvasViewTest, FrameLoopStopsOnceAFrameComesBackUnchanged) {
    view().setNeedsDisplay();
    EXPECT_TRUE(view().isAnimating());
    // Frames are drawn straight into an image, as a paint of the widget would.
    QImage target(view().size(), QImage::Format_ARGB32_Premultiplied);
    // The first frame shows the change that was asked for. The second finds nothing new, and that
    // is what stops the loop, so one render would not do.
    view().render(&target);
    view().render(&target);
    EXPECT_FALSE(view().isAnimating());
}

// An input anywhere in the application may commit an edit: the snapshot's compression waits
// for the frame that shows it, so that the frame has the cores; a hidden view does not keep
// it waiting.
TEST_F(CanvasViewTest, BackgroundCompressionWaitsForTheFrameAnInputOwes) {
    // The compressor is shared by the whole process, so its state may stem from earlier work. The
    // render below pays off any frame still owed before the first check.
    BackgroundCompressor& pool = BackgroundCompressor::shared();
    QImage target(view().size(), QImage::Format_ARGB32_Premultiplied);
    view().render(&target);
    ASSERT_FALSE(pool.heldBack());

    QWidget elsewhere;  // a panel or a menu: the input need not reach the canvas
    const auto input = [&elsewhere] {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_F13, Qt::NoModifier);
        QApplication::sendEvent(&elsewhere, &event);
    };
    input();
    EXPECT_TRUE(pool.heldBack());
    std::atomic<bool> ran{false};
    // Work is accepted while the pool is held back and waits in it. The flag is atomic because the
    // job may run on another thread, and the wait for idle below makes sure that it has run before
    // the flag is read.
    ASSERT_TRUE(pool.submit([&ran] { ran = true; }));
    view().render(&target);
    EXPECT_FALSE(pool.heldBack());
    pool.waitUntilIdle();
    EXPECT_TRUE(ran);

    // Left to the main loop, the frame loop paints and lets it go (or the limit does).
    input();
    // The hold is set while the input is being dispatched, before any frame, so work submitted by
    // the input's own handler would already wait.
    EXPECT_TRUE(pool.heldBack());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !pool.heldBack(); }, 5 * CanvasView::kFrameHoldLimitMs));

    // A hidden view paints no frame that could end the hold, so an input must not begin one.
    pane.hide();
    input();
    EXPECT_FALSE(pool.heldBack());
}

}  // namespace
}  // namespace velvik::testing
