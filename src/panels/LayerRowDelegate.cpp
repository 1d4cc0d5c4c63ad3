/*
 * Draws an outline row and places its name editor. The geometry comes from layoutLayerRow by way
 * of layoutFor, in coordinates that start at the cell's top left corner: paint moves the painter
 * there, and updateEditorGeometry shifts the name's box by the same amount. Because both use that
 * one layout, the editor opens over the painted name. What is painted is read from the node that
 * the model returns for the index, and an index without a node is neither painted nor edited.
 */
#include "panels/LayerRowDelegate.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "panels/LayerTreeModel.h"
#include "panels/NodeProperties.h"
#include "panels/PanelIcons.h"
#include "panels/PanelSettings.h"
#include "panels/PanelStyle.h"

namespace velvik::panels {
namespace {

// A missing image and a null one both give no size, so the layout has a single case for a
// thumbnail that is not there.
std::optional<QSizeF> imageSize(const std::optional<QImage>& image) {
    if (!image || image->isNull())
        return std::nullopt;
    return QSizeF(image->size());
}

}  // namespace

LayerRowDelegate::LayerRowDelegate(const LayerTreeModel& model, int thumbnailSide, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), thumbnailSide_(thumbnailSide) {}

int LayerRowDelegate::rowHeight() const {
    return thumbnailSide_ + kRowPadding;
}

// For a folder, the mask and image fields keep the defaults of LayerRowInput.
LayerRowLayout LayerRowDelegate::layoutFor(const LayerNode& node, const QSize& cellSize,
                                           bool rowSelected) const {
    LayerRowInput input;
    input.width = cellSize.width();
    input.height = cellSize.height();
    input.thumbnailSide = thumbnailSide_;
    input.isFolder = node.isFolder();
    input.isRowSelected = rowSelected;
    if (node.isLayer()) {
        const Layer& layer = *node.layer();
        input.hasMask = layer.mask() != nullptr;
        input.isMaskSelected = layer.isMaskSelected();
        input.thumbnailImageSize = imageSize(layer.thumbnailImage());
        input.maskImageSize = imageSize(layer.maskThumbnailImage());
    }
    return layoutLayerRow(input);
}

// The index is ignored: rows are equally high whatever node they show.
QSize LayerRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(200, rowHeight());
}

void drawCornerBrackets(QPainter& painter, const QRectF& r) {
    const double leg = kBracketLegLength;
    const double radius = kBracketCornerRadius;
    const double d = 2 * radius;
    QPainterPath path;
    // Top left, top right, bottom right, bottom left: a leg, a quarter arc, a leg.
    path.moveTo(r.left(), r.top() + leg);
    path.lineTo(r.left(), r.top() + radius);
    // Qt measures angles counter-clockwise from three o'clock, so a sweep of -90 runs clockwise,
    // here from the left side to the top. With r at the origin, a leg of 8 and a radius of 3, the
    // piece goes from (0,8) to (0,3), curves to (3,0) and ends at (8,0). Each lineTo before an arc
    // must end where the arc starts, or arcTo adds a joining line.
    path.arcTo(QRectF(r.left(), r.top(), d, d), 180, -90);
    path.lineTo(r.left() + leg, r.top());
    path.moveTo(r.right() - leg, r.top());
    path.lineTo(r.right() - radius, r.top());
    path.arcTo(QRectF(r.right() - d, r.top(), d, d), 90, -90);
    path.lineTo(r.right(), r.top() + leg);
    path.moveTo(r.right(), r.bottom() - leg);
    path.lineTo(r.right(), r.bottom() - radius);
    path.arcTo(QRectF(r.right() - d, r.bottom() - d, d, d), 0, -90);
    path.lineTo(r.right() - leg, r.bottom());
    path.moveTo(r.left() + leg, r.bottom());
    path.lineTo(r.left() + radius, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - d, d, d), 270, -90);
    path.lineTo(r.left(), r.bottom() - leg);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::black, 1);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void drawThumbnail(QPainter& painter, const QRectF& rect, const QImage& image) {
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!image.isNull() && image.width() > 0 && image.height() > 0) {
        // Proportional, up or down, centred; the frame clips what does not fit.
        const QSizeF fitted = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatio);
        // An image of 200 by 100 in a 40 by 40 frame is fitted to 40 by 20 and starts 10 below the
        // frame's top.
        const QRectF target(rect.center().x() - fitted.width() / 2,
                            rect.center().y() - fitted.height() / 2, fitted.width(),
                            fitted.height());
        painter.setClipRect(rect);
        painter.drawImage(target, image);
        painter.setClipping(false);
    }
    // The frame is drawn for a null image too, so a layer without a thumbnail shows an empty box.
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // A pen of width 1 is centred on its path. The half-unit inset keeps the line inside rect: for
    // a side of 40 it runs from 0.5 to 39.5.
    painter.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

