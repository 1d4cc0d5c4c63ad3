#include <QLabel>

#include "PanelsTestSupport.h"
#include "commands/LayerTreeCommands.h"
#include "panels/DocumentInfoSection.h"
#include "panels/InspectorPane.h"
#include "panels/LayerPanelView.h"

namespace velvik::panels {
namespace {

using Rows = QList<QPair<QString, QString>>;

class InspectorPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::clearThumbnailSizeSetting();
        pane.resize(340, 700);
        pane.show();
        QApplication::processEvents();
    }
    Rows rows() const { return pane.infoSection()->rows(); }

    InspectorPane pane{InspectorActions{}};
};

TEST_F(InspectorPaneTest, WithoutADocumentOnlyThePlaceholderShows) {
    EXPECT_EQ(pane.width(), 340);
    EXPECT_TRUE(pane.placeholder()->isVisible());
    EXPECT_EQ(pane.placeholder()->text(), "No Document");
    EXPECT_FALSE(pane.layerPanel()->isVisible());
}

TEST_F(InspectorPaneTest, InformationRowsFollowTheDocument) {
    auto document = testing::makePanelDocument();
    pane.setDocument(document.get());
    EXPECT_FALSE(pane.placeholder()->isVisible());
    EXPECT_TRUE(pane.layerPanel()->isVisible());
    EXPECT_EQ(rows(), (Rows{{"Size:", QStringLiteral("8 \u00D7 6")},
                            {"Color Mode:", "RGB 8-bit"},
                            {"Layers:", "1"},
                            {"Zoom:", "100%"}}));

    document->setSourceFileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/photo.final.png")));
    document->setCanvasWidth(16384);
    document->setCanvasHeight(1);
    document->zoomIn();
    auto inner = testing::makeLayer(QStringLiteral("a"));
    auto folder = testing::makeFolder(
        QStringLiteral("F"), {LayerNode(inner), LayerNode(testing::makeLayer(QStringLiteral("b"))),
                              LayerNode(testing::makeFolder(QStringLiteral("empty")))});
    document->setRootNodes({document->rootNodes().front(), LayerNode(folder)});
    EXPECT_EQ(rows(), (Rows{{"Size:", QStringLiteral("16384 \u00D7 1")},
                            {"Color Mode:", "RGB 8-bit"},
                            {"Source:", "photo.final.png"},
                            {"Layers:", "3"},
                            {"Zoom:", "200%"}}));

    // A layer added inside the folder counts at once.
    document->setSelectedNodeID(inner->id());
    addLayer(*document, QStringLiteral("Layer"), testing::panelContext());
    EXPECT_EQ(rows()[3].second, "4");
}

TEST_F(InspectorPaneTest, ClosingTheDocumentShowsThePlaceholderAndANewOneStartsAtLayers) {
    auto document = testing::makePanelDocument();
    pane.setDocument(document.get());
    pane.layerPanel()->setTab(LayerPanelView::Tab::channels);
    document.reset();  // the document is closed and destroyed
    EXPECT_EQ(pane.document(), nullptr);
    EXPECT_TRUE(pane.placeholder()->isVisible());
    auto next = testing::makePanelDocument();
    pane.setDocument(next.get());
    EXPECT_EQ(pane.layerPanel()->tab(), LayerPanelView::Tab::layers);
}

}  // namespace
}  // namespace velvik::panels
