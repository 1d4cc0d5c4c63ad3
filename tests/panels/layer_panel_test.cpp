/*
 * Checks the whole layer panel from outside: its buttons are clicked, and the tests read which
 * buttons are enabled, which page and properties section are shown, and what the undo stack
 * recorded. The fixture connects the panel's actions to real commands, so a click runs through
 * panel, command and document and comes back as a change in the panel. The last test holds a
 * slider down while its node leaves the document, which brings the running edit and the history
 * into conflict.
 */
#include <QPointer>
#include <QSlider>
#include <QToolButton>

#include "PanelsTestSupport.h"
#include "commands/LayerTreeCommands.h"
#include "panels/ChannelListView.h"
#include "panels/LayerOutlineView.h"
#include "panels/LayerPanelView.h"
#include "panels/LayerTreeModel.h"
#include "panels/NodeProperties.h"
#include "panels/NodePropertiesSection.h"
#include "panels/SliderDropdown.h"

namespace velvik::panels {
namespace {

// Whether the delete, mask and duplicate buttons are enabled.
struct Enabling {
    bool remove;
    bool mask;
    bool duplicate;
    // Lets a test compare all three states in a single EXPECT_EQ.
    friend bool operator==(const Enabling&, const Enabling&) = default;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside Enabling. A
// failure then reads like "delete 0 mask 1 duplicate 1" instead of a dump of bytes.
void PrintTo(const Enabling& e, std::ostream* out) {
    *out << "delete " << e.remove << " mask " << e.mask << " duplicate " << e.duplicate;
}

// The panel with the shell's three actions wired to the real commands, as the shell does.
class LayerPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::clearThumbnailSizeSetting();
        document = testing::makePanelDocument();
        // The new document already has its layer selected, which is how the tests get hold of it.
        background = document->selectedLayer()->layer();
        InspectorActions actions;
        actions.onAddLayer = [this] {
            addLayer(*document, QStringLiteral("Layer"), testing::panelContext());
        };
        actions.onAddFolder = [this] { addFolder(*document, QStringLiteral("Folder")); };
        actions.onDeleteNode = [this](const QUuid& id) { deleteSelectedNode(*document, id); };
        // The actions are moved into the panel, so all of them must be set before this line.
        panel = std::make_unique<LayerPanelView>(std::move(actions));
        panel->resize(340, 600);
        panel->setDocument(document.get());
        panel->show();
        QApplication::processEvents();
    }