// The base class's paint is not called, so nothing here fills the background or marks the
// selection; the selected state only feeds the layout.
void LayerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const std::optional<LayerNode> node = model_.nodeAt(index);
    if (!node)
        return;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const LayerRowLayout layout = layoutFor(*node, option.rect.size(), selected);
    painter->save();
    painter->translate(option.rect.topLeft());

    drawEye(*painter, layout.eye, nodeIsVisible(*node) ? 1.0 : kHiddenEyeOpacity);
    if (node->isLayer()) {
        const Layer& layer = *node->layer();
        drawThumbnail(*painter, layout.thumbnail, layer.thumbnailImage().value_or(QImage()));
        if (layer.mask()) {
            drawGlyph(*painter, layer.isMaskLinked() ? Glyph::link : Glyph::linkBadgePlus,
                      layout.chain, layer.isMaskLinked() ? darkGreyTint() : systemRedTint());
            drawThumbnail(*painter, layout.mask, layer.maskThumbnailImage().value_or(QImage()));
        }
        if (layout.bracketsShown)
            drawCornerBrackets(*painter, layout.brackets);
    }
    const bool locked = nodeIsLocked(*node);
    // The glyph is smaller than its layout box: a box 22 wide leaves 16 for the lock. The
    // disclosure chevron below is inset by 4 in the same way.
    drawGlyph(*painter, locked ? Glyph::lock : Glyph::lockOpen, layout.lock.adjusted(3, 3, -3, -3),
              locked ? QColor(Qt::black) : darkGreyTint());
    if (node->isFolder()) {
        // Taken from the folder itself, not from the open state in the option, so the glyphs show
        // the stored expansion.
        const bool expanded = node->folder()->isExpanded();
        drawGlyph(*painter, expanded ? Glyph::folderFill : Glyph::folder, layout.icon,
                  darkGreyTint());
        drawGlyph(*painter, expanded ? Glyph::chevronDown : Glyph::chevronRight,
                  layout.disclosure.adjusted(4, 4, -4, -4), secondaryTextColor());
    }
    // During a rename the name is left out, since the editor stands in its place.
    if (!option.state.testFlag(QStyle::State_Editing)) {
        painter->setFont(rowNameFont());
        painter->setPen(Qt::black);
        const QString name = painter->fontMetrics().elidedText(
            nodeName(*node), Qt::ElideRight, static_cast<int>(layout.name.width()));
        // The name's box is 16 points; the text may be a little taller, so centre it freely.
        const QRectF box = layout.name.adjusted(0, -4, 0, 4);
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, name);
    }
    painter->restore();
}

QWidget* LayerRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex& index) const {
    if (!model_.nodeAt(index))
        return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setFont(rowNameFont());
    editor->setFrame(false);
    // The editor lies over the painted row; without a filled background the row would show
    // through.
    editor->setAutoFillBackground(true);
    return editor;
}

void LayerRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // The view loads the row's name into its open editor whenever the row changes, which it
    // does during a rename too (its thumbnail is refreshed a moment after an edit, another
    // panel hides or locks it): once the user has typed, what they typed stays.
    if (const auto* line = qobject_cast<QLineEdit*>(editor); line && line->isModified())
        return;
    // Loading the text this way leaves the editor unmodified, so until the user types, it keeps
    // following the model.
    QStyledItemDelegate::setEditorData(editor, index);
}

void LayerRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
    const std::optional<LayerNode> node = model_.nodeAt(index);
    if (!node)
        return;
    // The row counts as selected here because a row is selected before its name is edited.
    const LayerRowLayout layout = layoutFor(*node, option.rect.size(), true);
    const QRect name = layout.name.toAlignedRect().translated(option.rect.topLeft());
    // The editor may be taller than the name's box and is centred on it. For a box 16 high and a
    // size hint of 22, the height is max(20, 22) = 22, with the top 11 above the box's centre; 2
    // are added at either side.
    const int height = std::max(name.height() + 4, editor->sizeHint().height());
    editor->setGeometry(name.x() - 2, name.center().y() - height / 2, name.width() + 4, height);
}

}  // namespace velvik::panels
