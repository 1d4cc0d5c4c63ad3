#pragma once

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

#include "engine/Document.h"

class QLabel;

namespace velvik {

// The one-line strip at the bottom of the main window: for the active document the zoom, the
// pixel under the mouse (with the marquee's size while one is dragged), the canvas size and
// the memory of the layer textures and of the undo history; and the file work under way. It
// changes nothing; it follows the document's signals. Numbers never depend on the locale.
class StatusBarPane : public QWidget {
    Q_OBJECT

public:
    explicit StatusBarPane(QWidget* parent = nullptr);

    // The active document (null: none); its cursor position is read from it.
    void setDocument(const DocumentPtr& document);

    // "999 B", "1 KB", "3.1 MB", "1.0 GB": decimal units, tested on the exact count.
    static QString formatByteCount(std::int64_t bytes);
    // "X: --  Y: --", "X: 300  Y: 200" or "X: 300  Y: 200  W: 120  H: 80".
    static QString positionText(const std::optional<QPointF>& position,
                                const std::optional<DragSize>& dragSize);

    // The texts now shown, left to right, of the items present (for tests).
    QString zoomText() const;
    QString positionText() const;
    QString sizeText() const;
    QString memoryText() const;
    QString activityText() const;

private:
    void refresh();
    void connectDocument();

    std::weak_ptr<Document> document_;
    QList<QMetaObject::Connection> documentConnections_;
    QLabel* activity_;
    QLabel* zoom_;
    QLabel* position_;
    QLabel* size_;
    QLabel* memory_;
};

}  // namespace velvik
