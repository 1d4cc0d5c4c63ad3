#include "app/AboutWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace velvik {

AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    setWindowTitle(QStringLiteral("About Velvik"));
    setObjectName(QStringLiteral("about"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignHCenter);

    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        auto* image = new QLabel(this);
        image->setPixmap(icon.pixmap(128, 128));
        image->setFixedSize(128, 128);
        image->setScaledContents(true);
        layout->addWidget(image, 0, Qt::AlignHCenter);
    }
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

}  // namespace velvik
