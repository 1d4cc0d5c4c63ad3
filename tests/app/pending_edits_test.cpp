// Edits the window keeps open outside the undo history (an open polygon, a free transform in
// progress, a Levels preview) meet the shell's keys and commands on the real main window.

#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>

#include "ShellFixture.h"
#include "app/AppActions.h"
#include "app/ContentView.h"
#include "app/DocumentTabBar.h"
#include "app/dialogs/LevelsValueRow.h"
#include "app/dialogs/LevelsWindow.h"
#include "canvas/CanvasView.h"
#include "canvas/tools/LassoSelectToolHandler.h"
#include "commands/PixelCommands.h"
#include "commands/SelectionCommands.h"
#include "engine/Layer.h"
#include "fileio/DocumentLoad.h"
#include "panels/InspectorPane.h"
#include "panels/LayerPanelView.h"

namespace velvik::testing {
namespace {

class PendingEditsTest : public ShellFixture {
protected:
    // A document of mid grey (one "Fill" step), shown on the canvas.
    DocumentPtr addGreyDocument() {
        const DocumentPtr document = addDocument("Doc", 32, 32);
        fill(*document, {0.5f, 0.5f, 0.5f, 1.0f}, std::nullopt, state().gpuContext());
        QCoreApplication::processEvents();
        return document;
    }

