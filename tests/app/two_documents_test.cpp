// Several documents open at once, edited through the real inspector, layer panel and Levels
// window: every edit lands in the document the user is looking at, as exactly one undo step,
// and leaves every other document byte for byte as it was, with the same history and dirty
// flag. Two of the documents are opened from one file, so their nodes share ids: an edit that
// finds its node by id in the wrong document changes that document silently.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>

#include <functional>

#include "DocumentHistoryModel.h"
#include "ShellFixture.h"
#include "app/AppActions.h"
#include "app/ContentView.h"
#include "app/DialogTestSupport.h"
#include "app/DocumentTabBar.h"
#include "app/dialogs/LevelsValueRow.h"
#include "app/dialogs/LevelsWindow.h"
#include "canvas/CanvasView.h"
#include "commands/MaskCommands.h"
#include "commands/PixelCommands.h"
#include "fileio/DocumentLoad.h"
#include "panels/ChannelListModel.h"
#include "panels/ChannelListView.h"
#include "panels/InspectorPane.h"
#include "panels/LayerOutlineView.h"
#include "panels/LayerPanelView.h"
#include "panels/LayerRowLayout.h"
#include "panels/LayerTreeModel.h"
#include "panels/NodePropertiesSection.h"
#include "panels/SliderDropdown.h"

namespace velvik::testing {
namespace {

// All that an edit of another document could change: the content, the history, the dirty flag,
// the selected node and the channels shown.
struct DocumentFingerprint {
    soak::DocumentRecord content;
    QStringList steps;
    std::int64_t currentIndex = -1;
    bool isDirty = false;
    std::optional<QUuid> selectedNodeID;
    ChannelVisibility channels;
    friend bool operator==(const DocumentFingerprint&, const DocumentFingerprint&) = default;
};

DocumentFingerprint fingerprint(const Document& document) {
    DocumentFingerprint print;
    print.content = soak::recordDocument(document);
    for (const auto& operation : document.undoStack().operations())
        print.steps << operation->actionName();
    print.currentIndex = document.undoStack().currentIndex();
    print.isDirty = document.isDirty();
    print.selectedNodeID = document.selectedNodeID();
    print.channels = document.channelVisibility();
    return print;
}

class TwoDocumentsTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // One file with a layer, a folder holding a layer, and a masked layer on top, opened
        // twice (the copies share every id), and a third document of its own.
        const DocumentPtr original = Document::create(QStringLiteral("Original"), 24, 16,
                                                      ColorMode::rgb8, state().gpuContext());
        ASSERT_NE(original, nullptr);
        fill(*original, {0.2f, 0.6f, 0.4f, 1.0f}, std::nullopt, state().gpuContext());
        addLayerMask(*original, Document::allLayers(original->rootNodes()).front(),
                     state().gpuContext());
        const QString path = folder_.filePath(QStringLiteral("shared.quelm"));
        ASSERT_TRUE(state().saveQueue().saveSync(*original, path, state().gpuContext()).ok());
        for (DocumentPtr* copy : {&first, &second}) {
            fileio::IOResult<DocumentPtr> loaded =
                fileio::loadDocumentSync(path, state().gpuContext());
            ASSERT_TRUE(loaded.ok());
            *copy = *loaded;
            windowState().addDocument(*copy);
        }
        third = addDocument(QStringLiteral("Third"), 20, 12);
        fill(*third, {0.9f, 0.3f, 0.1f, 1.0f}, std::nullopt, state().gpuContext());
        for (const DocumentPtr& document : {first, second, third}) {
            // A layer selected, its pixels rather than its mask, and nothing left to save.
            const std::vector<std::shared_ptr<Layer>> layers =
                Document::allLayers(document->rootNodes());
            document->setSelectedNodeID(layers.back()->id());
            layers.back()->setIsMaskSelected(false);
            document->setIsDirty(false);
        }
        ASSERT_EQ(Document::allLayers(first->rootNodes()).front()->id(),
                  Document::allLayers(second->rootNodes()).front()->id());
        QCoreApplication::processEvents();
    }

    void TearDown() override {
        if (LevelsWindow* levels = window->findChild<LevelsWindow*>())
            levels->cancel();
        ShellFixture::TearDown();
    }

public:
    // The user's actions, for the table of edits below.
    panels::LayerPanelView& panel() const {
        auto* inspector =
            qobject_cast<panels::InspectorPane*>(window->contentView()->inspectorPane().widget);
        EXPECT_NE(inspector, nullptr);
        return *inspector->layerPanel();
    }
    panels::NodePropertiesSection& section() const {
        panels::NodePropertiesSection* properties = panel().propertiesSection();
        EXPECT_NE(properties, nullptr);
        return *properties;
    }
    panels::LayerOutlineView& outline() const { return *panel().outline(); }
    CanvasView& canvas() const { return *window->contentView()->activeCanvasView(); }
    LevelsWindow& levels() const { return window->actions().levelsWindow(); }

