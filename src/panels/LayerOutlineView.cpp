#include "panels/LayerOutlineView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include "commands/LayerTreeCommands.h"
#include "commands/MaskCommands.h"
#include "commands/SelectionCommands.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "panels/LayerRowDelegate.h"
#include "panels/LayerTreeModel.h"
#include "panels/NodeEdits.h"
#include "panels/NodeProperties.h"
#include "panels/PanelSettings.h"
#include "panels/PanelStyle.h"
#include "panels/PanelWidgets.h"

namespace velvik::panels {

LayerOutlineView::LayerOutlineView(QWidget* parent)
    : QTreeView(parent),
      model_(new LayerTreeModel(this)),
      delegate_(new LayerRowDelegate(*model_, layerThumbnailSize(), this)) {
    setModel(model_);
    setItemDelegate(delegate_);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setIndentation(16);
    setRootIsDecorated(false);
    // Folders open and close only through their own button (and the model's stored state).
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectRows);
    applyListStyle(*this);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(DragDrop);
    setDefaultDropAction(Qt::MoveAction);

    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        restoreExpansion();
        followDocumentSelection();
    });
    connect(model_, &LayerTreeModel::folderExpansionChanged, this,
            [this](const QModelIndex& folder, bool expanded) { setExpanded(folder, expanded); });
}

LayerOutlineView::~LayerOutlineView() = default;

void LayerOutlineView::setDocument(Document* document) {
    if (Document* old = model_->document())
        disconnect(old, nullptr, this, nullptr);
    // A rename the switch ends keeps what was typed, on the document it was typed for.
    if (editingIndex_.isValid()) {
        if (QWidget* editor = indexWidget(editingIndex_))
            commitData(editor);
        closePersistentEditor(editingIndex_);
    }
    // A paint across the eyes the switch cuts short is recorded on the document it changed.
    if (paint_)
        finishVisibilityPaint();
    buttonPress_.reset();
    model_->setDocument(document);
    if (document) {
        connect(document, &Document::selectedNodeIDChanged, this,
                &LayerOutlineView::followDocumentSelection);
    }
}

void LayerOutlineView::setEditRoute(EditRoute route) {
    editRoute_ = route;
    model_->setEditRoute(std::move(route));
}

Document* LayerOutlineView::document() const {
    return model_->document();
}

std::optional<LayerRowLayout> LayerOutlineView::rowLayout(const QModelIndex& index) const {
    const std::optional<LayerNode> node = model_->nodeAt(index);
    if (!node)
        return std::nullopt;
    const QRect cell = visualRect(index);
    LayerRowLayout layout =
        delegate_->layoutFor(*node, cell.size(), selectionModel()->isSelected(index));
    const QPointF offset = cell.topLeft();
    for (QRectF* part :
         {&layout.eye, &layout.thumbnail, &layout.chain, &layout.mask, &layout.brackets,
          &layout.lock, &layout.icon, &layout.name, &layout.disclosure})
        part->translate(offset);
    return layout;
}

bool LayerOutlineView::isEditingName() const {
    return model_->isEditing();
}

// ---- selection and expansion follow the model ----

bool LayerOutlineView::isShown(const QModelIndex& index) const {
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) {
        if (!isExpanded(parent))
            return false;
    }
    return true;
}

void LayerOutlineView::selectRow(const QModelIndex& index) {
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void LayerOutlineView::followDocumentSelection() {
    Document* document = model_->document();
    if (document == nullptr || model_->isEditing())
        return;
    if (!document->selectedNodeID()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = model_->indexForNode(*document->selectedNodeID());
    // A node inside a closed folder has no row to select: the selection stays as it is.
    if (!index.isValid() || !isShown(index))
        return;
    if (!selectionModel()->isSelected(index))
        selectRow(index);
}

void LayerOutlineView::restoreExpansion() {
    // Pre-order over the folders: an open folder is expanded and its children visited; a
    // closed one is collapsed and its children left alone.
    std::vector<QModelIndex> pending = {QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        const int rows = model_->rowCount(parent);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex child = model_->index(row, 0, parent);
            const std::optional<LayerNode> node = model_->nodeAt(child);
            if (!node || !node->isFolder())
                continue;
            if (node->folder()->isExpanded()) {
                expand(child);
                pending.push_back(child);
            } else {
                collapse(child);
            }
        }
    }
}

void LayerOutlineView::selectionChanged(const QItemSelection& selected,
                                        const QItemSelection& deselected) {
    QTreeView::selectionChanged(selected, deselected);
    Document* document = model_->document();
    const QModelIndexList rows = selectionModel()->selectedRows();
    // An empty selection leaves the document's selected node alone.
    if (document == nullptr || rows.isEmpty())
        return;
    const std::optional<LayerNode> node = model_->nodeAt(rows.front());
    if (node && document->selectedNodeID() != node->id())
        document->setSelectedNodeID(node->id());
}

// ---- mouse ----

void LayerOutlineView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The context menu acts on the clicked row without selecting it.
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && handleRowPress(event))
        return;
    QTreeView::mousePressEvent(event);
}

