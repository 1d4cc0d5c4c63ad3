// A window to look at the inspector: a stand-in canvas column and the inspector over a small
// document with a few layers, a folder, a mask and a hidden, locked layer.
//
//   panels_harness [--channels] [--slider] [--rename] [--none]

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QTimer>
#include <QToolButton>

#include "commands/LayerTreeCommands.h"
#include "commands/MaskCommands.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "gpu/GpuContext.h"
#include "panels/InspectorPane.h"
#include "panels/LayerOutlineView.h"
#include "panels/LayerPanelView.h"
#include "panels/LayerTreeModel.h"
#include "panels/NodePropertiesSection.h"
#include "panels/SliderDropdown.h"

using namespace velvik;

namespace {

// Adds a layer through the command and fills its texture with one colour. It relies on the command
// leaving the new layer selected, since that is how the layer is found again.
std::shared_ptr<Layer> addColouredLayer(Document& document, const QString& name, gpu::Rgba colour) {
    gpu::GpuContext& context = gpu::GpuContext::shared();
    addLayer(document, name, context);
    std::shared_ptr<Layer> layer = document.selectedLayer()->layer();
    // Clears the texture directly instead of running a painting command, so the fill is not a
    // document operation of its own.
    context.clear(*layer->texture(), document.colorMode(), colour);
    return layer;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    gpu::GpuContext& context = gpu::GpuContext::shared();

    std::shared_ptr<Document> document =
        Document::create(QStringLiteral("Harness"), 640, 480, ColorMode::rgb8, context);
    addColouredLayer(*document, QStringLiteral("Sky"), {0.3f, 0.55f, 0.9f, 1.0f});
    addFolder(*document, QStringLiteral("Trees"));
    std::shared_ptr<Layer> tree =
        addColouredLayer(*document, QStringLiteral("Tree"), {0.2f, 0.6f, 0.25f, 1.0f});
    addLayerMask(*document, tree, context);
    std::shared_ptr<Layer> shadow = addColouredLayer(
        *document, QStringLiteral("A shadow layer with a rather long name"), {0, 0, 0, 0.5f});
    shadow->setIsVisible(false);
    shadow->setIsLocked(true);
    // Adding the shadow layer moved the selection to it, so the masked tree layer is selected
    // again for the properties section to show.
    document->setSelectedNodeID(tree->id());
    document->thumbnailManager().generateAllThumbnails(*document);
    // The tree layer's thumbnails stand in for those of the composite, so no compositing is needed
    // for the lists to have pictures. They must be generated by the call above first.
    document->setCompositeThumbnailImage(tree->thumbnailImage());
    document->setCompositeChannelThumbnails(tree->channelThumbnails());
    document->setSourceFileURL(
        QUrl::fromLocalFile(QStringLiteral("/home/user/pictures/forest.quelm")));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Inspector"));
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* canvas = new QLabel(QStringLiteral("canvas"), &window);
    canvas->setAlignment(Qt::AlignCenter);
    canvas->setStyleSheet(QStringLiteral("background: rgb(90,90,90); color: white;"));
    // Only the canvas has a stretch factor, so it takes the extra width when the window grows.
    layout->addWidget(canvas, 1);
    panels::InspectorActions actions;
    // These callbacks capture locals of main by reference, which holds because exec returns before
    // any of them is destroyed.
    actions.onAddLayer = [&] { addLayer(*document, QStringLiteral("Layer"), context); };
    actions.onAddFolder = [&] { addFolder(*document, QStringLiteral("Folder")); };
    actions.onDeleteNode = [&](const QUuid& id) { deleteSelectedNode(*document, id); };
    // The window is the pane's parent and deletes it; the window itself is declared after the
    // document and is destroyed before it.
    auto* pane = new panels::InspectorPane(actions, &window);
    layout->addWidget(pane);
    // With --none the document still exists, but the pane starts without it.
    pane->setDocument(arguments.contains(QStringLiteral("--none")) ? nullptr : document.get());
    window.resize(1000, 760);
    window.show();

    // Runs once the event loop is going and the window has had 300 milliseconds to appear, so the
    // dropdown and the rename editor open over a laid-out window.
    QTimer::singleShot(300, [&] {
        panels::LayerPanelView* panel = pane->layerPanel();
        if (arguments.contains(QStringLiteral("--channels")))
            panel->setTab(panels::LayerPanelView::Tab::channels);
        // The options can be combined and are applied in this order; the null checks skip one
        // whose section or outline is not present.
        if (arguments.contains(QStringLiteral("--slider")) && panel->propertiesSection())
            panel->propertiesSection()->opacityControl()->togglePanel();
        if (arguments.contains(QStringLiteral("--rename")) && panel->outline()) {
            panels::LayerOutlineView* outline = panel->outline();
            outline->beginRenaming(outline->layerModel()->indexForNode(tree->id()));
        }
    });
    return application.exec();
}
