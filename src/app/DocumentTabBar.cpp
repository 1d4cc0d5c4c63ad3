/*
 * Shows the open documents as a scrolling row of tabs with a button for new ones. The bar keeps no
 * tab list of its own: the strip's layout holds the tabs, and rebuild matches them to the window
 * state's documents by id. Clicks and menu choices go to the window state, whose signals come back
 * as rebuild when the list changes or refreshTabs when the active document does. Each tab reads
 * its name, dirty mark and selection afresh, and watches the whole application's pointer events
 * while its close button shows.
 */
#include "app/DocumentTabBar.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>

#include "app/DrawnIcons.h"
#include "app/ShellColors.h"
#include "app/WindowState.h"

namespace velvik {
namespace {

constexpr int kDotSize = 6;

// A small round dot in the text colour.
class DirtyDot : public QWidget {
public:
    explicit DirtyDot(QWidget* parent) : QWidget(parent) { setFixedSize(kDotSize, kDotSize); }

protected:
    // The colour is read from the palette at each paint, so the dot follows a palette change.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::WindowText));
        painter.drawEllipse(rect());
    }
};

}  // namespace

// The tab refers to its document weakly and keeps the id apart, so a tab waiting for deletion
// neither holds the document alive nor loses the key its commands use.
DocumentTab::DocumentTab(WindowState& windowState, const DocumentPtr& document, QWidget* parent)
    : QWidget(parent),
      windowState_(windowState),
      document_(document),
      documentID_(document->id()),
      title_(new QLabel(this)),
      dot_(new DirtyDot(this)),
      closeButton_(new QToolButton(this)) {
    QFont font = title_->font();
    font.setPointSizeF(11);
    title_->setFont(font);

    closeButton_->setAutoRaise(true);
    closeButton_->setFixedSize(kCloseButtonSize, kCloseButtonSize);
    closeButton_->setIconSize(QSize(8, 8));
    closeButton_->setIcon(closeCrossIcon());
    closeButton_->setToolTip(QStringLiteral("Close"));
    setObjectName(QStringLiteral("documentTab"));
    closeButton_->setObjectName(QStringLiteral("documentTabCloseButton"));
    // Invisible until hovered, but it keeps its place so the title does not move.
    QSizePolicy policy = closeButton_->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    closeButton_->setSizePolicy(policy);
    closeButton_->hide();
    connect(closeButton_, &QToolButton::clicked, this, [this] {
        // Closing can lead to rebuild, which discards this tab, so the guard is tested before the
        // tab is touched again.
        QPointer<DocumentTab> self(this);
        windowState_.closeDocument(documentID_);
        // The tab stays when its document asks first and the prompt is cancelled.
        if (self)
            self->updateHover();
    });

    // An empty spacer as wide as the close button at the other end keeps the title centred. The
    // dirty dot has no such partner: its 6 pixels and the spacing of 4 make a dirty tab 10 pixels
    // wider.
    auto* balance = new QWidget(this);
    balance->setFixedSize(kCloseButtonSize, kCloseButtonSize);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    layout->addWidget(balance);
    layout->addWidget(title_);
    layout->addWidget(dot_);
    layout->addWidget(closeButton_);

    auto* close = new QAction(QStringLiteral("Close"), this);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    // Only shown here: Ctrl+W is a key of the shell's table, which closes the active document
    // as the close box does.
    close->setShortcutContext(Qt::WidgetShortcut);
    connect(close, &QAction::triggered, this, [this] { windowState_.closeDocument(documentID_); });
    auto* closeAll = new QAction(QStringLiteral("Close All"), this);
    connect(closeAll, &QAction::triggered, this, [this] { windowState_.closeAllDocuments(); });
    auto* closeOthers = new QAction(QStringLiteral("Close Others"), this);
    connect(closeOthers, &QAction::triggered, this,
            [this] { windowState_.closeOtherDocuments(documentID_); });
    // The order matters: refresh finds Close Others at index 2.
    contextActions_ = {close, closeAll, closeOthers};

    connect(document.get(), &Document::nameChanged, this, &DocumentTab::refresh);
    connect(document.get(), &Document::isDirtyChanged, this, &DocumentTab::refresh);
    refresh();
}

bool DocumentTab::isSelected() const {
    return windowState_.activeDocumentID() == documentID_;
}

QString DocumentTab::title() const {
    return title_->text();
}

// Asks whether the dot would show if the tab did. isVisible would answer false for a dirty
// document whenever the window or the tab itself is hidden.
bool DocumentTab::showsDirtyDot() const {
    return dot_->isVisibleTo(this);
}

