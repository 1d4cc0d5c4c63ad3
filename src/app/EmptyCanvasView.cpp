#include "app/EmptyCanvasView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace velvik {

EmptyCanvasView::EmptyCanvasView(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
    auto* title = new QLabel(QStringLiteral("No Document Open"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);

    auto* hint = new QLabel(QStringLiteral("Create a new document or open an existing one."), this);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setForegroundRole(QPalette::PlaceholderText);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(hint);
    layout->addStretch();
}

bool EmptyCanvasView::acceptsDroppedFile(const QString& path) {
    static const QSet<QString> extensions = {QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                             QStringLiteral("png"),  QStringLiteral("tiff"),
                                             QStringLiteral("tif"),  QStringLiteral("gif"),
                                             QStringLiteral("heic"), QStringLiteral("heif"),
                                             QStringLiteral("webp"), QStringLiteral("quelm")};
    return extensions.contains(QFileInfo(path).suffix().toLower());
}

void EmptyCanvasView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void EmptyCanvasView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void EmptyCanvasView::dropEvent(QDropEvent* event) {
    event->acceptProposedAction();
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile() && acceptsDroppedFile(url.toLocalFile()))
            paths << url.toLocalFile();
    }
    // Each file opens through its own call once the drop has returned.
    QPointer<EmptyCanvasView> self(this);
    for (const QString& path : paths) {
        QTimer::singleShot(0, this, [self, path] {
            if (self && self->dropHandler_)
                self->dropHandler_(path);
        });
    }
}

}  // namespace velvik
