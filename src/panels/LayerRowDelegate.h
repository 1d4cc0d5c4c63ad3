#pragma once

#include <QStyledItemDelegate>

#include "engine/LayerNode.h"
#include "panels/LayerRowLayout.h"

namespace velvik::panels {

class LayerTreeModel;

// Paints one row of the layer outline (eye, thumbnails, chain, brackets, lock, folder icon,
// name, disclosure) and edits its name in place. Rows are thumbnailSide + 8 points high.
// layoutFor() is the one layout both the painting and the outline's hit tests use.
class LayerRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    LayerRowDelegate(const LayerTreeModel& model, int thumbnailSide, QObject* parent = nullptr);

    int thumbnailSide() const { return thumbnailSide_; }
    int rowHeight() const;

    // The layout of node's row in a cell of the given size (cell coordinates).
    LayerRowLayout layoutFor(const LayerNode& node, const QSize& cellSize, bool rowSelected) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    const LayerTreeModel& model_;
    int thumbnailSide_;
};

// Draws the four rounded corner brackets that mark a row's active thumbnail.
void drawCornerBrackets(QPainter& painter, const QRectF& rect);

// Draws a thumbnail image fitted into rect with a 1-point black border.
void drawThumbnail(QPainter& painter, const QRectF& rect, const QImage& image);

}  // namespace velvik::panels