// Once the document is gone the tab keeps its last title and state until rebuild drops it.
void DocumentTab::refresh() {
    const DocumentPtr document = document_.lock();
    if (!document)
        return;
    title_->setText(document->name());
    dot_->setVisible(document->isDirty());
    // Closing the others needs a second document, so the choice is off with one open.
    contextActions_[2]->setEnabled(windowState_.documents().size() >= 2);
    // The background depends on which document is active, which changes no property of this
    // widget, so the repaint is requested explicitly.
    update();
}

bool DocumentTab::isOver(const QPointF& globalPosition) const {
    return isVisible() && rect().contains(mapFromGlobal(globalPosition.toPoint()));
}

// Asks for the real pointer position, for the moments when enter and leave events cannot be relied
// on.
void DocumentTab::updateHover() {
    showCloseButton(isOver(QCursor::pos()));
}

void DocumentTab::showCloseButton(bool shown) {
    closeButton_->setVisible(shown);
    // While the button shows, every pointer move and crossing in the application is looked
    // at too: a menu or a prompt that took the pointer can leave the tab without its leave
    // event, and the button would stay.
    if (shown == watchesPointer_)
        return;
    // The filter sees every event of the application's main thread, so it is installed on the
    // change to shown and removed on the change to hidden. Repeated calls with the same value stop
    // above.
    watchesPointer_ = shown;
    if (shown)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

// Observes without consuming: the base class returns false, so events go on to their receivers.
// Moves and enters elsewhere can only hide the button; showing it is left to enterEvent and
// updateHover.
bool DocumentTab::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseMove:
            if (!isOver(static_cast<QMouseEvent*>(event)->globalPosition()))
                showCloseButton(false);
            break;
        case QEvent::Enter:
            if (!isOver(static_cast<QEnterEvent*>(event)->globalPosition()))
                showCloseButton(false);
            break;
        case QEvent::Leave:
            // A leave event carries no position, so the cursor is asked. When the pointer goes
            // from the close button to the title, the button's leave arrives here, the cursor is
            // still over the tab, and the button stays. The tab's own leave is handled by
            // leaveEvent.
            if (watched != this)
                updateHover();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void DocumentTab::enterEvent(QEnterEvent* event) {
    showCloseButton(true);
    QWidget::enterEvent(event);
}

void DocumentTab::leaveEvent(QEvent* event) {
    showCloseButton(false);
    QWidget::leaveEvent(event);
}

// Activates on press, not on release. A press on the title label passes up to the tab, while the
// close button takes its own press, so closing a background tab does not activate it first.
void DocumentTab::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        windowState_.activateDocument(documentID_);
    QWidget::mousePressEvent(event);
}

void DocumentTab::contextMenuEvent(QContextMenuEvent* event) {
    // Brings Close Others in line with the current number of documents before the menu opens.
    refresh();
    QPointer<DocumentTab> self(this);
    QMenu menu(this);
    menu.addActions(contextActions_);
    menu.exec(event->globalPos());
    // The menu, and a prompt opened by its choice, took the pointer: the leave of a pointer
    // that went elsewhere meanwhile never reached the tab.
    if (self)
        updateHover();
}

void DocumentTab::paintEvent(QPaintEvent*) {
    if (!isSelected())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box leaves room for the shadow. In a tab 100 by 30 it spans 1 to 99 across and 1 to 28
    // down; the shadow, one lower, ends at 29 and is not clipped.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -2);
    // A soft shadow one point below, then the window-coloured tab with a faint border.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawRoundedRect(box.translated(0, 1), 2, 2);
    painter.setBrush(palette().color(QPalette::Window));
    painter.setPen(QPen(QColor(0, 0, 0, 64), 1));
    // A one-pixel pen straddles its path, so the half-pixel inset puts the border on whole pixels:
    // a path at 1.5 covers 1 to 2.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
}