    // Valid only while the Layers page is shown: on the Channels page deleteButton() is null.
    Enabling enabling() const {
        return {panel->deleteButton()->isEnabled(), panel->maskButton()->isEnabled(),
                panel->duplicateButton()->isEnabled()};
    }
    void click(QToolButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    std::shared_ptr<Document> document;
    std::shared_ptr<Layer> background;
    // Declared after the document so that it is destroyed first; it holds the document by plain
    // pointer.
    std::unique_ptr<LayerPanelView> panel;
};

// Delete is off for the only layer, but it comes on while that layer's mask is selected, because
// the click then takes the mask and not the layer.
TEST_F(LayerPanelTest, SingleLayerThenItsMaskThenTheMaskRemoved) {
    EXPECT_EQ(enabling(), (Enabling{false, true, true}));
    EXPECT_EQ(panel->maskButton()->toolTip(), "Add Layer Mask");
    EXPECT_EQ(panel->maskButton()->objectName(), "layerMaskButton");
    ASSERT_NE(panel->propertiesSection(), nullptr);

    click(panel->maskButton());
    ASSERT_NE(background->mask(), nullptr);
    EXPECT_EQ(panel->maskButton()->toolTip(), "Remove Layer Mask");
    // Having a mask is not enough to enable Delete; the mask must also be selected, as the next
    // line does.
    EXPECT_EQ(enabling(), (Enabling{false, true, true}));
    background->setIsMaskSelected(true);
    EXPECT_EQ(enabling(), (Enabling{true, true, true}));

    click(panel->deleteButton());  // removes the selected mask, keeps the layer
    EXPECT_EQ(background->mask(), nullptr);
    EXPECT_EQ(document->undoStack().undoActionName(), "Remove Layer Mask");
    EXPECT_EQ(Document::countLayers(document->rootNodes()), 1);
    EXPECT_EQ(enabling(), (Enabling{false, true, true}));
}

TEST_F(LayerPanelTest, ButtonsFollowTheSelection) {
    click(panel->addLayerButton());
    ASSERT_EQ(Document::countLayers(document->rootNodes()), 2);
    EXPECT_EQ(enabling(), (Enabling{true, true, true}));

    click(panel->addFolderButton());
    // Kept so the folder can be selected again after the selection has been cleared.
    const QUuid folderID = *document->selectedNodeID();
    EXPECT_EQ(enabling(), (Enabling{true, false, true}));
    EXPECT_TRUE(panel->propertiesSection()->node().isFolder());

    document->setSelectedNodeID(std::nullopt);
    // Delete stays enabled with nothing selected, so the click further down does reach its
    // handler, which must then record no step.
    EXPECT_EQ(enabling(), (Enabling{true, false, false}));
    EXPECT_EQ(panel->propertiesSection(), nullptr);
    click(panel->deleteButton());  // nothing selected: nothing happens
    EXPECT_EQ(document->undoStack().undoActionName(), "Add Folder");

    document->setSelectedNodeID(folderID);
    click(panel->duplicateButton());
    EXPECT_EQ(document->undoStack().undoActionName(), "Duplicate Folder");
    click(panel->deleteButton());
    EXPECT_EQ(document->undoStack().undoActionName(), "Delete Folder");
}

// A folder may go even when it holds the last layer; the limit for a single layer does not extend
// to the folder around it.
TEST_F(LayerPanelTest, FolderHoldingTheOnlyLayerCanBeDeleted) {
    auto folder = testing::makeFolder(QStringLiteral("F"), {LayerNode(background)});
    document->setRootNodes({LayerNode(folder)});
    document->setSelectedNodeID(folder->id());
    EXPECT_EQ(enabling(), (Enabling{true, false, true}));
}

// Only one page exists at a time: the accessors for the other page's widgets return null, so
// pointers taken before a tab change must not be used after it.
TEST_F(LayerPanelTest, ChannelsTabReplacesTheLayersPageAndSurvivesADocumentChange) {
    ASSERT_NE(panel->outline(), nullptr);
    click(panel->channelsTabButton());
    EXPECT_EQ(panel->tab(), LayerPanelView::Tab::channels);
    EXPECT_EQ(panel->outline(), nullptr);
    EXPECT_EQ(panel->propertiesSection(), nullptr);
    EXPECT_EQ(panel->deleteButton(), nullptr);
    ASSERT_NE(panel->channelList(), nullptr);

    auto other = testing::makePanelDocument(ColorMode::grayscale8);
    panel->setDocument(other.get());
    EXPECT_EQ(panel->tab(), LayerPanelView::Tab::channels);
    // The list follows the new document while the tab stays; a grayscale document has a single
    // channel row.
    EXPECT_EQ(panel->channelList()->model()->rowCount(), 1);

    click(panel->layersTabButton());
    ASSERT_NE(panel->outline(), nullptr);
    EXPECT_EQ(panel->outline()->layerModel()->rowCount(), 1);
}

TEST_F(LayerPanelTest, SelectionChangeOfTheSameKindKeepsTheSection) {
    click(panel->addLayerButton());
    NodePropertiesSection* section = panel->propertiesSection();
    document->setSelectedNodeID(background->id());
    // Compares addresses: the section is given the other layer rather than being replaced, so its
    // widgets live on across the change.
    EXPECT_EQ(panel->propertiesSection(), section);
    EXPECT_EQ(section->node().id(), background->id());
}

// The node whose opacity slider is held leaves the document (an undo or a delete takes it): the
// edit records nothing, the node goes back to its value from before the edit, and the slider,
// still held, writes nothing more. Its history brings it back as it was.
TEST_F(LayerPanelTest, ANodeTakenAwayWhileItsOpacitySliderIsHeldIsLeftAsItWas) {
    const struct {
        const char* name;
        bool folder;
        bool undo;         // or deleted
        const char* step;  // the step undone or recorded
    } cases[] = {
        {"undo takes the new layer away", false, true, "Add Layer"},
        {"undo takes the new folder away", true, true, "Add Folder"},
        {"the layer is deleted", false, false, "Delete Layer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        click(c.folder ? panel->addFolderButton() : panel->addLayerButton());
        QApplication::processEvents();  // a new section shows
        // This copy refers to the same node as the tree does and keeps it alive after it has left
        // the document, so its opacity can still be read.
        const LayerNode node = *document->selectedLayer();
        const std::size_t steps = document->undoStack().operations().size();
        SliderDropdown& opacity = *panel->propertiesSection()->opacityControl();
        QTest::mouseClick(opacity.chevronButton(), Qt::LeftButton);
        ASSERT_TRUE(opacity.isPanelShown());
        // Becomes null if the panel deletes the slider along with the section, which is why it is
        // tested before the later writes.
        const QPointer<QSlider> slider = opacity.panel()->slider();
        slider->setSliderDown(true);  // the press on the handle
        slider->setValue(slider->maximum() / 2);
        // Proves that the drag changes the node live; otherwise the later check for 1.0 would hold
        // even if nothing had been restored.
        ASSERT_LT(nodeOpacity(node), 1.0f);

        if (c.undo)
            document->undo();
        else
            deleteSelectedNode(*document, node.id());
        if (slider) {
            // A quarter differs both from the half set before and from the full value, so a write
            // that still got through would show in the opacity.
            slider->setValue(slider->maximum() / 4);
            slider->setSliderDown(false);
        }
        EXPECT_FALSE(Document::findNode(node.id(), document->rootNodes()));
        EXPECT_EQ(nodeOpacity(node), 1.0f);
        if (c.undo) {
            // Undoing keeps the entry in operations() and offers it as redo, so the count is the
            // same as before; a recorded opacity edit would have changed it.
            EXPECT_EQ(document->undoStack().operations().size(), steps);
            EXPECT_EQ(document->undoStack().redoActionName(), c.step);
            document->redo();
        } else {
            // One more step, for the deletion alone; an opacity step would make it two.
            EXPECT_EQ(document->undoStack().operations().size(), steps + 1);
            EXPECT_EQ(document->undoStack().undoActionName(), c.step);
            document->undo();
        }
        // Looked up by id in the tree again, to show that the history returned the node itself and
        // with its full opacity.
        const std::optional<LayerNode> back = Document::findNode(node.id(), document->rootNodes());
        ASSERT_TRUE(back);
        EXPECT_EQ(nodeOpacity(*back), 1.0f);
    }
}

}  // namespace
}  // namespace velvik::panels