bool LayerOutlineView::handleRowPress(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    const std::optional<LayerNode> node = model_->nodeAt(index);
    const std::optional<LayerRowLayout> layout = rowLayout(index);
    Document* document = model_->document();
    if (!node || !layout || document == nullptr)
        return false;
    const QPointF point = event->position();
    if (layout->eye.contains(point)) {
        startVisibilityPaint(*node);
        return true;
    }
    if (node->isFolder() && layout->disclosure.contains(point)) {
        pressButton(*node, RowButton::disclosure, position);
        return true;
    }
    if (layout->lock.contains(point)) {
        pressButton(*node, RowButton::lock, position);
        return true;
    }
    if (layerHasMask(*node) && layout->chain.contains(point)) {
        pressButton(*node, RowButton::maskLink, position);
        return true;
    }
    if (handleThumbnailClick(*node, event->modifiers(), *layout, point)) {
        selectRow(index);
        viewport()->update();
        return true;
    }
    return false;
}

bool LayerOutlineView::handleThumbnailClick(const LayerNode& node, Qt::KeyboardModifiers modifiers,
                                            const LayerRowLayout& layout, const QPointF& point) {
    if (!node.isLayer())
        return false;
    Document& document = *model_->document();
    gpu::GpuContext& context = gpu::GpuContext::shared();
    const std::shared_ptr<Layer>& layer = node.layer();
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    if (layer->mask() && layout.mask.contains(point)) {
        if (ctrl)
            runEdit(editRoute_, document, [&] { selectMask(document, *layer->mask(), context); });
        else
            layer->setIsMaskSelected(true);
        return true;
    }
    if (!layout.thumbnail.contains(point))
        return false;
    if (ctrl) {
        runEdit(editRoute_, document, [&] { selectLayerTransparency(document, *layer, context); });
        return true;
    }
    if (!layer->mask())
        return false;
    layer->setIsMaskSelected(false);
    return true;
}

void LayerOutlineView::startVisibilityPaint(const LayerNode& node) {
    Document& document = *model_->document();
    // The paint is one edit from press to release: what is open elsewhere ends before it.
    runEdit(editRoute_, document, [] {});
    VisibilityPaint paint;
    paint.target = !nodeIsVisible(node);
    paint.visited.insert(node.id());
    if (const std::optional<bool> old = writeVisibility(document, node, paint.target))
        paint.changes.push_back({node.id(), *old});
    paint_ = std::move(paint);
}

void LayerOutlineView::continueVisibilityPaint(const QPoint& position) {
    const std::optional<LayerNode> node = model_->nodeAt(indexAt(position));
    Document* document = model_->document();
    if (!node || document == nullptr || paint_->visited.contains(node->id()))
        return;
    // Each row is painted once per press, also when the pointer comes back to it.
    paint_->visited.insert(node->id());
    if (const std::optional<bool> old = writeVisibility(*document, *node, paint_->target))
        paint_->changes.push_back({node->id(), *old});
}

void LayerOutlineView::finishVisibilityPaint() {
    VisibilityPaint paint = std::move(*paint_);
    paint_.reset();
    if (Document* document = model_->document())
        recordVisibilityPaint(*document, std::move(paint.changes), paint.target);
}