DocumentTabBar::DocumentTabBar(WindowState& windowState, QWidget* parent)
    : QWidget(parent),
      windowState_(windowState),
      scrollArea_(new QScrollArea(this)),
      strip_(new QWidget),
      stripLayout_(new QHBoxLayout(strip_)),
      plusButton_(new QToolButton(this)) {
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, shellColors::paneGrey());
    setPalette(palette);

    stripLayout_->setContentsMargins(0, 0, 0, 0);
    stripLayout_->setSpacing(0);
    // Holds the strip at the size its tabs ask for, so it grows and shrinks with them. Since the
    // scroll area does not resize it, tabs that do not fit are scrolled instead of squeezed.
    stripLayout_->setSizeConstraint(QLayout::SetFixedSize);
    strip_->setAutoFillBackground(false);
    // The scroll area takes ownership of the strip, which was created without a parent.
    scrollArea_->setWidget(strip_);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setWidgetResizable(false);
    scrollArea_->viewport()->setAutoFillBackground(false);
    scrollArea_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    plusButton_->setAutoRaise(true);
    plusButton_->setFixedSize(kHeight, kHeight);
    plusButton_->setIconSize(QSize(12, 12));
    plusButton_->setIcon(drawnIcon(
        [](QPainter& p) {
            // The round caps of the 2-wide pen add 1 at each end, so strokes from 1.5 to 10.5
            // cover 0.5 to 11.5 and fit the 12-pixel icon.
            p.setPen(QPen(QColor(0, 0, 0, 140), 2.0, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(6, 1.5), QPointF(6, 10.5));
            p.drawLine(QPointF(1.5, 6), QPointF(10.5, 6));
        },
        12));
    plusButton_->setToolTip(QStringLiteral("New Document"));
    connect(plusButton_, &QToolButton::clicked, this, &DocumentTabBar::newDocument);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scrollArea_, 1);
    layout->addWidget(plusButton_);

    // A new active document leaves the set of tabs alone, so it needs a refresh and no rebuild.
    connect(&windowState_, &WindowState::documentsChanged, this, &DocumentTabBar::rebuild);
    connect(&windowState_, &WindowState::activeDocumentIDChanged, this,
            &DocumentTabBar::refreshTabs);
    rebuild();
}

// Read from the layout, so the tabs come in display order and one that rebuild has taken out is
// missing even before it is deleted.
QList<DocumentTab*> DocumentTabBar::tabs() const {
    QList<DocumentTab*> tabs;
    for (int i = 0; i < stripLayout_->count(); ++i) {
        if (auto* tab = qobject_cast<DocumentTab*>(stripLayout_->itemAt(i)->widget()))
            tabs << tab;
    }
    return tabs;
}

// The new document copies the canvas size and colour mode of the active one: beside a 2000 by 500
// canvas it is 2000 by 500 too. The fixed values serve when none is active.
void DocumentTabBar::newDocument() {
    if (const DocumentPtr active = windowState_.activeDocument())
        windowState_.newDocument(QStringLiteral("Untitled"), active->canvasWidth(),
                                 active->canvasHeight(), active->colorMode());
    else
        windowState_.newDocument(QStringLiteral("Untitled"), 1024, 768, ColorMode::rgb16);
}

void DocumentTabBar::rebuild() {
    // Tabs are kept by document id, so a renamed document keeps its tab.
    QHash<QUuid, DocumentTab*> existing;
    // tabs() returns a separate list, so taking widgets out of the layout does not disturb the
    // loop. The widgets themselves stay alive.
    for (DocumentTab* tab : tabs()) {
        stripLayout_->removeWidget(tab);
        existing.insert(tab->documentID(), tab);
    }
    for (const DocumentPtr& document : windowState_.documents()) {
        // take also removes the entry, so what is left afterwards belongs to closed documents.
        // With tabs A, B, C and documents C, A, D, the tabs of C and A are reused in that order, D
        // gets a new one and B remains to be discarded.
        DocumentTab* tab = existing.take(document->id());
        if (tab == nullptr)
            tab = new DocumentTab(windowState_, document, strip_);
        stripLayout_->addWidget(tab);
        tab->show();
    }
    // A closed document's tab may be the one whose button asked for the close.
    for (DocumentTab* gone : existing) {
        // Deletion waits for the event loop, and a tab outside the layout would stay painted at
        // its old place until then.
        gone->hide();
        gone->deleteLater();
    }
    // Runs after the tabs are in place because a changed document count affects Close Others on
    // the kept tabs too.
    refreshTabs();
}

void DocumentTabBar::refreshTabs() {
    // All tabs are refreshed, since both the one that lost the selection and the one that gained
    // it must repaint.
    for (DocumentTab* tab : tabs())
        tab->refresh();
    // Scrolls the active tab into view, which matters when the row is wider than the bar, as no
    // scroll bar is shown.
    if (const DocumentPtr active = windowState_.activeDocument()) {
        for (DocumentTab* tab : tabs()) {
            if (tab->documentID() == active->id())
                scrollArea_->ensureWidgetVisible(tab, 0, 0);
        }
    }
}

}  // namespace velvik
