#include "app/AboutWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "app/DrawnIcons.h"
#include "app/ShellColors.h"

namespace velvik {
namespace {

constexpr int kIconSide = 128;
constexpr int kCloseButtonSide = 16;

bool closesTheWindow(const QKeyEvent& event) {
    return (event.key() == Qt::Key_Escape && event.modifiers() == Qt::NoModifier) ||
           event.matches(QKeySequence::Close);
}

}  // namespace

QIcon applicationIcon() {
    return QIcon(QStringLiteral(":/velvik/velvik.svg"));
}

AboutWindow::AboutWindow(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint), closeButton_(new QToolButton(this)) {
    setWindowTitle(QStringLiteral("About Velvik"));
    setObjectName(QStringLiteral("about"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignHCenter);

    // The application's icon, the installed one when the desktop gave it to the application.
    const QIcon windowIcon = QApplication::windowIcon();
    const QIcon icon = windowIcon.isNull() ? applicationIcon() : windowIcon;
    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("aboutIcon"));
    image->setPixmap(icon.pixmap(QSize(kIconSide, kIconSide), devicePixelRatioF()));
    image->setFixedSize(kIconSide, kIconSide);
    image->setScaledContents(true);
    layout->addWidget(image, 0, Qt::AlignHCenter);

    auto* name = new QLabel(QStringLiteral("Velvik"), this);
    QFont nameFont = name->font();
    nameFont.setPointSizeF(21);
    nameFont.setBold(true);
    name->setFont(nameFont);
    layout->addWidget(name, 0, Qt::AlignHCenter);

    auto* version = new QLabel(QStringLiteral("Version 0.1"), this);
    QFont versionFont = version->font();
    versionFont.setPointSizeF(11);
    version->setFont(versionFont);
    version->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(version, 0, Qt::AlignHCenter);

    // Where the hidden title bar's close button would be; outside the layout, in the margin.
    closeButton_->setObjectName(QStringLiteral("aboutCloseButton"));
    closeButton_->setAutoRaise(true);
    closeButton_->setFixedSize(kCloseButtonSide, kCloseButtonSide);
    closeButton_->setIconSize(QSize(8, 8));
    closeButton_->setIcon(closeCrossIcon());
    closeButton_->setToolTip(QStringLiteral("Close"));
    closeButton_->move(8, 8);
    connect(closeButton_, &QToolButton::clicked, this, &QWidget::close);

    // 300 wide; as tall as the content; not resizable.
    setFixedWidth(300);
    setFixedHeight(sizeHint().height());
}

AboutWindow* AboutWindow::present(QWidget* parent) {
    static QPointer<AboutWindow> window;
    if (!window)
        window = new AboutWindow(parent);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

bool AboutWindow::event(QEvent* event) {
    // Escape and Ctrl+W close this window even where a shortcut of the main window has them.
    if (event->type() == QEvent::ShortcutOverride &&
        closesTheWindow(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void AboutWindow::keyPressEvent(QKeyEvent* event) {
    if (closesTheWindow(*event)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AboutWindow::mousePressEvent(QMouseEvent* event) {
    // Without a title bar the window is moved by its background.
    if (event->button() == Qt::LeftButton && windowHandle() != nullptr &&
        windowHandle()->startSystemMove())
        return;
    QWidget::mousePressEvent(event);
}

void AboutWindow::paintEvent(QPaintEvent*) {
    // Without the window manager's frame, a thin line marks the window's edge.
    QPainter painter(this);
    painter.setPen(shellColors::divider());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace velvik
