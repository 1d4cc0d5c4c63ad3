/*
 * Fills the empty canvas area with a drawn symbol and two centred texts, and takes files dropped
 * on it. A drag is judged only by whether it carries URLs; the extension test waits for the drop,
 * which collects the suitable local paths. Each path is then passed to the drop handler from the
 * event loop, after dropEvent has returned.
 */
#include "app/EmptyCanvasView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace velvik {
namespace {

// The symbol above the texts: a page with a folded corner and a round plus badge over its
// lower right corner, in the hint's dimmed text colour. It is drawn as paths at the display's
// own resolution, so it stays sharp on any screen.
class NewDocumentSymbol : public QWidget {
public:
    // The side must hold the badge, whose centre at 35.5 and radius of 11 reach to 46.5, as well
    // as the page with its stroke.
    static constexpr int kSide = 48;

    explicit NewDocumentSymbol(QWidget* parent) : QWidget(parent) {
        setFixedSize(kSide, kSide);
        setForegroundRole(QPalette::PlaceholderText);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // One path filled once: the colour is translucent, and overlapping strokes would
        // show darker where they cross.
        constexpr double kLine = 3.0;
        constexpr double kFold = 11.0;
        // The rectangle is the centre line of the stroke, which adds 1.5 on each side: the page
        // spans 6 to 37 across and 1 to 44 down.
        const QRectF page(7.5, 2.5, 28, 40);
        QPainterPath outline;
        outline.moveTo(page.left() + 4, page.top());
        outline.lineTo(page.right() - kFold, page.top());
        outline.lineTo(page.right(), page.top() + kFold);
        outline.lineTo(page.right(), page.bottom() - 4);
        outline.quadTo(page.bottomRight(), page.bottomRight() + QPointF(-4, 0));
        outline.lineTo(page.left() + 4, page.bottom());
        outline.quadTo(page.bottomLeft(), page.bottomLeft() + QPointF(0, -4));
        outline.lineTo(page.left(), page.top() + 4);
        outline.quadTo(page.topLeft(), page.topLeft() + QPointF(4, 0));
        outline.closeSubpath();
        // The fold's crease.
        outline.moveTo(page.right() - kFold, page.top());
        outline.lineTo(page.right() - kFold, page.top() + kFold);
        outline.lineTo(page.right(), page.top() + kFold);
        QPainterPathStroker stroker;
        stroker.setWidth(kLine);
        stroker.setJoinStyle(Qt::RoundJoin);
        stroker.setCapStyle(Qt::RoundCap);
        // createStroke turns the lines into an area, which can be cut and joined with the badge
        // before the single fill.
        QPainterPath symbol = stroker.createStroke(outline);

        const QPointF badgeCentre(35.5, 35.5);
        constexpr double kBadgeRadius = 11.0;
        QPainterPath badgeGap;
        // The cut-out circle is 2.5 wider in radius than the badge, which leaves a clear ring
        // between the badge and the page.
        badgeGap.addEllipse(badgeCentre, kBadgeRadius + 2.5, kBadgeRadius + 2.5);
        QPainterPath badge;
        badge.addEllipse(badgeCentre, kBadgeRadius, kBadgeRadius);
        constexpr double kArm = 6.5;
        constexpr double kArmWidth = 3.0;
        QPainterPath plus;
        plus.setFillRule(Qt::WindingFill);  // the arms' overlap is cut out too
        plus.addRect(
            QRectF(badgeCentre.x() - kArm, badgeCentre.y() - kArmWidth / 2, 2 * kArm, kArmWidth));
        plus.addRect(
            QRectF(badgeCentre.x() - kArmWidth / 2, badgeCentre.y() - kArm, kArmWidth, 2 * kArm));
        // The order matters: the gap is cut from the page first and the badge joined afterwards,
        // or the cut would remove the badge too. The plus is a hole in the badge, so the
        // background shows through it.
        symbol = symbol.subtracted(badgeGap).united(badge.subtracted(plus.simplified()));

        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is looked up at each paint from the role set in the constructor, so a changed
        // palette shows at the next repaint.
        painter.fillPath(symbol, palette().color(foregroundRole()));
    }
};

}  // namespace

EmptyCanvasView::EmptyCanvasView(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
    auto* symbol = new NewDocumentSymbol(this);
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
    // This stretch and the equal one at the end share the spare height, which keeps the group
    // vertically centred.
    layout->addStretch();
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    // The layout adds its own spacing between symbol and title, so only the rest is added here:
    // with a spacing of 6, 10 more make 16. A negative spacing, which Qt can report when the style
    // has no single value, counts as 0.
    layout->addSpacing(16 - std::max(0, layout->spacing()));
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
    // Only the last extension counts, lower-cased: "scan.old.PNG" is accepted, while a name
    // without an extension is not.
    return extensions.contains(QFileInfo(path).suffix().toLower());
}

void EmptyCanvasView::dragEnterEvent(QDragEnterEvent* event) {
    // The extensions are not looked at yet, so a drag holding only unsuitable files is accepted
    // here as well and opens nothing when dropped.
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
        // Web addresses and other URLs that are not local files are skipped, since the handler
        // takes a file path.
        if (url.isLocalFile() && acceptsDroppedFile(url.toLocalFile()))
            paths << url.toLocalFile();
    }
    // Each file opens through its own call once the drop has returned.
    QPointer<EmptyCanvasView> self(this);
    for (const QString& path : paths) {
        // A zero timer fires once control is back in the event loop. The path is captured by value
        // because the list is gone by then, and the handler is looked up only when the timer
        // fires, so one set in the meantime is used.
        QTimer::singleShot(0, this, [self, path] {
            if (self && self->dropHandler_)
                self->dropHandler_(path);
        });
    }
}

}  // namespace velvik
