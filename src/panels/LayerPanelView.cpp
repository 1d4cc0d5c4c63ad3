/*
 * Keeps a two-button tab strip above a single page and builds that page anew on each tab change.
 * The state shown is read from document_: signals of the document and its undo stack, together
 * with two notifications, lead to refresh, which looks up the selected node again and updates the
 * property section and the toolbar. Edits leave through runEdit with the shell's route, or through
 * the callbacks in actions_, and the display catches up by way of those signals, so the button
 * handlers do not touch it. tab_ has to be set before buildPage runs, because the page is chosen
 * from it.
 */
#include "panels/LayerPanelView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

#include "commands/LayerTreeCommands.h"
#include "commands/MaskCommands.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "gpu/GpuContext.h"
#include "panels/ChannelListView.h"
#include "panels/LayerOutlineView.h"
#include "panels/NodePropertiesSection.h"
#include "panels/PanelIcons.h"
#include "panels/PanelStyle.h"
#include "panels/PanelWidgets.h"

namespace velvik::panels {
namespace {

// The two tab buttons drawn as one segmented control.
const char* const kSegmentStyle =
    "QToolButton { border: 1px solid rgb(170,170,170); background: rgb(246,246,246);"
    " padding: 2px 0px; font-size: 12px; }"
    "QToolButton:checked { background: rgb(255,255,255); font-weight: bold; }"
    "QToolButton#layersTab { border-top-left-radius: 5px; border-bottom-left-radius: 5px; }"
    "QToolButton#channelsTab { border-left: none; border-top-right-radius: 5px;"
    " border-bottom-right-radius: 5px; }";

QColor primaryColor() {
    return QColor(30, 30, 30);
}

}  // namespace

// Makes what outlasts a tab change: the strip, the page's outer layout and the notification
// observers.
LayerPanelView::LayerPanelView(InspectorActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* tabs = new QWidget(this);
    auto* tabsLayout = new QHBoxLayout(tabs);
    tabsLayout->setContentsMargins(12, 8, 12, 8);
    tabsLayout->setSpacing(0);
    layersTab_ = new QToolButton(tabs);
    channelsTab_ = new QToolButton(tabs);
    // A button group is exclusive by default, so checking one tab unchecks the other; setTab
    // relies on this and never unchecks a button.
    auto* group = new QButtonGroup(this);
    for (QToolButton* button : {layersTab_, channelsTab_}) {
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setStyleSheet(QString::fromLatin1(kSegmentStyle));
        group->addButton(button);
        tabsLayout->addWidget(button);
    }
    layersTab_->setObjectName(QStringLiteral("layersTab"));
    channelsTab_->setObjectName(QStringLiteral("channelsTab"));
    layersTab_->setText(QStringLiteral("Layers"));
    channelsTab_->setText(QStringLiteral("Channels"));
    layersTab_->setChecked(true);
    // clicked is not emitted by setChecked, so the setChecked call inside setTab does not lead
    // back here.
    connect(layersTab_, &QToolButton::clicked, this, [this] { setTab(Tab::layers); });
    connect(channelsTab_, &QToolButton::clicked, this, [this] { setTab(Tab::channels); });
    layout->addWidget(tabs);
    layout->addWidget(makeDivider(this));

    pageLayout_ = new QVBoxLayout;
    pageLayout_->setContentsMargins(0, 0, 0, 0);
    pageLayout_->setSpacing(0);
    layout->addLayout(pageLayout_, 1);

    // The toolbar and the property section follow selection, masks and the tree.
    NotificationCenter::defaultCenter().addObserver(notifications::activeLayerChanged, this,
                                                    [this](Document*) { refresh(); });
    // The document named by the notification is ignored: refresh reads document_, so news of
    // another document just shows the present state again.
    NotificationCenter::defaultCenter().addObserver(notifications::thumbnailsDidUpdate, this,
                                                    [this](Document*) { refresh(); });
    buildPage();
}

LayerPanelView::~LayerPanelView() = default;

// Null means no document. The old connections go first, otherwise the former document would keep
// refreshing the panel and setting the same one twice would double each connection. If the former
// document is already destroyed, document_ reads null and Qt has dropped the connections itself.
void LayerPanelView::setDocument(Document* document) {
    if (document_) {
        disconnect(document_, nullptr, this, nullptr);
        // The undo stack is a sender of its own, so disconnecting the document does not cover it.
        disconnect(&document_->undoStack(), nullptr, this, nullptr);
    }
    document_ = document;
    if (document) {
        connect(document, &Document::selectedNodeIDChanged, this, &LayerPanelView::refresh);
        connect(document, &Document::rootNodesChanged, this, &LayerPanelView::refresh);
        // Qt clears a QPointer before it emits destroyed, so this refresh finds document_ null,
        // drops the property section and disables the toolbar.
        connect(document, &QObject::destroyed, this, &LayerPanelView::refresh);
        // Every command records a step: the enabling is evaluated again after each, and after
        // each undo and redo.
        connect(&document->undoStack(), &UndoStack::currentIndexChanged, this,
                &LayerPanelView::refresh);
        connect(&document->undoStack(), &UndoStack::operationsChanged, this,
                &LayerPanelView::refresh);
    }
    // At most one of the two lists exists, that of the shown tab; the other is given document_ by
    // buildPage when its tab is opened.
    if (outline_)
        outline_->setDocument(document);
    if (channelList_)
        channelList_->setDocument(document);
    refresh();
}

void LayerPanelView::setTab(Tab tab) {
    (tab == Tab::layers ? layersTab_ : channelsTab_)->setChecked(true);
    if (tab == tab_)
        return;
    // Set before the old page is deleted: on the way to Channels, a refresh set off by that
    // deletion then returns at once instead of reaching into the page.
    tab_ = tab;
    buildPage();
}

// The button is a child of layersPage_, so the page must exist before this is called, and the
// button is destroyed with it.
QToolButton* LayerPanelView::makeToolButton(const QString& name) {
    auto* button = new QToolButton(layersPage_);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(26, 24);
    button->setAccessibleName(name);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void LayerPanelView::buildPage() {
    // Drop the page of the other tab; its lists stop observing the document with it.
    delete layersPage_;
    delete channelList_;
    // The property section, the outline and the tool buttons were children of the deleted page.
    // Clearing their pointers lets setDocument and the accessors see that they are gone.
    layersPage_ = nullptr;
    properties_ = nullptr;
    outline_ = nullptr;
    channelList_ = nullptr;
    addLayer_ = addFolder_ = delete_ = mask_ = duplicate_ = nullptr;

    if (tab_ == Tab::channels) {
        channelList_ = new ChannelListView(this);
        channelList_->setEditRoute(actions_.onEdit);
        channelList_->setDocument(document_);
        pageLayout_->addWidget(channelList_);
        return;
    }

    layersPage_ = new QWidget(this);
    auto* layout = new QVBoxLayout(layersPage_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    propertiesArea_ = new QWidget(layersPage_);
    propertiesLayout_ = new QVBoxLayout(propertiesArea_);
    propertiesLayout_->setContentsMargins(0, 0, 0, 0);
    propertiesLayout_->setSpacing(0);
    // refreshProperties inserts the section at index 0, which puts it above this stretch and the
    // divider.
    propertiesLayout_->addStretch(0);
    propertiesLayout_->addWidget(makeDivider(propertiesArea_));
    layout->addWidget(propertiesArea_);

    outline_ = new LayerOutlineView(layersPage_);
    outline_->setDeleteNodeAction([this](const QUuid& id) {
        if (actions_.onDeleteNode)
            actions_.onDeleteNode(id);
    });
    outline_->setEditRoute(actions_.onEdit);
    outline_->setDocument(document_);
    layout->addWidget(outline_, 1);
    layout->addWidget(makeDivider(layersPage_));

    auto* toolbar = new QWidget(layersPage_);
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(12, 8, 12, 8);
    tools->setSpacing(6);
    addLayer_ = makeToolButton(QStringLiteral("Add Layer"));
    addLayer_->setObjectName(QStringLiteral("addLayerButton"));
    addLayer_->setIcon(glyphIcon(Glyph::plus, primaryColor()));
    addFolder_ = makeToolButton(QStringLiteral("Add Folder"));
    addFolder_->setIcon(glyphIcon(Glyph::folderPlus, primaryColor()));
    delete_ = makeToolButton(QStringLiteral("Delete"));
    delete_->setIcon(glyphIcon(Glyph::minus, primaryColor()));
    mask_ = makeToolButton(QStringLiteral("Layer Mask"));
    mask_->setObjectName(QStringLiteral("layerMaskButton"));
    duplicate_ = makeToolButton(QStringLiteral("Duplicate"));
    duplicate_->setIcon(glyphIcon(Glyph::duplicate, primaryColor()));
    connect(addLayer_, &QToolButton::clicked, this, [this] {
        if (actions_.onAddLayer)
            actions_.onAddLayer();
    });
    connect(addFolder_, &QToolButton::clicked, this, [this] {
        if (actions_.onAddFolder)
            actions_.onAddFolder();
    });
    connect(delete_, &QToolButton::clicked, this, &LayerPanelView::deleteSelected);
    connect(mask_, &QToolButton::clicked, this, &LayerPanelView::toggleLayerMask);
    connect(duplicate_, &QToolButton::clicked, this, &LayerPanelView::duplicateSelected);
    tools->addWidget(addLayer_);
    tools->addWidget(addFolder_);
    tools->addWidget(delete_);
    tools->addStretch(1);
    tools->addWidget(mask_);
    tools->addWidget(duplicate_);
    layout->addWidget(toolbar);
    pageLayout_->addWidget(layersPage_);
    // Fresh buttons start out enabled and without a mask icon, and the property section is not
    // made yet; this brings all of them in line with the selection.
    refresh();
}

// Does nothing on the Channels tab, where the section and button pointers are null and must not be
// followed.
void LayerPanelView::refresh() {
    if (tab_ != Tab::layers)
        return;
    refreshProperties();
    refreshToolbar();
}

void LayerPanelView::refreshProperties() {
    const std::optional<LayerNode> node =
        document_ ? document_->selectedLayer() : std::optional<LayerNode>();
    // A new section when there was none, the document changed or the kind of node changes; the
    // same one otherwise. A section edits the document it was made for.
    if (properties_ && (!node || properties_->document() != document_ ||
                        node->isFolder() != properties_->node().isFolder())) {
        // Out of reach first: ending an edit as it goes records a step, which refreshes again.
        delete std::exchange(properties_, nullptr);
    }
    // properties_ is tested afresh because the delete above can run a nested refresh that has
    // already made the new section; this call then only hands it the node.
    if (node && !properties_) {
        properties_ = new NodePropertiesSection(*document_, *node, propertiesArea_);
        properties_->setEditRoute(actions_.onEdit);
        propertiesLayout_->insertWidget(0, properties_);
    } else if (node) {
        properties_->setNode(*node);
    }
    // Hiding the whole area takes its divider along, so the outline moves up when nothing is
    // selected.
    propertiesArea_->setVisible(node.has_value());
}

void LayerPanelView::refreshToolbar() {
    // Despite its name, selectedLayer can return a folder, hence the isLayer test before layer()
    // is used.
    const std::optional<LayerNode> node =
        document_ ? document_->selectedLayer() : std::optional<LayerNode>();
    const bool isLayer = node && node->isLayer();
    const bool hasMask = isLayer && node->layer()->mask();
    const bool maskSelected = hasMask && node->layer()->isMaskSelected();
    const bool lastLayer = document_ && Document::countLayers(document_->rootNodes()) < 2;

    // With a document, every button starts enabled and the lines below narrow the last three; the
    // two add buttons need no selection.
    for (QToolButton* button : {addLayer_, addFolder_, delete_, mask_, duplicate_})
        button->setEnabled(document_ != nullptr);
    if (!document_)
        return;
    // The only layer cannot be deleted, but its selected mask can. With one layer, delete is off
    // while the layer itself is the target, on once its mask is selected, and on for a selected
    // folder.
    delete_->setEnabled(!(lastLayer && isLayer) || maskSelected);
    mask_->setEnabled(isLayer);
    mask_->setIcon(glyphIcon(Glyph::maskCircle, hasMask ? primaryColor() : secondaryTextColor()));
    mask_->setToolTip(hasMask ? QStringLiteral("Remove Layer Mask")
                              : QStringLiteral("Add Layer Mask"));
    duplicate_->setEnabled(document_->selectedNodeID().has_value());
}

// A selected mask is deleted ahead of its layer, by the same test that enables the button in
// refreshToolbar. Removing the mask is an edit made here, while deleting a node is left to the
// shell's action.
void LayerPanelView::deleteSelected() {
    if (!document_)
        return;
    const std::optional<LayerNode> node = document_->selectedLayer();
    if (node && node->isLayer() && node->layer()->isMaskSelected() && node->layer()->mask()) {
        // The shared pointer is captured by value, which keeps the layer alive until the edit
        // runs; the edit then checks that the mask is still there.
        const std::shared_ptr<Layer> layer = node->layer();
        runEdit(actions_.onEdit, *document_, [this, layer] {
            if (layer->mask())
                removeLayerMask(*document_, layer);
        });
        return;
    }
    if (const std::optional<QUuid> id = document_->selectedNodeID(); id && actions_.onDeleteNode)
        actions_.onDeleteNode(*id);
}

void LayerPanelView::toggleLayerMask() {
    if (!document_)
        return;
    const std::optional<LayerNode> node = document_->selectedLayer();
    if (!node || !node->isLayer())
        return;
    const std::shared_ptr<Layer> layer = node->layer();
    // Whether to add or remove is decided inside the edit, from the mask as it is at that moment
    // and not as it was at the click.
    runEdit(actions_.onEdit, *document_, [this, layer] {
        if (layer->mask())
            removeLayerMask(*document_, layer);
        else
            addLayerMask(*document_, layer, gpu::GpuContext::shared());
    });
}

void LayerPanelView::duplicateSelected() {
    if (!document_)
        return;
    if (const std::optional<QUuid> id = document_->selectedNodeID()) {
        // The edit gets its own copy of the id, so a later change of selection does not alter
        // which node is duplicated.
        const QUuid nodeID = *id;
        runEdit(actions_.onEdit, *document_, [this, nodeID] {
            duplicateSelectedNode(*document_, nodeID, gpu::GpuContext::shared());
        });
    }
}

}  // namespace velvik::panels
