#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QTreeView>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

#include "commands/PropertyOperations.h"
#include "engine/Document.h"
#include "engine/LayerNode.h"
#include "panels/InspectorActions.h"
#include "panels/LayerRowLayout.h"

class QMenu;

namespace velvik::panels {

class LayerRowDelegate;
class LayerTreeModel;

// The layer outline: the document's layer tree, topmost node first, folders indented 16 points
// per level and opened by their own disclosure button. Its rows carry the eye (press and drag
// across rows to show or hide them all, one undo step), the layer and mask thumbnails (a click
// chooses what edits go to, Ctrl-click loads a selection), the mask link and the lock, which
// act like buttons: on a release inside the one pressed, never when the press became a drag; a
// double-click or Return renames a node in place; the context menu renames, duplicates and
// deletes, or deletes and applies a mask; rows are reordered by dragging.
//
// The outline keeps the document's selected node and its own selection in step and imposes the
// folders' stored expansion after every reset. The row height (the "layerThumbnailSize" default
// plus 8) is read when the outline is made. Every change goes through the commands.
class LayerOutlineView : public QTreeView {
    Q_OBJECT

public:
    using DeleteNodeAction = std::function<void(const QUuid&)>;
    // Shows a context menu at a global position; by default QMenu::exec. Tests replace it.
    using MenuPresenter = std::function<void(QMenu& menu, const QPoint& globalPosition)>;

    explicit LayerOutlineView(QWidget* parent = nullptr);
    ~LayerOutlineView() override;

    // The document shown (null for none); not owned.
    void setDocument(Document* document);
    Document* document() const;
    // The shell's delete action, called by the context item "Delete".
    void setDeleteNodeAction(DeleteNodeAction action) { deleteNode_ = std::move(action); }
    void setMenuPresenter(MenuPresenter presenter) { menuPresenter_ = std::move(presenter); }
    // The shell's route for the outline's edits (its rows' buttons, renames, drops and menu).
    void setEditRoute(EditRoute route);

    LayerTreeModel* layerModel() const { return model_; }
    LayerRowDelegate* rowDelegate() const { return delegate_; }

    // The layout of the row of index, in viewport coordinates (its cell moved to its place).
    std::optional<LayerRowLayout> rowLayout(const QModelIndex& index) const;
    QRect cellRect(const QModelIndex& index) const { return visualRect(index); }

    // Selects the row and starts editing its name.
    void beginRenaming(const QModelIndex& index);
    bool isEditingName() const;

    // Builds the context menu for a right-click at a viewport position (empty below the rows).
    void populateContextMenu(QMenu& menu, const QPoint& viewportPosition);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

private:
    // A press on one of the row's own controls; true when it was taken.
    bool handleRowPress(QMouseEvent* event);
    bool handleThumbnailClick(const LayerNode& node, Qt::KeyboardModifiers modifiers,
                              const LayerRowLayout& layout, const QPointF& point);
    void startVisibilityPaint(const LayerNode& node);
    void continueVisibilityPaint(const QPoint& position);
    void finishVisibilityPaint();
    void toggleFolderExpansion(const LayerNode& folder);
    // The row buttons that act on release.
    enum class RowButton { lock, maskLink, disclosure };
    std::optional<QRectF> buttonRect(const QUuid& nodeID, RowButton button) const;
    void pressButton(const LayerNode& node, RowButton button, const QPoint& position);
    void releaseButton(const QPoint& position);
    void actOnButton(const LayerNode& node, RowButton button);
    void selectRow(const QModelIndex& index);
    void restoreExpansion();
    void followDocumentSelection();
    bool isShown(const QModelIndex& index) const;

    LayerTreeModel* model_;
    LayerRowDelegate* delegate_;
    DeleteNodeAction deleteNode_;
    MenuPresenter menuPresenter_;
    EditRoute editRoute_;
    QPersistentModelIndex editingIndex_;
    // The folder row a drag would drop onto (none between rows or outside a drag).
    QPersistentModelIndex dropTarget_;

    // The visibility paint of one press on an eye.
    struct VisibilityPaint {
        bool target = false;
        QSet<QUuid> visited;
        std::vector<BatchVisibilityChangeOperation::Change> changes;
    };
    std::optional<VisibilityPaint> paint_;

    // A press on a row button, until its release (or until it turns into a drag).
    struct ButtonPress {
        QUuid nodeID;
        RowButton button;
        QPoint position;
    };
    std::optional<ButtonPress> buttonPress_;
};

}  // namespace velvik::panels
