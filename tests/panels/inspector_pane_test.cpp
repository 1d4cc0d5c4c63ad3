/*
 * Checks what the inspector shows as documents come, change and go: a placeholder, the information
 * rows and the tab of the layer panel. The fixture shows one pane with no document and no action
 * callbacks, and each test attaches its own. Those documents are locals, so they are destroyed
 * before the pane, which has to cope with losing them.
 */
#include <QLabel>

#include "PanelsTestSupport.h"
#include "commands/LayerTreeCommands.h"
#include "panels/DocumentInfoSection.h"
#include "panels/InspectorPane.h"
#include "panels/LayerPanelView.h"
#include "panels/PanelWidgets.h"

namespace velvik::panels {
namespace {

using Rows = QList<QPair<QString, QString>>;

class InspectorPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::clearThumbnailSizeSetting();
        pane.resize(340, 700);
        // The pane has to be shown, because isVisible() is false for a child whose window is
        // hidden.
        pane.show();
        QApplication::processEvents();
    }
    // Each row is a pair of label and value in display order, so the comparisons below also cover
    // order and missing rows.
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
    // There is no source row until the document has a file, which makes four rows here and five
    // further down.
    EXPECT_EQ(rows(), (Rows{{"Size:", QStringLiteral("8 \u00D7 6")},
                            {"Color Mode:", "RGB 8-bit"},
                            {"Layers:", "1"},
                            {"Zoom:", "100%"}}));

    document->setSourceFileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/photo.final.png")));
    // One step of each kind before comparing: a large and a minimal side, a file name with two
    // dots, and a single zoom step from 100% to 200%.
    document->setCanvasWidth(16384);
    document->setCanvasHeight(1);
    document->zoomIn();
    auto inner = testing::makeLayer(QStringLiteral("a"));
    auto folder = testing::makeFolder(
        QStringLiteral("F"), {LayerNode(inner), LayerNode(testing::makeLayer(QStringLiteral("b"))),
                              LayerNode(testing::makeFolder(QStringLiteral("empty")))});
    document->setRootNodes({document->rootNodes().front(), LayerNode(folder)});
    // Only layers are counted, at any depth: the first root layer, a and b make 3, while the
    // folder F and the empty folder add nothing.
    EXPECT_EQ(rows(), (Rows{{"Size:", QStringLiteral("16384 \u00D7 1")},
                            {"Color Mode:", "RGB 8-bit"},
                            {"Source:", "photo.final.png"},
                            {"Layers:", "3"},
                            {"Zoom:", "200%"}}));

    // A layer added inside the folder counts at once.
    document->setSelectedNodeID(inner->id());
    addLayer(*document, QStringLiteral("Layer"), testing::panelContext());
    // Index 3 is the layer count now that the source row has taken index 2.
    EXPECT_EQ(rows()[3].second, "4");
}

TEST_F(InspectorPaneTest, TheSourceNameUsesAllTheRoomBesideItsLabel) {
    auto document = testing::makePanelDocument();
    pane.setDocument(document.get());
    const MiddleElidedLabel* value = nullptr;
    // The value label is found by its type, as it is the one that cuts its text in the middle.
    for (const QLabel* label : pane.infoSection()->findChildren<QLabel*>()) {
        if (const auto* elided = dynamic_cast<const MiddleElidedLabel*>(label))
            value = elided;
    }
    ASSERT_NE(value, nullptr);
    const QFontMetrics metrics = value->fontMetrics();
    // Wider than half the row, narrower than the row less its label: shown whole.
    const QString fitting = QStringLiteral("holiday-by-the-sea-2024.png");
    document->setSourceFileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/") + fitting));
    // The label gets its new width from the layout, which is only brought up to date when events
    // are processed.
    QApplication::processEvents();
    const int row = pane.infoSection()->contentsRect().width() - 24;
    // The two assertions check the test's own premise, because text widths depend on the font in
    // use. A value limited to half the row would be cut here, while one given all the room beside
    // its label is not.
    ASSERT_GT(metrics.horizontalAdvance(fitting), row / 2);
    ASSERT_LT(metrics.horizontalAdvance(fitting + QStringLiteral("Source:")), row - 16);
    EXPECT_EQ(value->shownText(), fitting);
    // Too long for the row: cut in the middle, keeping its start and its extension.
    const QString tooLong =
        QString(60, QLatin1Char('x')) + QString(60, QLatin1Char('y')) + QStringLiteral(".png");
    document->setSourceFileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/") + tooLong));
    QApplication::processEvents();
    const QString shown = value->shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("xxx")) && shown.endsWith(QStringLiteral("y.png")))
        << shown.toStdString();
    // U+2026 is the ellipsis character that marks the cut.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LT(metrics.horizontalAdvance(shown), row);
}

TEST_F(InspectorPaneTest, ClosingTheDocumentShowsThePlaceholderAndANewOneStartsAtLayers) {
    auto document = testing::makePanelDocument();
    pane.setDocument(document.get());
    // Leaves the default tab, so that being back at the layers tab for the next document proves a
    // reset and not just an unchanged start.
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