void LayerOutlineView::mouseMoveEvent(QMouseEvent* event) {
    if (paint_) {
        continueVisibilityPaint(event->position().toPoint());
        return;
    }
    if (buttonPress_) {
        // A press that turns into a drag is no click of the button.
        if ((event->position().toPoint() - buttonPress_->position).manhattanLength() >=
            QApplication::startDragDistance())
            buttonPress_.reset();
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

void LayerOutlineView::mouseReleaseEvent(QMouseEvent* event) {
    if (paint_) {
        if (event->button() == Qt::LeftButton)
            finishVisibilityPaint();
        return;
    }
    if (buttonPress_) {
        if (event->button() == Qt::LeftButton)
            releaseButton(event->position().toPoint());
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

// ---- row buttons ----

std::optional<QRectF> LayerOutlineView::buttonRect(const QUuid& nodeID, RowButton button) const {
    const std::optional<LayerRowLayout> layout = rowLayout(model_->indexForNode(nodeID));
    if (!layout)
        return std::nullopt;
    switch (button) {
        case RowButton::lock:
            return layout->lock;
        case RowButton::maskLink:
            return layout->chain;
        case RowButton::disclosure:
            return layout->disclosure;
    }
    return std::nullopt;
}

void LayerOutlineView::pressButton(const LayerNode& node, RowButton button,
                                   const QPoint& position) {
    buttonPress_ = ButtonPress{node.id(), button, position};
}

void LayerOutlineView::releaseButton(const QPoint& position) {
    const std::optional<ButtonPress> press = buttonPress_;
    buttonPress_.reset();
    if (!press)
        return;
    const std::optional<QRectF> rect = buttonRect(press->nodeID, press->button);
    if (!rect || !rect->contains(position))
        return;  // released off the button: nothing
    Document* document = model_->document();
    const std::optional<LayerNode> node =
        document ? Document::findNode(press->nodeID, document->rootNodes()) : std::nullopt;
    if (node)
        actOnButton(*node, press->button);
}

void LayerOutlineView::actOnButton(const LayerNode& node, RowButton button) {
    Document& document = *model_->document();
    switch (button) {
        case RowButton::lock:
            runEdit(editRoute_, document, [&] { toggleLock(document, node); });
            return;
        case RowButton::maskLink:
            // The link is a display choice of the layer: not recorded, not saved.
            if (layerHasMask(node))
                node.layer()->setIsMaskLinked(!node.layer()->isMaskLinked());
            return;
        case RowButton::disclosure:
            if (node.isFolder())
                toggleFolderExpansion(node);
            return;
    }
}

void LayerOutlineView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    // The second press of a double-click on an eye or a button acts like a single press.
    if (handleRowPress(event))
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        beginRenaming(index);
}

void LayerOutlineView::toggleFolderExpansion(const LayerNode& folder) {
    // Expansion is a display state stored with the folder; the model's signal opens or closes
    // the row.
    folder.folder()->setIsExpanded(!folder.folder()->isExpanded());
}

// ---- keys and renaming ----

void LayerOutlineView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        state() != EditingState) {
        const QModelIndexList rows = selectionModel()->selectedRows();
        if (!rows.isEmpty()) {
            beginRenaming(rows.front());
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

void LayerOutlineView::beginRenaming(const QModelIndex& index) {
    const std::optional<LayerNode> node = model_->nodeAt(index);
    Document* document = model_->document();
    if (!node || document == nullptr)
        return;
    document->setSelectedNodeID(node->id());
    selectRow(index);
    edit(index, AllEditTriggers, nullptr);
}

bool LayerOutlineView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // The model's structure stays put from the start of a rename to its end.
    const bool wasEditing = model_->isEditing();
    model_->setEditing(true);
    if (QTreeView::edit(index, trigger, event)) {
        editingIndex_ = index;
        return true;
    }
    model_->setEditing(wasEditing);
    return false;
}

void LayerOutlineView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    QTreeView::closeEditor(editor, hint);
    editingIndex_ = QPersistentModelIndex();
    model_->setEditing(false);
    setFocus();
    viewport()->update();
}

// ---- context menu ----

void LayerOutlineView::populateContextMenu(QMenu& menu, const QPoint& viewportPosition) {
    menu.clear();
    const QModelIndex index = indexAt(viewportPosition);
    const std::optional<LayerNode> node = model_->nodeAt(index);
    Document* document = model_->document();
    if (!node || document == nullptr)
        return;
    const QUuid id = node->id();
    gpu::GpuContext& context = gpu::GpuContext::shared();
    // The menu runs its own event loop, in which another document may be shown (a load that
    // lands): every item acts on the document it was opened for, and only while it is shown.
    const auto addItem = [this, &menu, target = QPointer<Document>(document)](const QString& text,
                                                                              auto act) {
        return menu.addAction(text, this, [this, target, act] {
            if (target && target == model_->document())
                act(*target);
        });
    };

    const std::optional<LayerRowLayout> layout = rowLayout(index);
    if (layerHasMask(*node) && layout && layout->mask.contains(viewportPosition)) {
        std::shared_ptr<Layer> layer = node->layer();
        addItem(QStringLiteral("Delete Layer Mask"), [this, layer](Document& shown) {
            runEdit(editRoute_, shown, [&] {
                if (layer->mask())
                    removeLayerMask(shown, layer);
            });
        });
        addItem(QStringLiteral("Apply Layer Mask"), [this, layer, &context](Document& shown) {
            runEdit(editRoute_, shown, [&] {
                if (layer->mask())
                    applyLayerMask(shown, layer, context);
            });
        });
        return;
    }
    addItem(QStringLiteral("Rename"), [this, id](Document&) {
        if (const QModelIndex row = model_->indexForNode(id); row.isValid())
            beginRenaming(row);
    });
    addItem(QStringLiteral("Duplicate"), [this, id, &context](Document& shown) {
        runEdit(editRoute_, shown, [&] { duplicateSelectedNode(shown, id, context); });
    });
    menu.addSeparator();
    QAction* remove = addItem(QStringLiteral("Delete"), [this, id](Document&) {
        if (deleteNode_)
            deleteNode_(id);
    });
    // The last layer of a document cannot go (a folder always can).
    remove->setEnabled(!(node->isLayer() && Document::countLayers(document->rootNodes()) < 2));
}

void LayerOutlineView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    populateContextMenu(menu, event->pos());
    event->accept();
    if (menuPresenter_) {
        menuPresenter_(menu, event->globalPos());
        return;
    }
    if (!menu.isEmpty())
        menu.exec(event->globalPos());
}

// ---- painting ----

void LayerOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // The row background spans the whole width, indentation included: plain rows in light
    // grey, the selected row in blue-grey, each closed by a 1-point white line.
    const QRect row(0, option.rect.y(), viewport()->width(), option.rect.height());
    const bool selected = selectionModel()->isSelected(index);
    painter->fillRect(row, rowBackgroundColor());
    if (selected)
        painter->fillRect(QRect(row.x(), row.y(), row.width(), row.height() - 1),
                          selectedRowColor());
    painter->fillRect(QRect(row.x(), row.bottom(), row.width(), 1), rowSeparatorColor());

    QStyleOptionViewItem cell = option;
    cell.rect = visualRect(index);
    cell.state.setFlag(QStyle::State_Selected, selected);
    cell.state.setFlag(QStyle::State_Editing, index == editingIndex_);
    delegate_->paint(painter, cell, index);
}