    // A click on the document's tab, as the user switches.
    void clickTab(const DocumentPtr& document) {
        for (DocumentTab* tab : window->findChild<DocumentTabBar*>()->tabs()) {
            if (tab->documentID() == document->id()) {
                QTest::mouseClick(tab, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
                QCoreApplication::processEvents();
                ASSERT_EQ(windowState().activeDocument(), document);
                return;
            }
        }
        ADD_FAILURE() << "no tab for " << document->name().toStdString();
    }

    // The selected row's parts in the outline, as the viewport shows them.
    panels::LayerRowLayout selectedRow() const {
        const QModelIndex row =
            outline().layerModel()->indexForNode(*windowState().activeDocument()->selectedNodeID());
        return *outline().rowLayout(row);
    }
    void clickRowPart(QRectF panels::LayerRowLayout::*part) {
        QTest::mouseClick(outline().viewport(), Qt::LeftButton, Qt::NoModifier,
                          (selectedRow().*part).center().toPoint());
        QCoreApplication::processEvents();
    }

    void typeOpacity(const QString& text) {
        panels::SliderDropdown& opacity = *section().opacityControl();
        QTest::mouseClick(opacity.valueLabel(), Qt::LeftButton);
        QLineEdit* field = opacity.valueField();
        ASSERT_TRUE(field->isVisible());
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    void dragOpacitySlider(int position) {
        panels::SliderDropdown& opacity = *section().opacityControl();
        QTest::mouseClick(opacity.chevronButton(), Qt::LeftButton);
        ASSERT_TRUE(opacity.isPanelShown());
        QSlider& slider = *opacity.panel()->slider();
        slider.setSliderDown(true);  // the press on the handle
        slider.setValue(position / 2);
        slider.setValue(position);
        slider.setSliderDown(false);
        QTest::mouseClick(opacity.chevronButton(), Qt::LeftButton);
    }

    void chooseNextBlendMode() {
        QComboBox& picker = *section().blendModePicker();
        picker.setFocus();
        QTest::keyClick(&picker, Qt::Key_Down);
    }

    void renameSelected(const QString& name) {
        QTest::mouseDClick(outline().viewport(), Qt::LeftButton, Qt::NoModifier,
                           selectedRow().name.center().toPoint());
        QLineEdit* editor = nullptr;
        for (QLineEdit* open : outline().viewport()->findChildren<QLineEdit*>()) {
            if (open->isVisible())
                editor = open;
        }
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, name);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    // The bottom row dropped above the top row, as the outline receives a drag.
    void dragBottomRowToTop() {
        panels::LayerTreeModel& model = *outline().layerModel();
        const QModelIndex bottom = model.index(model.rowCount() - 1, 0);
        const QRect topRow = outline().visualRect(model.index(0, 0));
        const QPoint point(200, topRow.top() + 2);
        std::unique_ptr<QMimeData> data(model.mimeData({bottom}));
        QDragEnterEvent enter(point, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(outline().viewport(), &enter);
        QDragMoveEvent move(point, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(outline().viewport(), &move);
        QDropEvent drop(point, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(outline().viewport(), &drop);
        QCoreApplication::processEvents();
    }

    void clickChannelRow(int row) {
        panel().setTab(panels::LayerPanelView::Tab::channels);
        panels::ChannelListView& channels = *panel().channelList();
        const QModelIndex index = channels.channelModel()->index(row);
        QTest::mouseClick(channels.viewport(), Qt::LeftButton, Qt::NoModifier,
                          channels.rowLayout(index)->name.center().toPoint());
        panel().setTab(panels::LayerPanelView::Tab::layers);
    }

    void levelsWithBlackUp() {
        pressKey(Qt::Key_L, Qt::ControlModifier);
        ASSERT_TRUE(levels().isAdjusting());
        QTest::keyClick(levels().blackRow()->slider(), Qt::Key_PageUp);
        QTest::mouseClick(levels().okButton(), Qt::LeftButton);
    }

    std::vector<DocumentPtr> others(const DocumentPtr& active) const {
        std::vector<DocumentPtr> list;
        for (const DocumentPtr& document : {first, second, third}) {
            if (document != active)
                list.push_back(document);
        }
        return list;
    }

protected:
    QTemporaryDir folder_;
    DocumentPtr first, second, third;
};

struct PanelEdit {
    const char* name;
    std::function<void(TwoDocumentsTest&)> run;
    // The one step it records; none for an edit that only changes the view.
    std::optional<QString> step;
};

// Each control in turn, on the second copy and on the third document, each time after the
// inspector showed the first copy (whose property section, outline and channel list are the
// ones the switch must let go of). Two opacity edits in a row make one step, so the blend mode
// comes between them.
TEST_F(TwoDocumentsTest, EveryPanelControlEditsOnlyTheActiveDocument) {
    const std::vector<PanelEdit> edits = {
        {"opacity typed", [](TwoDocumentsTest& t) { t.typeOpacity(QStringLiteral("40")); },
         QStringLiteral("Opacity")},
        {"blend mode", [](TwoDocumentsTest& t) { t.chooseNextBlendMode(); },
         QStringLiteral("Blend Mode")},
        {"opacity slider", [](TwoDocumentsTest& t) { t.dragOpacitySlider(250); },
         QStringLiteral("Opacity")},
        {"eye", [](TwoDocumentsTest& t) { t.clickRowPart(&panels::LayerRowLayout::eye); },
         QStringLiteral("Visibility")},
        {"lock", [](TwoDocumentsTest& t) { t.clickRowPart(&panels::LayerRowLayout::lock); },
         QStringLiteral("Lock")},
        {"rename", [](TwoDocumentsTest& t) { t.renameSelected(QStringLiteral("Renamed")); },
         QStringLiteral("Rename")},
        {"mask button",
         [](TwoDocumentsTest& t) { QTest::mouseClick(t.panel().maskButton(), Qt::LeftButton); },
         std::nullopt},  // adds or removes, checked below
        {"add layer",
         [](TwoDocumentsTest& t) { QTest::mouseClick(t.panel().addLayerButton(), Qt::LeftButton); },
         QStringLiteral("Add Layer")},
        {"drag to the top", [](TwoDocumentsTest& t) { t.dragBottomRowToTop(); },
         QStringLiteral("Move Layer")},
        {"duplicate",
         [](TwoDocumentsTest& t) {
             QTest::mouseClick(t.panel().duplicateButton(), Qt::LeftButton);
         },
         QStringLiteral("Duplicate Layer")},
        {"delete",
         [](TwoDocumentsTest& t) { QTest::mouseClick(t.panel().deleteButton(), Qt::LeftButton); },
         QStringLiteral("Delete Layer")},
        {"channel row", [](TwoDocumentsTest& t) { t.clickChannelRow(1); }, std::nullopt},
        {"Levels", [](TwoDocumentsTest& t) { t.levelsWithBlackUp(); }, QStringLiteral("Levels")},
        {"add folder",
         [](TwoDocumentsTest& t) {
             QTest::mouseClick(t.panel().addFolderButton(), Qt::LeftButton);
         },
         QStringLiteral("Add Folder")},
    };
    for (const DocumentPtr& target : {second, third}) {
        for (const PanelEdit& edit : edits) {
            SCOPED_TRACE(std::string(edit.name) + " on " + target->name().toStdString());
            // The inspector shows the first copy's layer, then the target's.
            clickTab(first);
            ASSERT_NE(panel().propertiesSection(), nullptr);
            clickTab(target);
            ASSERT_NE(panel().propertiesSection(), nullptr);
            window->activateWindow();

            std::vector<std::pair<DocumentPtr, DocumentFingerprint>> untouched;
            for (const DocumentPtr& other : others(target))
                untouched.emplace_back(other, fingerprint(*other));
            const DocumentFingerprint before = fingerprint(*target);
            const bool hadMask = bool(target->selectedLayer()->isLayer() &&
                                      target->selectedLayer()->layer()->mask());

            edit.run(*this);
            QCoreApplication::processEvents();

            const DocumentFingerprint after = fingerprint(*target);
            std::optional<QString> step = edit.step;
            if (std::string_view(edit.name) == "mask button")
                step = hadMask ? QStringLiteral("Remove Layer Mask")
                               : QStringLiteral("Add Layer Mask");
            if (step) {
                EXPECT_EQ(after.steps.size(), before.steps.size() + 1);
                EXPECT_EQ(target->undoStack().undoActionName(), *step);
                EXPECT_TRUE(after.isDirty);
                EXPECT_FALSE(after.content == before.content) << "the content did not change";
            } else {
                EXPECT_EQ(after.steps, before.steps);
                EXPECT_NE(after.channels, before.channels);
            }
            for (const auto& [other, print] : untouched) {
                EXPECT_TRUE(fingerprint(*other) == print)
                    << other->name().toStdString() << " changed";
            }
        }
    }
}

// The first fault as a user meets it: the opacity typed and the mode chosen in the
// second copy change it, not the first copy.
TEST_F(TwoDocumentsTest, PropertiesTypedAfterASwitchChangeTheShownDocument) {
    clickTab(first);
    clickTab(second);
    typeOpacity(QStringLiteral("40"));
    chooseNextBlendMode();
    const std::shared_ptr<Layer> shown = second->selectedLayer()->layer();
    const std::shared_ptr<Layer> hidden = first->selectedLayer()->layer();
    EXPECT_FLOAT_EQ(shown->opacity(), 0.4f);
    EXPECT_EQ(shown->blendMode(), BlendMode::multiply);
    EXPECT_EQ(second->undoStack().operations().size(), 2u);
    EXPECT_FLOAT_EQ(hidden->opacity(), 1.0f);
    EXPECT_EQ(hidden->blendMode(), BlendMode::normal);
    EXPECT_TRUE(first->undoStack().operations().empty());
    EXPECT_FALSE(first->isDirty());
}

// A Levels adjustment stays open while the user looks at another document; its preview shows
// only over its own document (the copies share layer ids), and OK records it there, once.
TEST_F(TwoDocumentsTest, LevelsStaysOpenAcrossTabsAndAppliesToItsOwnDocument) {
    clickTab(first);
    pressKey(Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(levels().isAdjusting(*first));
    for (int step = 0; step < 3; ++step)
        QTest::keyClick(levels().blackRow()->slider(), Qt::Key_PageUp);
    ASSERT_TRUE(canvas().layerPreview() && canvas().layerPreview()->levels);
    const DocumentFingerprint firstBefore = fingerprint(*first);

    clickTab(second);
    EXPECT_TRUE(levels().isVisible());
    EXPECT_TRUE(levels().isAdjusting(*first));
    EXPECT_FALSE(canvas().layerPreview()) << "the first copy's preview shows over the second";
    const DocumentFingerprint secondBefore = fingerprint(*second);

    clickTab(first);
    EXPECT_TRUE(levels().isAdjusting(*first));
    ASSERT_TRUE(canvas().layerPreview() && canvas().layerPreview()->levels);
    EXPECT_TRUE(fingerprint(*first) == firstBefore);

    // OK while the other copy is shown: the step lands in the adjusted document.
    clickTab(second);
    QTest::mouseClick(levels().okButton(), Qt::LeftButton);
    EXPECT_FALSE(levels().isVisible());
    EXPECT_EQ(first->undoStack().undoActionName(), QStringLiteral("Levels"));
    EXPECT_EQ(first->undoStack().operations().size(), 1u);
    EXPECT_TRUE(first->isDirty());
    EXPECT_FALSE(fingerprint(*first).content == firstBefore.content);
    EXPECT_TRUE(fingerprint(*second) == secondBefore);
    EXPECT_FALSE(canvas().layerPreview());
}

// Closing the adjusted document ends the adjustment with it; the window stays, previews
// nothing and records nothing, and OK or Cancel only close it.
TEST_F(TwoDocumentsTest, LevelsOfAClosedDocumentPreviewsNothingAndOnlyCloses) {
    const struct {
        const char* name;
        std::function<void(LevelsWindow&)> end;
    } ends[] = {
        {"OK", [](LevelsWindow& window) { QTest::mouseClick(window.okButton(), Qt::LeftButton); }},
        {"Cancel",
         [](LevelsWindow& window) { QTest::mouseClick(window.cancelButton(), Qt::LeftButton); }},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        const DocumentPtr closing = addDocument(QStringLiteral("Closing"), 20, 12);
        pressKey(Qt::Key_L, Qt::ControlModifier);
        ASSERT_TRUE(levels().isAdjusting(*closing));
        clickTab(second);
        const DocumentFingerprint secondBefore = fingerprint(*second);
        ASSERT_TRUE(windowState().closeDocument(closing->id()));
        EXPECT_TRUE(levels().isVisible());
        EXPECT_FALSE(levels().isAdjusting());

        QTest::keyClick(levels().blackRow()->slider(), Qt::Key_PageUp);
        EXPECT_FALSE(canvas().layerPreview());
        end.end(levels());
        EXPECT_FALSE(levels().isVisible());
        EXPECT_TRUE(fingerprint(*second) == secondBefore);
        EXPECT_TRUE(closing->undoStack().operations().empty());
    }
}

}  // namespace
}  // namespace velvik::testing
