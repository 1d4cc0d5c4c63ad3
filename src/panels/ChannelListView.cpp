/*
 * Places, paints and handles the mouse for the rows of a channel list. A free function computes
 * the rectangles of a row; the delegate paints into them and the view tests presses against the
 * same ones, so what is drawn and what reacts stay aligned. State belongs to the model: presses
 * write to it, painting reads it back. A press on an eye also opens a drag state in paint_, which
 * later moves extend and which a left release or a change of document ends.
 */
#include "panels/ChannelListView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "panels/ChannelListModel.h"
#include "panels/LayerRowDelegate.h"
#include "panels/LayerRowLayout.h"
#include "panels/PanelIcons.h"
#include "panels/PanelSettings.h"
#include "panels/PanelStyle.h"
#include "panels/PanelWidgets.h"

namespace velvik::panels {

ChannelRowLayout layoutChannelRow(double width, double height, double thumbnailSide,
                                  const std::optional<QSizeF>& thumbnailSize) {
    // A row 200 wide and 48 high with a thumbnail 40 by 40 gives the eye x 0 to 32, the thumbnail
    // x 32 to 72 from y 4, and the name x 80 to 192 from y 16. Without a thumbnail the name starts
    // at 32 and is 160 wide.
    ChannelRowLayout layout;
    layout.eye = QRectF(0, 0, 32, height);
    double x = 32;
    if (thumbnailSize) {
        const double w = thumbnailWidth(thumbnailSide, thumbnailSize);
        layout.thumbnail = QRectF(32, (height - thumbnailSide) / 2, w, thumbnailSide);
        x = 32 + w + 8;
    }
    layout.name = QRectF(x, (height - 16) / 2, width - 8 - x, 16);
    return layout;
}

// ---- ChannelRowDelegate ----

ChannelRowDelegate::ChannelRowDelegate(const ChannelListModel& model, int thumbnailSide,
                                       QObject* parent)
    : QStyledItemDelegate(parent), model_(model), thumbnailSide_(thumbnailSide) {}

ChannelRowLayout ChannelRowDelegate::layoutFor(int row, const QSize& size) const {
    std::optional<QSizeF> imageSize;
    if (const std::optional<QImage> image = model_.thumbnail(row))
        imageSize = QSizeF(image->size());
    return layoutChannelRow(size.width(), size.height(), thumbnailSide_, imageSize);
}

// The hint is the same for every row, which setUniformItemSizes in the view relies on.
QSize ChannelRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(200, thumbnailSide_ + kRowPadding);
}

void ChannelRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const int row = index.row();
    const QRect rect = option.rect;
    const bool visible = model_.isChannelVisible(row);
    // The selected-row colour stands for a visible channel here, as the view has no selection.
    painter->fillRect(rect, visible ? selectedRowColor() : rowBackgroundColor());
    painter->fillRect(QRect(rect.x(), rect.bottom(), rect.width(), 1), rowSeparatorColor());

    const ChannelRowLayout layout = layoutFor(row, rect.size());
    painter->save();
    // The layout is in row coordinates, so the origin moves to the row; restore() undoes this for
    // the rows painted next.
    painter->translate(rect.topLeft());
    drawEye(*painter, layout.eye, visible ? 1.0 : kHiddenEyeOpacity);
    if (const std::optional<QImage> image = model_.thumbnail(row))
        drawThumbnail(*painter, layout.thumbnail, *image);
    painter->setFont(rowNameFont());
    painter->setPen(Qt::black);
    // Measured after setFont, because the metrics come from the painter's current font.
    const QString name = painter->fontMetrics().elidedText(model_.channelName(row), Qt::ElideRight,
                                                           static_cast<int>(layout.name.width()));
    // The 16-high name box grows to 24 around the same centre, so tall glyphs are not clipped.
    painter->drawText(layout.name.adjusted(0, -4, 0, 4), Qt::AlignLeft | Qt::AlignVCenter, name);
    painter->restore();
}

// ---- ChannelListView ----

ChannelListView::ChannelListView(QWidget* parent)
    : QListView(parent),
      model_(new ChannelListModel(this)),
      delegate_(new ChannelRowDelegate(*model_, layerThumbnailSize(), this)) {
    // The delegate's initialiser dereferences model_, so model_ has to stay declared before
    // delegate_ in the class.
    setModel(model_);
    setItemDelegate(delegate_);
    setSelectionMode(NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(NoEditTriggers);
    setUniformItemSizes(true);
    applyListStyle(*this);
}

void ChannelListView::setDocument(Document* document) {
    // The target and row numbers of a running drag belong to the old document.
    paint_.reset();
    model_->setDocument(document);
}

std::optional<ChannelRowLayout> ChannelListView::rowLayout(const QModelIndex& index) const {
    if (!index.isValid())
        return std::nullopt;
    const QRect rect = visualRect(index);
    ChannelRowLayout layout = delegate_->layoutFor(index.row(), rect.size());
    for (QRectF* part : {&layout.eye, &layout.thumbnail, &layout.name})
        part->translate(rect.topLeft());
    return layout;
}

void ChannelListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const std::optional<ChannelRowLayout> layout = rowLayout(index);
    // A click never reaches the base list: no row is ever selected.
    event->accept();
    if (!layout || event->button() != Qt::LeftButton)
        return;
    const QPointF point = event->position();
    const int row = index.row();
    // Tested before the eye and the plain click. On a row without a thumbnail, Ctrl changes
    // nothing and the press goes on below.
    if (event->modifiers().testFlag(Qt::ControlModifier) && !layout->thumbnail.isEmpty() &&
        layout->thumbnail.contains(point)) {
        if (Document* document = model_->document())
            runEdit(editRoute_, *document, [this, row] { model_->selectChannelAsSelection(row); });
        return;
    }
    if (layout->eye.contains(point)) {
        VisibilityPaint paint;
        paint.target = !model_->isChannelVisible(row);
        // Rows are kept by number, since a visibility change resets the model and invalidates
        // older indexes. Pressing the eye of visible row 1 makes the target false; dragging over
        // row 2 hides it, and coming back to row 1 does nothing.
        paint.visited.insert(row);
        model_->setChannelVisible(paint.target, row);
        paint_ = std::move(paint);
        return;
    }
    model_->showOnly(row);
}

void ChannelListView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!paint_)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || paint_->visited.contains(index.row()))
        return;
    paint_->visited.insert(index.row());
    model_->setChannelVisible(paint_->target, index.row());
}

void ChannelListView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton)
        paint_.reset();
}

void ChannelListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt delivers the second of two quick presses as a double-click, so without this a fast second
    // click on an eye would be lost.
    mousePressEvent(event);
}

void ChannelListView::keyPressEvent(QKeyEvent* event) {
    // Arrow keys select nothing here.
    event->ignore();
}

}  // namespace velvik::panels