void LayerOutlineView::drawBranches(QPainter*, const QRect&, const QModelIndex&) const {
    // No disclosure triangles: folders carry their own button.
}

void LayerOutlineView::startDrag(Qt::DropActions) {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    QMimeData* data = model_->mimeData({rows.front()});
    if (data == nullptr)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(viewport()->grab(visualRect(rows.front())));
    // The drop itself moves the node through the commands; nothing is removed here.
    drag->exec(Qt::MoveAction);
}

void LayerOutlineView::dragMoveEvent(QDragMoveEvent* event) {
    QTreeView::dragMoveEvent(event);
    // Only folders take drops onto their row.
    const QPersistentModelIndex target =
        event->isAccepted() && dropIndicatorPosition() == OnItem
            ? QPersistentModelIndex(indexAt(event->position().toPoint()))
            : QPersistentModelIndex();
    if (target != dropTarget_) {
        dropTarget_ = target;
        viewport()->update();
    }
}

void LayerOutlineView::dragLeaveEvent(QDragLeaveEvent* event) {
    dropTarget_ = QPersistentModelIndex();
    QTreeView::dragLeaveEvent(event);
}

void LayerOutlineView::dropEvent(QDropEvent* event) {
    dropTarget_ = QPersistentModelIndex();
    QTreeView::dropEvent(event);
}

void LayerOutlineView::paintEvent(QPaintEvent* event) {
    // A drop onto a folder shows as a 2-point bar in the accent colour along the top of the
    // folder's row, in place of the view's frame around the row. Drops between rows keep the
    // view's insertion line.
    const bool ontoFolder = dropTarget_.isValid() && state() == DraggingState;
    if (ontoFolder)
        setDropIndicatorShown(false);
    QTreeView::paintEvent(event);
    if (!ontoFolder)
        return;
    setDropIndicatorShown(true);
    QPainter painter(viewport());
    const QRect row = visualRect(dropTarget_);
    painter.fillRect(QRect(0, row.top(), viewport()->width(), 2),
                     palette().color(QPalette::Highlight));
}

}  // namespace velvik::panels