    CanvasView& canvas() const {
        CanvasView* view = window->contentView()->activeCanvasView();
        EXPECT_NE(view, nullptr);
        return *view;
    }
    QPoint viewPoint(double x, double y) const {
        return canvas().documentToView(QPointF(x, y)).value_or(QPointF()).toPoint();
    }
    std::vector<std::byte> layerPixels(const Document& document) const {
        return textureBytes(*Document::allLayers(document.rootNodes()).front()->texture());
    }
    std::optional<QString> undoName(const Document& document) const {
        return document.undoStack().undoActionName();
    }
    std::optional<QString> redoName(const Document& document) const {
        return document.undoStack().redoActionName();
    }
};

// ---- the polygonal lasso's keys ----

class PolygonKeysTest : public PendingEditsTest {
protected:
    PolyLassoSelectToolHandler& polygon() const {
        auto* handler =
            dynamic_cast<PolyLassoSelectToolHandler*>(canvas().handler(Tool::polygonalLassoSelect));
        EXPECT_NE(handler, nullptr);
        return *handler;
    }
    // Three corners, the first with Shift so that the press inside the selection adds to it
    // rather than moving it.
    void openPolygon() {
        state().toolState().selectTool(Tool::polygonalLassoSelect);
        QTest::mouseClick(&canvas(), Qt::LeftButton, Qt::ShiftModifier, viewPoint(4, 4));
        QTest::mouseClick(&canvas(), Qt::LeftButton, Qt::NoModifier, viewPoint(26, 4));
        QTest::mouseClick(&canvas(), Qt::LeftButton, Qt::NoModifier, viewPoint(26, 26));
        ASSERT_TRUE(polygon().isActive());
        ASSERT_EQ(polygon().corners().size(), 3u);
    }
};

TEST_F(PolygonKeysTest, EscapeAndBackspaceGoToAnOpenPolygonAndNothingElse) {
    const DocumentPtr document = addGreyDocument();
    selectAll(*document, state().gpuContext());
    const std::size_t steps = document->undoStack().operations().size();
    const std::vector<std::byte> pixels = layerPixels(*document);

    // Backspace takes back the last corner: no pixels are cleared.
    openPolygon();
    pressKey(Qt::Key_Backspace);
    EXPECT_TRUE(polygon().isActive());
    EXPECT_EQ(polygon().corners().size(), 2u);
    EXPECT_EQ(layerPixels(*document), pixels);
    EXPECT_EQ(document->undoStack().operations().size(), steps);

    // Escape drops the polygon; the selection stays.
    pressKey(Qt::Key_Escape);
    EXPECT_FALSE(polygon().isActive());
    ASSERT_TRUE(document->selection());
    EXPECT_TRUE(document->selection()->hasSelection());
    EXPECT_EQ(document->undoStack().operations().size(), steps);

    // The keys reach the polygon whatever has the focus.
    openPolygon();
    window->contentView()->tabBar()->setFocus();
    pressKey(Qt::Key_Delete);
    EXPECT_EQ(polygon().corners().size(), 2u);
    pressKey(Qt::Key_Escape);
    EXPECT_FALSE(polygon().isActive());
    EXPECT_TRUE(document->selection()->hasSelection());
    EXPECT_EQ(layerPixels(*document), pixels);
}

TEST_F(PolygonKeysTest, WithoutAnOpenPolygonEscapeDeselectsAndBackspaceClears) {
    const DocumentPtr document = addGreyDocument();
    state().toolState().selectTool(Tool::polygonalLassoSelect);
    selectAll(*document, state().gpuContext());
    pressKey(Qt::Key_Escape);
    EXPECT_FALSE(document->selection()->hasSelection());
    EXPECT_EQ(undoName(*document), std::optional<QString>("Deselect"));

    selectAll(*document, state().gpuContext());
    const std::vector<std::byte> pixels = layerPixels(*document);
    pressKey(Qt::Key_Backspace);
    EXPECT_EQ(undoName(*document), std::optional<QString>("Clear"));
    EXPECT_NE(layerPixels(*document), pixels);
}

// ---- a drag under way ----

// A key pressed while the mouse button is still down finishes the drag as if released, so the
// drag's undo step lands before the command's and every step stays reachable.
class DragUnderWayTest : public PendingEditsTest {
protected:
    struct Drag {
        const char* name;
        Tool tool;
        const char* step;
        std::vector<QPointF> points;  // the press, then the moves
    };
    static std::vector<Drag> drags() {
        return {
            {"move", Tool::move, "Move", {{16, 16}, {17.5, 16}, {19, 16}}},
            {"marquee", Tool::rectangleSelect, "Rectangle Select", {{4, 4}, {10, 10}, {20, 20}}},
            {"lasso", Tool::lassoSelect, "Lasso Select", {{4, 4}, {20, 4}, {20, 20}, {4, 20}}},
            {"wand", Tool::magicWand, "Magic Wand", {{16, 16}, {20, 16}, {26, 16}}},
        };
    }
    void startDrag(const Drag& drag) {
        state().toolState().selectTool(drag.tool);
        QTest::mousePress(&canvas(), Qt::LeftButton, Qt::NoModifier,
                          viewPoint(drag.points[0].x(), drag.points[0].y()));
        for (std::size_t i = 1; i < drag.points.size(); ++i)
            QTest::mouseMove(&canvas(), viewPoint(drag.points[i].x(), drag.points[i].y()));
    }
    void release(const Drag& drag) {
        QTest::mouseRelease(&canvas(), Qt::LeftButton, Qt::NoModifier,
                            viewPoint(drag.points.back().x(), drag.points.back().y()));
    }
    QStringList stepNames(const Document& document) const {
        QStringList names;
        for (const auto& step : document.undoStack().operations())
            names << step->actionName();
        return names;
    }
};

TEST_F(DragUnderWayTest, AFillDuringADragLandsAfterTheDragsStep) {
    for (const Drag& drag : drags()) {
        SCOPED_TRACE(drag.name);
        const DocumentPtr document = addGreyDocument();
        const float tolerance = state().toolState().magicWandSettings().tolerance;
        const std::vector<std::byte> grey = layerPixels(*document);
        startDrag(drag);
        // A drag only previews its change: the layer is untouched until it finishes.
        const std::vector<std::byte> preview = layerPixels(*document);
        EXPECT_EQ(preview, grey);
        pressKey(Qt::Key_Backspace, Qt::AltModifier);
        // The wand's dragged tolerance was for its gesture only.
        EXPECT_EQ(state().toolState().magicWandSettings().tolerance, tolerance);
        release(drag);
        EXPECT_EQ(stepNames(*document), QStringList({"Fill", drag.step, "Fill"}));
        const std::vector<std::byte> filled = layerPixels(*document);
        EXPECT_NE(filled, preview);
        pressKey(Qt::Key_Z, Qt::ControlModifier);
        std::vector<std::byte> moved;
        if (drag.tool == Tool::move) {
            moved = layerPixels(*document);
            EXPECT_NE(moved, grey);  // the moved pixels
        }
        pressKey(Qt::Key_Z, Qt::ControlModifier);
        if (drag.tool == Tool::move) {
            EXPECT_EQ(layerPixels(*document), grey);
            pressKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_EQ(layerPixels(*document), moved);
            pressKey(Qt::Key_Z, Qt::ControlModifier);
        }
        EXPECT_FALSE(document->selection() && document->selection()->hasSelection());
        EXPECT_EQ(undoName(*document), std::optional<QString>("Fill"));
        pressKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        pressKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(layerPixels(*document), filled);
    }
}

TEST_F(DragUnderWayTest, UndoDuringADragUndoesTheDragAndKeepsTheFirstStateReachable) {
    for (const Drag& drag : drags()) {
        SCOPED_TRACE(drag.name);
        const DocumentPtr document = addDocument("Doc", 32, 32);  // white
        QCoreApplication::processEvents();
        const std::vector<std::byte> white = layerPixels(*document);
        fill(*document, {0.5f, 0.5f, 0.5f, 1.0f}, std::nullopt, state().gpuContext());
        const std::vector<std::byte> grey = layerPixels(*document);
        startDrag(drag);
        pressKey(Qt::Key_Z, Qt::ControlModifier);
        release(drag);
        EXPECT_EQ(layerPixels(*document), grey);
        EXPECT_EQ(undoName(*document), std::optional<QString>("Fill"));
        EXPECT_EQ(redoName(*document), std::optional<QString>(drag.step));
        EXPECT_FALSE(document->selection() && document->selection()->hasSelection());
        pressKey(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(layerPixels(*document), white);
        EXPECT_EQ(stepNames(*document), QStringList({"Fill", drag.step}));
    }
}

TEST_F(DragUnderWayTest, UndoIsEnabledWhileADragIsOpenAndNotAfterOneThatLeftNoStep) {
    const DocumentPtr document = addDocument("Doc", 32, 32);
    QCoreApplication::processEvents();
    QAction* undo = window->actions().action(ActionID::undo);
    ASSERT_FALSE(undo->isEnabled());
    // A lasso of two points selects nothing and leaves no step.
    const Drag line{"line", Tool::lassoSelect, "", {{4, 4}, {4, 20}}};
    startDrag(line);
    EXPECT_TRUE(undo->isEnabled());
    release(line);
    ASSERT_TRUE(document->undoStack().operations().empty())
        << stepNames(*document).join(",").toStdString();
    EXPECT_FALSE(undo->isEnabled());
}

// ---- free transform under way ----

class FreeTransformPendingTest : public PendingEditsTest {
protected:
    // Ctrl+T, then the body dragged three pixels to the right: the canvas previews it, the
    // layer is untouched until the transform is applied.
    void startAndDrag(const Document& document) {
        pressKey(Qt::Key_T, Qt::ControlModifier);
        ASSERT_EQ(state().toolState().currentTool(), Tool::freeTransform);
        ASSERT_TRUE(canvas().handler(Tool::freeTransform)->hasOpenEdit());
        const std::vector<std::byte> before = layerPixels(document);
        QTest::mousePress(&canvas(), Qt::LeftButton, Qt::NoModifier, viewPoint(16, 16));
        QTest::mouseMove(&canvas(), viewPoint(17.5, 16));
        QTest::mouseMove(&canvas(), viewPoint(19, 16));
        QTest::mouseRelease(&canvas(), Qt::LeftButton, Qt::NoModifier, viewPoint(19, 16));
        ASSERT_EQ(layerPixels(document), before);
        ASSERT_EQ(document.undoStack().operations().size(), 1u);  // still only the Fill
    }
};

TEST_F(FreeTransformPendingTest, UndoAppliesTheTransformFirstThenUndoesIt) {
    const DocumentPtr document = addGreyDocument();
    const std::vector<std::byte> grey = layerPixels(*document);
    startAndDrag(*document);

    pressKey(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(layerPixels(*document), grey);
    EXPECT_EQ(undoName(*document), std::optional<QString>("Fill"));
    EXPECT_EQ(redoName(*document), std::optional<QString>("Free Transform"));
    EXPECT_NE(state().toolState().currentTool(), Tool::freeTransform);
    EXPECT_FALSE(canvas().handler(Tool::freeTransform)->hasOpenEdit());

    pressKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    const std::vector<std::byte> moved = layerPixels(*document);
    EXPECT_NE(moved, grey);
    EXPECT_EQ(undoName(*document), std::optional<QString>("Free Transform"));
    EXPECT_FALSE(redoName(*document).has_value());
    pressKey(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(layerPixels(*document), grey);
    pressKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(layerPixels(*document), moved);
}

TEST_F(FreeTransformPendingTest, UndoWorksWhenTheTransformIsTheFirstEdit) {
    const DocumentPtr document = addDocument("Doc", 32, 32);  // white, no undo step yet
    QCoreApplication::processEvents();
    const std::vector<std::byte> white = layerPixels(*document);
    pressKey(Qt::Key_T, Qt::ControlModifier);
    QTest::mousePress(&canvas(), Qt::LeftButton, Qt::NoModifier, viewPoint(16, 16));
    QTest::mouseMove(&canvas(), viewPoint(20, 16));
    QTest::mouseRelease(&canvas(), Qt::LeftButton, Qt::NoModifier, viewPoint(20, 16));
    ASSERT_EQ(layerPixels(*document), white);  // previewed only
    EXPECT_TRUE(window->actions().action(ActionID::undo)->isEnabled());

    pressKey(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(layerPixels(*document), white);
    EXPECT_EQ(redoName(*document), std::optional<QString>("Free Transform"));
}

TEST_F(FreeTransformPendingTest, CommandsAndFillsApplyTheTransformAsAStepOfItsOwn) {
    const struct {
        const char* name;
        std::function<void()> run;
        const char* lastStep;
    } cases[] = {
        {"fill key", [this] { pressKey(Qt::Key_Backspace, Qt::AltModifier); }, "Fill"},
        {"Invert", [this] { pressKey(Qt::Key_I, Qt::ControlModifier); }, "Invert"},
        {"Select All", [this] { pressKey(Qt::Key_A, Qt::ControlModifier); }, "Select All"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const DocumentPtr document = addGreyDocument();
        startAndDrag(*document);
        entry.run();
        const auto& steps = document->undoStack().operations();
        ASSERT_EQ(steps.size(), 3u);
        EXPECT_EQ(steps[1]->actionName(), "Free Transform");
        EXPECT_EQ(steps[2]->actionName(), entry.lastStep);
        EXPECT_NE(state().toolState().currentTool(), Tool::freeTransform);
    }
}

// A transform open on a document with nothing else to save makes it one with changes: Close
// All, Close Others and Quit apply it and then ask.
TEST_F(FreeTransformPendingTest, ClosingEverythingAndQuittingApplyItAndAsk) {
    const struct {
        const char* name;
        std::function<bool()> close;
    } cases[] = {
        {"Close All", [this] { return windowState().closeAllDocuments(); }},
        {"Close Others",
         [this] { return windowState().closeOtherDocuments(windowState().documents()[0]->id()); }},
        {"Quit", [] { return shouldTerminate(); }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        addDocument("Kept", 32, 32);
        const DocumentPtr document = addGreyDocument();
        document->setIsDirty(false);
        startAndDrag(*document);
        prompter.askedToSave.clear();
        prompter.saveAnswers = {Prompter::UnsavedChangesAnswer::cancel};
        EXPECT_FALSE(entry.close());
        EXPECT_EQ(prompter.askedToSave, QStringList{document->name()});
        EXPECT_EQ(undoName(*document), std::optional<QString>("Free Transform"));
        EXPECT_EQ(windowState().documents().size(), 2u);
        for (const DocumentPtr& open : windowState().documents())
            open->setIsDirty(false);
        ASSERT_TRUE(windowState().closeAllDocuments());
    }
}

TEST_F(FreeTransformPendingTest, SwitchingTabsAndSavingApplyIt) {
    QTemporaryDir folder;
    const DocumentPtr first = addGreyDocument();
    const DocumentPtr second = addGreyDocument();
    const std::vector<std::byte> grey = layerPixels(*second);
    startAndDrag(*second);
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(windowState().activeDocument(), first);
    EXPECT_EQ(undoName(*second), std::optional<QString>("Free Transform"));
    const std::vector<std::byte> moved = layerPixels(*second);
    EXPECT_NE(moved, grey);

    startAndDrag(*first);
    prompter.savePanelAnswers = {folder.filePath("First.quelm")};
    pressKey(Qt::Key_S, Qt::ControlModifier);
    state().saveQueue().waitForIdle();
    EXPECT_EQ(undoName(*first), std::optional<QString>("Free Transform"));
    fileio::IOResult<DocumentPtr> loaded =
        fileio::loadDocumentSync(folder.filePath("First.quelm"), state().gpuContext());
    ASSERT_TRUE(loaded.ok());
    const std::vector<std::byte> firstMoved = layerPixels(*first);
    EXPECT_NE(firstMoved, grey);
    EXPECT_EQ(layerPixels(**loaded), firstMoved);
    EXPECT_EQ(layerPixels(*second), moved);
}

// ---- the Levels window ----

class LevelsPendingTest : public PendingEditsTest {
protected:
    // Levels on the active document with its black point one step up: the canvas shows the
    // preview, the layer is untouched, nothing is recorded.
    LevelsWindow& openAdjusted(const Document& document) {
        LevelsWindow& levels = window->actions().levelsWindow();
        window->actions().action(ActionID::levels)->trigger();
        EXPECT_TRUE(levels.isAdjusting());
        const std::vector<std::byte> before = layerPixels(document);
        QTest::keyClick(levels.blackRow()->slider(), Qt::Key_PageUp);
        EXPECT_EQ(layerPixels(document), before);
        const std::optional<LayerPreview>& preview = canvas().layerPreview();
        EXPECT_TRUE(preview && preview->levels &&
                    preview->layerID == Document::allLayers(document.rootNodes()).front()->id());
        return levels;
    }
};

// The canvas shows the preview until the adjustment ends: OK writes it into the layer, Cancel
// leaves the layer as it was, and either ends the canvas's preview.
TEST_F(LevelsPendingTest, TheCanvasShowsThePreviewUntilOkOrCancel) {
    const DocumentPtr document = addGreyDocument();
    const std::vector<std::byte> grey = layerPixels(*document);
    LevelsWindow& levels = openAdjusted(*document);
    QTest::mouseClick(levels.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(canvas().layerPreview());
    EXPECT_EQ(layerPixels(*document), grey);
    EXPECT_EQ(undoName(*document), std::optional<QString>("Fill"));

    openAdjusted(*document);
    QTest::mouseClick(levels.okButton(), Qt::LeftButton);
    EXPECT_FALSE(canvas().layerPreview());
    EXPECT_NE(layerPixels(*document), grey);
    EXPECT_EQ(undoName(*document), std::optional<QString>("Levels"));
}

// Save As ends the adjustment as Cancel; closing the document with a save ends it with the
// document, and the window stays until OK or Cancel closes it. Either way the file has the
// layer's own pixels.
TEST_F(LevelsPendingTest, SavesWriteTheUnadjustedPixelsAndEndTheAdjustment) {
    QTemporaryDir folder;
    const struct {
        const char* name;
        std::function<void(const QString& path)> save;
        bool windowStays;
    } cases[] = {
        {"Save As",
         [this](const QString& path) {
             prompter.savePanelAnswers = {path};
             window->actions().action(ActionID::saveAs)->trigger();
         },
         false},
        {"close-time save",
         [this](const QString& path) {
             prompter.saveAnswers = {Prompter::UnsavedChangesAnswer::save};
             prompter.savePanelAnswers = {path};
             EXPECT_TRUE(windowState().closeDocument(windowState().activeDocument()->id()));
         },
         true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const DocumentPtr document = addGreyDocument();
        const std::vector<std::byte> grey = layerPixels(*document);
        LevelsWindow& levels = openAdjusted(*document);
        const QString path = folder.filePath(QString::fromLatin1(entry.name) + ".quelm");
        entry.save(path);
        state().saveQueue().waitForIdle();
        EXPECT_FALSE(levels.isAdjusting());
        EXPECT_EQ(levels.isVisible(), entry.windowStays);
        levels.cancel();
        EXPECT_EQ(layerPixels(*document), grey);
        EXPECT_EQ(undoName(*document), std::optional<QString>("Fill"));
        if (windowState().activeDocument() == document) {
            EXPECT_FALSE(canvas().layerPreview());
        }
        fileio::IOResult<DocumentPtr> loaded = fileio::loadDocumentSync(path, state().gpuContext());
        ASSERT_TRUE(loaded.ok());
        EXPECT_EQ(layerPixels(**loaded), grey);
    }
}

// A drag on the canvas is an edit like any command: the preview ends as Cancel before it, so
// the drag moves the layer's own pixels and undo returns exactly to them.
TEST_F(LevelsPendingTest, ACanvasDragEndsItBeforeItStarts) {
    const DocumentPtr document = addGreyDocument();
    const std::vector<std::byte> grey = layerPixels(*document);
    LevelsWindow& levels = openAdjusted(*document);
    state().toolState().selectTool(Tool::move);
    QTest::mousePress(&canvas(), Qt::LeftButton, Qt::NoModifier, viewPoint(16, 16));
    EXPECT_FALSE(levels.isAdjusting());
    QTest::mouseMove(&canvas(), viewPoint(18, 16));
    QTest::mouseMove(&canvas(), viewPoint(20, 16));
    QTest::mouseRelease(&canvas(), Qt::LeftButton, Qt::NoModifier, viewPoint(20, 16));
    ASSERT_EQ(undoName(*document), std::optional<QString>("Move"));
    document->undo();
    EXPECT_EQ(layerPixels(*document), grey);
    EXPECT_EQ(undoName(*document), std::optional<QString>("Fill"));

    // Looking and moving the view leave it open.
    openAdjusted(*document);
    const std::vector<std::byte> preview = layerPixels(*document);
    state().toolState().selectTool(Tool::hand);
    QTest::mouseClick(&canvas(), Qt::LeftButton, Qt::NoModifier, viewPoint(16, 16));
    EXPECT_TRUE(levels.isAdjusting());
    EXPECT_EQ(layerPixels(*document), preview);
}

// The layer panel's buttons go through the same route: Duplicate copies the layer's own pixels.
TEST_F(LevelsPendingTest, ThePanelsDuplicateButtonEndsItFirst) {
    const DocumentPtr document = addGreyDocument();
    const std::vector<std::byte> grey = layerPixels(*document);
    LevelsWindow& levels = openAdjusted(*document);
    auto* inspector =
        qobject_cast<panels::InspectorPane*>(window->contentView()->inspectorPane().widget);
    ASSERT_NE(inspector, nullptr);
    QToolButton* duplicate = inspector->layerPanel()->duplicateButton();
    ASSERT_TRUE(duplicate->isEnabled());
    QTest::mouseClick(duplicate, Qt::LeftButton);
    EXPECT_FALSE(levels.isAdjusting());
    const auto layers = Document::allLayers(document->rootNodes());
    ASSERT_EQ(layers.size(), 2u);
    for (const auto& layer : layers)
        EXPECT_EQ(textureBytes(*layer->texture()), grey);
    EXPECT_EQ(document->undoStack().operations().size(), 2u);
}

// Undo is offered while Levels is open, since it ends the adjustment first; once the window
// has ended it some other way, the Edit menu is back to the history, so Ctrl+Z on a document
// with nothing to undo does nothing (it does not mark the document changed).
TEST_F(LevelsPendingTest, EndingItWithoutARecordTakesUndoBack) {
    const struct {
        const char* name;
        std::function<void(LevelsWindow&)> end;
    } cases[] = {
        {"Cancel",
         [](LevelsWindow& levels) { QTest::mouseClick(levels.cancelButton(), Qt::LeftButton); }},
        {"Escape", [](LevelsWindow& levels) { QTest::keyClick(&levels, Qt::Key_Escape); }},
        {"close box", [](LevelsWindow& levels) { levels.close(); }},
    };
    QAction* undo = window->actions().action(ActionID::undo);
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const DocumentPtr document = addDocument("Doc", 32, 32);  // no history, not dirty
        LevelsWindow& levels = window->actions().levelsWindow();
        pressKey(Qt::Key_L, Qt::ControlModifier);
        ASSERT_TRUE(levels.isAdjusting());
        EXPECT_TRUE(undo->isEnabled());

        entry.end(levels);
        EXPECT_FALSE(levels.isAdjusting());
        EXPECT_FALSE(undo->isEnabled());
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        pressKey(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_FALSE(document->isDirty());
    }
}

TEST_F(LevelsPendingTest, CommandsEndItAsCancelButViewCommandsDoNot) {
    const DocumentPtr document = addGreyDocument();
    const std::vector<std::byte> grey = layerPixels(*document);
    LevelsWindow& levels = openAdjusted(*document);
    window->actions().action(ActionID::zoomIn)->trigger();
    window->actions().action(ActionID::copy)->trigger();
    EXPECT_TRUE(levels.isAdjusting());

    window->actions().action(ActionID::invert)->trigger();
    EXPECT_FALSE(levels.isAdjusting());
    EXPECT_FALSE(canvas().layerPreview());
    ASSERT_EQ(undoName(*document), std::optional<QString>("Invert"));
    document->undo();
    EXPECT_EQ(layerPixels(*document), grey);  // inverted from grey, not from the preview
}

}  // namespace
}  // namespace velvik::testing
