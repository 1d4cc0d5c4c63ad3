#pragma once

#include <QListView>
#include <QRectF>
#include <QSet>
#include <QStyledItemDelegate>

#include <optional>

#include "panels/InspectorActions.h"

namespace velvik {
class Document;
}

namespace velvik::panels {

class ChannelListModel;

// Where the parts of a channel row lie, in row coordinates.
struct ChannelRowLayout {
    QRectF eye;
    QRectF thumbnail;  // empty when the row has no thumbnail
    QRectF name;
};
ChannelRowLayout layoutChannelRow(double width, double height, double thumbnailSide,
                                  const std::optional<QSizeF>& thumbnailSize);

// Paints a channel row: background by visibility, eye, thumbnail, name.
class ChannelRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    ChannelRowDelegate(const ChannelListModel& model, int thumbnailSide, QObject* parent = nullptr);

    ChannelRowLayout layoutFor(int row, const QSize& size) const;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const ChannelListModel& model_;
    int thumbnailSide_;
};

// The Channels tab: one row per colour channel of the document (a composite row first in the
// RGB modes). A click on a row shows only that channel; a press on an eye sets that row to the
// opposite of its state and every row the drag then passes to the same state; Ctrl-click on a
// thumbnail loads the channel as the selection. Rows are never selected. The row height (the
// "layerThumbnailSize" default plus 8) is read when the list is made.
class ChannelListView : public QListView {
    Q_OBJECT

public:
    explicit ChannelListView(QWidget* parent = nullptr);

    void setDocument(Document* document);
    // The shell's route for loading a channel as the selection.
    void setEditRoute(EditRoute route) { editRoute_ = std::move(route); }
    ChannelListModel* channelModel() const { return model_; }
    ChannelRowDelegate* rowDelegate() const { return delegate_; }
    // The row's layout in viewport coordinates; none for an index that is no row.
    std::optional<ChannelRowLayout> rowLayout(const QModelIndex& index) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct VisibilityPaint {
        bool target = false;
        QSet<int> visited;
    };

    ChannelListModel* model_;
    ChannelRowDelegate* delegate_;
    std::optional<VisibilityPaint> paint_;
    EditRoute editRoute_;
};

}  // namespace velvik::panels
